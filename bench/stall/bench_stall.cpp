// bench-stall: how long the window's event loop stands still while the month statement is read, laid out
// in the preview and printed to a PDF file, and how long Esc takes to stop the statement's query.
//   bench-stall --erp DIR|URI [--from YYYY-MM-DD] [--to YYYY-MM-DD] [--repeat N]
// The stall is the longest gap between two turns of the event loop, per phase; goals:
// at most 100 ms, and Esc within 0.5 s.
#include "../common/StatementReport.h"
#include "reports/freight_statement/StatementQuery.h"

#include "bde/Db.h"
#include "report/Report.h"
#include "report/Viewer.h"
#include "sysutils/Format.h"
#include "vcl/Application.h"
#include "vcl/ScriptedUi.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QDate>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cstdio>

namespace {

// The longest time between two turns of the event loop: the dispatcher wakes (awake()) each time the loop,
// or a report's own call into it, looks at its events. (A timer would not do: Qt's dispatcher runs timers
// after the other events, and a single pass of a busy loop may skip them.)
class StallProbe {
public:
    StallProbe()
    {
        QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::awake, [this] {
            if (!running_)
                return;
            const qint64 now = clock_.nsecsElapsed();
            if (trace_ && now - last_ > 60000000) // BENCH_STALL_TRACE: where the long ones fall
                std::printf("  stall of %.0f ms ending at %.2f s\n", (now - last_) / 1e6, now / 1e9);
            longest_ = std::max(longest_, now - last_);
            last_ = now;
        });
    }
    void start()
    {
        longest_ = 0;
        clock_.start();
        last_ = 0;
        running_ = true;
    }
    // The longest gap in milliseconds, counting the one up to now.
    double stop()
    {
        running_ = false;
        longest_ = std::max(longest_, clock_.nsecsElapsed() - last_);
        return longest_ / 1e6;
    }

private:
    QElapsedTimer clock_;
    qint64 last_ = 0;
    qint64 longest_ = 0;
    bool running_ = false;
    const bool trace_ = qEnvironmentVariableIsSet("BENCH_STALL_TRACE");
};

double seconds(const QElapsedTimer& t) { return t.nsecsElapsed() / 1e9; }

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    vcl::setUiServices(std::make_unique<vcl::TScriptedUi>());
    vcl::Application(); // the waiter that keeps the event loop turning while the database works
    QString erp = QCoreApplication::applicationDirPath() + QStringLiteral("/../bench/erp100k-month");
    QDate from(2024, 6, 1), to(2024, 6, 30);
    int repeat = 3;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--erp"))
            erp = args[i + 1];
        else if (args[i] == QLatin1String("--from"))
            from = QDate::fromString(args[i + 1], Qt::ISODate);
        else if (args[i] == QLatin1String("--to"))
            to = QDate::fromString(args[i + 1], Qt::ISODate);
        else if (args[i] == QLatin1String("--repeat"))
            repeat = std::max(1, args[i + 1].toInt());
    }

    bde::TDatabase db;
    db.setDatabaseName(QStringLiteral("Data_Base"));
    db.setDriverName(QStringLiteral("ORACLE"));
    db.Params().setValue(QStringLiteral("SERVER NAME"), erp);
    db.Params().setValue(QStringLiteral("USER NAME"), QStringLiteral("bench"));
    db.Open();

    bde::TQuery q;
    fretes::setupQ_Relatorio(q);
    fretes::bindQ_Relatorio(q, sys::toDateTime(from), sys::toDateTime(to), 1, 0, 0, 0);
    StatementReport statement(q);
    report::TppReport& rep = statement.rep;
    QWidget window;
    window.resize(1000, 700);
    report::TppViewer viewer(&window);
    viewer.resize(1000, 700);
    window.show();
    QTemporaryDir tmp;

    std::printf("%s, %s to %s\n", qPrintable(bde::maskedServerName(erp)), qPrintable(from.toString(Qt::ISODate)), qPrintable(to.toString(Qt::ISODate)));
    StallProbe probe;
    double worst[3] = {0, 0, 0};
    for (int run = 0; run < repeat; ++run) {
        q.Close();
        QElapsedTimer t;
        t.start();
        probe.start();
        q.Open();
        const double query = probe.stop();
        const double querySeconds = seconds(t);

        viewer.setReport(&rep);
        rep.setDeviceType(QStringLiteral("Screen"));
        t.restart();
        probe.start();
        rep.PrintToDevices();
        const double preview = probe.stop();
        const double previewSeconds = seconds(t);
        const int pages = viewer.PageCount();
        viewer.setReport(nullptr);

        rep.setDeviceType(QStringLiteral("PDFFile"));
        rep.setTextFileName(tmp.filePath(QStringLiteral("statement.pdf")));
        t.restart();
        probe.start();
        rep.Print();
        const double print = probe.stop();
        const double printSeconds = seconds(t);
        std::printf("run %d: %d rows, %d pages; longest stall: query %.0f ms (%.2f s), preview %.0f ms (%.2f s), PDF %.0f ms (%.2f s)\n", run + 1,
            q.RecordCount(), pages, query, querySeconds, preview, previewSeconds, print, printSeconds);
        worst[0] = std::max(worst[0], query);
        worst[1] = std::max(worst[1], preview);
        worst[2] = std::max(worst[2], print);
    }
    std::printf("longest stall over %d runs: query %.0f ms, preview %.0f ms, PDF %.0f ms (goal <= 100 ms)\n", repeat, worst[0], worst[1], worst[2]);

    // Esc one second into the query: the time until the query has stopped and the window is free.
    std::vector<double> esc;
    for (int run = 0; run < repeat; ++run) {
        q.Close();
        QElapsedTimer t;
        t.start();
        qint64 escAt = -1;
        QTimer::singleShot(1000, &window, [&] {
            escAt = t.nsecsElapsed();
            QTest::keyClick(&window, Qt::Key_Escape);
        });
        bool aborted = false;
        try {
            q.Open();
        } catch (const sys::EAbort&) {
            aborted = true;
        }
        if (!aborted || escAt < 0) {
            std::printf("Esc run %d: the query ended before Esc (%.2f s); a longer period measures it\n", run + 1, seconds(t));
            QCoreApplication::processEvents();
            continue;
        }
        esc.push_back((t.nsecsElapsed() - escAt) / 1e6);
    }
    if (!esc.empty()) {
        std::sort(esc.begin(), esc.end());
        std::printf("Esc to the query stopped: best %.0f ms, median %.0f ms, worst %.0f ms over %zu runs (goal <= 500 ms)\n", esc.front(), esc[esc.size() / 2],
            esc.back(), esc.size());
    }
    return 0;
}

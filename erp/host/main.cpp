// erp-host: the stand-in of the ERP application that loads the freight statement module.
//   erp-host --erp DIR|URI [--user NAME] [--language 1|2|3] [--company N] [--module PATH] [--script FILE]
#include "Host.h"
#include "Script.h"
#include "../db/DatabaseName.h"

#include "sysutils/SysUtils.h"
#include "vcl/PlatformNotices.h"
#include "vcl/ScriptedUi.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>
#include <cstdio>
#include <iostream>

namespace {

// A bad command line: says why, with the usage when the line's shape is wrong, and ends with status 2.
int refuse(const QString& why, bool withUsage = false)
{
    std::cerr << "erp-host: " << why.toStdString() << "\n";
    if (withUsage)
        std::cerr << "usage: erp-host --erp DIR|URI [--user NAME] [--language 1|2|3] [--company N] [--module PATH] [--script FILE]\n";
    return 2;
}

QString describe(const std::exception& e) { return sys::exceptionMessage(e); }

// In script mode: the script line that made the host fail.
ScriptRunner* scriptRunner = nullptr;

// Runs one call into the module; an exception that crosses an export is the host's to report.
template <typename F>
bool guarded(QWidget* parent, bool script, F&& f)
{
    // Catches what derives from std::exception, so that it does not unwind through Qt's signal
    // delivery when a button's slot made the call. The result only tells whether the call
    // finished; the failure has already been reported here.
    try {
        f();
        return true;
    } catch (const std::exception& e) {
        if (script) {
            std::fprintf(stderr, "host: error: %s\n", qPrintable(describe(e)));
            // The pointer is set only while the script's event loop runs. A failure while the
            // module is unloaded at the end therefore reaches standard error but fails no script
            // line.
            if (scriptRunner)
                scriptRunner->hostFailed(describe(e));
        } else {
            QMessageBox::critical(parent, QStringLiteral("ERP"), describe(e));
        }
        return false;
    }
}

QMainWindow* makeMainWindow(Host& host, bool script)
{
    auto* w = new QMainWindow;
    w->setObjectName(QStringLiteral("ERP_Host"));
    w->setWindowTitle(QStringLiteral("Qorva ERP - Frigorífico"));
    auto* central = new QWidget(w);
    auto* layout = new QVBoxLayout(central);
    layout->addWidget(new QLabel(QStringLiteral("Relatórios"), central));
    auto* modal = new QPushButton(QStringLiteral("Demonstrativo Fretes - Compra Matéria-Prima"), central);
    modal->setObjectName(QStringLiteral("reportModal"));
    auto* nonModal = new QPushButton(QStringLiteral("Demonstrativo Fretes - Compra Matéria-Prima (não modal)"), central);
    nonModal->setObjectName(QStringLiteral("reportNonModal"));
    auto* language = new QComboBox(central);
    language->setObjectName(QStringLiteral("language"));
    language->addItems({QStringLiteral("1 - Português"), QStringLiteral("2 - Español"), QStringLiteral("3 - English")});
    // Languages count from 1 and combo rows from 0: language 3 selects row 2, and choosing row 2
    // calls setLanguage(3). The range check on --language keeps this index within the three rows.
    language->setCurrentIndex(host.options().language - 1);
    auto* exit = new QPushButton(QStringLiteral("Sair"), central);
    exit->setObjectName(QStringLiteral("exit"));
    layout->addWidget(modal);
    layout->addWidget(nonModal);
    layout->addWidget(new QLabel(QStringLiteral("Idioma"), central));
    layout->addWidget(language);
    layout->addStretch();
    layout->addWidget(exit);
    w->setCentralWidget(central);
    w->resize(420, 260);
    // The slots hold the host by reference, so the host has to outlive this window.
    QObject::connect(modal, &QPushButton::clicked, w, [&host, w, script] { guarded(w, script, [&] { host.openReport(true); }); });
    QObject::connect(nonModal, &QPushButton::clicked, w, [&host, w, script] { guarded(w, script, [&] { host.openReport(false); }); });
    // `activated` fires for a user's choice and not for setCurrentIndex, so showing the starting
    // language does not set it again.
    QObject::connect(language, &QComboBox::activated, w, [&host, w, script](int index) { guarded(w, script, [&] { host.setLanguage(index + 1); }); });
    // Ends the event loop with status 0. In script mode main still turns that into a failure when
    // lines are left to run.
    QObject::connect(exit, &QPushButton::clicked, w, [] { QCoreApplication::exit(0); });
    return w;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    vcl::dropHeadlessPlatformNotices();
    HostOptions o;
    // Taken from Qt rather than argv, since QApplication removes the options it handles itself,
    // such as -platform; mid(1) drops the program's name.
    const QStringList args = app.arguments().mid(1);
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        static const QStringList known = {"--erp", "--user", "--language", "--company", "--module", "--script"};
        if (!known.contains(a))
            return refuse(QStringLiteral("unknown argument '%1'").arg(a), true);
        if (i + 1 >= args.size())
            return refuse(QStringLiteral("%1 needs a value").arg(a), true);
        // Steps over the value, so the loop's own increment lands on the next option. An option
        // given twice keeps its last value.
        const QString v = args[++i];
        // An empty value is refused for every option. For the two numbers toInt overwrites this
        // flag, and it too fails on empty text; "--language 4" parses but then fails the range.
        bool ok = !v.isEmpty();
        if (a == QLatin1String("--erp"))
            o.erpDir = v;
        else if (a == QLatin1String("--user"))
            o.user = v;
        else if (a == QLatin1String("--language")) {
            o.language = v.toInt(&ok);
            ok = ok && o.language >= 1 && o.language <= 3;
        } else if (a == QLatin1String("--company")) {
            o.company = v.toInt(&ok);
            ok = ok && o.company >= 1;
        } else if (a == QLatin1String("--module"))
            o.modulePath = v;
        else
            o.scriptPath = v;
        if (!ok)
            return refuse(QStringLiteral("bad value for %1: '%2'").arg(a, v));
    }
    if (o.erpDir.isEmpty())
        return refuse(QStringLiteral("--erp is required"), true);
    if (const QString problem = bde::serverNamePasswordProblem(o.erpDir); !problem.isEmpty())
        return refuse(problem);
    // A PostgreSQL URI is not a path, so only the other form is looked up on disk.
    if (!erp::isPostgresUri(o.erpDir) && !QFileInfo(o.erpDir).isDir())
        return refuse(QStringLiteral("no ERP database folder '%1'").arg(o.erpDir));
    if (!o.modulePath.isEmpty() && !QFileInfo(o.modulePath).isFile())
        return refuse(QStringLiteral("no module file '%1'").arg(o.modulePath));

    const bool script = !o.scriptPath.isEmpty();
    QStringList lines;
    if (script) {
        QFile f(o.scriptPath);
        if (!f.open(QIODevice::ReadOnly)) {
            std::cerr << "erp-host: cannot read the script " << o.scriptPath.toStdString() << "\n";
            return 2;
        }
        // Empty lines are kept, so that an index plus one is the line's number in the file. A file
        // with CRLF endings leaves a carriage return at the end of each line.
        lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
        auto scripted = std::make_unique<vcl::TScriptedUi>(vcl::TScriptedUi::Unanswered::FirstButton);
        scripted->setEcho(true);
        // Installed before the host opens the database and loads the module, so that a message box
        // raised that early is already answered by the script's services instead of waiting for a
        // user.
        vcl::setUiServices(std::move(scripted));
    }

    Host host(o);
    try {
        host.openDatabase();
        host.loadModule();
        host.dbSync();
    } catch (const std::exception& e) {
        std::cerr << "erp-host: " << describe(e).toStdString() << "\n";
        // Status 1 is a failure while starting or running; 2 is kept for a command line or script
        // file that cannot be used.
        return 1;
    }

    std::unique_ptr<QMainWindow> main(makeMainWindow(host, script));
    int rc = 0;
    if (script) {
        // No window of the host is shown: closing the module's last one must not end the script.
        app.setQuitOnLastWindowClosed(false);
        ScriptRunner runner(host, lines, main.get());
        // The runner lives on this block's stack, so the pointer is cleared again before the block
        // ends.
        scriptRunner = &runner;
        runner.start();
        rc = app.exec();
        // A failed line outranks the loop's own status: a script that failed and then ended
        // through the exit button still returns the failure.
        rc = runner.exitCode() ? runner.exitCode() : rc;
        if (const int left = runner.firstLineLeft(); rc == 0 && left > 0) {
            std::fprintf(stderr, "script: line %d failed: %s: the host stopped before running it\n", left, qPrintable(lines[left - 1].trimmed()));
            rc = 1;
        }
        scriptRunner = nullptr;
    } else {
        main->show();
        rc = app.exec();
    }
    // The window goes before the module is unloaded, as its buttons call into the module through
    // the host.
    main.reset();
    // A failure here is reported but leaves the exit status as it was. The message box gets no
    // parent because the window is gone by now.
    guarded(nullptr, script, [&] { host.unloadModule(); });
    return rc;
}

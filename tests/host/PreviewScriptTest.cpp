// The statement's preview as a user drives it through erp-host's script mode: a search for an order number
// that prints on a later page goes to that page, and Esc while a large report is still being laid out
// closes the preview and stops the generation. Expected pages come from the printed statement as pdftotext
// reads it. Every script ends with a picture whose file proves that its last line ran.
#include "Programs.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>
#include <QUuid>
#include <gtest/gtest.h>

namespace {

// Scripts here run under a Brazilian locale, as the statement's users read it.
Outcome runScript(const QString& work, const QString& text, const QString& erp)
{
    QProcessEnvironment env = testEnvironment();
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("pt_BR.UTF-8"));
    return runHostScript(work, text, erp, env);
}

const QString kPeriod = QStringLiteral("report modal\nset cxDateEdit1 01/03/2024\nset cxDateEdit2 31/03/2024\n");
const QString kLastLine = QStringLiteral("screenshot @W@/end.png\n");

bool lastLineRan(const QString& work) { return !QImage(QDir(work).filePath(QStringLiteral("end.png"))).isNull(); }

// The printed statement's pages as text, blanks collapsed, as a reader would search them.
QStringList printedPages(const QString& erp, const QString& work)
{
    const Outcome p = runScript(work, kPeriod + QStringLiteral("printer-pdf @W@/all.pdf\nclick B_Imprime\nwait\nclick B_Sair\n") + kLastLine, erp);
    EXPECT_EQ(0, p.status) << p.err.toStdString();
    const Outcome text
        = runProgram(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), QDir(work).filePath(QStringLiteral("all.pdf")), QStringLiteral("-")});
    EXPECT_EQ(0, text.status);
    QStringList pages = text.out.split(QLatin1Char('\f'));
    if (!pages.isEmpty() && pages.last().trimmed().isEmpty())
        pages.removeLast();
    for (QString& page : pages)
        page = page.simplified();
    return pages;
}

TEST(PreviewScript, SearchingAnOrderNumberGoesToThePageWhereItFirstPrints)
{
    QTemporaryDir work;
    const QStringList pages = printedPages(seededErp(), work.path());
    ASSERT_GE(pages.size(), 3);

    // An order number (the "O.C." column: a whole number at the start of a row, after its date) whose first
    // occurrence anywhere in the text, digits inside other numbers included, is past the first page.
    static const QRegularExpression rowStart(QStringLiteral("\\d\\d/\\d\\d/\\d{4} (\\d+) "));
    QString order;
    int expectedPage = 0;
    for (int p = 1; p < pages.size() && order.isEmpty(); ++p) {
        for (auto it = rowStart.globalMatch(pages[p]); it.hasNext();) {
            const QString candidate = it.next().captured(1);
            int first = 0;
            while (first < pages.size() && !pages[first].contains(candidate))
                ++first;
            if (first >= 1) {
                order = candidate;
                expectedPage = first + 1;
                break;
            }
        }
    }
    ASSERT_FALSE(order.isEmpty()) << "no order number prints first past page 1";

    QTemporaryDir run;
    const QString script = kPeriod
        + QStringLiteral("click B_Visualiza\nwait\nexpect NumEdit1 1\nexpect EdtFindText <FindText>\n"
                         "type EdtFindText %1\nkey EdtFindText Return\nexpect NumEdit1 %2\n"
                         "key EdtFindText F3\nkey EdtFindText Shift+F3\nexpect NumEdit1 %2\n"
                         "close\nclick B_Sair\n")
              .arg(order)
              .arg(expectedPage)
        + kLastLine;
    const Outcome r = runScript(run.path(), script, seededErp());
    EXPECT_EQ(0, r.status) << "order " << order.toStdString() << " on page " << expectedPage << ": " << r.err.toStdString();
    EXPECT_TRUE(lastLineRan(run.path()));
}

// The preview's page status and a search's outcome are the report engine's texts, in the language the
// host chose.
TEST(PreviewScript, ThePageStatusIsInTheHostsLanguage)
{
    QTemporaryDir work;
    const int pages = int(printedPages(seededErp(), work.path()).size());
    ASSERT_GE(pages, 2);
    QTemporaryDir run;
    const QString preview = QStringLiteral("click B_Visualiza\nwait\nexpect L_Status %1\ntype EdtFindText Nada Assim\nkey EdtFindText Return\n"
                                           "expect L_Status %1 - %2\nclose\nclick B_Sair\n");
    const QString script = QStringLiteral("language 3\n") + kPeriod + preview.arg(QStringLiteral("Page 1 of %1").arg(pages), QStringLiteral("text not found"))
        + QStringLiteral("language 2\n") + kPeriod + preview.arg(QStringLiteral("Página 1 de %1").arg(pages), QStringLiteral("texto no encontrado"))
        + QStringLiteral("language 1\n") + kPeriod + preview.arg(QStringLiteral("Página 1 de %1").arg(pages), QStringLiteral("texto não encontrado"))
        + kLastLine;
    const Outcome r = runScript(run.path(), script, seededErp());
    EXPECT_EQ(0, r.status) << r.err.toStdString();
    EXPECT_TRUE(lastLineRan(run.path()));
}

TEST(PreviewScript, EscWhileALargeReportIsGeneratedClosesThePreviewAndStopsIt)
{
    QTemporaryDir erpDir;
    const QString erp = erpDir.filePath(QStringLiteral("erp"));
    ASSERT_EQ(0, runTool(QStringLiteral("erp-db"), {QStringLiteral("create"), erp}).status);
    // About 2,800 pages in one month: on an idle machine the layout outlasts the script's next few lines
    // several times over (a few hundred pages were laid out before the second check could run; 1,400 pages
    // no longer sufficed on a loaded machine once the layout had become faster).
    ASSERT_EQ(0,
        runTool(QStringLiteral("erp-db"),
            {QStringLiteral("seed"), erp, QStringLiteral("--orders"), QStringLiteral("80000"), QStringLiteral("--seed"), QStringLiteral("5"),
                QStringLiteral("--from"), QStringLiteral("2024-03-01"), QStringLiteral("--days"), QStringLiteral("30")})
            .status);
    QTemporaryDir run;
    // The preview is up with its first page while the rest is laid out (the second "generating yes" would
    // time out had the report finished); Esc closes it, by the next line nothing is being generated any
    // more, and the statement window is the active one again.
    const QString script = kPeriod
        + QStringLiteral("click B_Visualiza\ngenerating yes\nexpect NumEdit1 1\ngenerating yes\nkey NumEdit1 Esc\ngenerating no\n"
                         "expect F_RDemonstrativoFreteCompraMateriaPrima Demonstrativo Fretes - Compra Matéria-Prima\nclick B_Sair\n")
        + kLastLine;
    const Outcome r = runScript(run.path(), script, erp);
    EXPECT_EQ(0, r.status) << r.err.toStdString();
    EXPECT_TRUE(lastLineRan(run.path()));
}

} // namespace

namespace {

// One psql statement on a database of the server in the environment; its output, trimmed.
QString psql(const QString& db, const QString& sql)
{
    const Outcome r
        = runProgram(QStringLiteral("psql"), {QStringLiteral("-XAtq"), QStringLiteral("-d"), db, QStringLiteral("-c"), sql}, testEnvironment(), 60000);
    EXPECT_EQ(0, r.status) << sql.toStdString() << "\n" << r.err.toStdString();
    return r.out.trimmed();
}

// A script's time limit still counts while the statement waits on the server: here for a lock that another
// session holds on the orders. The line fails when its limit expires (status 1), the host ends, and the
// server is not left running the statement.
TEST(PreviewScript, ALimitThatExpiresWhileTheStatementWaitsOnTheServerFailsItsLine)
{
    const QString name = QStringLiteral("fretes_limit_") + QUuid::createUuid().toString(QUuid::Id128).left(16);
    psql(QStringLiteral("postgres"), QStringLiteral("CREATE DATABASE %1 TEMPLATE template0 ENCODING 'UTF8'").arg(name));
    const QString uri = QStringLiteral("postgresql:///") + name;
    struct Drop {
        QString name;
        ~Drop() { psql(QStringLiteral("postgres"), QStringLiteral("DROP DATABASE %1 WITH (FORCE)").arg(name)); }
    } drop{name};
    ASSERT_EQ(0, runTool(QStringLiteral("erp-db"), {QStringLiteral("create"), uri}, testEnvironment(), 120000).status);
    ASSERT_EQ(0,
        runTool(QStringLiteral("erp-db"),
            {QStringLiteral("seed"), uri, QStringLiteral("--orders"), QStringLiteral("60"), QStringLiteral("--from"), QStringLiteral("2024-03-01"),
                QStringLiteral("--days"), QStringLiteral("30")},
            testEnvironment(), 120000)
            .status);

    QProcess holder;
    holder.setProcessEnvironment(testEnvironment());
    holder.start(QStringLiteral("psql"),
        {QStringLiteral("-XAtq"), QStringLiteral("-d"), name, QStringLiteral("-c"),
            QStringLiteral("BEGIN; LOCK TABLE qorva_pec.ordem_compra_gado IN ACCESS EXCLUSIVE MODE; SELECT pg_sleep(120);")});
    ASSERT_TRUE(holder.waitForStarted());
    struct Stop {
        QProcess& p;
        ~Stop()
        {
            p.kill();
            p.waitForFinished();
        }
    } stop{holder};
    QElapsedTimer locking;
    locking.start();
    while (psql(name, QStringLiteral("select count(*) from pg_locks where mode = 'AccessExclusiveLock' and relation = 'qorva_pec.ordem_compra_gado'::regclass"))
        != QLatin1String("1")) {
        ASSERT_LT(locking.elapsed(), 30000) << "the lock was never taken";
        QThread::msleep(50);
    }

    QTemporaryDir run;
    const Outcome r = runScript(run.path(), kPeriod + QStringLiteral("limit 2\nclick B_Visualiza\n") + kLastLine, uri);
    EXPECT_EQ(1, r.status) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QLatin1String("line 5 failed: click B_Visualiza: still busy after 2 s"))) << r.err.toStdString();
    EXPECT_FALSE(lastLineRan(run.path()));
    EXPECT_EQ(QStringLiteral("0"),
        psql(name, QStringLiteral("select count(*) from pg_stat_activity where datname = current_database() and application_name = 'fretes'")))
        << "the host left its statement on the server";
}

} // namespace

// erp-host's script mode against a seeded ERP database: the module as its users run it. Every script that
// should pass ends with a line whose output the test looks for, so a script that stopped early cannot pass.
#include "Programs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <vector>

namespace {

struct ScriptRun {
    Outcome run;
    QString work; // the folder the script's files went to
};

// Writes the script (with @W@ standing for a folder of its own) and runs the host on it.
ScriptRun runScript(QTemporaryDir& work, const QString& text, const QString& erp, const QStringList& env = {})
{
    QProcessEnvironment e = testEnvironment();
    for (const QString& kv : env)
        e.insert(kv.section(QLatin1Char('='), 0, 0), kv.section(QLatin1Char('='), 1));
    return {runHostScript(work.path(), text, erp, e), work.path()};
}

QString readText(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

QString exampleScript(const QString& name)
{
    const QString text = readText(sourceDir() + QStringLiteral("/examples/") + name);
    EXPECT_FALSE(text.isEmpty()) << name.toStdString();
    return text;
}

// The picture the script's last line took: proof that the script ran to its end.
void expectLastLineRan(const QString& work, const std::string& what)
{
    EXPECT_FALSE(QImage(QDir(work).filePath(QStringLiteral("end.png"))).isNull()) << what << ": the last line did not run";
}

const QString kLastLine = QStringLiteral("\nscreenshot @W@/end.png\n");

struct ScriptCase {
    const char* what;
    QString script;
    QStringList env;
    int status;
    std::vector<const char*> outLines; // each must be a whole line of standard output
    const char* errSays; // part of standard error, or null
    int beeps; // how many beeps the script makes, or -1 not to count
};

TEST(Script, LinesRunToTheEndAndTheFirstFailingLineEndsWithStatusOne)
{
    const ScriptCase cases[] = {
        {"the sample script: modal and non-modal windows and a language switch", exampleScript(QStringLiteral("demo.script")) + kLastLine, {}, 0, {}, nullptr,
            0},
        {"closing the statement window does not end the script: a failing expect after it fails",
            QStringLiteral("report modal\nclick B_Sair\nexpect F_RDemonstrativoFreteCompraMateriaPrima Nada\n") + kLastLine, {}, 1, {},
            "line 3 failed: expect F_RDemonstrativoFreteCompraMateriaPrima Nada", -1},
        {"closing a non-modal statement window does not end the script either",
            QStringLiteral("report nonmodal\nclose\nexpect lbpessoa < Todas >\n") + kLastLine, {}, 1, {}, "line 3 failed: expect lbpessoa", -1},
        {"a failing expect in an open window names its line",
            QStringLiteral("report nonmodal\nexpect F_RDemonstrativoFreteCompraMateriaPrima Nada\nclose\n") + kLastLine, {}, 1, {},
            "line 2 failed: expect F_RDemonstrativoFreteCompraMateriaPrima Nada: 'F_RDemonstrativoFreteCompraMateriaPrima' holds "
            "'Demonstrativo Fretes - Compra Matéria-Prima'",
            -1},
        {"the clock warning is a message box, printed; the script goes on after it", QStringLiteral("report modal\n") + kLastLine,
            {QStringLiteral("FRETES_DB_CLOCK_SKEW=11000")}, 0, {"message: Warning | Data/hora do servidor é muito diferente do computador local."}, nullptr, 0},
        // Typing goes through the numeric edit's own key handling (two refused keys beep), and a code field
        // holding text that is not a number ends the action in the error window, which shows the
        // database's translation of the message.
        {"typing into a code field, and a code that is not a number",
            QStringLiteral("report modal\ntype EdtTransportador 1a2,5\nexpect EdtTransportador 125\nset NumEditFornecedor 12a\n"
                           "click B_Visualiza\nexpect F_Erro Mensagem\nexpect Memo1 Valor informado não é um número válido.\n"
                           "key Memo1 Return\nclick B_Sair\n")
                + kLastLine,
            {}, 0, {}, nullptr, 2},
        {"a production line the box does not offer", QStringLiteral("report modal\nset DBLookupComboBox1 LINHA INEXISTENTE\nclick B_Sair\n") + kLastLine, {}, 1,
            {},
            "line 2 failed: set DBLookupComboBox1 LINHA INEXISTENTE: 'DBLookupComboBox1' has no row 'LINHA INEXISTENTE' (its rows: "
            "'ABATE BOVINOS', 'ABATE BOVINOS - TURNO 2'",
            -1},
        {"a language the host does not have", QStringLiteral("language 4\n") + kLastLine, {}, 1, {}, "line 1 failed: language 4", -1},
        // A line a verb cannot take fails with how the verb is written; a verb the host does not know, by its name.
        {"a report window neither modal nor not", QStringLiteral("report sideways\n") + kLastLine, {}, 1, {},
            "line 1 failed: report sideways: report modal|nonmodal\n", -1},
        {"an answer no box offers", QStringLiteral("answer talvez\n") + kLastLine, {}, 1, {}, "line 1 failed: answer talvez: answer ok|yes|no|cancel\n", -1},
        {"a printer file without a path", QStringLiteral("printer-pdf\n") + kLastLine, {}, 1, {}, "line 1 failed: printer-pdf: printer-pdf PATH\n", -1},
        {"generating neither yes nor no", QStringLiteral("generating sim\n") + kLastLine, {}, 1, {}, "line 1 failed: generating sim: generating yes|no\n", -1},
        {"an archive without a file", QStringLiteral("archive\n") + kLastLine, {}, 1, {}, "line 1 failed: archive: archive FILE.raf\n", -1},
        {"a wait of no time", QStringLiteral("wait 0\n") + kLastLine, {}, 1, {}, "line 1 failed: wait 0: wait [SECONDS]\n", -1},
        {"a language by its name", QStringLiteral("language Español\n") + kLastLine, {}, 1, {}, "line 1 failed: language Español: language 1|2|3\n", -1},
        {"a verb the host does not know", QStringLiteral("# a comment first\n\nimprimir tudo\n") + kLastLine, {}, 1, {},
            "line 3 failed: imprimir tudo: unknown verb 'imprimir'\n", -1},
        {"a wait with a limit that is not a number of seconds", QStringLiteral("wait soon\n") + kLastLine, {}, 1, {}, "line 1 failed: wait soon", -1},
        {"a line limit that is not a number of seconds", QStringLiteral("limit 0\n") + kLastLine, {}, 1, {}, "line 1 failed: limit 0", -1},
        // Characters past ASCII reach the control as the text of a key event: the code field refuses the
        // accented letter with a beep, and keeps the digits around it.
        {"typing characters past ASCII, under a line limit of its own",
            QStringLiteral("limit 120\nreport modal\ntype EdtTransportador 1é2\nexpect EdtTransportador 12\nclick B_Sair\n") + kLastLine, {}, 0, {}, nullptr,
            1},
        // A key that no keyboard has fails its line as any other bad line does, instead of ending the host.
        {"a key name Qt does not know", QStringLiteral("report modal\nkey EdtTransportador Foo\nclick B_Sair\n") + kLastLine, {}, 1, {},
            "line 2 failed: key EdtTransportador Foo: unknown key 'Foo'", -1},
        {"two keys in one line", QStringLiteral("report modal\nkey EdtTransportador F3, F4\nclick B_Sair\n") + kLastLine, {}, 1, {},
            "line 2 failed: key EdtTransportador F3, F4: unknown key 'F3, F4'", -1},
        // Keys that type nothing and that QTest's own table does not list reach the control all the same.
        {"keys without a character",
            QStringLiteral("report modal\nkey EdtTransportador Calculator\nkey EdtTransportador Ctrl+Home\n"
                           "type EdtTransportador 7\nexpect EdtTransportador 7\nclick B_Sair\n")
                + kLastLine,
            {}, 0, {}, nullptr, 0},
    };
    for (const ScriptCase& c : cases) {
        QTemporaryDir work;
        const ScriptRun r = runScript(work, c.script, seededErp(), c.env);
        const std::string what = std::string(c.what) + "\nstdout:\n" + r.run.out.toStdString() + "\nstderr:\n" + r.run.err.toStdString();
        EXPECT_EQ(c.status, r.run.status) << what;
        const QStringList out = r.run.out.split(QLatin1Char('\n'));
        for (const char* line : c.outLines)
            EXPECT_TRUE(out.contains(QString::fromUtf8(line))) << line << "\n" << what;
        if (c.errSays) {
            EXPECT_TRUE(r.run.err.contains(QString::fromUtf8(c.errSays))) << what;
        }
        if (c.beeps >= 0) {
            EXPECT_EQ(c.beeps, out.count(QStringLiteral("beep"))) << what;
        }
        if (c.status == 0)
            expectLastLineRan(r.work, what);
        else
            EXPECT_FALSE(QFileInfo::exists(QDir(r.work).filePath(QStringLiteral("end.png")))) << what << ": lines ran after a failure";
    }
}

// A headless run prints no notice of the platform plugin (it cannot raise windows or pass size hints on),
// which every run used to print; the script's own lines still reach standard error.
TEST(Script, HeadlessRunsPrintNoPlatformPluginNotices)
{
    QTemporaryDir work;
    const ScriptRun r = runScript(work, exampleScript(QStringLiteral("demo.script")) + QStringLiteral("expect F_Nada x\n"), seededErp());
    EXPECT_EQ(1, r.run.status);
    EXPECT_FALSE(r.run.err.contains(QStringLiteral("does not support"))) << r.run.err.toStdString();
    EXPECT_TRUE(r.run.err.contains(QStringLiteral("failed: expect F_Nada x"))) << r.run.err.toStdString();
}

// Printing onto a file the user may not replace: the error window says so in the language the host chose,
// naming the file and the reason, and the file is left as it was.
TEST(Script, APrintingFailureIsToldInTheHostsLanguage)
{
    const struct {
        int language;
        const char* memo; // %1: the file
    } cases[] = {
        {1, "Não foi possível gravar o arquivo \"%1\": o arquivo é somente leitura"},
        {2, "No se pudo grabar el archivo \"%1\": el archivo es de solo lectura"},
        {3, "Cannot write the file \"%1\": the file is read-only"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        QTemporaryDir work;
        const QString pdf = work.filePath(QStringLiteral("protegido.pdf"));
        QFile f(pdf);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("old");
        f.close();
        ASSERT_TRUE(QFile::setPermissions(pdf, QFileDevice::ReadOwner | QFileDevice::ReadGroup));
        const QString script = QStringLiteral("language %1\nreport modal\nset cxDateEdit1 01/03/2024\nset cxDateEdit2 31/03/2024\n"
                                              "printer-pdf @W@/protegido.pdf\nclick B_Imprime\nexpect Memo1 %2\nkey Memo1 Return\nclick B_Sair\n")
                                   .arg(c.language)
                                   .arg(QString::fromUtf8(c.memo).arg(QStringLiteral("@W@/protegido.pdf")))
            + kLastLine;
        const ScriptRun r = runScript(work, script, seededErp());
        EXPECT_EQ(0, r.run.status) << r.run.err.toStdString();
        expectLastLineRan(r.work, "printing failure");
        EXPECT_EQ(QStringLiteral("old"), readText(pdf)) << "the file is left as it was";
    }
}

// statement-rows' CSV for a production line over March 2024, and the check of a printed statement's text
// against it (an independent reader: pdftotext).
void checkPrintedStatement(const QString& work, const QString& pdf, const QString& erp, const QString& line, const QString& lineName)
{
    const Outcome rows = runTool(QStringLiteral("statement-rows"),
        {QStringLiteral("--erp"), erp, QStringLiteral("--user"), QStringLiteral("demo"), QStringLiteral("--line"), line, QStringLiteral("--from"),
            QStringLiteral("2024-03-01"), QStringLiteral("--to"), QStringLiteral("2024-03-31")});
    ASSERT_EQ(0, rows.status) << rows.err.toStdString();
    const QString csv = QDir(work).filePath(QStringLiteral("rows.csv")), txt = QDir(work).filePath(QStringLiteral("statement.txt"));
    QFile f(csv);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(rows.out.toUtf8());
    f.close();
    const Outcome text = runProgram(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, txt});
    ASSERT_EQ(0, text.status) << text.err.toStdString();
    const Outcome check = runProgram(QStringLiteral("python3"), {sourceDir() + QStringLiteral("/tests/host/check_statement.py"), csv, txt, lineName});
    EXPECT_EQ(0, check.status) << check.out.toStdString() << check.err.toStdString();
}

// The sample statement script with a Brazilian locale: a period, a preview closed again, then the printer,
// which writes the PDF; the printed statement matches the query's rows.
TEST(Script, SampleStatementPrintsThePeriodsRows)
{
    QTemporaryDir work;
    QString script = exampleScript(QStringLiteral("statement.script"));
    script.replace(QStringLiteral("@FROM@"), QStringLiteral("01/03/2024"))
        .replace(QStringLiteral("@TO@"), QStringLiteral("31/03/2024"))
        .replace(QStringLiteral("@PDF@"), QStringLiteral("@W@/statement.pdf"));
    const ScriptRun r = runScript(work, script + kLastLine, seededErp(), {QStringLiteral("LC_ALL=pt_BR.UTF-8")});
    ASSERT_EQ(0, r.run.status) << r.run.err.toStdString();
    expectLastLineRan(r.work, "statement script");
    checkPrintedStatement(r.work, work.filePath(QStringLiteral("statement.pdf")), seededErp(), QStringLiteral("1"), QStringLiteral("ABATE BOVINOS"));
}

// Setting the production line box by its text chooses that line: the report runs for it.
TEST(Script, SetChoosesTheProductionLineTheReportRunsFor)
{
    QTemporaryDir work;
    const QString script = QStringLiteral("report modal\n"
                                          "set DBLookupComboBox1 ABATE BOVINOS - TURNO 2\n"
                                          "set cxDateEdit1 01/03/2024\n"
                                          "set cxDateEdit2 31/03/2024\n"
                                          "printer-pdf @W@/statement.pdf\n"
                                          "click B_Imprime\n"
                                          "wait\n"
                                          "expect DBLookupComboBox1 ABATE BOVINOS - TURNO 2\n"
                                          "click B_Sair\n")
        + kLastLine;
    const ScriptRun r = runScript(work, script, seededErp(), {QStringLiteral("LC_ALL=pt_BR.UTF-8")});
    ASSERT_EQ(0, r.run.status) << r.run.err.toStdString();
    expectLastLineRan(r.work, "line script");
    checkPrintedStatement(r.work, work.filePath(QStringLiteral("statement.pdf")), seededErp(), QStringLiteral("2"), QStringLiteral("ABATE BOVINOS - TURNO 2"));
}

// A wait lasts until the preview has generated the whole report, however long that takes: its last page is
// then the printed statement's page count.
TEST(Script, WaitLastsUntilTheReportIsGenerated)
{
    QTemporaryDir erpDir;
    const QString erp = erpDir.filePath(QStringLiteral("erp"));
    ASSERT_EQ(0, runTool(QStringLiteral("erp-db"), {QStringLiteral("create"), erp}).status);
    // Enough orders in one month for a report of some hundreds of pages, which takes a while to lay out.
    ASSERT_EQ(0,
        runTool(QStringLiteral("erp-db"),
            {QStringLiteral("seed"), erp, QStringLiteral("--orders"), QStringLiteral("10000"), QStringLiteral("--seed"), QStringLiteral("5"),
                QStringLiteral("--from"), QStringLiteral("2024-03-01"), QStringLiteral("--days"), QStringLiteral("30")})
            .status);
    const QString period = QStringLiteral("report modal\nset cxDateEdit1 01/03/2024\nset cxDateEdit2 31/03/2024\n");

    QTemporaryDir printed;
    const ScriptRun p = runScript(printed, period + QStringLiteral("printer-pdf @W@/all.pdf\nclick B_Imprime\nwait\nclick B_Sair\n") + kLastLine, erp);
    ASSERT_EQ(0, p.run.status) << p.run.err.toStdString();
    const Outcome info = runProgram(QStringLiteral("pdfinfo"), {printed.filePath(QStringLiteral("all.pdf"))});
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(info.out);
    ASSERT_TRUE(m.hasMatch()) << info.out.toStdString();
    const QString pages = m.captured(1);
    ASSERT_GT(pages.toInt(), 300);

    QTemporaryDir work;
    const ScriptRun r = runScript(
        work, period + QStringLiteral("click B_Visualiza\nwait\nclick SpeedButton6\nexpect NumEdit1 %1\nclose\nclick B_Sair\n").arg(pages) + kLastLine, erp);
    EXPECT_EQ(0, r.run.status) << r.run.err.toStdString();
    expectLastLineRan(r.work, "preview script");
}

} // namespace

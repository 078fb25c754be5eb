// Report archives through erp-host's script mode: the statement printed to a ".raf" file from its window,
// then, without the report, opened in a preview and turned into a PDF that reads as the one printed
// straight from the database. Every script ends with a picture whose file proves that its last line ran.
#include "Programs.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

// The text of a PDF, with the time of printing (it differs between two runs) blotted out.
QString pdfText(const QString& path)
{
    QString t = runProgram(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, QStringLiteral("-")}).out;
    static const QRegularExpression stamp(QStringLiteral("\\d\\d/\\d\\d/\\d{4} \\d{1,2}:\\d\\d"));
    return t.replace(stamp, QStringLiteral("<emissão>"));
}

int pdfPages(const QString& path)
{
    const auto m = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(runProgram(QStringLiteral("pdfinfo"), {path}).out);
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

TEST(ArchiveScript, TheStatementPrintedToAnArchiveReopensAndPrintsAsTheOriginal)
{
    QTemporaryDir work;
    const QString script = QStringLiteral("report modal\n"
                                          "set cxDateEdit1 01/03/2024\n"
                                          "set cxDateEdit2 31/03/2024\n"
                                          "printer-pdf @W@/março.raf\n"
                                          "click B_Imprime\n"
                                          "wait\n"
                                          "printer-pdf @W@/statement.pdf\n"
                                          "click B_Imprime\n"
                                          "wait\n"
                                          "click B_Sair\n"
                                          "archive-pdf @W@/março.raf @W@/from-archive.pdf\n"
                                          "archive @W@/março.raf\n"
                                          "wait\n"
                                          "screenshot @W@/archive.png\n"
                                          "close\n"
                                          "screenshot @W@/end.png\n");
    const Outcome r = runHostScript(work.path(), script, seededErp());
    ASSERT_EQ(0, r.status) << r.err.toStdString();
    EXPECT_FALSE(QImage(work.filePath(QStringLiteral("end.png"))).isNull()) << "the last line did not run";
    EXPECT_FALSE(QImage(work.filePath(QStringLiteral("archive.png"))).isNull());

    const QString direct = work.filePath(QStringLiteral("statement.pdf"));
    const QString fromArchive = work.filePath(QStringLiteral("from-archive.pdf"));
    ASSERT_GT(pdfPages(direct), 1);
    EXPECT_EQ(pdfPages(fromArchive), pdfPages(direct));
    const QString text = pdfText(fromArchive);
    EXPECT_EQ(text, pdfText(direct));
    EXPECT_TRUE(text.contains(QStringLiteral("Demonstrativo de Frete - Compra de Matéria-Prima")));
    EXPECT_TRUE(text.contains(QStringLiteral("Total Geral")));
}

TEST(ArchiveScript, AForeignOrMissingArchiveFailsItsLine)
{
    QTemporaryDir work;
    QFile bad(work.filePath(QStringLiteral("bad.raf")));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("%PDF-1.4\n");
    bad.close();
    struct Case {
        const char* line;
        const char* says;
    } cases[] = {
        {"archive-pdf @W@/bad.raf @W@/x.pdf", "is not a report archive"},
        {"archive @W@/none.raf", "cannot be opened"},
        {"archive-pdf @W@/bad.raf", "archive-pdf FILE.raf FILE.pdf"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const Outcome r = runHostScript(work.path(), QString::fromUtf8(c.line) + QStringLiteral("\nscreenshot @W@/end.png\n"), seededErp());
        EXPECT_EQ(1, r.status);
        EXPECT_TRUE(r.err.contains(QStringLiteral("line 1 failed"))) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QString::fromUtf8(c.says))) << r.err.toStdString();
        EXPECT_FALSE(QFile::exists(work.filePath(QStringLiteral("x.pdf"))));
    }
}

} // namespace

// Supplier names as real data holds them, printed from the statement window to a PDF and to an archive,
// and the archive turned into a PDF: on this machine's fonts and on a machine whose fonts cover Latin
// scripts only. Nothing crashes, nothing after a line break is lost, and the text copies as printed.
TEST(ArchiveScript, AwkwardNamesPrintAndConvertOnMachinesWithAndWithoutTheirFonts)
{
    QTemporaryDir work;
    const FreshErp fresh;
    const QString erp = fresh.dir();
    ASSERT_EQ(0,
        runTool(QStringLiteral("erp-db"),
            {QStringLiteral("seed"), erp, QStringLiteral("--orders"), QStringLiteral("40"), QStringLiteral("--seed"), QStringLiteral("7"),
                QStringLiteral("--from"), QStringLiteral("2024-03-01"), QStringLiteral("--days"), QStringLiteral("10")})
            .status);
    // The names, and what a reader copies of each.
    const std::vector<std::pair<QString, QString>> names = {
        {QStringLiteral("Fazenda नमस्ते"), QStringLiteral("Fazenda नमस्ते")},
        {QStringLiteral("Sítio বাংলা কোশল"), QStringLiteral("Sítio বাংলা কোশল")}, // a vowel drawn in two parts
        {QStringLiteral("Chácara ខ្មែរ"), QStringLiteral("Chácara ខ្មែរ")},
        {QStringLiteral("Antes\nDepois"), QStringLiteral("Antes Depois")},
        {QStringLiteral("Linha\r\nSeguinte"), QStringLiteral("Linha Seguinte")},
        {QStringLiteral("Frete\u2028Pago"), QStringLiteral("Frete Pago")},
        {QStringLiteral("Código\tValor"), QStringLiteral("Código Valor")},
        {QStringLiteral("Boa\u00a0Vista e Rio Verde"), QStringLiteral("Boa\u00a0Vista e Rio Verde")},
        {QStringLiteral("Família 👨‍👩‍👧 🇧🇷"), QStringLiteral("Família 👨‍👩‍👧 🇧🇷")},
    };
    // Every supplier takes one of the names, in turn; SQL literals as the sqlite3 shell reads them.
    QString cases;
    for (size_t i = 0; i < names.size(); ++i) {
        QString literal = names[i].first;
        literal.replace(QLatin1Char('\''), QLatin1String("''"));
        literal.replace(QLatin1Char('\n'), QLatin1String("' || char(10) || '")).replace(QLatin1Char('\r'), QLatin1String("' || char(13) || '"));
        literal.replace(QLatin1Char('\t'), QLatin1String("' || char(9) || '"));
        cases += QStringLiteral(" when %1 then '%2'").arg(i).arg(literal);
    }
    sqliteShell(erp + QStringLiteral("/qorva_ven.sqlite"),
        QStringLiteral("update entidade set nome = case id_entidade %% %1%2 end")
            .arg(names.size())
            .arg(cases)
            .replace(QLatin1String("%%"), QLatin1String("%")));
    ASSERT_EQ(sqliteShell(erp + QStringLiteral("/qorva_ven.sqlite"), QStringLiteral("select nome from entidade where nome like 'Antes%' limit 1")),
        QStringLiteral("Antes\nDepois"));

    QFile conf(work.filePath(QStringLiteral("latin.conf")));
    ASSERT_TRUE(conf.open(QIODevice::WriteOnly));
    conf.write("<?xml version=\"1.0\"?>\n<fontconfig><dir>/usr/share/fonts/truetype/liberation</dir><dir>/usr/share/fonts/truetype/dejavu</dir>"
               "<include ignore_missing=\"yes\">/etc/fonts/conf.d</include></fontconfig>\n");
    conf.close();
    for (const bool latinOnly : {false, true}) {
        QProcessEnvironment env = testEnvironment();
        if (latinOnly)
            env.insert(QStringLiteral("FONTCONFIG_FILE"), conf.fileName());
        const QString script = QStringLiteral("report modal\n"
                                              "set cxDateEdit1 01/03/2024\n"
                                              "set cxDateEdit2 31/03/2024\n"
                                              "printer-pdf @W@/names.pdf\n"
                                              "click B_Imprime\n"
                                              "wait\n"
                                              "printer-pdf @W@/names.raf\n"
                                              "click B_Imprime\n"
                                              "wait\n"
                                              "click B_Sair\n"
                                              "archive-pdf @W@/names.raf @W@/from-archive.pdf\n"
                                              "screenshot @W@/end.png\n");
        QFile::remove(work.filePath(QStringLiteral("end.png")));
        const Outcome r = runHostScript(work.path(), script, erp, env);
        ASSERT_EQ(0, r.status) << (latinOnly ? "Latin fonts only: " : "") << r.err.toStdString();
        ASSERT_FALSE(QImage(work.filePath(QStringLiteral("end.png"))).isNull()) << "the last line did not run";
        for (const char* file : {"names.pdf", "from-archive.pdf"}) {
            const QString pdf = work.filePath(QString::fromLatin1(file));
            EXPECT_EQ(0, runProgram(QStringLiteral("qpdf"), {QStringLiteral("--check"), pdf}).status) << file;
            // Runs of ASCII blanks as one space; a no-break space stays what it is.
            const QString text = runProgram(QStringLiteral("pdftotext"), {QStringLiteral("-raw"), pdf, QStringLiteral("-")})
                                     .out.replace(QRegularExpression(QStringLiteral("[ \\t\\r\\n]+")), QStringLiteral(" "));
            for (const auto& [name, copy] : names) // poppler writes a no-break space as a space
                EXPECT_TRUE(text.contains(QString(copy).replace(QChar(0xa0), QLatin1Char(' '))))
                    << file << (latinOnly ? ", Latin fonts only" : "") << ": " << copy.toStdString();
            EXPECT_TRUE(runProgram(QStringLiteral("mutool"), {QStringLiteral("show"), pdf, QStringLiteral("outline")}).out.contains(QStringLiteral("Página 1")))
                << file;
        }
    }
}

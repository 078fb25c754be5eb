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

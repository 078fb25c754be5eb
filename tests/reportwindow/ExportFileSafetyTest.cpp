// The print form base's two file exports when the file cannot be written as asked: the file the user
// already had survives byte for byte, no temporary file stays behind, and the user learns what is wrong
// instead of reading that the export succeeded.
#include "Fixture.h"
#include "../report/FileFaults.h"

#include "forms/C_Print_Form5.h"

#include "report/Report.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <optional>

namespace {

using filefaults::entries;

class ExportFileSafetyTest : public ModuleFixture {
protected:
    void SetUp() override
    {
        ModuleFixture::SetUp();
        erp.sql(QStringLiteral("CREATE TABLE qorva.exporta (nome TEXT, valor NUMBER);"
                               "INSERT INTO qorva.exporta VALUES ('Açougue São João', 3000000000.5), ('Boi', 7);"));
        q.setDatabaseName(QStringLiteral("Data_Base"));
        q.setSQLText(QStringLiteral("select nome \"Nome\", valor \"Valor\" from qorva.exporta order by nome"));
        q.Open();
        rep.setDesign(report::parseDesign(R"({"page": {"paper": "A4"}, "bands": [{"type": "pageHeader", "height": 10,
            "elements": [{"type": "label", "caption": "Demonstrativo de março", "x": 0, "y": 0, "w": 80, "h": 5}]}]})",
            QStringLiteral("test")));
        qputenv("FRETES_OPENER_PATH", tmp.path().toUtf8()); // no spreadsheet program to start
    }
    void TearDown() override
    {
        qunsetenv("FRETES_OPENER_PATH");
        ModuleFixture::TearDown();
    }

    enum class Target { OldFile, ReadOnlyOldFile, Folder, InMissingFolder };
    // Prepares the target in a fresh folder of its own and returns its path.
    QString arrange(Target kind, const QString& name)
    {
        folder.emplace();
        const QString path = folder->filePath(name);
        switch (kind) {
        case Target::OldFile:
            filefaults::writeContents(path, old);
            break;
        case Target::ReadOnlyOldFile:
            filefaults::writeContents(path, old);
            EXPECT_TRUE(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther));
            break;
        case Target::Folder:
            EXPECT_TRUE(QDir(folder->path()).mkdir(name));
            filefaults::writeContents(path + QStringLiteral("/dentro.txt"), old);
            break;
        case Target::InMissingFolder:
            return folder->filePath(QStringLiteral("não existe/") + name);
        }
        return path;
    }
    const QByteArray old = QByteArray("the user's earlier file, which must survive\n") + QByteArray(5000, 'k');
    bde::TQuery q;
    report::TppReport rep;
    QTemporaryDir tmp;
    std::optional<QTemporaryDir> folder;
};

struct Fault {
    const char* name;
    bool fullDisk;
    const char* reason; // part of the error's message
};

TEST_F(ExportFileSafetyTest, PdfExportThatCannotCompleteRaisesAndKeepsTheOldFile)
{
    using T = Target;
    const std::vector<std::pair<Fault, T>> cases{
        {{"full disk", true, ""}, T::OldFile},
        {{"read-only file", false, "read-only"}, T::ReadOnlyOldFile},
        {{"a folder", false, "folder"}, T::Folder},
        {{"a missing folder", false, "does not exist"}, T::InMissingFolder},
    };
    TF_Print_Form5 form;
    for (const auto& [fault, kind] : cases) {
        SCOPED_TRACE(fault.name);
        const QString path = arrange(kind, QStringLiteral("relatório.pdf"));
        const QStringList before = entries(folder->path());
        ui->boxes.clear();
        ui->answers = {vcl::mrYes}; // overwrite, when asked
        QString message;
        {
            std::optional<filefaults::FileSizeLimit> limit;
            if (fault.fullDisk)
                limit.emplace(2048);
            try {
                form.exportar_pdf(&rep, path);
            } catch (const sys::Exception& e) {
                message = e.Message();
            }
        }
        EXPECT_TRUE(message.contains(path)) << "the error names the file: " << message.toStdString();
        EXPECT_TRUE(message.contains(QString::fromUtf8(fault.reason))) << message.toStdString();
        EXPECT_FALSE(ui->shown().contains(QStringLiteral("Information | Relatório exportado com sucesso")));
        EXPECT_EQ(entries(folder->path()), before);
        EXPECT_TRUE(filefaults::unchanged(path, old));
    }
}

// A target that cannot take the workbook is refused before anything is written, with a message that says
// why (as the PDF export does), instead of the generic box that blames a missing spreadsheet program.
TEST_F(ExportFileSafetyTest, WorkbookExportRefusesATargetItMustNotReplace)
{
    using T = Target;
    const std::vector<std::pair<Fault, T>> cases{
        {{"read-only file", false, "read-only"}, T::ReadOnlyOldFile},
        {{"a folder", false, "folder"}, T::Folder},
        {{"a missing folder", false, "does not exist"}, T::InMissingFolder},
    };
    TF_Print_Form5 form;
    for (const auto& [fault, kind] : cases) {
        SCOPED_TRACE(fault.name);
        const QString path = arrange(kind, QStringLiteral("planilha.xlsx"));
        const QStringList before = entries(folder->path());
        ui->boxes.clear();
        QString message;
        try {
            form.exportar_excel2(&q, path);
        } catch (const sys::Exception& e) {
            message = e.Message();
        }
        EXPECT_TRUE(message.contains(path)) << "the error names the file: " << message.toStdString();
        EXPECT_TRUE(message.contains(QString::fromUtf8(fault.reason))) << message.toStdString();
        EXPECT_TRUE(ui->shown().isEmpty()) << ui->shown().join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(entries(folder->path()), before);
        EXPECT_TRUE(filefaults::unchanged(path, old));
    }
}

// A disk that fills up while the workbook is written ends in the export's own failure box; the old
// workbook stays as it was.
TEST_F(ExportFileSafetyTest, WorkbookExportOnAFullDiskKeepsTheOldFile)
{
    TF_Print_Form5 form;
    const QString path = arrange(Target::OldFile, QStringLiteral("planilha.xlsx"));
    const QStringList before = entries(folder->path());
    {
        filefaults::FileSizeLimit limit(1024);
        ASSERT_TRUE(limit.active());
        form.exportar_excel2(&q, path);
    }
    EXPECT_EQ(QStringList({"Information | Erro ao Gerar Arquivo! Por favor verifique se esta instalado o programa: Office ou OpenOffice."}), ui->shown());
    EXPECT_EQ(entries(folder->path()), before);
    EXPECT_TRUE(filefaults::unchanged(path, old));
}

} // namespace

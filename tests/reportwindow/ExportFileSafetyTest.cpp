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
#include <QProcess>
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

// A disk that fills up while the workbook is written ends in the export's own failure box, which tells
// the system's reason in the user's language (not advice about spreadsheet programs); the old workbook
// stays as it was.
TEST_F(ExportFileSafetyTest, WorkbookExportOnAFullDiskKeepsTheOldFile)
{
    const QString path = arrange(Target::OldFile, QStringLiteral("planilha.xlsx"));
    const QString resolved = QFileInfo(path).absoluteFilePath();
    const struct {
        int language;
        QString box;
    } cases[] = {
        {1, QStringLiteral("Information | Não foi possível gravar a planilha \"%1\": o arquivo é grande demais").arg(resolved)},
        {2, QStringLiteral("Información | No se pudo grabar la planilla \"%1\": el archivo es demasiado grande").arg(resolved)},
        {3, QStringLiteral("Information | Cannot save the workbook \"%1\": File too large").arg(resolved)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        resync(c.language);
        q.Open(); // the host's new hand-over closed it
        TF_Print_Form5 form;
        const QStringList before = entries(folder->path());
        ui->boxes.clear();
        {
            filefaults::FileSizeLimit limit(1024);
            ASSERT_TRUE(limit.active());
            form.exportar_excel2(&q, path);
        }
        EXPECT_EQ(QStringList({c.box}), ui->shown());
        EXPECT_EQ(entries(folder->path()), before);
        EXPECT_TRUE(filefaults::unchanged(path, old));
    }
}

// A sheet holds 1,048,576 rows with its header. One report row more is refused before anything is
// written, saying so in the user's language with the counts; a report that just fits is written whole
// (its last row read back from the sheet's XML by Python's zip reader).
TEST_F(ExportFileSafetyTest, WorkbookPastTheSheetsRowLimitIsRefusedWithTheCounts)
{
    erp.sql(QStringLiteral("CREATE TABLE qorva.linhas (i INTEGER);"
                           "INSERT INTO qorva.linhas WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1048576) SELECT i FROM n;"));
    bde::TQuery rows;
    rows.setDatabaseName(QStringLiteral("Data_Base"));
    rows.setSQLText(QStringLiteral("select i \"Linha\" from qorva.linhas where i <= :n order by i"));
    const struct {
        int language;
        int rows;
        QString box; // empty: the workbook is written
    } cases[] = {
        {1, 1048576,
            QStringLiteral("Information | A planilha não foi gravada: as 1.048.576 linhas do relatório e a linha de cabeçalho precisam de 1.048.577 "
                           "linhas, e uma planilha comporta no máximo 1.048.576.")},
        {2, 1048576,
            QStringLiteral("Información | La planilla no fue grabada: las 1.048.576 filas del informe y la fila de encabezado necesitan 1.048.577 "
                           "filas, y una hoja admite como máximo 1.048.576.")},
        {3, 1048576,
            QStringLiteral("Information | The workbook was not written: the report's 1.048.576 rows and the header row need 1.048.577 rows, and "
                           "a sheet holds at most 1.048.576.")},
        {1, 1048575, QString()},
    };
    vcl::FormatSettings().ThousandSeparator = QLatin1Char('.'); // the counts as the user's settings group them
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.language) + ", " + std::to_string(c.rows) + " rows");
        resync(c.language);
        TF_Print_Form5 form;
        const QString path = arrange(Target::OldFile, QStringLiteral("planilha.xlsx"));
        rows.Close();
        rows.ParamByName(QStringLiteral("n")).setAsInteger(c.rows);
        rows.Open();
        ui->boxes.clear();
        ui->answers = {vcl::mrNo}; // not opened afterwards
        form.exportar_excel2(&rows, path);
        if (!c.box.isEmpty()) {
            EXPECT_EQ(QStringList({c.box}), ui->shown());
            EXPECT_TRUE(filefaults::unchanged(path, old));
            EXPECT_EQ(entries(folder->path()), QStringList({QStringLiteral("planilha.xlsx")}));
            continue;
        }
        EXPECT_EQ(QStringList({".:: Processo Concluído ::. | Exportação concluída! \r\nDeseja visualizar a planilha?"}), ui->shown());
        QProcess python;
        python.start(QStringLiteral("python3"),
            {QStringLiteral("-c"),
                QStringLiteral("import sys, zipfile; x = zipfile.ZipFile(sys.argv[1]).read('xl/worksheets/sheet1.xml').decode();"
                               " print(x.count('<row '), x[x.rindex('<row '):])"),
                path});
        ASSERT_TRUE(python.waitForFinished(120000));
        ASSERT_EQ(0, python.exitCode()) << python.readAllStandardError().toStdString();
        const QString out = QString::fromUtf8(python.readAllStandardOutput());
        EXPECT_TRUE(out.startsWith(QStringLiteral("1048576 <row r=\"1048576\""))) << out.left(300).toStdString();
        EXPECT_TRUE(out.contains(QStringLiteral("<c r=\"A1048576\"><v>1048575</v></c>"))) << out.left(300).toStdString();
    }
}

} // namespace

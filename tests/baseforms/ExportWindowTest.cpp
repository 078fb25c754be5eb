// The report export window: format and path, PDF names, Excel paths as typed, several saves in one visit,
// the hidden print form base it keeps, Esc and Enter.
#include "BaseFormsFixture.h"

#include "forms/C_Print_Form5.h"
#include "forms/U_RelatorioExportar.h"

#include "report/Report.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPointer>
#include <QTemporaryDir>

namespace {

// A minimal report with one text element. Its field NOME must match the column added to the rows
// in SetUp.
const char* const kDesign = R"({
 "name": "ppReport", "page": {"paper": "A4"},
 "bands": [{"type": "detail", "height": 5, "elements": [
   {"type": "dbText", "name": "txtNome", "field": "NOME", "x": 0, "y": 0, "w": 60, "h": 4}]}]})";

class ExportWindowTest : public BaseFormsTest {
protected:
    void SetUp() override
    {
        // Must run first: it installs the recording UI services and the error handler that the
        // tests read.
        BaseFormsTest::SetUp();
        query.setDatabaseName(QStringLiteral("Data_Base"));
        query.setSQLText(QStringLiteral("select id_cidade, descricao from qorva_fin.cidade order by 1"));
        query.Open();
        rows.addField(QStringLiteral("NOME"), report::TFieldType::ftString);
        rows.appendRow({QStringLiteral("Dourados")});
        // The report prints from these rows in memory, while the query on the database is handed
        // to the window separately.
        pipeline.setDataSet(&rows);
        report.setDesign(report::parseDesign(kDesign, QStringLiteral("test")));
        report.setDataPipeline(&pipeline);
    }

    QString path(const QString& name) const { return QDir(dir.path()).filePath(name); }

    // Opens the window as a report window does and runs act inside it.
    void visit(std::function<void(TF_RelatorioExportar*)> act)
    {
        // Registered before the export call, because that call stays in the modal loop until the
        // window closes. The act is captured by value, so the stored handler holds its own copy.
        inModal([act](QDialog* d) {
            auto* w = qobject_cast<TF_RelatorioExportar*>(d);
            ASSERT_NE(nullptr, w);
            act(w);
        });
        TF_Print_Form5 reportWindow;
        reportWindow.exportar_relatorio(&query, &report, 7);
        // Without this check a window that did not open would skip every expectation inside the
        // act and the test would still pass.
        EXPECT_EQ(1, modal.runs);
    }

    static void save(TF_RelatorioExportar* w, int format, const QString& path)
    {
        // Index 0 is Excel and 1 is PDF; the inherited search button serves as the save button in
        // this window.
        w->cxComboFormaExportar->setCurrentIndex(format);
        w->caminho->setText(path);
        w->B_Localiza->click();
    }

    QStringList boxTexts() const
    {
        QStringList texts;
        for (const vcl::MessageBox& b : ui->boxes)
            texts << b.text;
        return texts;
    }

    // Sorted by name, so a test can compare the whole folder and notice a stray file too.
    QStringList files() const { return QDir(dir.path()).entryList(QDir::Files, QDir::Name); }

    bde::TQuery query;
    // Keep this order: members end in reverse, so the report goes before the pipeline it uses, and
    // the pipeline before its rows.
    report::TMemoryDataset rows;
    report::TppDBPipeline pipeline;
    report::TppReport report;
    QTemporaryDir dir;
};

TEST_F(ExportWindowTest, PdfAlwaysGetsPdfAppendedAndSeveralSavesFitInOneVisit)
{
    // Answers for the two save dialogs; the first save types its path and needs none.
    ui->savedNames << path(QStringLiteral("rel2")) << path(QStringLiteral("rel3.xlsx"));
    QStringList paths;
    bool stayedOpen = true;
    visit([&](TF_RelatorioExportar* w) {
        save(w, 1, path(QStringLiteral("rel")));
        stayedOpen = stayedOpen && w->isVisible();
        for (int i = 0; i < 2; ++i) {
            // The dialog turns rel2 into rel2.xlsx, and saving as PDF then writes rel2.xlsx.pdf.
            // The name rel3.xlsx already has an extension, comes back unchanged and ends as
            // rel3.xlsx.pdf.
            w->b_arquivo->click();
            paths << w->caminho->text();
            w->B_Localiza->click();
            stayedOpen = stayedOpen && w->isVisible();
        }
    });
    EXPECT_TRUE(stayedOpen);
    EXPECT_TRUE(modal.leftOpen); // saving never closes the window
    EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('|')).toStdString();
    // The dialog adds its default extension to a name without one, also with PDF selected.
    EXPECT_EQ(QStringList({path(QStringLiteral("rel2.xlsx")), path(QStringLiteral("rel3.xlsx"))}), paths);
    ASSERT_EQ(2, ui->saveDialogs.size());
    EXPECT_EQ(QStringLiteral("xlsx"), ui->saveDialogs[0].defaultExt);
    EXPECT_EQ(QStringList({"rel.pdf", "rel2.xlsx.pdf", "rel3.xlsx.pdf"}), files());
    for (const QString& f : files()) {
        QFile file(path(f));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        // Checks the signature at the start of the file, so a workbook under a PDF name would
        // fail.
        EXPECT_TRUE(file.read(5) == "%PDF-") << f.toStdString();
    }
    EXPECT_EQ(QStringList(3, QStringLiteral("Relatório exportado com sucesso")), boxTexts());
}

TEST_F(ExportWindowTest, ExcelWritesTheWorkbookToThePathExactlyAsTyped)
{
    const QString target = path(QStringLiteral("planilha"));
    // Each Excel save ends by asking whether to view the sheet; the two queued answers decline.
    ui->answers << vcl::mrNo << vcl::mrNo;
    visit([&](TF_RelatorioExportar* w) {
        save(w, 0, target);
        save(w, 0, target); // again onto the existing file: no question before overwriting
    });
    EXPECT_EQ(QStringList({"planilha"}), files());
    QFile file(target);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // An xlsx workbook is a ZIP archive, which starts with PK, even though this file has no
    // extension.
    EXPECT_TRUE(file.read(2) == "PK");
    // Exactly two boxes, one for each save, so no overwrite question came between them.
    EXPECT_EQ(QStringList(2, QStringLiteral("Exportação concluída! \r\nDeseja visualizar a planilha?")), boxTexts());
}

TEST_F(ExportWindowTest, AnEmptyPathIsReportedAndNothingIsWritten)
{
    bool open = false;
    QWidget* focus = nullptr;
    visit([&](TF_RelatorioExportar* w) {
        for (int format : {0, 1})
            save(w, format, QString());
        open = w->isVisible();
        focus = QApplication::focusWidget();
        // Checked inside the act, since the focus is gone once the window closes.
        EXPECT_EQ(w->caminho, focus);
    });
    EXPECT_TRUE(open);
    EXPECT_TRUE(files().isEmpty());
    // One message for each format: the path is checked for Excel and PDF alike.
    ASSERT_EQ(2, ui->boxes.size());
    EXPECT_EQ(QStringLiteral("Não foi informado o caminho para salvar o arquivo. Por favor, verifique!"), ui->boxes[0].text);
    EXPECT_EQ(vcl::TMsgDlgType::mtInformation, ui->boxes[0].type);
    EXPECT_EQ(int(vcl::mbOK), ui->boxes[0].buttons);
}

TEST_F(ExportWindowTest, EveryShowingStartsWithExcelAndTheHiddenPrintFormLivesWithTheWindow)
{
    // A QPointer turns null when its object is deleted, so both windows can be checked after the
    // visit without a dangling pointer.
    QPointer<TF_RelatorioExportar> window;
    QPointer<TF_Print_Form5> printForm;
    visit([&](TF_RelatorioExportar* w) {
        window = w;
        printForm = w->printForm();
        EXPECT_EQ(w, F_RelatorioExportar);
        ASSERT_NE(nullptr, printForm.data());
        EXPECT_EQ(printForm.data(), F_Print_Form5);
        EXPECT_FALSE(printForm->isVisible());
        EXPECT_EQ(&query, w->Q_Registro);
        EXPECT_EQ(&report, w->ppRelatorio);
        EXPECT_EQ(7, w->NumeroTotalColunas);
        EXPECT_EQ(QStringLiteral("Exportar"), w->Caption());
        EXPECT_EQ(QStringLiteral("&Salvar"), w->B_Localiza->text());
        EXPECT_EQ(QStringLiteral("Salvar"), w->B_Localiza->toolTip());
        EXPECT_TRUE(w->b_detalhe->isHidden() && w->b_imprime->isHidden() && w->b_grafico->isHidden());
        EXPECT_EQ(QStringList({"Excel", "PDF"}), (QStringList{w->cxComboFormaExportar->itemText(0), w->cxComboFormaExportar->itemText(1)}));
        EXPECT_EQ(0, w->cxComboFormaExportar->currentIndex());
        // Leaves PDF selected on the way out, so that the second visit can show that the choice is
        // not carried over.
        w->cxComboFormaExportar->setCurrentIndex(1);
        w->B_Sair->click();
    });
    // The global pointer must be cleared as soon as the visit ends, before the deferred deletion
    // below is carried out.
    EXPECT_EQ(nullptr, F_RelatorioExportar);
    // Runs the pending deleteLater requests now; afterwards the window and the print form it keeps
    // must both be gone.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(window.isNull());
    EXPECT_TRUE(printForm.isNull());
    EXPECT_EQ(nullptr, F_Print_Form5);

    visit([&](TF_RelatorioExportar* w) {
        EXPECT_EQ(0, w->cxComboFormaExportar->currentIndex());
        EXPECT_EQ(QStringLiteral("Excel"), w->cxComboFormaExportar->currentText());
    });
}

TEST_F(ExportWindowTest, EnterInThePathMovesOnWithoutSavingAndEscClosesWithoutExporting)
{
    bool closedByEsc = false;
    visit([&](TF_RelatorioExportar* w) {
        w->caminho->setText(path(QStringLiteral("rel")));
        w->caminho->setFocus();
        QTest::keyClick(w->caminho, Qt::Key_Return);
        EXPECT_NE(w->caminho, QApplication::focusWidget());
        EXPECT_TRUE(w->isVisible());
        // Sent to whichever control received the focus from Enter, not to the path box.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        // Recorded inside the act, because the driver would close a window left open and hide the
        // difference.
        closedByEsc = !w->isVisible();
    });
    EXPECT_TRUE(closedByEsc);
    // A valid path was filled in, so an unwanted save by either key would have left a file or a
    // message box.
    EXPECT_TRUE(files().isEmpty());
    EXPECT_TRUE(ui->boxes.isEmpty());
}

} // namespace

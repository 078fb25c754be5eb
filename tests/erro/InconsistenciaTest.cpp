// An accounting-posting failure: the inconsistencies are recorded, listed in their window (grid with the
// cut description and a row count, report with the whole text) and cleared, whatever happens on the way.
#include "ErroFixture.h"

#include "session/U_Funcoes.h"
#include "dialogs/U_ProcessarContabilizacaoInconsistencia.h"

#include "dbctrls/DBGrid.h"
#include "report/Report.h"

#include <QHeaderView>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace {

// A description of 300 characters whose end lies beyond the grid's 250.
QString longDescription()
{
    QString text;
    // Each word with its space takes 11 characters, so the loop stops after 26 words at 286. The
    // last line keeps those 286 and adds the 14 of the end mark: 300 in all, with the mark wholly
    // past position 250. The numbered words make a lost or repeated piece visible.
    for (int i = 1; text.size() < 284; ++i)
        text += QStringLiteral("palavra%1 ").arg(i, 3, 10, QLatin1Char('0'));
    text += QStringLiteral("FIMDADESCRICAO");
    return text.left(300 - 14) + QStringLiteral("FIMDADESCRICAO");
}

QString pdfText(const QString& path)
{
    QProcess p;
    // The dash sends the text to standard output. If the tool is not installed, the result is
    // empty and the checks on the text fail.
    p.start(QStringLiteral("pdftotext"), {path, QStringLiteral("-")});
    p.waitForFinished(30000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

class InconsistenciaTest : public ErroTest {
protected:
    // Adds rows for company 3, the one the fixture makes current. The second row has the earlier
    // date, so the order of insertion differs from the order by date that the window must show.
    void addPending(int rows = 2)
    {
        erp.sql(QStringLiteral("INSERT INTO qorva_fis.inconsistencia_pendente VALUES (3, '2024-03-14', 1501, 'NFE', '000123', '%1')").arg(longDescription()));
        if (rows > 1)
            erp.sql(QStringLiteral("INSERT INTO qorva_fis.inconsistencia_pendente VALUES (3, '2024-03-13', 7, 'CTE', '88', 'Conta contábil não encontrada')"));
    }
    // The marker CTB_ONLINE in capitals selects the accounting path; in lower case it is an
    // ordinary error.
    const sys::Exception ctb = sys::Exception(QStringLiteral("ORA-20100: CTB_ONLINE - falha na contabilização online"));
};

TEST_F(InconsistenciaTest, ThePostingFailureListsTheRecordedInconsistenciesPrintsThemAndClearsThem)
{
    addPending();
    // An ordinary error first leaves a known text in the error window. If that text is still there
    // at the end, the posting failure never reached that window.
    inModal([](QDialog* d) { d->accept(); });
    failWith(sys::Exception(QStringLiteral("anterior")));
    modal.windows.clear();
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("inconsistencias.pdf"));
    report::setPrinterToPdf(pdf);
    // The guarded pointer turns null when the window is destroyed, which is how its release is
    // checked at the end.
    QPointer<TF_ProcessarContabilizacaoInconsistencia> window;
    QStringList headers, descricao;
    QList<int> widths;
    QString footer;
    // Starts at the failing value, so an act that did not run is noticed.
    bool errorWindowShown = true;
    inModal([&](QDialog* d) {
        window = qobject_cast<TF_ProcessarContabilizacaoInconsistencia*>(d);
        ASSERT_NE(nullptr, window.data());
        EXPECT_EQ(window.data(), F_ProcessarContabilizacaoInconsistencia);
        errorWindowShown = F_Erro->isVisible();
        dbctrls::TDBGrid* grid = window->cxGrid1DBTableView1;
        // The model also holds the hidden columns, so only visible ones are collected, each with
        // its width.
        for (int c = 0; c < grid->model()->columnCount(); ++c)
            if (!grid->isColumnHidden(c)) {
                headers << grid->model()->headerData(c, Qt::Horizontal).toString();
                widths << grid->columnWidth(c);
            }
        // The field's index serves as the grid column, because hidden fields keep their place in
        // the model.
        const int col = window->Q_Inconsistencia->FieldByName(QStringLiteral("DESCRICAO")).Index();
        for (int r = 0; r < grid->model()->rowCount(); ++r)
            descricao << grid->cellText(r, col);
        footer = window->cxGrid1DBTableView1CODIGO_EMPRESA_Footer->text();
        // Printing comes before Esc, while the window and its open query still exist. Unlike the
        // error window, this one closes on Esc.
        window->B_Imprime->click();
        QTest::keyClick(grid, Qt::Key_Escape);
    });
    failWith(ctb);
    report::setPrinterToPdf(QString());
    // The copy is made here because the temporary folder vanishes with the test. QFile::copy does
    // not overwrite, so an existing file at that path stays as it was.
    if (qEnvironmentVariableIsSet("KEEP_PDF"))
        QFile::copy(pdf, qEnvironmentVariable("KEEP_PDF"));

    EXPECT_EQ(QStringList({"F_ProcessarContabilizacaoInconsistencia"}), modal.windows);
    EXPECT_FALSE(modal.leftOpen);
    EXPECT_FALSE(errorWindowShown);
    EXPECT_EQ(QStringLiteral("anterior"), F_Erro->mensagemTecnica()); // the error window's part did not run
    EXPECT_EQ(QStringList({"Empresa", "Data", "Chave", "Espécie", "Documento", "Descrição"}), headers);
    ASSERT_EQ(6, widths.size());
    EXPECT_EQ(QList<int>({76, 74, 69, 126, 146}), widths.mid(0, 5));
    // Rows by date: the 13th first; the grid holds the first 250 characters of the long description.
    ASSERT_EQ(2, descricao.size());
    EXPECT_EQ(QStringLiteral("Conta contábil não encontrada"), descricao[0]);
    // 250 of the 300 characters reach the grid; the end mark, from position 286 on, does not.
    EXPECT_EQ(longDescription().left(250), descricao[1]);
    EXPECT_EQ(QStringLiteral("Total:2"), footer);

    // The printed report carries the whole description, beyond what the grid shows.
    const QString text = pdfText(pdf);
    // The report may break the description over several lines, and the extracted text then has
    // line breaks inside it. Both sides are compared without white space.
    QString flat = text;
    flat.remove(QRegularExpression(QStringLiteral("\\s")));
    QString whole = longDescription();
    whole.remove(QLatin1Char(' '));
    EXPECT_TRUE(flat.contains(whole)) << text.toStdString();
    for (const QString& s : {QStringLiteral("Relação Inconsistências Contabilização"), QStringLiteral("Conta contábil não encontrada"),
             QStringLiteral("Empresa:"), NomeEmpresa(3), QStringLiteral("Qorva - Sistemas Corporativos - RB"), QStringLiteral("Emissão:"),
             QStringLiteral("Pag.:"), QStringLiteral("14/03/2024"), QStringLiteral("000123")})
        EXPECT_TRUE(text.contains(s)) << s.toStdString();
    // The period runs from today to today, by the server's date and not the local clock.
    const QString today = sys::DateToStr(DataHoraServidor(), vcl::FormatSettings());
    EXPECT_TRUE(text.contains(today + QStringLiteral(" a ") + today)) << text.toStdString();

    // Cleared and released.
    EXPECT_EQ(0, count(QStringLiteral("qorva_fis.inconsistencia_pendente")));
    EXPECT_EQ(0, count(QStringLiteral("qorva_fis.inconsistencia_contabilizacao")));
    EXPECT_EQ(nullptr, F_ProcessarContabilizacaoInconsistencia);
    // A deferred delete waits for an event loop, and none is running here; sending those events by
    // hand lets the window go.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(window.isNull());
}

TEST_F(InconsistenciaTest, NothingRecordedShowsNothingAndTheTableIsStillCleared)
{
    // Rows that appear after the window looked (and found none) are gone afterwards: the clearing ran.
    const auto real = TF_Erro::showAccountingInconsistencies;
    // The replaced step first does the real work, then adds a row to both tables. Nothing but a
    // clearing that runs after this step can bring both counts back to 0.
    TF_Erro::showAccountingInconsistencies = [&] {
        real();
        addPending(1);
        erp.sql(QStringLiteral("INSERT INTO qorva_fis.inconsistencia_contabilizacao SELECT * FROM qorva_fis.inconsistencia_pendente"));
    };
    inModal([](QDialog*) {});
    failWith(ctb);
    // The hook is static and the lambda refers to this test's locals, so the real one must be put
    // back.
    TF_Erro::showAccountingInconsistencies = real;
    EXPECT_TRUE(modal.windows.isEmpty());
    EXPECT_TRUE(ui->boxes.isEmpty());
    EXPECT_EQ(0, count(QStringLiteral("qorva_fis.inconsistencia_pendente")));
    EXPECT_EQ(0, count(QStringLiteral("qorva_fis.inconsistencia_contabilizacao")));
    EXPECT_EQ(nullptr, F_ProcessarContabilizacaoInconsistencia);
}

TEST_F(InconsistenciaTest, AFailedRecordingOpensNoWindowClearsNothingAndShowsTheRawMessage)
{
    // The old row shows whether clearing ran, and dropping the pending table makes the recording
    // fail.
    erp.sql(QStringLiteral("INSERT INTO qorva_fis.inconsistencia_contabilizacao VALUES (3, '2024-03-01', 1, 'NFE', '1', 'antiga');"
                           "DROP TABLE qorva_fis.inconsistencia_pendente"));
    QString memo;
    inModal([&](QDialog*) { memo = F_Erro->Memo1->toPlainText(); });
    failWith(ctb);
    EXPECT_EQ(QStringList({"F_Erro"}), modal.windows);
    // The message is the database's complaint about the missing table, not the posting failure
    // that started it all. It has no translation, so the shown and the technical text are equal.
    EXPECT_TRUE(memo.contains(QStringLiteral("inconsistencia_pendente"))) << memo.toStdString();
    EXPECT_EQ(memo, F_Erro->mensagemTecnica());
    // The old row survives: without a successful recording nothing may be cleared.
    EXPECT_EQ(1, count(QStringLiteral("qorva_fis.inconsistencia_contabilizacao")));
}

TEST_F(InconsistenciaTest, AWindowThatCannotBeCreatedStillLetsTheTableBeCleared)
{
    addPending();
    const QString design = TF_ProcessarContabilizacaoInconsistencia::designPath;
    // Recording works here, and only the window fails, for want of its design. That is the
    // difference from the failed recording: the tables must be cleared all the same.
    TF_ProcessarContabilizacaoInconsistencia::designPath = QStringLiteral("/nao/existe.json");
    QString memo;
    inModal([&](QDialog*) { memo = F_Erro->Memo1->toPlainText(); });
    failWith(ctb);
    // The path is static, so later windows need the original back.
    TF_ProcessarContabilizacaoInconsistencia::designPath = design;
    EXPECT_EQ(QStringList({"F_Erro"}), modal.windows);
    EXPECT_TRUE(memo.contains(QStringLiteral("/nao/existe.json"))) << memo.toStdString();
    EXPECT_EQ(0, count(QStringLiteral("qorva_fis.inconsistencia_pendente")));
    EXPECT_EQ(0, count(QStringLiteral("qorva_fis.inconsistencia_contabilizacao")));
    EXPECT_EQ(nullptr, F_ProcessarContabilizacaoInconsistencia);
}

TEST_F(InconsistenciaTest, CompanyAndPeriodAreFixedAtCreation)
{
    // The back reference demands the same date twice, as in "14/03/2024 a 14/03/2024".
    const QRegularExpression period(QStringLiteral("^(\\d\\d/\\d\\d/\\d{4}) a \\1$"));
    // Company 0 has no name of its own and shows as <Todas>. The name of company 3 is read once,
    // before the loop changes the company.
    for (const auto& [company, name] : {std::pair{3, NomeEmpresa(3)}, std::pair{0, QStringLiteral("<Todas>")}}) {
        // Set anew on each pass, since the pass before ends with company 7.
        hostExec(QStringLiteral("BEGIN QORVA.PKG_QORVA.SET_EMPRESA(%1); END;").arg(company));
        TF_ProcessarContabilizacaoInconsistencia w;
        EXPECT_EQ(name, w.sEmpresaContabil) << company;
        EXPECT_TRUE(period.match(w.sPeriodoContabil).hasMatch()) << w.sPeriodoContabil.toStdString();
        EXPECT_EQ(QStringLiteral("Inconsistências Contábeis"), w.Caption());
        EXPECT_TRUE(w.Q_Inconsistencia->Active());
        hostExec(QStringLiteral("BEGIN QORVA.PKG_QORVA.SET_EMPRESA(7); END;"));
        EXPECT_EQ(name, w.sEmpresaContabil); // fixed: a later change of company does not reach it
    }
    // Only the ASCII letters come out in capitals: í and ê stay as they are.
    EXPECT_EQ(QStringLiteral("FRIGORíFICO TRêS"), NomeEmpresa(3));
}

TEST_F(InconsistenciaTest, TheFooterCountsTheRowsWithThousandsGrouped)
{
    // Counts from 1 to 1234, one row each; the total has to pass 999 for a separator to appear.
    erp.sql(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1234)"
                           " INSERT INTO qorva_fis.inconsistencia_contabilizacao SELECT 3, '2024-03-14', i, 'NFE', i, 'erro' FROM n"));
    // Set before the window is created, because creating it already opens the query and writes the
    // footer.
    vcl::FormatSettings().ThousandSeparator = QLatin1Char('.');
    TF_ProcessarContabilizacaoInconsistencia w;
    EXPECT_EQ(QStringLiteral("Total:1.234"), w.cxGrid1DBTableView1CODIGO_EMPRESA_Footer->text());
    // The footer follows the query: closing it brings the count to 0 without any other call.
    w.Q_Inconsistencia->Close();
    EXPECT_EQ(QStringLiteral("Total:0"), w.cxGrid1DBTableView1CODIGO_EMPRESA_Footer->text());
}

} // namespace

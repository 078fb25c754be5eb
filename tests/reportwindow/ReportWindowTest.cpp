// The freight statement window on a seeded database: show, filters, searches, the period check, the
// languages, and what the printed statement shows.
#include "Fixture.h"
#include "StoppedProcess.h"

#include "dialogs/C_PesquisaGlobal5.h"
#include "controls/NumEdit.h"
#include "Seed.h"
#include "reports/freight_statement/U_RDemonstrativoFreteCompraMateriaPrima.h"

#include "dbctrls/DBGrid.h"
#include "dbctrls/DBLookupComboBox.h"
#include "vcl/DateEdit.h"

#include <QAction>

#include <QLabel>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

namespace {

class ReportWindowTest : public ModuleFixture {
protected:
    void SetUp() override
    {
        erp::SeedOptions o;
        o.orders = 150;
        o.seed = 3;
        o.from = QDate(2024, 3, 1);
        o.days = 20;
        erp::seedDatabase(erp.postgres() ? erp.serverName() : erp.dir(), o);
        // An order whose only price line has no heads: its identification never prints.
        erp.sql(QStringLiteral(R"(
            INSERT INTO qorva_pec.ordem_compra_gado VALUES (9001, 1, 1, 1, NULL, 'CIF', 'P', 0);
            INSERT INTO qorva_pec.lote_abate VALUES (90010, 9001, 1, '2025-01-15', '2025-01-15');
            INSERT INTO qorva_pec.lote_abate_preco VALUES (90011, 90010, 1, 1, 'V', 0, 100, 100, 10);
            INSERT INTO qorva_pec.nota_fiscal_produtor VALUES (90012, 9001, 1, '1', NULL);
            INSERT INTO qorva_mat.nota_entrada VALUES (90013, 777777, 'CTE', '1', 200, 4300, 1, 55.5, NULL, NULL, NULL);
            INSERT INTO qorva_mat.nota_entrada_documentos VALUES (90013, 90012);
        )"));
        ModuleFixture::SetUp();
        w = new TF_RDemonstrativoFreteCompraMateriaPrima;
    }
    void TearDown() override
    {
        delete w;
        report::setPrinterToPdf(QString());
        ModuleFixture::TearDown();
    }

    // Shows the window; the preview and other modal windows are answered by `act` (closed when left open).
    void show()
    {
        w->show();
        QApplication::setActiveWindow(w);
    }
    void onModal(std::function<void(QWidget*)> act) { modal.act(std::move(act)); }
    void leave(TNumEdit* e)
    {
        e->setFocus();
        w->EdtCidadeOrigem == e ? w->NumEditFornecedor->setFocus() : w->EdtCidadeOrigem->setFocus();
    }
    void setPeriod(const QString& from, const QString& to)
    {
        w->cxDateEdit1->setText(from);
        w->cxDateEdit2->setText(to);
    }

    // Prints the statement through the printer, which writes a PDF file, and returns its text.
    QString printedText()
    {
        QTemporaryDir tmp;
        const QString pdf = tmp.filePath(QStringLiteral("s.pdf"));
        report::setPrinterToPdf(pdf);
        w->B_Imprime->click();
        QProcess p;
        p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
        p.waitForFinished(30000);
        return QString::fromUtf8(p.readAllStandardOutput());
    }
    // The value after a caption of the printed header, up to the next column of the layout.
    static QString headerValue(const QString& text, const QString& caption)
    {
        const QRegularExpression re(QRegularExpression::escape(caption) + QStringLiteral(" (.*?)(\\s{2,}|$)"), QRegularExpression::MultilineOption);
        return re.match(text).captured(1);
    }
    // Types into a date edit as a user does: focus, select everything, type the digits (the mask puts the
    // separators).
    static void typeDate(vcl::TcxDateEdit* e, const QString& digits)
    {
        e->setFocus();
        e->selectAll();
        QTest::keyClicks(e, digits);
    }

    TF_RDemonstrativoFreteCompraMateriaPrima* w = nullptr;
};

TEST_F(ReportWindowTest, ShowFillsTheLinesTheDatesAndTheUser)
{
    show();
    EXPECT_EQ(QStringLiteral("Demonstrativo Fretes - Compra Matéria-Prima"), w->windowTitle());
    EXPECT_EQ(QStringLiteral("ABATE BOVINOS"), w->DBLookupComboBox1->currentText()); // current company's first line by name
    EXPECT_DOUBLE_EQ(1, w->DBLookupComboBox1->KeyValue().toDouble());
    EXPECT_EQ(QDate::currentDate().toString(QStringLiteral("dd/MM/yyyy")), w->cxDateEdit1->text());
    EXPECT_EQ(w->cxDateEdit1->text(), w->cxDateEdit2->text());
    EXPECT_EQ(QStringLiteral("demo"), w->ppReport->Component(QStringLiteral("ppNomeUsuario"))->Caption());
    EXPECT_TRUE(w->NumEditFornecedor->text().isEmpty());
    EXPECT_EQ(QStringLiteral("< Todas >"), w->lbpessoa->text());
}

TEST_F(ReportWindowTest, PeriodChecks)
{
    show();
    onModal([](QWidget*) {});
    setPeriod(QStringLiteral("10/03/2024"), QStringLiteral("09/03/2024"));
    w->B_Visualiza->click();
    EXPECT_EQ(QStringList({"Warning | A Data inicial não pode ser maior que a final!"}), ui->shown());
    EXPECT_TRUE(modal.windows.isEmpty());
    EXPECT_TRUE(errors.isEmpty()); // ends silently

    ui->boxes.clear();
    setPeriod(QStringLiteral("10/03/2024"), QString()); // an emptied date edit
    w->B_Visualiza->click();
    EXPECT_EQ(QStringList({"Warning | A Data inicial não pode ser maior que a final!"}), ui->shown());

    ui->boxes.clear();
    setPeriod(QStringLiteral("10/03/2024"), QStringLiteral("10/03/2024")); // one day is accepted
    w->B_Visualiza->click();
    EXPECT_TRUE(ui->shown().isEmpty());
    EXPECT_EQ(QStringList({"F_Preview"}), modal.windows);
    EXPECT_GT(w->Q_Relatorio.RecordCount(), 0);
}

TEST_F(ReportWindowTest, CodeFieldsAreSentAsNumbersAndEmptyMeansAll)
{
    show();
    onModal([](QWidget*) {});
    setPeriod(QStringLiteral("01/03/2024"), QStringLiteral("31/03/2024"));
    w->NumEditFornecedor->setFocus();
    w->NumEditFornecedor->typeText(QStringLiteral("1234"));
    w->EdtTransportador->setFocus();
    w->EdtTransportador->typeText(QStringLiteral("5\b"));
    w->B_Visualiza->click();
    EXPECT_DOUBLE_EQ(1234, w->Q_Relatorio.ParamByName(QStringLiteral("codigo_fornecedor")).Value().toDouble());
    EXPECT_DOUBLE_EQ(0, w->Q_Relatorio.ParamByName(QStringLiteral("codigo_transportador")).Value().toDouble());
    EXPECT_EQ(QStringLiteral("0"), w->EdtTransportador->text());
    EXPECT_EQ(QStringLiteral("<Todos>"), w->lblTransportador->text()); // the guard took the focus off: exit ran
    EXPECT_EQ(QStringLiteral("0"), w->EdtCidadeOrigem->text());
    EXPECT_EQ(0, w->Q_Relatorio.RecordCount()); // nobody has code 1234

    // A text that is no number ends the action in the error window.
    w->NumEditFornecedor->setText(QStringLiteral("12a"));
    w->B_Visualiza->click();
    ASSERT_EQ(1, errors.size());
    EXPECT_TRUE(errors[0].contains(QStringLiteral("12a")));
}

TEST_F(ReportWindowTest, ExitShowsTheNameOrAll)
{
    show();
    w->NumEditFornecedor->setFocus();
    w->NumEditFornecedor->typeText(QStringLiteral("1000"));
    leave(w->NumEditFornecedor);
    EXPECT_FALSE(w->lbpessoa->text().isEmpty());
    EXPECT_NE(QStringLiteral("<Todos>"), w->lbpessoa->text());
    w->NumEditFornecedor->setFocus();
    w->NumEditFornecedor->setText(QString());
    leave(w->NumEditFornecedor);
    EXPECT_EQ(QStringLiteral("<Todos>"), w->lbpessoa->text());
    w->EdtCidadeOrigem->setFocus();
    w->EdtCidadeOrigem->setText(QStringLiteral("99999"));
    leave(w->EdtCidadeOrigem);
    EXPECT_TRUE(w->lblCidadeOrigem->text().isEmpty()); // no such city: empty label, the code stays
    EXPECT_EQ(QStringLiteral("99999"), w->EdtCidadeOrigem->text());
}

TEST_F(ReportWindowTest, SearchesWriteTheChosenCodeOrNothing)
{
    show();
    // Choosing the "<Todos>" row.
    w->NumEditFornecedor->setText(QStringLiteral("1000"));
    onModal([](QWidget* m) {
        auto* d = qobject_cast<TF_PesquisaGlobal5*>(m);
        ASSERT_NE(nullptr, d);
        d->Query().First(); // "<Todos>" sorts first by name
        d->B_OK->click();
    });
    w->b_Pessoa->click();
    EXPECT_EQ(QStringLiteral("0"), w->NumEditFornecedor->text());
    EXPECT_EQ(QStringLiteral("<Todos>"), w->lbpessoa->text());

    // Cancelling changes nothing.
    w->EdtTransportador->setText(QStringLiteral("205"));
    w->lblTransportador->setText(QStringLiteral("antes"));
    onModal([](QWidget* m) { m->close(); });
    w->btransportador->click();
    EXPECT_EQ(QStringLiteral("205"), w->EdtTransportador->text());
    EXPECT_EQ(QStringLiteral("antes"), w->lblTransportador->text());

    // F3 with Shift held in the carrier field opens the carrier search.
    QString sql;
    onModal([&](QWidget* m) { sql = qobject_cast<TF_PesquisaGlobal5*>(m)->Query().SQLText(); });
    w->EdtTransportador->setFocus();
    QTest::keyClick(w->EdtTransportador, Qt::Key_F3, Qt::ShiftModifier);
    EXPECT_TRUE(sql.contains(QStringLiteral("qorva_mat.fornecedor"))) << sql.toStdString();
}

TEST_F(ReportWindowTest, SpanishLabelUntilTheFieldIsLeft)
{
    w->siLang_F_Print_Form5->setDispatcher(DataModule_Library->siLangDispatcher_Main);
    DataModule_Library->siLangDispatcher_Main->setActiveLanguage(2);
    show();
    EXPECT_EQ(QStringLiteral("< Todo >"), w->lbpessoa->text());
    EXPECT_EQ(QStringLiteral("&Ver"), w->B_Visualiza->text());
    w->NumEditFornecedor->setFocus();
    leave(w->NumEditFornecedor);
    EXPECT_EQ(QStringLiteral("<Todos>"), w->lbpessoa->text());
    // The window's own table lists no Spanish message texts: the boxes keep the English captions.
    setPeriod(QStringLiteral("10/03/2024"), QStringLiteral("09/03/2024"));
    w->B_Visualiza->click();
    EXPECT_EQ(QStringList({"Warning | A Data inicial não pode ser maior que a final!"}), ui->shown());
}

TEST_F(ReportWindowTest, NoProductionLineMeansNoRows)
{
    hostExec(QStringLiteral("delete from qorva.usuario_empresa"));
    show();
    EXPECT_TRUE(w->DBLookupComboBox1->currentText().isEmpty());
    onModal([](QWidget*) {});
    setPeriod(QStringLiteral("01/03/2024"), QStringLiteral("31/03/2024"));
    w->B_Visualiza->click();
    EXPECT_DOUBLE_EQ(0, w->Q_Relatorio.ParamByName(QStringLiteral("id_linha_producao")).Value().toDouble());
    EXPECT_EQ(0, w->Q_Relatorio.RecordCount());
}

TEST_F(ReportWindowTest, PrintedStatementHeaderAndHiddenIdentification)
{
    QTemporaryDir tmp;
    const QString pdf = tmp.filePath(QStringLiteral("s.pdf"));
    report::setPrinterToPdf(pdf);
    show();
    setPeriod(QStringLiteral("15/01/2025"), QStringLiteral("15/01/2025"));
    w->B_Imprime->click();
    ASSERT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    p.waitForFinished(30000);
    const QString text = QString::fromUtf8(p.readAllStandardOutput());
    EXPECT_TRUE(text.contains(QStringLiteral("Fornecedor: 0 - < Todas >"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Periodo: 15/01/2025 a 15/01/2025")));
    EXPECT_TRUE(text.contains(QStringLiteral("777777"))); // the document prints
    EXPECT_FALSE(text.contains(QStringLiteral("9001"))); // the order's number does not: no heads
    EXPECT_FALSE(text.contains(QStringLiteral("15/01/2025 ")) && text.count(QStringLiteral("15/01/2025")) > 2);
}

TEST_F(ReportWindowTest, ASecondDBSyncShowsTheLinesAgainAndTheHeaderMatchesTheRows)
{
    show();
    QApplication::setActiveWindow(w);
    // The user picks the other company's line (third in the list), as with the keyboard.
    w->DBLookupComboBox1->setFocus();
    QTest::keyClick(w->DBLookupComboBox1, Qt::Key_Down);
    QTest::keyClick(w->DBLookupComboBox1, Qt::Key_Down);
    ASSERT_DOUBLE_EQ(5, w->DBLookupComboBox1->KeyValue().toDouble());
    setPeriod(QStringLiteral("01/03/2024"), QStringLiteral("31/03/2024"));

    struct Case {
        const char* what;
        const char* beforeSync; // what the host changes before handing its connection over again
        double line;
        const char* description;
        const char* company;
    };
    const Case cases[] = {
        {"the chosen line is still offered", nullptr, 5, "ABATE CAMPANHA", "2 - Frigorífico Campanha do Sul S.A."},
        {"the chosen line is no longer offered", "update qorva_pcp.linha_producao set ativa = 0 where id_linha_producao = 5", 1, "ABATE BOVINOS",
            "1 - Frigorífico Qorva Demonstração Ltda"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.beforeSync)
            hostExec(QString::fromUtf8(c.beforeSync));
        resync(2); // the host's language switch
        EXPECT_TRUE(w->Q_LinhaProducao.Active());
        EXPECT_EQ(QString::fromUtf8(c.description), w->DBLookupComboBox1->currentText());
        EXPECT_DOUBLE_EQ(c.line, w->DBLookupComboBox1->KeyValue().toDouble());

        const QString text = printedText();
        ASSERT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();
        EXPECT_DOUBLE_EQ(c.line, w->Q_Relatorio.ParamByName(QStringLiteral("id_linha_producao")).Value().toDouble());
        EXPECT_GT(w->Q_Relatorio.RecordCount(), 0);
        EXPECT_EQ(QString::fromUtf8(c.company), headerValue(text, QStringLiteral("Empresa:"))) << text.toStdString();
        EXPECT_EQ(QString::fromUtf8(c.description), headerValue(text, QStringLiteral("Linha de Produção:")));
    }
}

TEST_F(ReportWindowTest, ALineGoneWithoutAReopenedListFiltersOnNoLine)
{
    show();
    // The list closed under the window by something other than DBSync: the action reopens it and never
    // binds a line that the header could not print.
    w->Q_LinhaProducao.Close();
    hostExec(QStringLiteral("delete from qorva.usuario_empresa"));
    setPeriod(QStringLiteral("01/03/2024"), QStringLiteral("31/03/2024"));
    const QString text = printedText();
    ASSERT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();
    EXPECT_DOUBLE_EQ(0, w->Q_Relatorio.ParamByName(QStringLiteral("id_linha_producao")).Value().toDouble());
    EXPECT_EQ(0, w->Q_Relatorio.RecordCount());
    EXPECT_TRUE(w->DBLookupComboBox1->currentText().isEmpty());
}

TEST_F(ReportWindowTest, ADateEditRefusesATextThatIsNoDateAndSaysWhichText)
{
    show();
    QApplication::setActiveWindow(w);
    onModal([](QWidget*) {});
    struct Case {
        const char* typed;
        const char* shown; // as the refusal quotes it
    };
    const Case cases[] = {
        {"31022024", "31/02/2024"},
        {"29022023", "29/02/2023"},
        {"00012024", "00/01/2024"},
        {"15132024", "15/13/2024"},
        {"1203", "12/03/____"},
    };
    // Leaving by the toolbar command or by Tab: either way the edit goes back to its last date at once, the
    // user is told which text was refused, the focus stays in (or comes back to) the edit, and the period
    // warning, which is not the problem, never shows.
    for (bool byCommand : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.typed) + (byCommand ? " by the command" : " by Tab"));
            ui->boxes.clear();
            modal.windows.clear();
            w->cxDateEdit1->setDate(sys::toDateTime(QDate(2024, 3, 1)));
            w->cxDateEdit2->setDate(sys::toDateTime(QDate(2024, 3, 10)));
            typeDate(w->cxDateEdit2, QString::fromLatin1(c.typed));
            ASSERT_EQ(QString::fromLatin1(c.shown), w->cxDateEdit2->displayText());
            if (byCommand) {
                w->B_Visualiza->click();
            } else {
                QTest::keyClick(w->cxDateEdit2, Qt::Key_Tab);
                EXPECT_EQ(QStringLiteral("10/03/2024"), w->cxDateEdit2->text()); // already back
                QTest::qWait(0);
                QCoreApplication::processEvents();
            }
            EXPECT_EQ(QStringList({QStringLiteral("Warning | A data informada não é válida: ") + QString::fromLatin1(c.shown)}), ui->shown());
            EXPECT_EQ(QStringLiteral("10/03/2024"), w->cxDateEdit2->text());
            EXPECT_TRUE(w->cxDateEdit2->hasFocus());
            EXPECT_TRUE(modal.windows.isEmpty());
            EXPECT_TRUE(errors.isEmpty());
        }
    }

    // A text put there without typing is refused by the command all the same.
    ui->boxes.clear();
    w->NumEditFornecedor->setFocus();
    w->cxDateEdit1->setText(QStringLiteral("30/02/2024"));
    w->B_Visualiza->click();
    EXPECT_EQ(QStringList({"Warning | A data informada não é válida: 30/02/2024"}), ui->shown());
    EXPECT_EQ(QStringLiteral("01/03/2024"), w->cxDateEdit1->text());
    EXPECT_TRUE(modal.windows.isEmpty());

    // A real date, 29 February of a leap year, is taken; a real reversed period keeps its own warning.
    ui->boxes.clear();
    w->cxDateEdit1->setDate(sys::toDateTime(QDate(2024, 2, 1)));
    typeDate(w->cxDateEdit2, QStringLiteral("29022024"));
    w->B_Visualiza->click();
    EXPECT_TRUE(ui->shown().isEmpty());
    EXPECT_EQ(QStringList({"F_Preview"}), modal.windows);
    typeDate(w->cxDateEdit2, QStringLiteral("29022020"));
    w->B_Visualiza->click();
    EXPECT_EQ(QStringList({"Warning | A Data inicial não pode ser maior que a final!"}), ui->shown());

    // Closing the window over a half-typed date asks nothing afterwards.
    ui->boxes.clear();
    typeDate(w->cxDateEdit2, QStringLiteral("3102"));
    w->B_Sair->click();
    QTest::qWait(0);
    QCoreApplication::processEvents();
    EXPECT_FALSE(w->isVisible());
    EXPECT_TRUE(ui->shown().isEmpty()) << ui->shown().join(QLatin1Char('|')).toStdString();
}

TEST_F(ReportWindowTest, EscNeverClosesTheWindowButStillClosesADropDown)
{
    show();
    QApplication::setActiveWindow(w);
    w->NumEditFornecedor->setText(QStringLiteral("1000"));
    for (QWidget* control :
        std::initializer_list<QWidget*>{w->DBLookupComboBox1, w->cxDateEdit1, w->cxDateEdit2, w->NumEditFornecedor, w->EdtTransportador, w->EdtCidadeOrigem}) {
        control->setFocus();
        QTest::keyClick(control, Qt::Key_Escape);
        EXPECT_TRUE(w->isVisible()) << control->objectName().toStdString();
    }
    EXPECT_EQ(QStringLiteral("1000"), w->NumEditFornecedor->text()); // the filters are still there

    // The line list's drop-down and the date edit's calendar close on Esc; the window stays.
    w->DBLookupComboBox1->setFocus();
    w->DBLookupComboBox1->showPopup();
    ASSERT_NE(nullptr, QApplication::activePopupWidget());
    // No receiver: the key goes where a keyboard's would, to the open drop-down.
    QTest::keyClick(static_cast<QWidget*>(nullptr), Qt::Key_Escape);
    EXPECT_EQ(nullptr, QApplication::activePopupWidget());
    EXPECT_TRUE(w->isVisible());

    w->cxDateEdit1->setFocus();
    w->cxDateEdit1->findChild<QAction*>(QStringLiteral("dropDown"))->trigger();
    ASSERT_NE(nullptr, QApplication::activePopupWidget());
    QTest::keyClick(static_cast<QWidget*>(nullptr), Qt::Key_Escape);
    EXPECT_EQ(nullptr, QApplication::activePopupWidget());
    EXPECT_TRUE(w->isVisible());
}

} // namespace

namespace {

// The statement waits on a server that does not answer (its backend stopped): the window keeps painting
// and says what it waits for; Esc ends the wait without a message or a preview, and the window is as it
// was, the busy guard free for the next command.
TEST_F(ReportWindowTest, EscWhileTheStatementWaitsOnAFrozenServerLeavesTheWindowAsItWas)
{
    if (!erp.postgres())
        GTEST_SKIP() << "the embedded engine has no server";
    show();
    onModal([](QWidget*) {});
    setPeriod(QStringLiteral("01/03/2024"), QStringLiteral("31/03/2024"));
    bde::TQuery pid;
    pid.setDatabaseName(QStringLiteral("Host"));
    pid.setSQLText(QStringLiteral("select pg_backend_pid() p from dual"));
    pid.Open();
    const pid_t backend = pid_t(pid.Fields(0).AsInteger());
    pid.Close();
    StoppedProcess frozen(backend);
    if (!frozen.stopped())
        GTEST_SKIP() << "the server's processes cannot be signalled from here";

    QString status;
    QTimer::singleShot(800, w, [&] {
        status = w->L_Progresso->isVisible() ? w->L_Progresso->text() : QString();
        QTest::keyClick(w, Qt::Key_Escape);
    });
    w->B_Visualiza->click();
    EXPECT_EQ(QStringLiteral("Lendo dados... 0 linhas  Esc cancela."), status);
    EXPECT_TRUE(modal.windows.isEmpty()) << "no preview opened";
    EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(ui->shown().isEmpty());
    EXPECT_FALSE(w->busy());
    EXPECT_FALSE(w->L_Progresso->isVisible());
    EXPECT_TRUE(w->isVisible());
    EXPECT_FALSE(w->Q_Relatorio.Active());

    // Once the server answers again, the same command connects anew and previews.
    frozen.resume();
    w->B_Visualiza->click();
    EXPECT_EQ(QStringList({"F_Preview"}), modal.windows);
    EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();
    EXPECT_GT(w->Q_Relatorio.RecordCount(), 0);
}

} // namespace

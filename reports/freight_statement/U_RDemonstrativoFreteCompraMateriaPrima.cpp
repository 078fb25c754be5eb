/*
 * Runs a filter window that previews or prints a freight report for a production line, a period
 * and optional supplier, carrier and city codes. The constructor wires the widgets, two queries
 * and the report together; showing the window loads the production lines and default dates. A
 * command checks the input, binds it, opens the report query and starts the report, whose band
 * callbacks then read the window's fields again for the header. The line list's cursor is shared
 * state: locateLine moves it, and the header prints from the row it stops on.
 */
#include "U_RDemonstrativoFreteCompraMateriaPrima.h"
#include "ui_U_RDemonstrativoFreteCompraMateriaPrima.h"

#include "dialogs/C_PesquisaGlobal5.h"
#include "controls/NumEdit.h"
#include "StatementQuery.h"
#include "session/U_Datamodule_Library.h"
#include "session/U_Funcoes.h"
#include "forms/U_Preview.h"

#include "dbctrls/DataSource.h"
#include "dbctrls/DBLookupComboBox.h"
#include "vcl/DateEdit.h"
#include "vcl/ScopeExit.h"

#include <QLabel>
#include <QVBoxLayout>

TF_RDemonstrativoFreteCompraMateriaPrima* F_RDemonstrativoFreteCompraMateriaPrima = nullptr;

namespace {

// The search lists: a code titled "Código", a name titled "Nome", sorted by the name, plus the 0 row.
const char* const kSqlFornecedores = "select e.codigo_entidade \"Código\", e.nome \"Nome\"\n"
                                     "  from qorva_ven.entidade e\n"
                                     " where exists (select 1 from qorva_pec.ordem_compra_gado g where g.id_entidade_proprietario = e.id_entidade)\n"
                                     "union\n"
                                     "select 0 \"Código\", '<Todos>' \"Nome\" from dual\n"
                                     "order by 2";
// The closing "order by 2" sorts the whole union, so the 0 row takes its place among the names by
// its text. A plain union also drops repeated pairs of code and name.
const char* const kSqlTransportadores = "select f.codigo_fornecedor \"Código\", f.razao_social \"Nome\"\n"
                                        "  from qorva_mat.fornecedor f\n"
                                        "union\n"
                                        "select 0 \"Código\", '<Todos>' \"Nome\" from dual\n"
                                        "order by 2";
// The code listed here is id_cidade itself, the same value that EdtCidadeOrigemExit looks up and
// that the report query receives.
const char* const kSqlCidades = "select c.id_cidade \"Código\", c.descricao \"Nome\"\n"
                                "  from qorva_fin.cidade c\n"
                                "union\n"
                                "select 0 \"Código\", '<Todos>' \"Nome\" from dual\n"
                                "order by 2";

} // namespace

// Order matters here: the body's widgets come first, then the queries, then the data source and
// report that point at them, then the callbacks that use them all. FormCreate runs last, when
// everything it could touch exists.
TF_RDemonstrativoFreteCompraMateriaPrima::TF_RDemonstrativoFreteCompraMateriaPrima(QWidget* parent)
    : TF_Print_Form5(parent, false), body_(std::make_unique<Ui::RDemonstrativoBody>())
{
    setObjectName(QStringLiteral("F_RDemonstrativoFreteCompraMateriaPrima"));
    auto* holder = new QWidget(Body);
    body_->setupUi(holder);
    auto* layout = new QVBoxLayout(Body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(holder);
    setFixedSize(552, 319);
    setCaption(QStringLiteral("Demonstrativo de Compras"));

    // These members are plain aliases. The widgets belong to holder through Qt's parent chain, and
    // body_ merely keeps the pointers that setupUi filled in.
    Label1 = body_->Label1;
    DBLookupComboBox1 = body_->DBLookupComboBox1;
    Label2 = body_->Label2;
    cxDateEdit1 = body_->cxDateEdit1;
    cxDateEdit2 = body_->cxDateEdit2;
    Label3 = body_->Label3;
    NumEditFornecedor = body_->NumEditFornecedor;
    b_Pessoa = body_->b_Pessoa;
    lbpessoa = body_->lbpessoa;
    Label5 = body_->Label5;
    EdtTransportador = body_->EdtTransportador;
    btransportador = body_->btransportador;
    lblTransportador = body_->lblTransportador;
    Label4 = body_->Label4;
    EdtCidadeOrigem = body_->EdtCidadeOrigem;
    bCidadeOrigem = body_->bCidadeOrigem;
    lblCidadeOrigem = body_->lblCidadeOrigem;
    b_Pessoa->setFixedSize(23, 22);
    btransportador->setFixedSize(23, 22);
    bCidadeOrigem->setFixedSize(23, 22);

    for (TNumEdit* e : {NumEditFornecedor, EdtTransportador, EdtCidadeOrigem}) {
        e->setAlignment(TNumEdit::taRightJustify);
        e->setDecimals(0);
        e->setShowSeparator(true);
        e->clear(); // a new window starts with empty code fields, which count as 0
    }

    fretes::setupQ_LinhaProducao(Q_LinhaProducao);
    onDataBase(Q_LinhaProducao);
    Dts_Empresa = new dbctrls::TDataSource(this);
    Dts_Empresa->setObjectName(QStringLiteral("Dts_Empresa"));
    Dts_Empresa->setDataSet(&Q_LinhaProducao);
    DBLookupComboBox1->setListSource(Dts_Empresa);
    DBLookupComboBox1->setKeyField(QStringLiteral("ID_LINHA_PRODUCAO"));
    DBLookupComboBox1->setListField(QStringLiteral("DESCRICAO"));
    fretes::setupQ_Relatorio(Q_Relatorio);
    onDataBase(Q_Relatorio);
    DTS_Relatorio.setQuery(&Q_Relatorio);

    // The report and its pipeline are children of the window, while the queries they read are
    // members of it. The two kinds are destroyed at different times, which is why the destructor
    // deletes ppReport by hand.
    ppReport = new report::TppReport(this);
    ppReport->setObjectName(QStringLiteral("ppReport"));
    ppReport->loadDesign(QStringLiteral(":/reports/DemonstrativoFrete.json"));
    ppBDEPipeline1 = new report::TppDBPipeline(this);
    ppBDEPipeline1->setObjectName(QStringLiteral("ppBDEPipeline1"));
    ppBDEPipeline1->setDataSet(&DTS_Relatorio);
    ppReport->setDataPipeline(ppBDEPipeline1);
    ppReport->setBeforePrint([this](QObject* s) { ppReportBeforePrint(s); });
    ppReport->Band(QStringLiteral("ppHeaderBand"))->setBeforePrint([this](QObject* s) { ppHeaderBandBeforePrint(s); });
    ppReport->Band(QStringLiteral("ppDetailBand"))->setBeforePrint([this](QObject* s) { ppDetailBandBeforePrint(s); });

    // The layout's bindings: both toolbar commands go to B_VisualizaClick.
    B_Visualiza->setOnClick([this](QObject* s) { B_VisualizaClick(s); });
    B_Imprime->setOnClick([this](QObject* s) { B_VisualizaClick(s); });
    b_Pessoa->setOnClick([this](QObject* s) { b_PessoaClick(s); });
    btransportador->setOnClick([this](QObject* s) { btransportadorClick(s); });
    bCidadeOrigem->setOnClick([this](QObject* s) { bCidadeOrigemClick(s); });
    // These handlers serve two paths: leaving a field, and search(), which calls the field's
    // OnExit itself after a choice. A field without one would keep the old name in its label after
    // a search.
    NumEditFornecedor->setOnExit([this](QObject* s) { NumEditFornecedorExit(s); });
    EdtTransportador->setOnExit([this](QObject* s) { EdtTransportadorExit(s); });
    EdtCidadeOrigem->setOnExit([this](QObject* s) { EdtCidadeOrigemExit(s); });
    NumEditFornecedor->setOnKeyDown([this](QObject* s, int& k, Qt::KeyboardModifiers m) { NumEditFornecedorKeyDown(s, k, m); });
    EdtTransportador->setOnKeyDown([this](QObject* s, int& k, Qt::KeyboardModifiers m) { EdtTransportadorKeyDown(s, k, m); });
    EdtCidadeOrigem->setOnKeyDown([this](QObject* s, int& k, Qt::KeyboardModifiers m) { EdtCidadeOrigemKeyDown(s, k, m); });

    // This window's translation table replaces the inherited one.
    siLang_F_Print_Form5->loadTable(QStringLiteral(":/lang/U_RDemonstrativoFreteCompraMateriaPrima.lang"));
    // A new DBSync closes the production lines under an open window: it shows them again at once, so that
    // the box never keeps a line it does not show.
    if (DataModule_Library)
        connect(DataModule_Library, &TDataModule_Library::connectionHandedOver, this, [this] {
            // A hidden window is skipped because FormShow reads the list afresh when it is next
            // shown. With this as the context object, Qt drops the connection when the window is
            // destroyed.
            if (isVisible() && !Q_LinhaProducao.Active())
                vcl::Application()->dispatch(this, [this] { openLines(); });
        });
    FormCreate(this);
}

// Members are destroyed after this body has run, and QObject deletes the remaining children later
// still. Left to that order, the report and the data source would outlive the queries they point
// to.
TF_RDemonstrativoFreteCompraMateriaPrima::~TF_RDemonstrativoFreteCompraMateriaPrima()
{
    // The report's pipeline and the data source read the queries: they let go before the queries die.
    delete ppReport;
    ppReport = nullptr;
    Dts_Empresa->setDataSet(nullptr);
}

// Each showing starts from the first production line and today's date for both ends of the period.
// The three code fields are not reset here.
void TF_RDemonstrativoFreteCompraMateriaPrima::FormShow(QObject* Sender)
{
    TF_Print_Form5::FormShow(Sender);
    setCaption(QStringLiteral("Demonstrativo Fretes - Compra Matéria-Prima"));
    // Closing first makes Open run the statement again, so lines added since the last showing
    // appear.
    Q_LinhaProducao.Close();
    Q_LinhaProducao.Open();
    Q_LinhaProducao.First();
    DBLookupComboBox1->setKeyValue(Q_LinhaProducao.FieldByName(QStringLiteral("id_linha_producao")).AsFloat());
    // The date is read once, so both ends agree even when midnight passes between the two
    // assignments.
    const sys::TDateTime today = sys::Date();
    cxDateEdit1->setDate(today);
    cxDateEdit2->setDate(today);
    ppReport->Component(QStringLiteral("ppNomeUsuario"))->setCaption(UsuarioBanco());
}

void TF_RDemonstrativoFreteCompraMateriaPrima::openLines()
{
    // Taken before the close, since the box draws its list from this very query.
    const QVariant key = DBLookupComboBox1->KeyValue();
    Q_LinhaProducao.Close();
    Q_LinhaProducao.Open();
    if (locateLine(key))
        return;
    Q_LinhaProducao.First();
    DBLookupComboBox1->setKeyValue(Q_LinhaProducao.FieldByName(QStringLiteral("id_linha_producao")).AsFloat());
}

// Walks the list from its first row and, on success, leaves the cursor on the matching row.
// Callers depend on that side effect: ppHeaderBandBeforePrint reads its texts from the row found.
// After a failed walk the cursor is at the end, so the current row must not be used when this
// returns false.
bool TF_RDemonstrativoFreteCompraMateriaPrima::locateLine(const QVariant& key)
{
    bool numeric = false;
    // An invalid QVariant, as from a box with nothing chosen, fails the conversion and counts as
    // not found instead of being compared as 0.
    const double id = key.toDouble(&numeric);
    if (!numeric || !Q_LinhaProducao.Active())
        return false;
    for (Q_LinhaProducao.First(); !Q_LinhaProducao.Eof(); Q_LinhaProducao.Next())
        if (Q_LinhaProducao.FieldByName(QStringLiteral("ID_LINHA_PRODUCAO")).AsFloat() == id)
            return true;
    return false;
}

// Lets the user pick a code from a list and puts it into the field. A search closed without a
// choice gives an invalid or null result and leaves both field and label alone.
void TF_RDemonstrativoFreteCompraMateriaPrima::search(const QString& sql, TNumEdit* field)
{
    const QVariant result = F_PesquisaGlobal5->Open(sql, 1, 2, 1, pgWordSearch, QString());
    if (!result.isValid() || result.isNull())
        return;
    field->setValue(result.toDouble());
    if (const auto& exit = field->OnExit())
        exit(field);
}

void TF_RDemonstrativoFreteCompraMateriaPrima::b_PessoaClick(QObject*) { search(QString::fromUtf8(kSqlFornecedores), NumEditFornecedor); }
void TF_RDemonstrativoFreteCompraMateriaPrima::btransportadorClick(QObject*) { search(QString::fromUtf8(kSqlTransportadores), EdtTransportador); }
void TF_RDemonstrativoFreteCompraMateriaPrima::bCidadeOrigemClick(QObject*) { search(QString::fromUtf8(kSqlCidades), EdtCidadeOrigem); }

// Writes the name for the field's code into its label, reading column from table where key equals
// the code. Code 0 means no filter and needs no lookup; an emptied field counts as 0 too.
void TF_RDemonstrativoFreteCompraMateriaPrima::showName(TNumEdit* field, QLabel* label, const QString& table, const QString& column, const QString& key)
{
    if (field->Value() == 0) {
        label->setText(QStringLiteral("<Todos>"));
        return;
    }
    // A code that matches nothing leaves the label empty; the filter keeps the code.
    QVariant name;
    // name starts out invalid and converts to an empty string if the lookup does not fill it, so a
    // previous code's name cannot linger.
    BuscaCampo(table, column, key, name, field->Value());
    label->setText(name.toString());
}

void TF_RDemonstrativoFreteCompraMateriaPrima::NumEditFornecedorExit(QObject*)
{
    showName(NumEditFornecedor, lbpessoa, QStringLiteral("QORVA_VEN.ENTIDADE"), QStringLiteral("NOME"), QStringLiteral("CODIGO_ENTIDADE"));
}

void TF_RDemonstrativoFreteCompraMateriaPrima::EdtTransportadorExit(QObject*)
{
    showName(EdtTransportador, lblTransportador, QStringLiteral("QORVA_VEN.ENTIDADE"), QStringLiteral("NOME"), QStringLiteral("CODIGO_ENTIDADE"));
}

void TF_RDemonstrativoFreteCompraMateriaPrima::EdtCidadeOrigemExit(QObject*)
{
    showName(EdtCidadeOrigem, lblCidadeOrigem, QStringLiteral("QORVA_FIN.CIDADE"), QStringLiteral("DESCRICAO"), QStringLiteral("ID_CIDADE"));
}

// F3 opens the field's search whatever Shift, Ctrl and Alt say.
void TF_RDemonstrativoFreteCompraMateriaPrima::NumEditFornecedorKeyDown(QObject*, int& Key, Qt::KeyboardModifiers)
{
    if (Key == Qt::Key_F3)
        b_PessoaClick(b_Pessoa);
}

void TF_RDemonstrativoFreteCompraMateriaPrima::EdtTransportadorKeyDown(QObject*, int& Key, Qt::KeyboardModifiers)
{
    if (Key == Qt::Key_F3)
        btransportadorClick(btransportador);
}

void TF_RDemonstrativoFreteCompraMateriaPrima::EdtCidadeOrigemKeyDown(QObject*, int& Key, Qt::KeyboardModifiers)
{
    if (Key == Qt::Key_F3)
        bCidadeOrigemClick(bCidadeOrigem);
}

// Serves both toolbar commands; Sender decides between preview and printer at the end. Each
// refusal leaves through Abort, which raises the silent EAbort, so nothing below it runs.
void TF_RDemonstrativoFreteCompraMateriaPrima::B_VisualizaClick(QObject* Sender)
{
    TF_Print_Form5::B_VisualizaClick(Sender);
    // A date edit given a text that is no date (not by typing, say) refuses it here and says so.
    for (vcl::TcxDateEdit* d : {cxDateEdit1, cxDateEdit2})
        if (!d->ValidateEdit()) {
            d->setFocus();
            sys::Abort();
        }
    // StrToFloat needs a number to read, and the header prints these same texts, so a blank
    // becomes a visible 0.
    for (TNumEdit* e : {NumEditFornecedor, EdtTransportador, EdtCidadeOrigem})
        if (e->text().trimmed().isEmpty())
            e->setText(QStringLiteral("0"));
    // The previous run's rows may still be open, as nothing closes them after a preview. Closing
    // here makes the later Open execute with the new values.
    Q_Relatorio.Close();
    const sys::TFormatSettings& fs = vcl::FormatSettings();
    // The line the rows are for is the one the header prints: a line the list does not offer (or no list)
    // filters on none.
    if (!Q_LinhaProducao.Active())
        openLines();
    const QVariant key = DBLookupComboBox1->KeyValue();
    // If the box holds 7 and the list has no 7, linha becomes 0, and ppHeaderBandBeforePrint,
    // making the same test, prints no line either.
    const double linha = locateLine(key) ? key.toDouble() : 0;
    // Binding before the period check is harmless because the statement does not run until Open. A
    // refused period leaves the query closed, holding values that the next command overwrites.
    fretes::bindQ_Relatorio(Q_Relatorio, cxDateEdit1->Date(), cxDateEdit2->Date(), linha, sys::StrToFloat(NumEditFornecedor->text(), fs),
        sys::StrToFloat(EdtTransportador->text(), fs), sys::StrToFloat(EdtCidadeOrigem->text(), fs));
    // An emptied date edit holds no date: the period is refused like a reversed one.
    if (cxDateEdit1->isNullDate() || cxDateEdit2->isNullDate() || cxDateEdit2->Date() < cxDateEdit1->Date()) {
        messageBox(QStringLiteral("A Data inicial não pode ser maior que a final!"), vcl::TMsgDlgType::mtWarning, vcl::mbOK);
        sys::Abort();
    }
    // Fetched before the rows are opened and kept for ppReportBeforePrint. If the user stops the
    // command during this step, the query is still closed.
    logo_ = companyLogo();
    Q_Relatorio.Open();
    if (Sender == B_Visualiza) {
        ppReport->setDeviceType(QStringLiteral("Screen"));
        auto* preview = new TF_Preview(this);
        // Releases the preview window on every way out, including an exception thrown by Execute.
        const vcl::ScopeExit release([preview] { preview->Release(); });
        preview->Execute(ppReport);
        return;
    }
    // A cancelled printer dialog returns quietly; a real printing failure reaches the error window.
    ppReport->setDeviceType(QStringLiteral("Printer"));
    ppReport->Print();
}

// Returns a null image both when there is no logo and when reading it fails, so a missing picture
// does not stop the report.
QImage TF_RDemonstrativoFreteCompraMateriaPrima::companyLogo()
{
    try {
        const auto logo = LogotipoEmpresa();
        return logo ? *logo : QImage();
    } catch (const sys::EAbort&) {
        throw; // the user stopped the command
    } catch (...) {
        return QImage(); // the report prints without a logo
    }
}

void TF_RDemonstrativoFreteCompraMateriaPrima::ppReportBeforePrint(QObject*)
{
    // A null image stored by the command still counts as a value, so a failed lookup is not
    // repeated here. The fallback covers a report started without going through B_VisualizaClick.
    ppReport->Component(QStringLiteral("ppImage1"))->setPicture(logo_ ? *logo_ : companyLogo());
    // Emptying the array makes the first detail row of this run look its components up again.
    orderIdentification_ = {};
}

void TF_RDemonstrativoFreteCompraMateriaPrima::ppHeaderBandBeforePrint(QObject*)
{
    // The production line chosen in the window is the current row of its list.
    const bool onLine = locateLine(DBLookupComboBox1->KeyValue());
    // Without a matching row each field reads as empty, so ppLabel41 shows just the " - "
    // separator and ppLabel31 stays blank.
    auto field = [&](const char* name) { return onLine ? Q_LinhaProducao.FieldByName(QString::fromLatin1(name)).AsString() : QString(); };
    ppReport->Component(QStringLiteral("ppLabel41"))->setCaption(field("CODIGO_EMPRESA") + QStringLiteral(" - ") + field("RAZAO_SOCIAL"));
    ppReport->Component(QStringLiteral("ppLabel31"))->setCaption(field("DESCRICAO"));
    ppReport->Component(QStringLiteral("ppLabel34"))->setCaption(cxDateEdit1->text() + QStringLiteral(" a ") + cxDateEdit2->text());
    ppReport->Component(QStringLiteral("ppLabelFornecedor"))->setCaption(NumEditFornecedor->text() + QStringLiteral(" - ") + lbpessoa->text());
    ppReport->Component(QStringLiteral("ppLabel35"))->setCaption(EdtTransportador->text() + QStringLiteral(" - ") + lblTransportador->text());
    ppReport->Component(QStringLiteral("ppLabelCidade"))->setCaption(EdtCidadeOrigem->text() + QStringLiteral(" - ") + lblCidadeOrigem->text());
}

void TF_RDemonstrativoFreteCompraMateriaPrima::ppDetailBandBeforePrint(QObject*)
{
    // The order's identification prints only on the row that carries its totals.
    const bool first = Q_Relatorio.FieldByName(QStringLiteral("QUANTIDADE_CABECA")).AsFloat() > 0;
    // Looked up once a report run, not on each of its rows.
    if (!orderIdentification_[0]) {
        int i = 0;
        for (const char* name : {"ppDBTextDataAbate", "ppDBTextOrdem", "ppDBTextFornecedor"})
            orderIdentification_[i++] = ppReport->Component(QString::fromLatin1(name));
    }
    // The same components serve row after row, so visibility is set both ways. For rows with
    // quantities 40, 0 and 0, the texts show on the first and are hidden on the next two; the next
    // row above 0 brings them back.
    for (report::TppComponent* c : orderIdentification_)
        c->setVisible(first);
}

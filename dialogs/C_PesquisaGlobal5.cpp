/*
 * Runs a column lookup in which a search can finish the dialog by itself. Open runs the statement,
 * fills the search lists and records the style in tag_, which FormShow reads to place the focus. A
 * search then ends in one of three ways: no rows leaves the dialog open, one row presses OK, and
 * several rows abort the handler so the user can choose.
 */
#include "C_PesquisaGlobal5.h"
#include "ui_C_PesquisaGlobal5.h"

#include "dbctrls/DBGrid.h"
#include "dbctrls/DataSource.h"
#include "vcl/Services.h"

#include <QAction>

TF_PesquisaGlobal5* F_PesquisaGlobal5 = nullptr;

namespace {

// Index of the row identifier column, or -1.
int rowIdColumn(bde::TQuery& query)
{
    for (int i = 0; i < query.FieldCount(); ++i)
        if (query.Fields(i).FieldName().compare(QLatin1String("ROWID"), Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

} // namespace

TF_PesquisaGlobal5::TF_PesquisaGlobal5(QObject* owner) : ColumnLookupDialog(owner), ui_(std::make_unique<Ui::F_PesquisaGlobal5>())
{
    ui_->setupUi(this);
    setObjectName(QStringLiteral("F_PesquisaGlobal5"));
    takeControls({ui_->Panel_ToolBar, ui_->B_OK, ui_->B_Cancela, ui_->B_Tabela, ui_->Panel1, ui_->Word_Search, ui_->DBGrid1});
    takeSearchControls(ui_->ComboBox1, ui_->ComboBox2, ui_->RadioMaiuscula, ui_->RadioMinuscula, ui_->RadioIdentico);
    B_Localiza = ui_->B_Localiza;
    resize(540, 438);

    // Set before the data source links the query, so that the grid sees the hidden columns.
    query_->AfterOpen = [this](bde::TQuery* q) { QueryAfterOpen(q); };
    // The search menu sits on the text box alone, so Enter in the column or comparison list
    // reaches the window's menu and accepts the row.
    const pesquisa::StandardMenus m = setUpLookup(QStringLiteral("Localizar"), {true, Word_Search});
    Localizar1 = m.find1;
    Localizar2 = m.find2;

    pesquisa::bindClick(B_Localiza, [this](QObject* s) { B_LocalizaClick(s); });
    pesquisa::bindAction(Localizar1, [this](QObject* s) { Localizar1Click(s); });
    pesquisa::bindAction(Localizar2, [this](QObject* s) { Localizar2Click(s); });
    connect(Word_Search, &QLineEdit::textChanged, this, [this] { vcl::Application()->dispatch(Word_Search, [this] { Word_SearchChange(Word_Search); }); });

    Word_Search->setFocus();
}

TF_PesquisaGlobal5::~TF_PesquisaGlobal5() = default;

QVariant TF_PesquisaGlobal5::Open(const QString& SQL, int ResultField, int DefaultField, int DefaultOperator, pgStyle Style, const QString& OrderField)
{
    openStatement(SQL, OrderField);

    if (Style == pgWordSearch) {
        B_Localiza->setVisible(true);
        Panel1->setVisible(true);
        Localizar1->setEnabled(true);
        listColumns(DefaultField);
        // DefaultField counts the row identifier too, so it is applied before that entry is
        // removed. With columns ROWID and NOME and DefaultField 2, index 1 is selected, entry 0
        // goes, and NOME stays selected at index 0. From then on list positions no longer equal
        // field positions, which is harmless to runSearch because it uses the entry's text.
        const int rowId = rowIdColumn(*query_);
        if (rowId >= 0)
            ComboBox1->removeItem(rowId);
        ComboBox2->setCurrentIndex(DefaultOperator - 1);
        tag_ = 1;
    } else {
        B_Localiza->setVisible(false);
        Panel1->setVisible(false);
        Localizar1->setEnabled(false);
        tag_ = 0;
    }

    return showAndPick(ResultField);
}

void TF_PesquisaGlobal5::FormShow(QObject*)
{
    if (tag_ == 1) {
        Word_Search->setFocus();
        // The text of the previous call is still there; selecting it lets typing replace it.
        Word_Search->selectAll();
    } else {
        DBGrid1->setFocus();
    }
}

// Runs again after a new search or ordering, because changing the text discards the fields and
// their hidden state with them.
void TF_PesquisaGlobal5::QueryAfterOpen(bde::TQuery* DataSet)
{
    for (int i = 0; i < DataSet->FieldCount(); ++i)
        if (DataSet->Fields(i).FieldName().compare(QLatin1String("ROWID"), Qt::CaseInsensitive) == 0)
            DataSet->Fields(i).setVisible(false);
}

void TF_PesquisaGlobal5::B_LocalizaClick(QObject*)
{
    runSearch();
    if (query_->IsEmpty())
        return;
    query_->First();
    if (query_->RecordCount() > 1) {
        // Several rows: the user picks one; the silent abort keeps the focus where it was.
        DataSource1->dataSetScrolled();
        // The exception also leaves Localizar2Click before its setFocus, so after Enter in the
        // text box the user can go on refining the search.
        sys::Abort();
    }
    B_OK->click();
}

void TF_PesquisaGlobal5::Localizar1Click(QObject* Sender) { B_LocalizaClick(Sender); }

void TF_PesquisaGlobal5::Localizar2Click(QObject* Sender)
{
    B_LocalizaClick(Sender);
    DBGrid1->setFocus();
}

void TF_PesquisaGlobal5::Word_SearchChange(QObject*) { B_Localiza->setEnabled(!Word_Search->text().isEmpty()); }

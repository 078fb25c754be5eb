/*
 * Opens the caller's statement in the shared column lookup and sets the search panel up for the
 * requested style. Open must run the statement before listing columns, because the list is read
 * from the query's fields. FormShow then chooses the first focus from the panel state that Open
 * left.
 */
#include "C_PesquisaGlobal2.h"
#include "ui_C_PesquisaGlobal2.h"

#include "dbctrls/DBGrid.h"

#include <QAction>
#include <QComboBox>

TF_PesquisaGlobal2* F_PesquisaGlobal2 = nullptr;

TF_PesquisaGlobal2::TF_PesquisaGlobal2(QObject* owner) : ColumnLookupDialog(owner), ui_(std::make_unique<Ui::F_PesquisaGlobal2>())
{
    ui_->setupUi(this);
    setObjectName(QStringLiteral("F_PesquisaGlobal2"));
    takeControls({ui_->Panel_ToolBar, ui_->B_OK, ui_->B_Cancela, ui_->B_Tabela, ui_->Panel1, ui_->Word_Search, ui_->DBGrid1});
    takeSearchControls(ui_->ComboBox1, ui_->ComboBox2, ui_->RadioMaiuscula, ui_->RadioMinuscula, ui_->RadioIdentico);
    B_Pesquisa = ui_->B_Pesquisa;
    resize(705, 440);
    setKeyPreview(true);

    // With the window menu on, F3, Enter and Esc work throughout the dialog; inside Panel1 the
    // search menu is nearer, so Enter searches there instead of accepting.
    const pesquisa::StandardMenus m = setUpLookup(QStringLiteral("Localizar"), {true, Panel1});
    Localizar1 = m.find1;
    Localizar2 = m.find2;

    pesquisa::bindClick(B_Pesquisa, [this](QObject* s) { B_PesquisaClick(s); });
    pesquisa::bindAction(Localizar1, [this](QObject* s) { Localizar1Click(s); });
    pesquisa::bindAction(Localizar2, [this](QObject* s) { Localizar2Click(s); });
}

TF_PesquisaGlobal2::~TF_PesquisaGlobal2() = default;

QVariant TF_PesquisaGlobal2::Open(const QString& SQL, int ResultField, int DefaultField, int DefaultOperator, pgStyle Style)
{
    openStatement(SQL, QString());

    const bool search = Style == pgWordSearch;
    Panel1->setVisible(search);
    Localizar1->setEnabled(search);
    if (search) {
        listColumns(DefaultField);
        // The argument counts from 1 and the list from 0: 1 selects the first entry, 0 selects
        // none.
        ComboBox2->setCurrentIndex(DefaultOperator - 1);
    }

    return showAndPick(ResultField);
}

void TF_PesquisaGlobal2::FormShow(QObject*)
{
    // isHidden reads the state set by Open, whether or not the window itself is on screen yet.
    if (!Panel1->isHidden() && Word_Search->isEnabled())
        Word_Search->setFocus();
    else
        DBGrid1->setFocus();
}

void TF_PesquisaGlobal2::B_PesquisaClick(QObject*) { runSearch(); }

void TF_PesquisaGlobal2::Localizar1Click(QObject* Sender) { B_PesquisaClick(Sender); }

void TF_PesquisaGlobal2::Localizar2Click(QObject* Sender)
{
    B_PesquisaClick(Sender);
    DBGrid1->setFocus();
}

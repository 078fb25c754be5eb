#include "C_PesquisaGlobal2.h"
#include "ui_C_PesquisaGlobal2.h"

#include "dbctrls/DBGrid.h"
#include "dbctrls/DataSource.h"
#include "vcl/Services.h"

#include <QAction>
#include <QMenu>

TF_PesquisaGlobal2* F_PesquisaGlobal2 = nullptr;

TF_PesquisaGlobal2::TF_PesquisaGlobal2(QObject* owner)
    : vcl::TForm(pesquisa::parentFor(owner)), ui_(std::make_unique<Ui::F_PesquisaGlobal2>()),
      query_(std::make_unique<bde::TQuery>())
{
    ui_->setupUi(this);
    setObjectName(QStringLiteral("F_PesquisaGlobal2"));
    pesquisa::adopt(this, owner);
    Panel_ToolBar = ui_->Panel_ToolBar;
    B_OK = ui_->B_OK;
    B_Cancela = ui_->B_Cancela;
    B_Tabela = ui_->B_Tabela;
    Panel1 = ui_->Panel1;
    ComboBox1 = ui_->ComboBox1;
    ComboBox2 = ui_->ComboBox2;
    Word_Search = ui_->Word_Search;
    B_Pesquisa = ui_->B_Pesquisa;
    RadioMaiuscula = ui_->RadioMaiuscula;
    RadioMinuscula = ui_->RadioMinuscula;
    RadioIdentico = ui_->RadioIdentico;
    DBGrid1 = ui_->DBGrid1;
    B_Tabela->setVisible(false);
    resize(705, 440);
    setKeyPreview(true);

    DataSource1 = pesquisa::linkGrid(this, query_.get(), DBGrid1);

    const pesquisa::StandardMenus m = pesquisa::addStandardMenus(this, QStringLiteral("Localizar"));
    PopupMenu1 = m.grid;
    Localizar1 = m.find1;
    OK1 = m.ok;
    Cancela1 = m.cancel;
    PopupMenu2 = m.search;
    Localizar2 = m.find2;
    auto* menus = new pesquisa::PopupMenus(this);
    menus->attach(this, PopupMenu1);
    menus->attach(DBGrid1, PopupMenu1);
    menus->attach(Panel1, PopupMenu2);
    menus->install();

    pesquisa::bindClick(B_OK, [this](QObject* s) { B_OKClick(s); });
    pesquisa::bindClick(B_Cancela, [this](QObject* s) { B_CancelaClick(s); });
    pesquisa::bindClick(B_Pesquisa, [this](QObject* s) { B_PesquisaClick(s); });
    pesquisa::bindAction(Localizar1, [this](QObject* s) { Localizar1Click(s); });
    pesquisa::bindAction(OK1, [this](QObject* s) { OK1Click(s); });
    pesquisa::bindAction(Cancela1, [this](QObject* s) { Cancela1Click(s); });
    pesquisa::bindAction(Localizar2, [this](QObject* s) { Localizar2Click(s); });
    DBGrid1->setOnDblClick([this](QObject* s) { DBGrid1DblClick(s); });
    DBGrid1->setOnTitleClick([this](QObject* s, int column) { DBGrid1TitleClick(s, column); });
}

TF_PesquisaGlobal2::~TF_PesquisaGlobal2() { DataSource1->setDataSet(nullptr); }

QVariant TF_PesquisaGlobal2::Open(const QString& SQL, int ResultField, int DefaultField, int DefaultOperator, pgStyle Style)
{
    query_->Close();
    query_->Params().Clear();
    query_->setSQL(pesquisa::wrappedStatement(SQL, QString()));
    query_->Open();

    const bool search = Style == pgWordSearch;
    Panel1->setVisible(search);
    Localizar1->setEnabled(search);
    if (search) {
        ComboBox1->clear();
        for (int i = 0; i < query_->FieldCount(); ++i)
            ComboBox1->addItem(query_->Fields(i).FieldName());
        ComboBox1->setCurrentIndex(DefaultField - 1);
        ComboBox2->setCurrentIndex(DefaultOperator - 1);
    }

    QVariant result;
    try {
        if (ShowModal() == vcl::mrOk)
            result = pesquisa::resultValue(*query_, ResultField);
    } catch (...) {
        query_->Close();
        throw;
    }
    query_->Close();
    return result;
}

pesquisa::Predicate TF_PesquisaGlobal2::Predicado(const QString& operador, const QString& valor) const
{
    return pesquisa::predicate(operador, valor);
}

void TF_PesquisaGlobal2::FormShow(QObject*)
{
    if (!Panel1->isHidden() && Word_Search->isEnabled())
        Word_Search->setFocus();
    else
        DBGrid1->setFocus();
}

void TF_PesquisaGlobal2::B_OKClick(QObject*) { setModalResult(vcl::mrOk); }

void TF_PesquisaGlobal2::B_CancelaClick(QObject*) { setModalResult(vcl::mrCancel); }

void TF_PesquisaGlobal2::B_PesquisaClick(QObject*)
{
    pesquisa::BusyCursor busy;
    const pesquisa::CaseMode mode = RadioMaiuscula->isChecked()   ? pesquisa::CaseMode::Upper
                                    : RadioMinuscula->isChecked() ? pesquisa::CaseMode::Lower
                                                                  : pesquisa::CaseMode::Identical;
    QString value;
    const QStringList lines =
        pesquisa::withSearch(query_->SQL(), ComboBox1->currentText(), mode, ComboBox2->currentText(), Word_Search->text(), value);
    query_->setSQL(lines);
    query_->ParamByName(pesquisa::kSearchParam).setAsString(value);
    query_->Open();
}

void TF_PesquisaGlobal2::Localizar1Click(QObject* Sender) { B_PesquisaClick(Sender); }

void TF_PesquisaGlobal2::OK1Click(QObject*) { B_OK->click(); }

void TF_PesquisaGlobal2::Cancela1Click(QObject*) { B_Cancela->click(); }

void TF_PesquisaGlobal2::Localizar2Click(QObject* Sender)
{
    B_PesquisaClick(Sender);
    DBGrid1->setFocus();
}

void TF_PesquisaGlobal2::DBGrid1DblClick(QObject*) { B_OK->click(); }

void TF_PesquisaGlobal2::DBGrid1TitleClick(QObject*, int Column)
{
    const bde::TField* field = DBGrid1->columnField(Column);
    if (!field)
        return;
    const QString name = field->FieldName();
    pesquisa::BusyCursor busy;
    query_->setSQL(pesquisa::withOrder(query_->SQL(), name));
    query_->Open();
}

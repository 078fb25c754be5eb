// TF_PesquisaGlobal2: a lookup dialog like TF_PesquisaGlobal5 (same statement wrapper and search
// condition), without a first ordering or hidden row identifiers, whose search leaves the dialog open
// whatever it finds. Its comparison list starts with "Contendo".
#pragma once

#include "C_PesquisaGlobal5.h"

namespace Ui {
class F_PesquisaGlobal2;
}

class TF_PesquisaGlobal2 : public vcl::TForm {
    Q_OBJECT
public:
    explicit TF_PesquisaGlobal2(QObject* owner = nullptr);
    ~TF_PesquisaGlobal2() override;

    // As TF_PesquisaGlobal5::Open, with DefaultOperator 1 meaning "Contendo" and no order column.
    QVariant Open(const QString& SQL, int ResultField, int DefaultField, int DefaultOperator, pgStyle Style);

    pesquisa::Predicate Predicado(const QString& operador, const QString& valor) const;

    bde::TQuery& Query() { return *query_; }

    void B_OKClick(QObject* Sender);
    void B_CancelaClick(QObject* Sender);
    void B_PesquisaClick(QObject* Sender);
    void Localizar1Click(QObject* Sender);
    void OK1Click(QObject* Sender);
    void Cancela1Click(QObject* Sender);
    void Localizar2Click(QObject* Sender);
    void DBGrid1DblClick(QObject* Sender);
    void DBGrid1TitleClick(QObject* Sender, int Column);

    QFrame* Panel_ToolBar;
    QToolButton* B_OK;
    QToolButton* B_Cancela;
    QToolButton* B_Tabela;
    QFrame* Panel1;
    QComboBox* ComboBox1;
    QComboBox* ComboBox2;
    QLineEdit* Word_Search;
    QToolButton* B_Pesquisa;
    QRadioButton* RadioMaiuscula;
    QRadioButton* RadioMinuscula;
    QRadioButton* RadioIdentico;
    dbctrls::TDBGrid* DBGrid1;
    dbctrls::TDataSource* DataSource1;
    QMenu* PopupMenu1; // the window's and the grid's: F3, Enter, Esc
    QMenu* PopupMenu2; // the search panel's: Enter
    QAction* Localizar1;
    QAction* OK1;
    QAction* Cancela1;
    QAction* Localizar2;

protected:
    void FormShow(QObject* Sender) override;

private:
    std::unique_ptr<Ui::F_PesquisaGlobal2> ui_;
    std::unique_ptr<bde::TQuery> query_;
};

extern TF_PesquisaGlobal2* F_PesquisaGlobal2;

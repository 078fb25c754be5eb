// TF_PesquisaGlobal2: a lookup dialog like TF_PesquisaGlobal5 (same statement wrapper and search
// condition), without a first ordering or hidden row identifiers, whose search leaves the dialog open
// whatever it finds. Its comparison list starts with "Contendo".
#pragma once

#include "dialogs/ColumnLookupDialog.h"

namespace Ui {
class F_PesquisaGlobal2;
}

class TF_PesquisaGlobal2 : public ColumnLookupDialog {
    Q_OBJECT
public:
    explicit TF_PesquisaGlobal2(QObject* owner = nullptr);
    ~TF_PesquisaGlobal2() override;

    // As TF_PesquisaGlobal5::Open, with DefaultOperator 1 meaning "Contendo" and no order column.
    QVariant Open(const QString& SQL, int ResultField, int DefaultField, int DefaultOperator, pgStyle Style);

    void B_PesquisaClick(QObject* Sender);
    void Localizar1Click(QObject* Sender);
    void Localizar2Click(QObject* Sender);

    QToolButton* B_Pesquisa;
    QAction* Localizar1;
    QAction* Localizar2;

protected:
    void FormShow(QObject* Sender) override;

private:
    std::unique_ptr<Ui::F_PesquisaGlobal2> ui_;
};

extern TF_PesquisaGlobal2* F_PesquisaGlobal2;

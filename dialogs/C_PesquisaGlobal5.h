// TF_PesquisaGlobal5: the lookup dialog. The caller hands it an SQL statement; the user picks one row from
// a read-only grid, optionally narrowing the rows down with a search on one column, and Open returns one
// column of the chosen row (Null when the user cancels). One instance serves every call, so the search
// text and options carry over from one call to the next. Row identifiers are hidden, and a search that
// finds one row accepts it.
#pragma once

#include "dialogs/ColumnLookupDialog.h"

namespace Ui {
class F_PesquisaGlobal5;
}

class TF_PesquisaGlobal5 : public ColumnLookupDialog {
    Q_OBJECT
public:
    // The owner frees the dialog: a window owner is its parent; any other object frees it when destroyed.
    explicit TF_PesquisaGlobal5(QObject* owner = nullptr);
    ~TF_PesquisaGlobal5() override;

    // Shows the rows of SQL and returns column ResultField (1-based) of the row the user accepts, or Null.
    // DefaultField: 1-based column preselected for the search; DefaultOperator: 1-based comparison
    // (1 = "Iniciado"); OrderField: a column to order by at first, or empty.
    QVariant Open(const QString& SQL, int ResultField, int DefaultField, int DefaultOperator, pgStyle Style, const QString& OrderField = QString());

    // The mode of the current call: 1 in word-search style, 0 otherwise.
    int Tag() const { return tag_; }

    // Event handlers.
    void B_LocalizaClick(QObject* Sender);
    void Localizar1Click(QObject* Sender);
    void Localizar2Click(QObject* Sender);
    void Word_SearchChange(QObject* Sender);
    void QueryAfterOpen(bde::TQuery* DataSet);

    QToolButton* B_Localiza;
    QAction* Localizar1;
    QAction* Localizar2;

protected:
    void FormShow(QObject* Sender) override;

private:
    std::unique_ptr<Ui::F_PesquisaGlobal5> ui_;
    int tag_ = 0;
};

extern TF_PesquisaGlobal5* F_PesquisaGlobal5;

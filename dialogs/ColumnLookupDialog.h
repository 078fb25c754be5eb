// A lookup dialog whose search is on one column the user picks, with a comparison and a letter case, and
// whose column titles order the rows by that column. The caller's statement is wrapped (see LookupSql.h)
// so that a new search or ordering replaces the last one.
#pragma once

#include "dialogs/LookupDialogBase.h"

class QComboBox;
class QRadioButton;

class ColumnLookupDialog : public LookupDialogBase {
    Q_OBJECT
public:
    pesquisa::Predicate Predicado(const QString& operador, const QString& valor) const;

    void DBGrid1TitleClick(QObject* Sender, int Column) override;

    QComboBox* ComboBox1 = nullptr; // the column searched
    QComboBox* ComboBox2 = nullptr; // the comparison
    QRadioButton* RadioMaiuscula = nullptr;
    QRadioButton* RadioMinuscula = nullptr;
    QRadioButton* RadioIdentico = nullptr;

protected:
    using LookupDialogBase::LookupDialogBase;

    void takeSearchControls(QComboBox* column, QComboBox* comparison, QRadioButton* upper, QRadioButton* lower, QRadioButton* identical);
    // Opens the caller's statement afresh: no value of an earlier call stays bound to it.
    void openStatement(const QString& sql, const QString& orderField);
    // Lists the query's columns for the search, the 1-based defaultField selected.
    void listColumns(int defaultField);
    // Runs the statement with the search typed in the panel in place of the last one.
    void runSearch();
};

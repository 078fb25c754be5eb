/*
 * Keeps one wrapped statement in the query and edits it in place. openStatement wraps the caller's
 * SQL and clears old parameters; runSearch and the title click each start from the query's current
 * text, change their own part of it and reopen. The search controls must be handed over before
 * columns are listed or a search is run.
 */
#include "dialogs/ColumnLookupDialog.h"

#include "session/U_Datamodule_Library.h"

#include "dbctrls/DBGrid.h"

#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>

void ColumnLookupDialog::takeSearchControls(QComboBox* column, QComboBox* comparison, QRadioButton* upper, QRadioButton* lower, QRadioButton* identical)
{
    ComboBox1 = column;
    ComboBox2 = comparison;
    RadioMaiuscula = upper;
    RadioMinuscula = lower;
    RadioIdentico = identical;
}

pesquisa::Predicate ColumnLookupDialog::Predicado(const QString& operador, const QString& valor) const { return pesquisa::predicate(operador, valor); }

void ColumnLookupDialog::openStatement(const QString& sql, const QString& orderField)
{
    onDataBase(*query_); // the dialogs are made before the data module: the query is given it here
    query_->Close();
    query_->Params().Clear();
    query_->setSQL(pesquisa::wrappedStatement(sql, orderField));
    query_->Open();
}

void ColumnLookupDialog::listColumns(int defaultField)
{
    // One dialog serves many calls, so the columns of the last statement are removed first. Entry
    // i is field i at this point.
    ComboBox1->clear();
    for (int i = 0; i < query_->FieldCount(); ++i)
        ComboBox1->addItem(query_->Fields(i).FieldName());
    ComboBox1->setCurrentIndex(defaultField - 1);
}

void ColumnLookupDialog::runSearch()
{
    pesquisa::BusyCursor busy;
    const pesquisa::CaseMode mode = RadioMaiuscula->isChecked() ? pesquisa::CaseMode::Upper
        : RadioMinuscula->isChecked()                           ? pesquisa::CaseMode::Lower
                                                                : pesquisa::CaseMode::Identical;
    QString value;
    const QStringList lines = pesquisa::withSearch(query_->SQL(), ComboBox1->currentText(), mode, ComboBox2->currentText(), Word_Search->text(), value);
    query_->setSQL(lines);
    // withSearch supplies the value along with the text; it is bound once the text naming the
    // parameter is in place.
    query_->ParamByName(pesquisa::kSearchParam).setAsString(value);
    query_->Open();
}

void ColumnLookupDialog::DBGrid1TitleClick(QObject*, int Column)
{
    const bde::TField* field = DBGrid1->columnField(Column);
    if (!field)
        return;
    const QString name = field->FieldName(); // the fields go when the text changes
    pesquisa::BusyCursor busy;
    // No value is bound here, so ordering after a search relies on the query keeping the value
    // already bound.
    query_->setSQL(pesquisa::withOrder(query_->SQL(), name));
    query_->Open();
}

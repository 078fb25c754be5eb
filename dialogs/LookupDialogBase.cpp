/*
 * Holds the wiring and the modal run that the lookup dialogs share. A derived constructor builds
 * its layout, passes the controls to takeControls and then calls setUpLookup, which needs them.
 * Every way of accepting or cancelling goes through the two toolbar buttons, whose modal result
 * showAndPick turns into a value.
 */
#include "dialogs/LookupDialogBase.h"

#include "session/U_Datamodule_Library.h"

#include "dbctrls/DBGrid.h"
#include "dbctrls/DataSource.h"
#include "vcl/Services.h"

#include <QAction>
#include <QMenu>
#include <QToolButton>

namespace pesquisa {

// Tied to scope, so the cursor is restored even when opening a query throws.
BusyCursor::BusyCursor() { vcl::ui().setBusy(true); }
BusyCursor::~BusyCursor() { vcl::ui().setBusy(false); }

dbctrls::TDataSource* linkGrid(QWidget* window, bde::TQuery* query, dbctrls::TDBGrid* grid)
{
    onDataBase(*query);
    // The window owns the source, which therefore outlives the dialog's query_; the destructor of
    // LookupDialogBase unlinks the two for that reason.
    auto* source = new dbctrls::TDataSource(window);
    source->setObjectName(QStringLiteral("DataSource1"));
    source->setDataSet(query);
    grid->setDataSource(source);
    return source;
}

QWidget* parentFor(QObject* owner) { return qobject_cast<QWidget*>(owner); }

// The dialog is also the context of the connection: if it is deleted first, the connection goes
// with it and the owner's end does not delete it twice.
void adopt(QWidget* dialog, QObject* owner)
{
    if (!owner || owner->isWidgetType())
        return;
    // A widget cannot be the child of a plain object: it goes when its owner goes.
    QObject::connect(owner, &QObject::destroyed, dialog, [dialog] { delete dialog; });
}

} // namespace pesquisa

LookupDialogBase::LookupDialogBase(QObject* owner) : vcl::TForm(pesquisa::parentFor(owner)), query_(std::make_unique<bde::TQuery>())
{
    pesquisa::adopt(this, owner);
}

LookupDialogBase::~LookupDialogBase()
{
    // The query goes before the window's controls: unlink it from them first.
    if (DataSource1)
        DataSource1->setDataSet(nullptr);
}

void LookupDialogBase::takeControls(const Controls& c)
{
    Panel_ToolBar = c.toolBar;
    B_OK = c.ok;
    B_Cancela = c.cancel;
    B_Tabela = c.table;
    Panel1 = c.searchPanel;
    Word_Search = c.searchText;
    DBGrid1 = c.grid;
    B_Tabela->setVisible(false);
}

pesquisa::StandardMenus LookupDialogBase::setUpLookup(const QString& find, const MenuPlaces& places)
{
    DataSource1 = pesquisa::linkGrid(this, query_.get(), DBGrid1);

    const pesquisa::StandardMenus m = pesquisa::addStandardMenus(this, find);
    PopupMenu1 = m.grid;
    OK1 = m.ok;
    Cancela1 = m.cancel;
    PopupMenu2 = m.search;
    auto* menus = new pesquisa::PopupMenus(this);
    if (places.windowMenu)
        menus->attach(this, PopupMenu1);
    menus->attach(DBGrid1, PopupMenu1);
    menus->attach(places.searchMenuAt, PopupMenu2);
    // Must follow the building of the layout, since it reaches only the widgets that exist now.
    menus->install();

    pesquisa::bindClick(B_OK, [this](QObject* s) { B_OKClick(s); });
    pesquisa::bindClick(B_Cancela, [this](QObject* s) { B_CancelaClick(s); });
    pesquisa::bindAction(OK1, [this](QObject* s) { OK1Click(s); });
    pesquisa::bindAction(Cancela1, [this](QObject* s) { Cancela1Click(s); });
    DBGrid1->setOnDblClick([this](QObject* s) { DBGrid1DblClick(s); });
    DBGrid1->setOnTitleClick([this](QObject* s, int column) { DBGrid1TitleClick(s, column); });
    return m;
}

QVariant LookupDialogBase::showAndPick(int resultField, const std::function<void()>& accepted)
{
    // Stays null unless the dialog ends with OK. The value is read before the query closes,
    // because it comes from the current row; an exception closes the query too and then travels
    // on.
    QVariant result;
    try {
        if (ShowModal() == vcl::mrOk) {
            if (accepted)
                accepted();
            result = pesquisa::resultValue(*query_, resultField);
        }
    } catch (...) {
        query_->Close();
        throw;
    }
    query_->Close();
    return result;
}

void LookupDialogBase::B_OKClick(QObject*) { setModalResult(vcl::mrOk); }

void LookupDialogBase::B_CancelaClick(QObject*) { setModalResult(vcl::mrCancel); }

// Goes through the button, whose click does nothing while it is disabled, so disabling B_OK also
// blocks Enter and the double click.
void LookupDialogBase::OK1Click(QObject*) { B_OK->click(); }

void LookupDialogBase::Cancela1Click(QObject*) { B_Cancela->click(); }

void LookupDialogBase::DBGrid1DblClick(QObject*) { B_OK->click(); }

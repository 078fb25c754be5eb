// What every lookup dialog has: a read-only grid over the dialog's own query, the OK/Cancela toolbar, a
// search panel, the grid's and the search panel's context menus with their keys, and the modal run that
// returns one column of the accepted row.
#pragma once

#include "bde/Db.h"
#include "dialogs/LookupMenu.h"
#include "dialogs/LookupSql.h"
#include "vcl/Form.h"

#include <QVariant>
#include <functional>
#include <memory>

namespace dbctrls {
class TDataSource;
class TDBGrid;
} // namespace dbctrls
class QFrame;
class QLineEdit;
class QToolButton;

enum pgStyle { pgSingle = 0, pgWordSearch = 1 };

namespace pesquisa {

// The hourglass for the lifetime of the object.
class BusyCursor {
public:
    BusyCursor();
    ~BusyCursor();
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
};

// The dialog's data source over its query, feeding its grid.
dbctrls::TDataSource* linkGrid(QWidget* window, bde::TQuery* query, dbctrls::TDBGrid* grid);

// The parent window for an owner that is a window; an owner that is not is given the dialog to free.
QWidget* parentFor(QObject* owner);
void adopt(QWidget* dialog, QObject* owner);

} // namespace pesquisa

class LookupDialogBase : public vcl::TForm {
    Q_OBJECT
public:
    ~LookupDialogBase() override;

    bde::TQuery& Query() { return *query_; }

    void B_OKClick(QObject* Sender);
    void B_CancelaClick(QObject* Sender);
    void OK1Click(QObject* Sender);
    void Cancela1Click(QObject* Sender);
    void DBGrid1DblClick(QObject* Sender);
    virtual void DBGrid1TitleClick(QObject* Sender, int Column) = 0;

    QFrame* Panel_ToolBar = nullptr;
    QToolButton* B_OK = nullptr;
    QToolButton* B_Cancela = nullptr;
    QToolButton* B_Tabela = nullptr;
    QFrame* Panel1 = nullptr;
    QLineEdit* Word_Search = nullptr;
    dbctrls::TDBGrid* DBGrid1 = nullptr;
    dbctrls::TDataSource* DataSource1 = nullptr;
    QMenu* PopupMenu1 = nullptr; // the grid's (and in some dialogs the window's): F3, Enter, Esc
    QMenu* PopupMenu2 = nullptr; // the search panel's: Enter
    QAction* OK1 = nullptr;
    QAction* Cancela1 = nullptr;

protected:
    // The owner frees the dialog: a window owner is its parent; any other object frees it when destroyed.
    explicit LookupDialogBase(QObject* owner);

    // The controls every layout has.
    struct Controls {
        QFrame* toolBar;
        QToolButton* ok;
        QToolButton* cancel;
        QToolButton* table;
        QFrame* searchPanel;
        QLineEdit* searchText;
        dbctrls::TDBGrid* grid;
    };
    void takeControls(const Controls& c);

    // Where the menus answer: PopupMenu1 in the grid, and also in the whole window when windowMenu;
    // PopupMenu2 in searchMenuAt.
    struct MenuPlaces {
        bool windowMenu;
        QWidget* searchMenuAt;
    };
    // Links the grid to the query, builds the two menus (search entries named after `find`) and binds
    // the handlers every dialog shares. Call once the layout is built; returns the menus for the caller
    // to bind its search entries.
    pesquisa::StandardMenus setUpLookup(const QString& find, const MenuPlaces& places);

    // Shows the dialog; on OK runs `accepted` and returns column resultField (1-based) of the current
    // row, Null on Cancela. The query is closed afterwards, whatever happened.
    QVariant showAndPick(int resultField, const std::function<void()>& accepted = {});

    std::unique_ptr<bde::TQuery> query_;
};

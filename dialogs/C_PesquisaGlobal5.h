// TF_PesquisaGlobal5: the lookup dialog. The caller hands it an SQL statement; the user picks one row from
// a read-only grid, optionally narrowing the rows down with a search on one column, and Open returns one
// column of the chosen row (Null when the user cancels). One instance serves every call, so the search
// text and options carry over from one call to the next.
//
// The pesquisa namespace holds what the three lookup dialogs share: the query text with its markers, the
// search condition (the typed value always a bound parameter) and the context menus with their keys.
#pragma once

#include "bde/Db.h"
#include "vcl/Form.h"

#include <QHash>
#include <QPointer>
#include <QVariant>
#include <functional>
#include <memory>

namespace Ui {
class F_PesquisaGlobal5;
}
namespace dbctrls {
class TDataSource;
class TDBGrid;
} // namespace dbctrls
class QAbstractButton;
class QAction;
class QComboBox;
class QFrame;
class QLineEdit;
class QMenu;
class QRadioButton;
class QToolButton;

enum pgStyle { pgSingle = 0, pgWordSearch = 1 };

namespace pesquisa {

extern const QString kWhereMarker;   // "/* Clausula WHERE */"
extern const QString kOrderByMarker; // "/* Clausula ORDER BY */"
// The bound parameter that carries the search value.
extern const QString kSearchParam;

// A name from data written as an identifier: in double quotes, embedded double quotes doubled.
QString quoteIdentifier(const QString& name);
// Index of the last line holding the text, or -1.
int lastLineContaining(const QStringList& lines, const QString& text);
// The wrapper around the caller's statement, with the two markers and an optional first ordering.
QStringList wrappedStatement(const QString& sql, const QString& orderField);

// What follows the column expression in the search condition, and the value bound to kSearchParam.
struct Predicate {
    QString comparison; // e.g. "LIKE :pesquisa_valor"
    QString value;      // e.g. "ABC%"
};
// The value is trimmed first. Throws sys::Exception for a comparison name it does not know.
Predicate predicate(const QString& operador, const QString& valor);

enum class CaseMode { Upper, Lower, Identical };
// The statement with its search condition replaced (the lines between the markers) by
// "WHERE <column expression> <predicate>"; returns the value to bind to kSearchParam.
QStringList withSearch(const QStringList& lines, const QString& column, CaseMode mode, const QString& operador,
                       const QString& text, QString& boundValue);
// The statement with everything from the ORDER BY marker on replaced by an ordering on the column.
QStringList withOrder(const QStringList& lines, const QString& column);

// The value of the 1-based column of the current row; Null when there is no current row or the value is
// null. Throws sys::Exception when the query has no such column.
QVariant resultValue(bde::TQuery& query, int resultField);

// The hourglass for the lifetime of the object.
class BusyCursor {
public:
    BusyCursor();
    ~BusyCursor();
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
};

// Context menus of a window's controls and their shortcut keys. A key pressed in a control goes to the
// nearest menu, looking from the control outwards through its parents, that has an enabled entry with that
// key; the entry runs and the key goes no further. Enter and the keypad's Enter are the same key.
class PopupMenus : public QObject {
public:
    explicit PopupMenus(QWidget* window);
    void attach(QWidget* control, QMenu* menu);
    // Watches the window's present controls (call once the layout is built).
    void install();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QMenu* menuFor(QWidget* control) const;
    QWidget* window_;
    QHash<QWidget*, QPointer<QMenu>> menus_;
};

// A menu entry with its shortcut shown; PopupMenus runs it.
QAction* addMenuEntry(QMenu* menu, const QString& name, const QString& text, const QKeySequence& key);

// The two context menus every lookup dialog has: the grid's (search with F3, OK with Enter, Cancela with
// Esc) and the search panel's (search with Enter). `find` names the search entries ("Localizar" gives
// Localizar1 "&Localizar" and Localizar2 "Localizar").
struct StandardMenus {
    QMenu* grid;
    QAction* find1;
    QAction* ok;
    QAction* cancel;
    QMenu* search;
    QAction* find2;
};
StandardMenus addStandardMenus(QWidget* window, const QString& find);

// The dialog's data source over its query, feeding its grid.
dbctrls::TDataSource* linkGrid(QWidget* window, bde::TQuery* query, dbctrls::TDBGrid* grid);

// Event bindings: the handler runs through the application's dispatch with the control as sender.
void bindClick(QAbstractButton* button, std::function<void(QObject*)> handler);
void bindAction(QAction* action, std::function<void(QObject*)> handler);

// The parent window for an owner that is a window; an owner that is not is given the dialog to free.
QWidget* parentFor(QObject* owner);
void adopt(QWidget* dialog, QObject* owner);

} // namespace pesquisa

class TF_PesquisaGlobal5 : public vcl::TForm {
    Q_OBJECT
public:
    // The owner frees the dialog: a window owner is its parent; any other object frees it when destroyed.
    explicit TF_PesquisaGlobal5(QObject* owner = nullptr);
    ~TF_PesquisaGlobal5() override;

    // Shows the rows of SQL and returns column ResultField (1-based) of the row the user accepts, or Null.
    // DefaultField: 1-based column preselected for the search; DefaultOperator: 1-based comparison
    // (1 = "Iniciado"); OrderField: a column to order by at first, or empty.
    QVariant Open(const QString& SQL, int ResultField, int DefaultField, int DefaultOperator, pgStyle Style,
                  const QString& OrderField = QString());

    pesquisa::Predicate Predicado(const QString& operador, const QString& valor) const;

    // The mode of the current call: 1 in word-search style, 0 otherwise.
    int Tag() const { return tag_; }
    bde::TQuery& Query() { return *query_; }

    // Event handlers.
    void B_OKClick(QObject* Sender);
    void B_CancelaClick(QObject* Sender);
    void B_LocalizaClick(QObject* Sender);
    void Localizar1Click(QObject* Sender);
    void OK1Click(QObject* Sender);
    void Cancela1Click(QObject* Sender);
    void Localizar2Click(QObject* Sender);
    void Word_SearchChange(QObject* Sender);
    void DBGrid1DblClick(QObject* Sender);
    void DBGrid1TitleClick(QObject* Sender, int Column);
    void QueryAfterOpen(bde::TQuery* DataSet);

    QFrame* Panel_ToolBar;
    QToolButton* B_OK;
    QToolButton* B_Cancela;
    QToolButton* B_Localiza;
    QToolButton* B_Tabela;
    QFrame* Panel1;
    QComboBox* ComboBox1;
    QComboBox* ComboBox2;
    QLineEdit* Word_Search;
    QRadioButton* RadioMaiuscula;
    QRadioButton* RadioMinuscula;
    QRadioButton* RadioIdentico;
    dbctrls::TDBGrid* DBGrid1;
    dbctrls::TDataSource* DataSource1;
    QMenu* PopupMenu1;
    QMenu* PopupMenu2;
    QAction* Localizar1;
    QAction* OK1;
    QAction* Cancela1;
    QAction* Localizar2;

protected:
    void FormShow(QObject* Sender) override;

private:
    std::unique_ptr<Ui::F_PesquisaGlobal5> ui_;
    std::unique_ptr<bde::TQuery> query_;
    int tag_ = 0;
};

extern TF_PesquisaGlobal5* F_PesquisaGlobal5;

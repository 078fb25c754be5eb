// The context menus of the lookup dialogs, the keys their entries answer to, and the binding of the
// dialogs' controls to their handlers.
#pragma once

#include <QHash>
#include <QKeySequence>
#include <QObject>
#include <QPointer>
#include <functional>

class QAbstractButton;
class QAction;
class QMenu;
class QWidget;

namespace pesquisa {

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

// Event bindings: the handler runs through the application's dispatch with the control as sender.
void bindClick(QAbstractButton* button, std::function<void(QObject*)> handler);
void bindAction(QAction* action, std::function<void(QObject*)> handler);

} // namespace pesquisa

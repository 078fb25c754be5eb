/*
 * Builds the standard context menus and routes their keys by where the focus is. PopupMenus
 * filters the events of the window and its widgets; for a key or a menu request it walks from the
 * control out to the window and uses the menus attached on the way. The bind functions connect
 * buttons and menu entries to handlers run through the application's dispatch.
 */
#include "dialogs/LookupMenu.h"

#include "vcl/Application.h"

#include <QAbstractButton>
#include <QAction>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QWidget>

namespace pesquisa {

PopupMenus::PopupMenus(QWidget* window) : QObject(window), window_(window) { }

void PopupMenus::attach(QWidget* control, QMenu* menu) { menus_.insert(control, menu); }

void PopupMenus::install()
{
    window_->installEventFilter(this);
    // The search is recursive but covers only present widgets; one created later gets no menu keys
    // of its own.
    for (QWidget* w : window_->findChildren<QWidget*>())
        w->installEventFilter(this);
}

QMenu* PopupMenus::menuFor(QWidget* control) const
{
    const auto it = menus_.constFind(control);
    return it == menus_.constEnd() ? nullptr : it->data();
}

bool PopupMenus::eventFilter(QObject* watched, QEvent* event)
{
    if (!watched->isWidgetType())
        return false;
    auto* control = static_cast<QWidget*>(watched);
    // A combo box's open list is a window of its own and keeps its keys.
    if (control->window() != window_)
        return false;
    // Collects menus from the nearest outwards, the window included. For a control inside a panel
    // with PopupMenu2, in a window with PopupMenu1, the list is PopupMenu2, PopupMenu1.
    auto outwards = [this](QWidget* w) {
        QList<QMenu*> found;
        for (; w; w = w->isWindow() ? nullptr : w->parentWidget())
            if (QMenu* m = menuFor(w))
                found << m;
        return found;
    };
    if (event->type() == QEvent::KeyPress) {
        auto* ke = static_cast<QKeyEvent*>(event);
        int key = ke->key();
        // The keypad's Enter counts as Return, and its keypad modifier is masked out below, so
        // both keys match an entry set to Key_Return.
        if (key == Qt::Key_Enter)
            key = Qt::Key_Return;
        if (key == 0 || key == Qt::Key_unknown || key == Qt::Key_Shift || key == Qt::Key_Control || key == Qt::Key_Alt || key == Qt::Key_Meta)
            return false;
        const QKeySequence pressed(QKeyCombination(ke->modifiers() & ~Qt::KeypadModifier, Qt::Key(key)));
        // The nearest menu with a usable match wins, so Return in the search panel searches while
        // Esc, absent from that menu, falls through to the outer one. A disabled entry is passed
        // over in the same way.
        for (QMenu* menu : outwards(control))
            for (QAction* a : menu->actions())
                if (!a->isSeparator() && a->isEnabled() && a->isVisible() && a->shortcut() == pressed) {
                    a->trigger();
                    // Consumes the key so that the control does not act on it as well.
                    return true;
                }
        return false;
    }
    if (event->type() == QEvent::ContextMenu) {
        const QList<QMenu*> menus = outwards(control);
        if (menus.isEmpty())
            return false;
        // Unlike keys, a menu request uses the nearest menu only.
        menus.front()->popup(static_cast<QContextMenuEvent*>(event)->globalPos());
        return true;
    }
    return false;
}

QAction* addMenuEntry(QMenu* menu, const QString& name, const QString& text, const QKeySequence& key)
{
    QAction* a = menu->addAction(text);
    a->setObjectName(name);
    a->setShortcut(key);
    // Shown in the menu; the keys themselves are routed by PopupMenus, not by Qt's shortcut map.
    a->setShortcutContext(Qt::WidgetShortcut);
    return a;
}

StandardMenus addStandardMenus(QWidget* window, const QString& find)
{
    StandardMenus m{};
    m.grid = new QMenu(window);
    m.grid->setObjectName(QStringLiteral("PopupMenu1"));
    // With find "Localizar" the entries are named Localizar1 and Localizar2. Return belongs to
    // both OK1 and the second search entry; the place of the focus decides between them.
    m.find1 = addMenuEntry(m.grid, find + QLatin1Char('1'), QLatin1Char('&') + find, QKeySequence(Qt::Key_F3));
    m.grid->addSeparator();
    m.ok = addMenuEntry(m.grid, QStringLiteral("OK1"), QStringLiteral("OK"), QKeySequence(Qt::Key_Return));
    m.cancel = addMenuEntry(m.grid, QStringLiteral("Cancela1"), QStringLiteral("Cancela"), QKeySequence(Qt::Key_Escape));
    m.search = new QMenu(window);
    m.search->setObjectName(QStringLiteral("PopupMenu2"));
    m.find2 = addMenuEntry(m.search, find + QLatin1Char('2'), find, QKeySequence(Qt::Key_Return));
    return m;
}

void bindClick(QAbstractButton* button, std::function<void(QObject*)> handler)
{
    // The handler is copied into the connection, which lasts as long as the button. The inner
    // lambda captures by reference, so dispatch has to run it before returning.
    QObject::connect(button, &QAbstractButton::clicked, button, [button, handler] { vcl::Application()->dispatch(button, [&] { handler(button); }); });
}

void bindAction(QAction* action, std::function<void(QObject*)> handler)
{
    QObject::connect(action, &QAction::triggered, action, [action, handler] { vcl::Application()->dispatch(action, [&] { handler(action); }); });
}

} // namespace pesquisa

/*
 * Keeps the user interface alive while long work runs, by polling the work from a timer in a local
 * event loop. A filter on the whole application holds back input for that time and turns Esc or a
 * window close into one cancel request. The caller resumes only after the work reports that it has
 * finished, and refused closes are repeated after that.
 */
#include "vcl/Busy.h"

#include "vcl/Application.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QKeyEvent>
#include <QTimer>
#include <thread>

namespace vcl {

TBusyScope::TBusyScope(std::function<void()> cancel) : cancel_(std::move(cancel))
{
    // A count, not a flag, because scopes can nest; the filter installed last sees events first,
    // so Esc cancels the innermost work.
    ++active_;
    qApp->installEventFilter(this);
    if (qobject_cast<QApplication*>(qApp)) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        cursor_ = true;
    }
}

TBusyScope::~TBusyScope()
{
    --active_;
    qApp->removeEventFilter(this);
    if (cursor_)
        QApplication::restoreOverrideCursor();
    // Posted rather than called, so the close runs from a later event loop turn, with this filter
    // gone. If an outer scope is still active, its filter defers the close again.
    for (const QPointer<QWidget>& w : closeLater_)
        if (w)
            QTimer::singleShot(0, w, [w] {
                if (w)
                    w->close();
            });
}

void TBusyScope::cancel()
{
    if (cancelled_)
        return;
    // Set before the callback, so a repeated or re-entrant request returns early.
    cancelled_ = true;
    if (cancel_)
        cancel_();
}

bool TBusyScope::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::ShortcutOverride:
    case QEvent::KeyPress:
        if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape)
            cancel();
        event->accept();
        return true;
    case QEvent::Close:
        // Only a window's own close: the window goes once the work has stopped.
        if (watched->isWidgetType() && static_cast<QWidget*>(watched)->isWindow()) {
            auto* w = static_cast<QWidget*>(watched);
            if (!closeLater_.contains(w))
                closeLater_.append(w);
            cancel();
            // An ignored close event leaves the window open.
            event->ignore();
            return true;
        }
        return false;
    case QEvent::KeyRelease:
    case QEvent::Shortcut:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::InputMethod:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
    case QEvent::DragEnter:
    case QEvent::Drop:
        return true;
    default:
        return false;
    }
}

void waitWithEventLoop(sys::LongWork& work)
{
    TApplication* app = Application();
    TBusyScope busy([&work] { work.cancel(); });
    QEventLoop loop;
    QTimer tick;
    QElapsedTimer sinceStatus;
    sinceStatus.start();
    emit app->longWorkStatus(work.status());
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        work.poll();
        if (work.finished()) {
            loop.quit();
            return;
        }
        if (sinceStatus.elapsed() >= 100) {
            emit app->longWorkStatus(work.status());
            sinceStatus.restart();
        }
    });
    tick.start(5);
    if (!work.finished())
        loop.exec();
    // The loop can also end because the application quits: the work stops before the caller goes on.
    if (!work.finished()) {
        // No events are handled here, so the thread blocks until the work ends. After an Esc this
        // is a second cancel call.
        work.cancel();
        while (!work.finished()) {
            work.poll();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    emit app->longWorkStatus(sys::TranslatableText());
}

} // namespace vcl

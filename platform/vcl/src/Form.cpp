/*
 * Builds a form on QDialog: show, close and key events are turned into calls of the Form handlers,
 * each run through Application()->dispatch. A modal run keeps its outcome in modalResult_, which
 * ShowModal resets first and which outranks the accepted or rejected code of QDialog. With key
 * preview on, the form filters the events of its child widgets, so FormKeyDown and then
 * FormKeyPress see a key before the focused control does. clearActiveControl and navigateOnEnter
 * move the focus on top of that.
 */
#include "vcl/Form.h"
#include "vcl/DateEdit.h"
#include "vcl/Services.h"

#include <QApplication>
#include <QChildEvent>
#include <QCloseEvent>
#include <QAbstractItemView>
#include <QTableView>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace vcl {

TForm::TForm(QWidget* parent) : QDialog(parent) { setAttribute(Qt::WA_DeleteOnClose, false); }

TForm::~TForm() = default;

int TForm::ShowModal()
{
    modalResult_ = mrNone;
    inModal_ = true;
    const int r = execModal(this);
    inModal_ = false;
    // Normally done() or setModalResult() has filled the result by now; this covers a loop that
    // ended without either.
    if (modalResult_ == mrNone)
        modalResult_ = r == QDialog::Accepted ? mrOk : mrCancel;
    return modalResult_;
}

void TForm::Show()
{
    setModal(false);
    show();
    raise();
}

void TForm::setModalResult(int result)
{
    modalResult_ = result;
    // The base done() is called by name because the finer result is already stored: mrYes ends the
    // dialog as Rejected, yet ShowModal still returns mrYes. On a hidden form the value is just
    // stored.
    if (result != mrNone && isVisible())
        QDialog::done(result == mrOk ? QDialog::Accepted : QDialog::Rejected);
}

void TForm::done(int r)
{
    if (modalResult_ == mrNone)
        modalResult_ = r == QDialog::Accepted ? mrOk : mrCancel;
    QDialog::done(r);
}

void TForm::setKeyPreview(bool on)
{
    keyPreview_ = on;
    if (on)
        for (QObject* o : findChildren<QObject*>())
            watch(o);
}

void TForm::watch(QObject* o)
{
    if (o->isWidgetType()) {
        // Removing first keeps a single registration per widget, however often it is watched.
        o->removeEventFilter(this);
        o->installEventFilter(this);
    }
}

void TForm::childEvent(QChildEvent* event)
{
    QDialog::childEvent(event);
    if (keyPreview_ && event->added())
        watch(event->child());
}

bool TForm::eventFilter(QObject* watched, QEvent* event)
{
    if (keyPreview_ && event->type() == QEvent::ChildAdded) {
        // Controls added later anywhere in the window are watched as well.
        QObject* child = static_cast<QChildEvent*>(event)->child();
        watch(child);
        for (QObject* o : child->findChildren<QObject*>())
            watch(o);
    }
    // A key a control ignores travels on to its parents: the window sees it once, at the control that
    // has the focus.
    if (keyPreview_ && event->type() == QEvent::KeyPress && watched->isWidgetType() && static_cast<QWidget*>(watched)->window() == this
        && watched == QApplication::focusWidget()) {
        auto* ke = static_cast<QKeyEvent*>(event);
        bool handled = false;
        Application()->dispatch(this, [&] { FormKeyDown(watched, ke, handled); });
        // A handled key down ends here, so FormKeyPress does not run for it and the control does
        // not receive it.
        if (handled)
            return true;
        QString t = ke->text();
        // Return and the keypad's Enter reach the handler as the same character.
        if (ke->key() == Qt::Key_Return || ke->key() == Qt::Key_Enter)
            t = QStringLiteral("\r");
        if (t.size() == 1) {
            QChar key = t[0];
            Application()->dispatch(this, [&] { FormKeyPress(watched, key); });
            if (key.isNull())
                return true; // swallowed
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TForm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Spontaneous show events come from the window system, such as on restoring a minimised
    // window, and must not run FormShow again.
    if (!event->spontaneous())
        Application()->dispatch(this, [this] { FormShow(this); });
}

void TForm::closeEvent(QCloseEvent* event)
{
    TCloseAction action = inModal_ ? TCloseAction::caHide : closeAction;
    Application()->dispatch(this, [&] { FormClose(this, action); });
    if (action == TCloseAction::caNone) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
    // A modal form is not released here, since ShowModal still reads its members after the loop
    // ends.
    if (action == TCloseAction::caFree && !inModal_)
        Release();
}

void TForm::SelectNext(bool forward) { focusNextPrevChild(forward); }

QWidget* TForm::ActiveControl() const
{
    QWidget* f = QApplication::focusWidget();
    return f && f->window() == this ? f : nullptr;
}

void TForm::clearActiveControl()
{
    if (QWidget* f = ActiveControl()) {
        // A date edit holding no date keeps the focus and has told the user: what wanted the focus stops.
        if (auto* date = qobject_cast<TcxDateEdit*>(f); date && !date->ValidateEdit())
            sys::Abort();
        f->clearFocus();
        setFocus(Qt::OtherFocusReason);
    }
}

} // namespace vcl

namespace vcl {

void TForm::navigateOnEnter(QChar& key)
{
    if (key != QLatin1Char('\r'))
        return;
    QWidget* active = ActiveControl();
    if (auto* grid = qobject_cast<QAbstractItemView*>(active); grid && grid->model()) {
        const QModelIndex cur = grid->currentIndex();
        const int columns = grid->model()->columnCount();
        if (cur.isValid() && columns > 0) {
            int next = cur.column();
            // The next visible column to the right, from the last back to the first.
            for (int i = 0; i < columns; ++i) {
                // With three columns, column 2 leads to 0. The loop takes at most one full turn,
                // so with every column hidden it ends where it began.
                next = (next + 1) % columns;
                auto* table = qobject_cast<QTableView*>(grid);
                if (!table || !table->isColumnHidden(next))
                    break;
            }
            grid->setCurrentIndex(grid->model()->index(cur.row(), next));
        }
        return;
    }
    // Multi-line editors need Enter for a new line, so the key passes through unchanged.
    if (qobject_cast<QPlainTextEdit*>(active) || qobject_cast<QTextEdit*>(active))
        return;
    // A null key tells eventFilter that the key was swallowed.
    key = QChar();
    SelectNext(true);
}

} // namespace vcl

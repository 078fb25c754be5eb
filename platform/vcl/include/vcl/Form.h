// The form class of the module's windows: a QDialog with a caption, modal and non-modal showing, a
// modal result, key preview and the show/close events as overridable handlers that run through the
// application's dispatch (an exception in them reaches the module's exception handler).
#pragma once

#include "vcl/Application.h"

#include <QDialog>

namespace vcl {

enum class TCloseAction { caNone, caHide, caFree };

class TForm : public QDialog {
    Q_OBJECT
public:
    explicit TForm(QWidget* parent = nullptr);
    ~TForm() override;

    QString Caption() const { return windowTitle(); }
    void setCaption(const QString& caption) { setWindowTitle(caption); }

    // Shows the window modally and runs its loop; returns the modal result (mrOk, mrCancel, ...).
    int ShowModal();
    void Show();
    // Closes through the normal close path (OnClose decides: hide or free).
    void Close() { close(); }
    // Frees the window once pending events are handled.
    void Release() { deleteLater(); }

    int ModalResult() const { return modalResult_; }
    // Setting a result other than mrNone ends the modal loop.
    void setModalResult(int result);

    // The window sees key presses before its controls.
    bool KeyPreview() const { return keyPreview_; }
    void setKeyPreview(bool on);

    // What closing does when the window is not modal: hide (the default) or free.
    TCloseAction closeAction = TCloseAction::caHide;

    // Moves the focus to the next (or previous) control in tab order.
    void SelectNext(bool forward = true);
    // The focused control inside this window, or null.
    QWidget* ActiveControl() const;
    // Takes the focus off the active control (its exit handling runs now). A date edit that refuses its
    // text keeps the focus, and the caller ends with a silent abort.
    void clearActiveControl();

    // The windows' Enter rule, for FormKeyPress handlers: in a data grid the selected column moves one to
    // the right (wrapping) and the key passes; in a memo the key passes; elsewhere the key is swallowed and
    // the focus moves to the next control.
    void navigateOnEnter(QChar& key);

protected:
    // Window events; derived windows override them and call the base first when they want its work.
    virtual void FormShow(QObject* Sender) { }
    virtual void FormClose(QObject* Sender, TCloseAction& Action) { }
    // Key preview: called for every key press of the window's controls before they see it. Set handled to
    // swallow the key.
    virtual void FormKeyDown(QObject* Sender, QKeyEvent* event, bool& handled) { }
    virtual void FormKeyPress(QObject* Sender, QChar& key) { }

    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void done(int r) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void childEvent(QChildEvent* event) override;

private:
    void watch(QObject* o);
    int modalResult_ = 0;
    bool keyPreview_ = false;
    bool inModal_ = false;
};

} // namespace vcl

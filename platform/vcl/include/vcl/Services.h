// Message boxes, beep, clipboard, busy cursor and the modal-loop hook go through one replaceable
// service, so that tests and the host's script mode can observe and answer them.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>

class QDialog;

namespace vcl {

enum class TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };

// Buttons of a message box (a set) and the modal results they give.
enum TMsgDlgBtn : int {
    mbYes = 1 << 0,
    mbNo = 1 << 1,
    mbOK = 1 << 2,
    mbCancel = 1 << 3,
    mbAbort = 1 << 4,
    mbRetry = 1 << 5,
    mbIgnore = 1 << 6,
};
enum TModalResult : int { mrNone = 0, mrOk = 1, mrCancel = 2, mrAbort = 3, mrRetry = 4, mrIgnore = 5, mrYes = 6, mrNo = 7 };

// What a message box shows. Captions of the box and its buttons come from the caller's translation
// table; empty ones take the platform's English texts ("Warning", "&Yes", ...).
struct MessageBox {
    QString caption;
    QString text;
    TMsgDlgType type = TMsgDlgType::mtInformation;
    int buttons = mbOK;
    QStringList buttonCaptions; // in the order Yes, No, OK, Cancel, Abort, Retry, Ignore of those present
};

QString defaultCaption(TMsgDlgType type);

// What a save-file dialog starts with. The platform dialog does not ask before overwriting: the callers'
// own exports decide that.
struct SaveDialogOptions {
    QString title; // empty: the platform's
    QString fileName; // the name proposed
    QString filter; // "Planilhas (*.xlsx)", empty: all files
    QString defaultExt; // without the dot
};

class TUiServices {
public:
    virtual ~TUiServices();
    virtual void beep();
    virtual int messageDlg(const MessageBox& box);
    virtual void setClipboardText(const QString& text);
    virtual QString clipboardText();
    // The hourglass cursor; calls nest.
    virtual void setBusy(bool busy);
    // A save-file dialog: false when the user cancels, else the chosen name in fileName.
    virtual bool saveFileName(const SaveDialogOptions& options, QString& fileName);
};

TUiServices& ui();
// Replaces the services; returns the previous ones. Passing null restores the Qt services.
std::unique_ptr<TUiServices> setUiServices(std::unique_ptr<TUiServices> services);

// Shows a message box through the services. Returns the modal result.
int MessageDlg(const QString& text, TMsgDlgType type, int buttons, const QString& caption = {});

// A save-file dialog component: runs the services' dialog and adds DefaultExt to a name chosen without an
// extension, as the platform dialog does.
class TSaveDialog : public QObject {
public:
    explicit TSaveDialog(QObject* parent = nullptr) : QObject(parent) { }
    QString Title;
    QString FileName;
    QString Filter;
    QString DefaultExt;
    bool Execute();
};

// Modal windows: a hook that runs on the event loop once the window's modal loop has started, so that a
// test or a script can act inside it. The hook is kept until replaced.
using ModalHook = std::function<void(QWidget* window)>;
void setModalHook(ModalHook hook);
// Runs the dialog's modal loop, calling the hook first. Returns the dialog's result.
int execModal(QDialog* dialog);
// Tells the hook a modal window is now running (for windows that run their own loop).
void notifyModalShown(QWidget* window);

} // namespace vcl

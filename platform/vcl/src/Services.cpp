/*
 * Routes message boxes, save dialogs, the clipboard, the beep and the busy cursor through one
 * replaceable TUiServices object, whose own methods use Qt's widgets. MessageDlg and
 * TSaveDialog::Execute prepare a request and pass it to ui(), so setUiServices changes who answers
 * them. Modal windows opened here announce themselves just before their loop starts, and an
 * installed modal hook then runs inside that loop, once no busy scope is active.
 */
#include "vcl/Services.h"
#include "vcl/Busy.h"

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QPointer>
#include <QTimer>

namespace vcl {

TUiServices::~TUiServices() = default;

void TUiServices::beep() { QApplication::beep(); }

QString defaultCaption(TMsgDlgType type)
{
    switch (type) {
    case TMsgDlgType::mtWarning:
        return QStringLiteral("Warning");
    case TMsgDlgType::mtError:
        return QStringLiteral("Error");
    case TMsgDlgType::mtInformation:
        return QStringLiteral("Information");
    case TMsgDlgType::mtConfirmation:
        return QStringLiteral("Confirm");
    case TMsgDlgType::mtCustom:
        break;
    }
    return QString();
}

namespace {
struct ButtonDef {
    TMsgDlgBtn button;
    const char* caption;
    TModalResult result;
    QMessageBox::ButtonRole role;
};
// The order here is the order in which buttons are added and custom captions are assigned.
const ButtonDef kButtons[] = {
    {mbYes, "&Yes", mrYes, QMessageBox::YesRole},
    {mbNo, "&No", mrNo, QMessageBox::NoRole},
    {mbOK, "OK", mrOk, QMessageBox::AcceptRole},
    {mbCancel, "Cancel", mrCancel, QMessageBox::RejectRole},
    {mbAbort, "&Abort", mrAbort, QMessageBox::RejectRole},
    {mbRetry, "&Retry", mrRetry, QMessageBox::AcceptRole},
    {mbIgnore, "&Ignore", mrIgnore, QMessageBox::AcceptRole},
};
} // namespace

int TUiServices::messageDlg(const MessageBox& box)
{
    QMessageBox mb(QApplication::activeWindow());
    mb.setWindowTitle(box.caption.isEmpty() ? defaultCaption(box.type) : box.caption);
    mb.setText(box.text);
    switch (box.type) {
    case TMsgDlgType::mtWarning:
        mb.setIcon(QMessageBox::Warning);
        break;
    case TMsgDlgType::mtError:
        mb.setIcon(QMessageBox::Critical);
        break;
    case TMsgDlgType::mtInformation:
        mb.setIcon(QMessageBox::Information);
        break;
    case TMsgDlgType::mtConfirmation:
        mb.setIcon(QMessageBox::Question);
        break;
    case TMsgDlgType::mtCustom:
        break;
    }
    int idx = 0;
    QList<QPair<QAbstractButton*, int>> map;
    for (const auto& def : kButtons) {
        if (!(box.buttons & def.button))
            continue;
        // Captions match by position among the buttons present: for Yes and Cancel with the single
        // caption "Save", Yes shows "Save" and Cancel keeps its own.
        const QString caption = idx < box.buttonCaptions.size() ? box.buttonCaptions[idx] : QString::fromLatin1(def.caption);
        ++idx;
        map.append({mb.addButton(caption, def.role), def.result});
    }
    // This has to come before exec(), which does not return until the box is closed.
    notifyModalShown(&mb);
    mb.exec();
    for (const auto& [button, result] : map)
        if (mb.clickedButton() == button)
            return result;
    // Reached when no listed button was clicked; the mildest answer on offer is returned, Cancel
    // before No before OK.
    return box.buttons & mbCancel ? mrCancel : (box.buttons & mbNo ? mrNo : mrOk);
}

void TUiServices::setClipboardText(const QString& text) { QGuiApplication::clipboard()->setText(text); }
QString TUiServices::clipboardText() { return QGuiApplication::clipboard()->text(); }

void TUiServices::setBusy(bool busy)
{
    // Override cursors form a stack in Qt, so each busy start needs its matching end.
    if (busy)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}

bool TUiServices::saveFileName(const SaveDialogOptions& options, QString& fileName)
{
    QFileDialog dialog(QApplication::activeWindow(), options.title, options.fileName, options.filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // The dialog does not ask before an existing file is chosen.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
    dialog.setDefaultSuffix(options.defaultExt);
    if (execModal(&dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return false;
    fileName = dialog.selectedFiles().constFirst();
    return true;
}

bool TSaveDialog::Execute()
{
    QString chosen;
    if (!ui().saveFileName({Title, FileName, Filter, DefaultExt}, chosen))
        return false;
    // A name typed without an extension gets the default one, whoever answered the dialog.
    if (!DefaultExt.isEmpty() && QFileInfo(chosen).suffix().isEmpty())
        chosen += QLatin1Char('.') + DefaultExt;
    // With the default extension "xls", "report" becomes "report.xls" while "report.txt" stays.
    // FileName changes only when a name was chosen.
    FileName = chosen;
    return true;
}

static std::unique_ptr<TUiServices>& servicesSlot()
{
    static std::unique_ptr<TUiServices> s = std::make_unique<TUiServices>();
    return s;
}

TUiServices& ui() { return *servicesSlot(); }

std::unique_ptr<TUiServices> setUiServices(std::unique_ptr<TUiServices> services)
{
    auto previous = std::move(servicesSlot());
    // A null argument brings back the standard services, so ui() has an object to return.
    // References obtained from ui() earlier belong to the object handed back to the caller.
    servicesSlot() = services ? std::move(services) : std::make_unique<TUiServices>();
    return previous;
}

int MessageDlg(const QString& text, TMsgDlgType type, int buttons, const QString& caption)
{
    MessageBox box;
    box.caption = caption.isEmpty() ? defaultCaption(type) : caption;
    box.text = text;
    box.type = type;
    box.buttons = buttons;
    return ui().messageDlg(box);
}

static ModalHook& modalHook()
{
    static ModalHook hook;
    return hook;
}

void setModalHook(ModalHook hook) { modalHook() = std::move(hook); }

// The hook runs once the window's own loop runs: not inside the wait for long work that showing the window
// started (a query its show handler opens), whose loop turns first.
static void runModalHook(const QPointer<QWidget>& w, int delayMs)
{
    QTimer::singleShot(delayMs, [w] {
        // While long work is waiting, its loop would run the hook too early, so the check is
        // repeated every 5 ms.
        if (TBusyScope::anyActive()) {
            runModalHook(w, 5);
            return;
        }
        // Both are tested again because the window may be gone, or the hook removed, by the time
        // the timer fires.
        if (w && modalHook())
            modalHook()(w);
    });
}

void notifyModalShown(QWidget* window)
{
    if (!modalHook())
        return;
    // A zero delay waits for the next turn of an event loop, which lets the caller enter exec()
    // first.
    runModalHook(QPointer<QWidget>(window), 0);
}

int execModal(QDialog* dialog)
{
    notifyModalShown(dialog);
    return dialog->exec();
}

} // namespace vcl

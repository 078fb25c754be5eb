// Message boxes, save dialogs, beeps, the clipboard and the hourglass answered by a script instead of a
// user. Every box and dialog is recorded (and, in the host's script mode, echoed on standard output);
// answers come from a queue, and a box with no answer queued, or with no button for the queued one, gets
// the default answer. The tests and the host's script mode share it.
#pragma once

#include "vcl/Services.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace vcl {

class TScriptedUi : public TUiServices {
public:
    // The answer to a box nobody answered: the harmless one (No, else OK, else Cancel), or the first
    // button (Yes, else OK, else Cancel), as a user pressing Enter would.
    enum class Unanswered { Decline, FirstButton };
    explicit TScriptedUi(Unanswered unanswered = Unanswered::Decline) : unanswered_(unanswered) { }

    int messageDlg(const MessageBox& box) override;
    void beep() override;
    void setClipboardText(const QString& text) override { clipboard = text; }
    QString clipboardText() override { return clipboard; }
    void setBusy(bool busy) override;
    // Takes the next queued name; none queued: the dialog is cancelled.
    bool saveFileName(const SaveDialogOptions& options, QString& fileName) override;

    // Prints "message: CAPTION | TEXT", "beep" and "save-dialog: TITLE" lines on standard output.
    void setEcho(bool echo) { echo_ = echo; }
    // Queues an answer given as a word: yes, no, ok or cancel (anything else: the default answer).
    void queueAnswer(const QString& word);

    // The boxes shown, as "CAPTION | TEXT" and as their texts alone.
    QStringList shown() const;
    QStringList texts() const;

    QList<MessageBox> boxes; // every box shown, in order
    QList<int> answers; // modal results for the next boxes
    QList<SaveDialogOptions> saveDialogs; // every save dialog run
    QStringList savedNames; // names chosen in the next save dialogs
    QString clipboard;
    int beeps = 0;
    int busyDepth = 0; // hourglass calls not yet undone
    int busyCalls = 0;

private:
    int defaultAnswer(int buttons) const;
    Unanswered unanswered_;
    bool echo_ = false;
};

} // namespace vcl

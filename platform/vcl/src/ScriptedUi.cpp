/*
 * Answers the user interface services from queues instead of showing windows, and records what was
 * asked. A message box is stored, optionally echoed to standard output, and answered by the next
 * queued result or by a default chosen from its buttons; a save dialog takes the next queued name.
 * Queues are used up front to back, so answers must be queued in the order the dialogs appear.
 */
#include "vcl/ScriptedUi.h"

#include <cstdio>

namespace vcl {

namespace {

// The button that gives a modal result.
int buttonOf(int result)
{
    switch (result) {
    case mrYes:
        return mbYes;
    case mrNo:
        return mbNo;
    case mrOk:
        return mbOK;
    case mrCancel:
        return mbCancel;
    case mrAbort:
        return mbAbort;
    case mrRetry:
        return mbRetry;
    case mrIgnore:
        return mbIgnore;
    default:
        // Zero matches no button, so such an answer leads to the default one.
        return 0;
    }
}

void print(const QString& line)
{
    std::printf("%s\n", line.toLocal8Bit().constData());
    // Flushed per line so that a process reading through a pipe sees it at once.
    std::fflush(stdout);
}

} // namespace

int TScriptedUi::defaultAnswer(int buttons) const
{
    // Declining prefers No, then OK, then Cancel: Yes with Cancel gives mrCancel, while a box
    // offering neither of the three gives mrOk.
    if (unanswered_ == Unanswered::Decline) {
        if (buttons & mbNo)
            return mrNo;
        if (buttons & mbOK)
            return mrOk;
        return buttons & mbCancel ? mrCancel : mrOk;
    }
    if (buttons & mbYes)
        return mrYes;
    if (buttons & mbOK)
        return mrOk;
    return mrCancel;
}

int TScriptedUi::messageDlg(const MessageBox& box)
{
    boxes << box;
    if (echo_) {
        // One line per box, whatever the text holds.
        QString text = box.text;
        text.replace(QLatin1String("\r\n"), QLatin1String("\\r\\n"));
        text.replace(QLatin1Char('\n'), QLatin1String("\\n"));
        print(QStringLiteral("message: ") + box.caption + QStringLiteral(" | ") + text);
    }
    if (!answers.isEmpty()) {
        // The answer is used up even when the box lacks its button: a queued "yes" meeting an OK
        // box is lost and the default is returned.
        const int answer = answers.takeFirst();
        if (box.buttons & buttonOf(answer))
            return answer;
    }
    return defaultAnswer(box.buttons);
}

void TScriptedUi::queueAnswer(const QString& word)
{
    static const QList<QPair<QString, int>> words
        = {{QStringLiteral("yes"), mrYes}, {QStringLiteral("no"), mrNo}, {QStringLiteral("ok"), mrOk}, {QStringLiteral("cancel"), mrCancel}};
    // An unknown word, or one in another case, queues mrNone; it still takes a turn and yields the
    // default answer.
    int answer = mrNone;
    for (const auto& [w, result] : words)
        if (w == word)
            answer = result;
    answers << answer;
}

void TScriptedUi::beep()
{
    ++beeps;
    if (echo_)
        print(QStringLiteral("beep"));
}

void TScriptedUi::setBusy(bool busy)
{
    busyDepth += busy ? 1 : -1;
    // Counts the starts alone, while busyDepth returns to its old level after a matched pair.
    busyCalls += busy ? 1 : 0;
}

bool TScriptedUi::saveFileName(const SaveDialogOptions& options, QString& fileName)
{
    saveDialogs << options;
    if (echo_)
        print(QStringLiteral("save-dialog: ") + options.title);
    // No queued name stands for a cancelled dialog, and fileName stays as it was.
    if (savedNames.isEmpty())
        return false;
    fileName = savedNames.takeFirst();
    return true;
}

QStringList TScriptedUi::shown() const
{
    QStringList lines;
    for (const MessageBox& box : boxes)
        lines << box.caption + QStringLiteral(" | ") + box.text;
    return lines;
}

QStringList TScriptedUi::texts() const
{
    QStringList lines;
    for (const MessageBox& box : boxes)
        lines << box.text;
    return lines;
}

} // namespace vcl

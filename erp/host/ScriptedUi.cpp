/*
 * Stands in for the user at the vcl layer's dialogs without opening a window: what would be shown
 * goes to standard output, flushed at once so that it keeps its place in a piped log, and replies
 * come from the answers queued beforehand.
 */
#include "ScriptedUi.h"

#include <cstdio>

ScriptedUi& ScriptedUi::instance()
{
    static ScriptedUi* ui = new ScriptedUi; // owned by the vcl services once installed
    return *ui;
}

int ScriptedUi::messageDlg(const vcl::MessageBox& box)
{
    QString text = box.text;
    // The pair goes first: were the lone line feeds replaced before it, each carriage return would
    // stay raw in the one-line output.
    text.replace(QLatin1String("\r\n"), QLatin1String("\\r\\n"));
    text.replace(QLatin1Char('\n'), QLatin1String("\\n"));
    std::printf("message: %s | %s\n", qPrintable(box.caption), qPrintable(text));
    std::fflush(stdout);
    // The answer is spent even when the box lacks that button: "no" on a box with only OK is used
    // up and gives mrOk.
    const QString answer = answers_.isEmpty() ? QString() : answers_.takeFirst();
    if (answer == QLatin1String("yes") && (box.buttons & vcl::mbYes))
        return vcl::mrYes;
    if (answer == QLatin1String("no") && (box.buttons & vcl::mbNo))
        return vcl::mrNo;
    if (answer == QLatin1String("cancel") && (box.buttons & vcl::mbCancel))
        return vcl::mrCancel;
    if (answer == QLatin1String("ok") && (box.buttons & vcl::mbOK))
        return vcl::mrOk;
    // The first button of the box.
    if (box.buttons & vcl::mbYes)
        return vcl::mrYes;
    if (box.buttons & vcl::mbOK)
        return vcl::mrOk;
    return vcl::mrCancel;
}

void ScriptedUi::beep()
{
    std::printf("beep\n");
    std::fflush(stdout);
}

bool ScriptedUi::saveFileName(const vcl::SaveDialogOptions& options, QString&)
{
    std::printf("save-dialog: %s\n", qPrintable(options.title));
    std::fflush(stdout);
    return false;
}

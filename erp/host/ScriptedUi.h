// The host's message boxes in script mode: each box prints "message: CAPTION | TEXT" on standard output
// and takes the next queued answer (else its first button).
#pragma once

#include "vcl/Services.h"

#include <QStringList>

class ScriptedUi : public vcl::TUiServices {
public:
    static ScriptedUi& instance();
    void queueAnswer(const QString& answer) { answers_ << answer; }
    int messageDlg(const vcl::MessageBox& box) override;
    void beep() override;
    // No file dialog in script mode: it prints "save-dialog: TITLE" and is cancelled.
    bool saveFileName(const vcl::SaveDialogOptions& options, QString& fileName) override;
    void setClipboardText(const QString& text) override { clipboard_ = text; }
    QString clipboardText() override { return clipboard_; }

private:
    QStringList answers_;
    QString clipboard_;
};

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
    void setClipboardText(const QString& text) override { clipboard_ = text; }
    QString clipboardText() override { return clipboard_; }

private:
    QStringList answers_;
    QString clipboard_;
};

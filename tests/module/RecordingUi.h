// The module tests' message boxes: each box is recorded as "CAPTION | TEXT" and answered OK.
#pragma once

#include "vcl/Services.h"

#include <QStringList>

class RecordingUi : public vcl::TUiServices {
public:
    int messageDlg(const vcl::MessageBox& box) override
    {
        boxes << box.caption + QStringLiteral(" | ") + box.text;
        return vcl::mrOk;
    }
    void beep() override {}
    QStringList boxes;
};

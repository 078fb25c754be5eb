// The date edit of the UI component suite: masked input "dd/mm/yyyy", no time part, a calendar drop-down,
// and a no-date value when the user empties it. It never keeps a text that is no date: leaving it with one
// (31/02/2024, a half-typed date) puts back the last date it held and tells the user.
#pragma once

#include "sysutils/SysUtils.h"

#include <QLineEdit>

namespace vcl {

class TcxDateEdit : public QLineEdit {
    Q_OBJECT
public:
    // The value of an emptied or incomplete date.
    static constexpr sys::TDateTime NullDate = -700000.0;

    explicit TcxDateEdit(QWidget* parent = nullptr);
    sys::TDateTime Date() const;
    void setDate(sys::TDateTime date);
    bool isNullDate() const { return Date() == NullDate; }

    // Whether the text is a date or empty (no date).
    bool holdsDate() const;
    // Accepts the text when it holds a date; otherwise puts back the last date the edit held, warns with the
    // text that was refused and returns false.
    bool ValidateEdit();

protected:
    void focusOutEvent(QFocusEvent* event) override;

private:
    void dropDown();
    void refuse(const QString& typed);
    sys::TDateTime accepted_ = NullDate;
};

} // namespace vcl

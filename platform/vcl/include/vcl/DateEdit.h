// The date edit of the UI component suite: masked input "dd/mm/yyyy", no time part, a calendar drop-down,
// and a no-date value when the user empties it.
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

private:
    void dropDown();
};

} // namespace vcl

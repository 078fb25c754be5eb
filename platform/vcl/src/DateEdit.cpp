#include "vcl/DateEdit.h"

#include "vcl/Application.h"
#include "vcl/Services.h"

#include <QAction>
#include <QCalendarWidget>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

namespace vcl {

TcxDateEdit::TcxDateEdit(QWidget* parent) : QLineEdit(parent)
{
    setInputMask(QStringLiteral("00/00/0000;_"));
    QAction* open = addAction(style()->standardIcon(QStyle::SP_ArrowDown), QLineEdit::TrailingPosition);
    open->setObjectName(QStringLiteral("dropDown"));
    connect(open, &QAction::triggered, this, &TcxDateEdit::dropDown);
}

sys::TDateTime TcxDateEdit::Date() const
{
    const QDate d = QDate::fromString(text(), QStringLiteral("dd/MM/yyyy"));
    return d.isValid() ? sys::toDateTime(d) : NullDate;
}

void TcxDateEdit::setDate(sys::TDateTime date)
{
    if (date == NullDate)
        clear();
    else
        setText(sys::fromDateTime(date).date().toString(QStringLiteral("dd/MM/yyyy")));
    accepted_ = Date();
}

bool TcxDateEdit::holdsDate() const
{
    bool blank = true;
    for (QChar c : text())
        blank = blank && !c.isDigit();
    return blank || Date() != NullDate;
}

bool TcxDateEdit::ValidateEdit()
{
    if (holdsDate()) {
        accepted_ = Date();
        return true;
    }
    const QString typed = displayText();
    setDate(accepted_);
    refuse(typed);
    return false;
}

void TcxDateEdit::refuse(const QString& typed) { MessageDlg(QStringLiteral("A data informada não é válida: %1").arg(typed), TMsgDlgType::mtWarning, mbOK); }

void TcxDateEdit::focusOutEvent(QFocusEvent* event)
{
    QLineEdit::focusOutEvent(event);
    // The calendar drop-down, a menu or another window taking over is no leaving the edit.
    if (event->reason() == Qt::PopupFocusReason || event->reason() == Qt::ActiveWindowFocusReason)
        return;
    if (holdsDate()) {
        accepted_ = Date();
        return;
    }
    // The text goes back at once; the warning and the return of the focus wait until the focus change is
    // over, since a message box opened in the middle of it would move the focus again.
    const QString typed = displayText();
    setDate(accepted_);
    QTimer::singleShot(0, this, [this, typed] {
        refuse(typed);
        setFocus(Qt::OtherFocusReason);
        selectAll();
    });
}

void TcxDateEdit::dropDown()
{
    auto* popup = new QWidget(this, Qt::Popup);
    popup->setAttribute(Qt::WA_DeleteOnClose);
    auto* calendar = new QCalendarWidget(popup);
    const sys::TDateTime current = Date();
    if (current != NullDate)
        calendar->setSelectedDate(sys::fromDateTime(current).date());
    auto* layout = new QVBoxLayout(popup);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(calendar);
    connect(calendar, &QCalendarWidget::clicked, this, [this, popup](const QDate& d) {
        setDate(sys::toDateTime(d));
        popup->close();
    });
    popup->move(mapToGlobal(QPoint(0, height())));
    popup->show();
}

} // namespace vcl

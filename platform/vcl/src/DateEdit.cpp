#include "vcl/DateEdit.h"

#include "vcl/Application.h"

#include <QAction>
#include <QCalendarWidget>
#include <QKeyEvent>
#include <QStyle>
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

// The XML Schema lexical forms of the built-in types the runtime reads and writes, exactly: what a
// schema-validating peer accepts is what we accept and write, and nothing else (no group separators,
// no locale forms, no offsets past +-14:00, no year 0000).
#pragma once

#include <QDate>
#include <QString>
#include <QStringView>
#include <QTime>

#include <optional>

namespace soap::detail {

// The value with the blanks XML Schema collapses (space, tab, line feed, carriage return) cut off
// both ends; other white space (a no-break space, say) stays and makes the value invalid.
QStringView xsTrimmed(QStringView text);

// [+-]?digits, within [lo, hi].
std::optional<qint64> xsInteger(QStringView text, qint64 lo, qint64 hi);
// +?digits (and -0), up to hi.
std::optional<quint64> xsUnsigned(QStringView text, quint64 hi);
std::optional<bool> xsBoolean(QStringView text);
// Decimal or scientific notation, INF, -INF, NaN.
std::optional<double> xsDouble(QStringView text);
QString xsDoubleText(double value);
QString xsFloatText(float value);

// A year as XML Schema writes it: at least four digits, a minus sign before the years before 1 AD
// (year -1 is the year before 1; there is no year 0), no leading zeros past four digits.
QString xsYearText(int year);
// A UTC offset fits XML Schema when it is whole minutes within -14:00..+14:00.
bool xsOffsetFits(int seconds);
QString xsOffsetText(int seconds);

struct XSDateParts {
    QDate date;
    QTime time; // midnight for a date
    std::optional<int> offset; // seconds east of UTC
};
// "yyyy-mm-ddThh:mm:ss[.f][zone]"; 24:00:00 is the first instant of the next day.
std::optional<XSDateParts> xsDateTime(QStringView text);
// "yyyy-mm-dd[zone]".
std::optional<XSDateParts> xsDate(QStringView text);
// "hh:mm:ss[.f][zone]".
std::optional<XSDateParts> xsTime(QStringView text);
QString xsDateText(QDate date);
QString xsTimeText(QTime time);

} // namespace soap::detail

// Run-time basics the module's code expects of its platform: exceptions with a message, the silent
// abort, locale format settings passed explicitly, and date-times as day counts.
#pragma once

#include <QChar>
#include <QDate>
#include <QDateTime>
#include <QString>
#include <exception>
#include <string>

namespace sys {

// Base of every error the module raises or catches. The message is what the user sees.
class Exception : public std::exception {
public:
    explicit Exception(QString message);
    ~Exception() override;
    const QString& Message() const { return message_; }
    const char* what() const noexcept override { return utf8_.c_str(); }
    // The class name shown in technical details ("EDatabaseError", "EConvertError", ...).
    virtual QString ClassName() const { return QStringLiteral("Exception"); }

private:
    QString message_;
    std::string utf8_;
};

// The silent abort: ends a user action that has already told the user what is wrong. No handler shows it.
class EAbort : public Exception {
public:
    EAbort() : Exception(QStringLiteral("Operation aborted")) { }
    QString ClassName() const override { return QStringLiteral("EAbort"); }
};
[[noreturn]] void Abort();

class EConvertError : public Exception {
public:
    using Exception::Exception;
    QString ClassName() const override { return QStringLiteral("EConvertError"); }
};

// The class name and message of any exception: ours, a std::exception, or unknown.
QString exceptionClassName(const std::exception& e);
QString exceptionMessage(const std::exception& e);

// Locale settings used by every conversion between numbers or dates and text.
struct TFormatSettings {
    QChar DecimalSeparator = QLatin1Char(',');
    QChar ThousandSeparator = QLatin1Char('.');
    QChar DateSeparator = QLatin1Char('/');
    QString ShortDateFormat = QStringLiteral("dd/mm/yyyy");

    // Separators and short date format of the system locale (LC_NUMERIC/LANG through QLocale).
    static TFormatSettings fromSystemLocale();
};

// Text to number. Accepts optional blanks around, a sign, digits and at most one decimal separator
// (the one of the settings). Throws EConvertError "'<text>' is not a valid floating point value".
double StrToFloat(const QString& text, const TFormatSettings& fs);
bool TryStrToFloat(const QString& text, double& value, const TFormatSettings& fs);
// Fifteen significant digits, trailing zeros dropped, with the settings' decimal separator, no grouping;
// exponent form below 1e-5 and from 1e15. Zero is "0" whatever its sign; NaN and the infinities are
// "NAN", "INF" and "-INF".
QString FloatToStr(double value, const TFormatSettings& fs);

// Date-time: days since 1899-12-30, the time of day as the fraction (of the absolute value: -1.25 is
// 1899-12-29 06:00).
using TDateTime = double;
// The calendar's range: 0001-01-01 00:00:00.000 to 9999-12-31 23:59:59.999.
inline constexpr TDateTime MinDateTime = -693593.0;
inline constexpr TDateTime MaxDateTime = 2958465.99999999;
TDateTime toDateTime(const QDateTime& dt);
TDateTime toDateTime(const QDate& d);
// An invalid QDateTime for a value outside the calendar's range, NaN or an infinity.
QDateTime fromDateTime(TDateTime value);
TDateTime Now();
TDateTime Date();

// Short date text with the settings' ShortDateFormat (d, dd, m, mm, yy, yyyy and the separator '/');
// empty for a value outside the calendar's range.
QString DateToStr(TDateTime value, const TFormatSettings& fs);
// Reads a date in the short date format; throws EConvertError "'<text>' is not a valid date".
TDateTime StrToDate(const QString& text, const TFormatSettings& fs);

} // namespace sys

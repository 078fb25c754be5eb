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
    EAbort() : Exception(QStringLiteral("Operation aborted")) {}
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
// Shortest text that reads back as the same number, with the settings' decimal separator, no grouping.
QString FloatToStr(double value, const TFormatSettings& fs);

// Date-time: days since 1899-12-30, the time of day as the fraction.
using TDateTime = double;
TDateTime toDateTime(const QDateTime& dt);
TDateTime toDateTime(const QDate& d);
QDateTime fromDateTime(TDateTime value);
TDateTime Now();
TDateTime Date();

// Short date text with the settings' ShortDateFormat (d, dd, m, mm, yy, yyyy and the separator '/').
QString DateToStr(TDateTime value, const TFormatSettings& fs);
// Reads a date in the short date format; throws EConvertError "'<text>' is not a valid date".
TDateTime StrToDate(const QString& text, const TFormatSettings& fs);

} // namespace sys

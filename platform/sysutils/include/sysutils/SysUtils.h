// Run-time basics the module's code expects of its platform: exceptions with a message, the silent
// abort, locale format settings passed explicitly, and date-times as day counts.
#pragma once

#include <QChar>
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <exception>
#include <string>
#include <vector>

namespace sys {

// A text as the translation tables know it: the English text, with %1, %2, ... where its arguments go.
// An argument is itself such a text (a reason, a device) and is translated in turn, unless it is a value
// (a file name, a count), which goes in as it is.
struct TranslatableText {
    QString text;
    std::vector<TranslatableText> args;
    bool value = false;

    static TranslatableText of(QString text, std::vector<TranslatableText> args = {}) { return {std::move(text), std::move(args), false}; }
    static TranslatableText verbatim(QString value) { return {std::move(value), {}, true}; }
    bool isEmpty() const { return text.isEmpty(); }
    // The English text with its arguments in place.
    QString toString() const;
    // pattern with %1 to %9 replaced by args, in one pass (an argument's own "%2" stays as it is).
    static QString fill(const QString& pattern, const QStringList& args);
};

// The system's description of an errno value in English, whatever the process's locale ("No space left
// on device"): the key under which the translation tables give it in the user's language.
QString osErrorText(int error);

// Base of every error the module raises or catches. The message is what the user sees.
class Exception : public std::exception {
public:
    explicit Exception(QString message);
    // A message the user reads in the language of the translation tables; Message() is its English text.
    explicit Exception(TranslatableText message);
    ~Exception() override;
    const QString& Message() const { return message_; }
    // Empty unless the message was given as a translatable text.
    const TranslatableText& Translatable() const { return translatable_; }
    const char* what() const noexcept override { return utf8_.c_str(); }
    // The class name shown in technical details ("EDatabaseError", "EConvertError", ...).
    virtual QString ClassName() const { return QStringLiteral("Exception"); }

private:
    QString message_;
    std::string utf8_;
    TranslatableText translatable_;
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

#include "sysutils/SysUtils.h"

#include <QLocale>
#include <QRegularExpression>
#include <cmath>
#include <cstring>
#include <typeinfo>

namespace sys {

QString TranslatableText::fill(const QString& pattern, const QStringList& args)
{
    // One pass, so that an argument holding "%2" (a file name may) stays as it is.
    QString out;
    out.reserve(pattern.size());
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern[i];
        if (c == QLatin1Char('%') && i + 1 < pattern.size() && pattern[i + 1] >= QLatin1Char('1') && pattern[i + 1] <= QLatin1Char('9')) {
            const qsizetype n = pattern[i + 1].unicode() - '1';
            if (n < args.size()) {
                out += args[n];
                ++i;
                continue;
            }
        }
        out += c;
    }
    return out;
}

QString TranslatableText::toString() const
{
    if (value)
        return text;
    QStringList filled;
    for (const TranslatableText& a : args)
        filled << a.toString();
    return fill(text, filled);
}

QString osErrorText(int error)
{
    // strerrordesc_np is never translated; strerror follows LC_MESSAGES.
    if (const char* d = ::strerrordesc_np(error))
        return QString::fromUtf8(d);
    return QString::fromLocal8Bit(std::strerror(error));
}

Exception::Exception(QString message) : message_(std::move(message)), utf8_(message_.toStdString()) { }
Exception::Exception(TranslatableText message) : message_(message.toString()), utf8_(message_.toStdString()), translatable_(std::move(message)) { }
Exception::~Exception() = default;

void Abort() { throw EAbort(); }

QString exceptionClassName(const std::exception& e)
{
    if (auto* ours = dynamic_cast<const Exception*>(&e))
        return ours->ClassName();
    return QString::fromLatin1(typeid(e).name());
}

QString exceptionMessage(const std::exception& e)
{
    if (auto* ours = dynamic_cast<const Exception*>(&e))
        return ours->Message();
    return QString::fromUtf8(e.what());
}

TFormatSettings TFormatSettings::fromSystemLocale()
{
    const QLocale loc = QLocale::system();
    TFormatSettings fs;
    fs.DecimalSeparator = loc.decimalPoint().at(0);
    fs.ThousandSeparator = loc.groupSeparator().isEmpty() ? QChar(' ') : loc.groupSeparator().at(0);
    if (fs.ThousandSeparator == fs.DecimalSeparator)
        fs.ThousandSeparator = fs.DecimalSeparator == QLatin1Char(',') ? QLatin1Char('.') : QLatin1Char(',');
    return fs;
}

bool TryStrToFloat(const QString& text, double& value, const TFormatSettings& fs)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return false;
    QString canonical;
    canonical.reserve(t.size());
    bool seenSep = false, seenDigit = false, seenExp = false;
    for (int i = 0; i < t.size(); ++i) {
        const QChar c = t.at(i);
        if (c.isDigit() && c.unicode() < 128) {
            canonical += c;
            seenDigit = true;
        } else if ((c == QLatin1Char('+') || c == QLatin1Char('-'))
            && (i == 0 || (seenExp && (t.at(i - 1) == QLatin1Char('e') || t.at(i - 1) == QLatin1Char('E'))))) {
            canonical += c;
        } else if (c == fs.DecimalSeparator && !seenSep && !seenExp) {
            canonical += QLatin1Char('.');
            seenSep = true;
        } else if ((c == QLatin1Char('e') || c == QLatin1Char('E')) && seenDigit && !seenExp) {
            canonical += QLatin1Char('e');
            seenExp = true;
        } else {
            return false;
        }
    }
    if (!seenDigit)
        return false;
    bool ok = false;
    const double v = canonical.toDouble(&ok);
    if (!ok || !std::isfinite(v))
        return false;
    value = v;
    return true;
}

double StrToFloat(const QString& text, const TFormatSettings& fs)
{
    double v = 0;
    if (!TryStrToFloat(text, v, fs))
        throw EConvertError(QStringLiteral("'%1' is not a valid floating point value").arg(text));
    return v;
}

QString FloatToStr(double value, const TFormatSettings& fs)
{
    if (std::isnan(value))
        return QStringLiteral("NAN");
    if (std::isinf(value))
        return value < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");
    if (value == 0)
        return QStringLiteral("0");
    QString s = QString::number(value, 'g', 15);
    if (s.contains(QLatin1Char('e'))) {
        // Plain digits for the magnitudes a user types; exponent form only beyond them.
        if (std::fabs(value) < 1e15 && std::fabs(value) >= 1e-5)
            s = QString::number(value, 'f', 15);
    }
    if (s.contains(QLatin1Char('.')) && !s.contains(QLatin1Char('e'))) {
        while (s.endsWith(QLatin1Char('0')))
            s.chop(1);
        if (s.endsWith(QLatin1Char('.')))
            s.chop(1);
    }
    s.replace(QLatin1Char('.'), fs.DecimalSeparator);
    return s;
}

static const QDate kEpoch(1899, 12, 30);

TDateTime toDateTime(const QDate& d) { return double(kEpoch.daysTo(d)); }

TDateTime toDateTime(const QDateTime& dt)
{
    const double days = double(kEpoch.daysTo(dt.date()));
    const double frac = dt.time().msecsSinceStartOfDay() / 86400000.0;
    return days >= 0 ? days + frac : days - frac;
}

// Whether a day count has a date at all. Checked before any conversion to an integer: a NaN or a day count
// past 64 bits has none.
static bool hasDate(TDateTime value) { return std::isfinite(value) && value > MinDateTime - 1 && value < std::floor(MaxDateTime) + 1; }

// The date part alone: no local time is made for it (that looks up the time zone each time).
static QDate dateOf(TDateTime value) { return hasDate(value) ? kEpoch.addDays(qint64(std::trunc(value))) : QDate(); }

QDateTime fromDateTime(TDateTime value)
{
    if (!hasDate(value))
        return QDateTime();
    const double whole = std::trunc(value);
    const double frac = std::fabs(value - whole);
    const QDate d = dateOf(value);
    qint64 ms = qint64(std::llround(frac * 86400000.0));
    if (ms >= 86400000)
        ms = 86399999;
    return QDateTime(d, QTime::fromMSecsSinceStartOfDay(int(ms)));
}

TDateTime Now() { return toDateTime(QDateTime::currentDateTime()); }
TDateTime Date() { return toDateTime(QDate::currentDate()); }

// Turns the Delphi-style short date format into Qt's: m/mm are months, y is year, the '/' is the
// date separator of the settings.
static QString qtDateFormat(const TFormatSettings& fs)
{
    QString f;
    const QString& src = fs.ShortDateFormat;
    for (int i = 0; i < src.size(); ++i) {
        const QChar c = src.at(i).toLower();
        if (c == QLatin1Char('m'))
            f += QLatin1Char('M');
        else if (c == QLatin1Char('/'))
            f += QLatin1Char('\'') + QString(fs.DateSeparator) + QLatin1Char('\'');
        else
            f += c;
    }
    return f;
}

// The short date format's usual pieces (d, dd, m, mm, yy, yyyy, the separator and other punctuation) put
// together directly, as Qt would format them; null when the format holds anything else (day or month
// names, quotes), which Qt then formats. Reports show a date on every row: Qt reads its format anew each time.
static QString plainShortDate(QDate date, const TFormatSettings& fs)
{
    if (date.year() < 1)
        return QString();
    const QString& src = fs.ShortDateFormat;
    QString out;
    out.reserve(src.size() + 4);
    auto number = [&out](int n, int width) {
        const QString digits = QString::number(n);
        for (qsizetype pad = width - digits.size(); pad > 0; --pad)
            out += QLatin1Char('0');
        out += digits;
    };
    for (qsizetype i = 0; i < src.size();) {
        const QChar c = src.at(i).toLower();
        qsizetype run = 1;
        while (i + run < src.size() && src.at(i + run).toLower() == c)
            ++run;
        if (c == QLatin1Char('d') && run <= 2)
            number(date.day(), int(run));
        else if (c == QLatin1Char('m') && run <= 2)
            number(date.month(), int(run));
        else if (c == QLatin1Char('y') && run == 4)
            number(date.year(), 4);
        else if (c == QLatin1Char('y') && run == 2)
            number(date.year() % 100, 2);
        else if (c == QLatin1Char('/'))
            for (qsizetype k = 0; k < run; ++k)
                out += fs.DateSeparator;
        else if (c.isLetter() || c == QLatin1Char('\''))
            return QString();
        else
            out += src.mid(i, run);
        i += run;
    }
    return out;
}

QString DateToStr(TDateTime value, const TFormatSettings& fs)
{
    const QDate date = dateOf(value);
    if (!date.isValid())
        return QString();
    const QString plain = plainShortDate(date, fs);
    return plain.isNull() ? date.toString(qtDateFormat(fs)) : plain;
}

TDateTime StrToDate(const QString& text, const TFormatSettings& fs)
{
    // Day, month and year in the order of the format; one or two digits for day and month.
    const QString f = fs.ShortDateFormat.toLower();
    const int pd = f.indexOf(QLatin1Char('d')), pm = f.indexOf(QLatin1Char('m')), py = f.indexOf(QLatin1Char('y'));
    const QStringList parts = text.trimmed().split(fs.DateSeparator);
    if (parts.size() == 3 && pd >= 0 && pm >= 0 && py >= 0) {
        int order[3];
        QList<QPair<int, int>> pos = {{pd, 0}, {pm, 1}, {py, 2}};
        std::sort(pos.begin(), pos.end());
        for (int i = 0; i < 3; ++i)
            order[pos[i].second] = i;
        bool okd, okm, oky;
        const int d = parts[order[0]].toInt(&okd), m = parts[order[1]].toInt(&okm);
        int y = parts[order[2]].toInt(&oky);
        if (okd && okm && oky && parts[order[2]].size() <= 2)
            y += y < 50 ? 2000 : 1900;
        const QDate date(y, m, d);
        if (okd && okm && oky && date.isValid())
            return toDateTime(date);
    }
    throw EConvertError(QStringLiteral("'%1' is not a valid date").arg(text));
}

} // namespace sys

/*
 * Converts between XML Schema text and C++ values, and checks the text of whole XML documents. The
 * readers in detail trim the text, test its form and then convert it, and they answer with an
 * empty optional when a step fails. The value classes build on them and turn such a failure into
 * an ESOAPError, assigning their fields only after the whole text has been accepted, so a failed
 * read leaves the old value intact. The date and time readers share patterns whose capture groups
 * are addressed by number.
 */
#include "soap/Remotable.h"
#include "XSLexical.h"
#include "XmlText.h"

#include <QLocale>
#include <cmath>
#include <cstdlib>
#include <limits>

#include <QRegularExpression>
#include <QXmlStreamReader>

namespace soap {

namespace {

// A value's text quoted for a message, shortened so that a huge bad value still gives a readable line.
QString quoted(const QString& text)
{
    constexpr qsizetype shown = 60;
    return QLatin1Char('\'') + (text.size() > shown ? text.left(shown) + QStringLiteral("...") : text) + QLatin1Char('\'');
}

} // namespace

namespace detail {

// The result is a view into the caller's text and must not outlive it. Text made up of blanks
// alone gives an empty view.
QStringView xsTrimmed(QStringView text)
{
    auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\r'); };
    qsizetype from = 0, to = text.size();
    while (from < to && blank(text[from]))
        ++from;
    while (to > from && blank(text[to - 1]))
        --to;
    return text.mid(from, to - from);
}

namespace {

// Compares with '0' to '9' directly, because QChar::isDigit() would also accept the digits of
// other scripts. Empty text is no number.
bool asciiDigits(QStringView s)
{
    if (s.isEmpty())
        return false;
    for (const QChar c : s)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return true;
}

// Digits without their leading zeros, so that a long run of zeros does not overflow the conversion.
QStringView significant(QStringView digits)
{
    // Stops at the last digit, so "000" becomes "0" and not an empty text.
    while (digits.size() > 1 && digits.front() == QLatin1Char('0'))
        digits = digits.mid(1);
    return digits;
}

// An integer's lexical form: an optional sign, then ASCII digits (leading zeros carry nothing), at most
// `maxDigits` significant ones that fit 64 bits unsigned.
struct SignedMagnitude {
    bool negative = false;
    quint64 magnitude = 0;
};

std::optional<SignedMagnitude> signedMagnitude(QStringView text, int maxDigits)
{
    QStringView s = xsTrimmed(text);
    SignedMagnitude m;
    // One sign at most: "+007" goes on as "007", while "+-5" and a lone "-" fail the digit test
    // that follows.
    if (!s.isEmpty() && (s.front() == QLatin1Char('+') || s.front() == QLatin1Char('-'))) {
        m.negative = s.front() == QLatin1Char('-');
        s = s.mid(1);
    }
    if (!asciiDigits(s))
        return std::nullopt;
    s = significant(s);
    if (s.size() > maxDigits)
        return std::nullopt;
    bool ok = false;
    m.magnitude = s.toULongLong(&ok);
    // Twenty digits may still exceed 64 bits: 18446744073709551615 converts, and one more sets ok
    // to false.
    if (!ok)
        return std::nullopt;
    return m;
}

} // namespace

std::optional<qint64> xsInteger(QStringView text, qint64 lo, qint64 hi)
{
    // 19 digits are enough, as the largest magnitude needed is 9223372036854775808.
    const std::optional<SignedMagnitude> m = signedMagnitude(text, 19);
    if (!m)
        return std::nullopt;
    const bool negative = m->negative;
    const quint64 magnitude = m->magnitude;
    qint64 value = 0;
    if (negative) {
        // The negative range reaches one further than the positive one, so a magnitude of 2^63 is
        // valid here and too large below.
        if (magnitude > quint64(std::numeric_limits<qint64>::max()) + 1)
            return std::nullopt;
        // 2^63 has no positive qint64 to negate, so the minimum is returned directly.
        value = magnitude == quint64(std::numeric_limits<qint64>::max()) + 1 ? std::numeric_limits<qint64>::min() : -qint64(magnitude);
    } else {
        if (magnitude > quint64(std::numeric_limits<qint64>::max()))
            return std::nullopt;
        value = qint64(magnitude);
    }
    if (value < lo || value > hi)
        return std::nullopt;
    return value;
}

std::optional<quint64> xsUnsigned(QStringView text, quint64 hi)
{
    const std::optional<SignedMagnitude> m = signedMagnitude(text, 20);
    if (!m)
        return std::nullopt;
    const bool negative = m->negative;
    const quint64 value = m->magnitude;
    // A minus sign is accepted before zero alone: "-0" gives 0, "-1" gives nothing.
    if (value > hi || (negative && value != 0))
        return std::nullopt;
    return value;
}

// The four words are matched in exact case, so "TRUE" is refused.
std::optional<bool> xsBoolean(QStringView text)
{
    const QStringView s = xsTrimmed(text);
    if (s == QLatin1String("true") || s == QLatin1String("1"))
        return true;
    if (s == QLatin1String("false") || s == QLatin1String("0"))
        return false;
    return std::nullopt;
}

std::optional<double> xsDouble(QStringView text)
{
    const QStringView s = xsTrimmed(text);
    if (s == QLatin1String("NaN"))
        return std::nan("");
    if (s == QLatin1String("INF") || s == QLatin1String("+INF"))
        return HUGE_VAL;
    if (s == QLatin1String("-INF"))
        return -HUGE_VAL;
    static const QRegularExpression re(QStringLiteral(R"(^[+-]?(?:[0-9]+(?:\.[0-9]*)?|\.[0-9]+)(?:[eE][+-]?[0-9]+)?$)"));
    if (!re.match(s).hasMatch())
        return std::nullopt;
    bool ok = false;
    const double d = QLocale::c().toDouble(s, &ok);
    if (!ok) {
        // Past the range of a double: XML Schema takes the nearest value, infinity or zero.
        const qsizetype e = s.indexOf(QLatin1Char('e'), 0, Qt::CaseInsensitive);
        if (e < 0)
            return std::nullopt;
        // The sign of the exponent tells which end of the range was passed: "1e999" gives infinity
        // and "-1e-999" gives negative zero. The digits before the exponent are looked at as well,
        // since a zero stays zero whatever its exponent.
        const bool negative = s.front() == QLatin1Char('-');
        bool zero = true;
        for (const QChar c : s.left(e))
            if (c >= QLatin1Char('1') && c <= QLatin1Char('9'))
                zero = false;
        const bool tiny = zero || s.mid(e + 1).startsWith(QLatin1Char('-'));
        const double magnitude = tiny ? 0.0 : HUGE_VAL;
        return negative ? -magnitude : magnitude;
    }
    return d;
}

QString xsDoubleText(double value)
{
    if (std::isnan(value))
        return QStringLiteral("NaN");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");
    // Writes the fewest digits that read back as the same double, so 0.1 becomes "0.1".
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

QString xsFloatText(float value)
{
    if (std::isnan(value) || std::isinf(value))
        return xsDoubleText(double(value));
    // Shortest text that reads back as the same float, not as the same double.
    for (int precision = 6; precision <= 9; ++precision) {
        // Nine significant digits always identify a float, and often six will do: 0.1f is written
        // as "0.1", where the shortest text for the widened double would be 0.10000000149011612.
        const QString t = QString::number(double(value), 'g', precision);
        if (float(t.toDouble()) == value)
            return t;
    }
    return QString::number(double(value), 'g', 9);
}

QString xsYearText(int year)
{
    // Widened before abs(), because the smallest int has no positive counterpart. Year -44 becomes
    // "-0044" and 12345 stays "12345".
    const QString digits = QString::number(std::abs(qint64(year))).rightJustified(4, QLatin1Char('0'));
    return year < 0 ? QLatin1Char('-') + digits : digits;
}

bool xsOffsetFits(int seconds) { return seconds % 60 == 0 && std::abs(seconds) <= 14 * 3600; }

// Expects an offset that xsOffsetFits() accepts, since odd seconds would be dropped. 19800 seconds
// are 330 minutes and become "+05:30"; -12600 become "-03:30".
QString xsOffsetText(int seconds)
{
    if (seconds == 0)
        return QStringLiteral("Z");
    const int minutes = std::abs(seconds) / 60;
    return QStringLiteral("%1%2:%3")
        .arg(seconds < 0 ? QLatin1Char('-') : QLatin1Char('+'))
        .arg(minutes / 60, 2, 10, QLatin1Char('0'))
        .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

namespace {

// The group counts are part of the contract: two for the year, one for the zone and four for the
// time. Adding a capturing group shifts the numbers that the readers below pass on. In
// QRegularExpression \d means ASCII digits unless Unicode properties are asked for, so the toInt()
// calls get plain digits.
const QString yearPattern = QStringLiteral(R"((-?)(\d{4,}))");
const QString zonePattern = QStringLiteral(R"((Z|[+-]\d{2}:\d{2})?)");
const QString timePattern = QStringLiteral(R"((\d{2}):(\d{2}):(\d{2})(?:\.(\d+))?)");

// Reads four captures from `first` on: sign, year digits, month and day.
std::optional<QDate> datePart(const QRegularExpressionMatch& m, int first)
{
    const QString digits = m.captured(first + 1);
    // A year of more than four digits must not start with a zero, so "0044" is fine and "02024" is
    // not. The limit of nine digits keeps toInt() from overflowing.
    if ((digits.size() > 4 && digits.startsWith(QLatin1Char('0'))) || digits.size() > 9)
        return std::nullopt;
    const int year = (m.captured(first).isEmpty() ? 1 : -1) * digits.toInt();
    const QDate date(year, m.captured(first + 2).toInt(), m.captured(first + 3).toInt());
    if (year == 0 || !date.isValid())
        return std::nullopt;
    return date;
}

// Time of day from four captures (hour, minute, second, fraction); 24:00:00 comes back as
// midnight with nextDay set.
std::optional<QTime> timePart(const QRegularExpressionMatch& m, int first, bool& nextDay)
{
    const int hour = m.captured(first).toInt(), minute = m.captured(first + 1).toInt(), second = m.captured(first + 2).toInt();
    const QString fraction = m.captured(first + 3);
    // The fraction is padded or cut to three digits: "5" becomes 500 ms, and "1239" becomes 123
    // ms, cut rather than rounded.
    const int msec = fraction.isEmpty() ? 0 : fraction.left(3).leftJustified(3, QLatin1Char('0')).toInt();
    nextDay = false;
    if (hour == 24) {
        // Hour 24 is allowed only for the exact end of the day, so "24:00:00.000" passes and
        // "24:00:00.001" does not. A missing fraction passes as well, with zero zeros in zero
        // characters.
        if (minute != 0 || second != 0 || fraction.count(QLatin1Char('0')) != fraction.size())
            return std::nullopt;
        nextDay = true;
        return QTime(0, 0);
    }
    // QTime refuses hour 25 and also second 60, so leap seconds are not accepted.
    const QTime time(hour, minute, second, msec);
    if (!time.isValid())
        return std::nullopt;
    return time;
}

// The zone of a date or time: false when it is no valid zone; `offset` stays empty without one.
bool zonePart(const QString& tz, std::optional<int>& offset)
{
    offset.reset();
    if (tz.isEmpty())
        return true;
    if (tz == QLatin1String("Z")) {
        offset = 0;
        return true;
    }
    // The pattern has fixed the layout as sign, two digits, colon, two digits, so the positions 1
    // and 4 are certain to exist.
    const int h = tz.mid(1, 2).toInt(), mi = tz.mid(4, 2).toInt();
    const int seconds = (tz[0] == QLatin1Char('-') ? -1 : 1) * (h * 3600 + mi * 60);
    // The minutes need a test of their own, because "+10:75" would otherwise count as 11:15.
    // "+05:30" gives 19800 seconds, and "+14:30" is too far from UTC.
    if (mi > 59 || !xsOffsetFits(seconds))
        return false;
    offset = seconds;
    return true;
}

} // namespace

// In this pattern groups 1 to 4 are the date, 5 to 8 the time and 9 the zone.
std::optional<XSDateParts> xsDateTime(QStringView text)
{
    static const QRegularExpression re(QLatin1Char('^') + yearPattern + QStringLiteral(R"(-(\d{2})-(\d{2})T)") + timePattern + zonePattern + QLatin1Char('$'));
    const auto m = re.match(xsTrimmed(text));
    if (!m.hasMatch())
        return std::nullopt;
    auto date = datePart(m, 1);
    bool nextDay = false;
    auto time = timePart(m, 5, nextDay);
    std::optional<int> zone;
    if (!date || !time || !zonePart(m.captured(9), zone))
        return std::nullopt;
    // "2023-12-31T24:00:00" becomes midnight of 2024-01-01. The step can leave the range of valid
    // dates, which is why the date is tested again afterwards.
    if (nextDay)
        date = date->addDays(1);
    if (!date->isValid() || date->year() == 0)
        return std::nullopt;
    return XSDateParts{*date, *time, zone};
}

std::optional<XSDateParts> xsDate(QStringView text)
{
    static const QRegularExpression re(QLatin1Char('^') + yearPattern + QStringLiteral(R"(-(\d{2})-(\d{2}))") + zonePattern + QLatin1Char('$'));
    const auto m = re.match(xsTrimmed(text));
    if (!m.hasMatch())
        return std::nullopt;
    const auto date = datePart(m, 1);
    std::optional<int> zone;
    // Without time groups the zone is group 5 here.
    if (!date || !zonePart(m.captured(5), zone))
        return std::nullopt;
    return XSDateParts{*date, QTime(0, 0), zone};
}

std::optional<XSDateParts> xsTime(QStringView text)
{
    static const QRegularExpression re(QLatin1Char('^') + timePattern + zonePattern + QLatin1Char('$'));
    const auto m = re.match(xsTrimmed(text));
    if (!m.hasMatch())
        return std::nullopt;
    bool nextDay = false;
    const auto time = timePart(m, 1, nextDay);
    std::optional<int> zone;
    // 24:00:00 is refused because there is no date to carry the extra day. The date in the result
    // is a null QDate, so callers must not use it.
    if (!time || nextDay || !zonePart(m.captured(5), zone))
        return std::nullopt;
    return XSDateParts{QDate(), *time, zone};
}

QString xsDateText(QDate date)
{
    return QStringLiteral("%1-%2-%3").arg(xsYearText(date.year())).arg(date.month(), 2, 10, QLatin1Char('0')).arg(date.day(), 2, 10, QLatin1Char('0'));
}

// The fraction is left out when there are no milliseconds and otherwise has three digits: 50 ms
// gives ".050" and 500 ms gives ".500".
QString xsTimeText(QTime time)
{
    QString text = QStringLiteral("%1:%2:%3")
                       .arg(time.hour(), 2, 10, QLatin1Char('0'))
                       .arg(time.minute(), 2, 10, QLatin1Char('0'))
                       .arg(time.second(), 2, 10, QLatin1Char('0'));
    if (time.msec() != 0)
        text += QStringLiteral(".%1").arg(time.msec(), 3, 10, QLatin1Char('0'));
    return text;
}

} // namespace detail

// Throws before an object exists, so a date-time built here has parts that can be written as text.
// An offset with odd seconds is refused because xsOffsetText() could not express it.
TXSDateTime::TXSDateTime(QDate date, QTime time, std::optional<int> utcOffsetSeconds) : date_(date), time_(time), offset_(utcOffsetSeconds)
{
    if (!date_.isValid() || !time_.isValid())
        throw ESOAPError(QStringLiteral("invalid date-time"));
    if (offset_ && !detail::xsOffsetFits(*offset_))
        throw ESOAPError(QStringLiteral("a UTC offset of %1 seconds is not whole minutes within -14:00..+14:00").arg(*offset_));
}

// The offset plays no part: 10:00+02:00 gives 10:00, the time as written, not the time in UTC.
sys::TDateTime TXSDateTime::AsDateTime() const { return sys::toDateTime(QDateTime(date_, time_)); }

void TXSDateTime::setAsDateTime(sys::TDateTime value)
{
    const QDateTime dt = sys::fromDateTime(value);
    date_ = dt.date();
    time_ = dt.time();
    // A TDateTime carries no zone, so an offset left from an earlier value would change the
    // meaning of the new one.
    offset_.reset();
}

QString TXSDateTime::NativeToXS() const
{
    QString text = detail::xsDateText(date_) + QLatin1Char('T') + detail::xsTimeText(time_);
    // Without an offset no zone is written, which is different from "Z"; reading the text back
    // gives an empty offset again.
    if (offset_)
        text += detail::xsOffsetText(*offset_);
    return text;
}

void TXSDateTime::XSToNative(const QString& text)
{
    const auto parts = detail::xsDateTime(text);
    if (!parts)
        throw ESOAPError(QStringLiteral("%1 is not a valid XML date-time").arg(quoted(text)));
    date_ = parts->date;
    time_ = parts->time;
    offset_ = parts->offset;
}

std::unique_ptr<TXSDateTime> TXSDateTime::fromXS(const QString& text)
{
    auto dt = std::make_unique<TXSDateTime>();
    dt->XSToNative(text);
    return dt;
}

// Compares the parts as written, not the instant: 12:00Z and 13:00+01:00 are unequal, and so are a
// time without a zone and the same time with "Z".
bool TXSDateTime::operator==(const TXSDateTime& other) const { return date_ == other.date_ && time_ == other.time_ && offset_ == other.offset_; }

// Keeps the number as normalised text, so no digits are lost to a binary type. "-007.500" becomes
// "-7.5" and "+3." becomes "3".
void TXSDecimal::XSToNative(const QString& text)
{
    static const QRegularExpression re(QStringLiteral(R"(^([+-]?)(\d*)(?:\.(\d*))?$)"));
    const auto m = re.match(detail::xsTrimmed(text));
    // The pattern lets the digits on either side of the point be absent, so the second test has to
    // refuse text without any, such as "." or "-".
    if (!m.hasMatch() || (m.captured(2).isEmpty() && m.captured(3).isEmpty()))
        throw ESOAPError(QStringLiteral("%1 is not a valid XML decimal").arg(quoted(text)));
    QString whole = m.captured(2);
    QString fraction = m.captured(3);
    while (whole.size() > 1 && whole.startsWith(QLatin1Char('0')))
        whole.remove(0, 1);
    // ".5" has no whole part and becomes "0.5".
    if (whole.isEmpty())
        whole = QStringLiteral("0");
    while (fraction.endsWith(QLatin1Char('0')))
        fraction.chop(1);
    QString canonical = fraction.isEmpty() ? whole : whole + QLatin1Char('.') + fraction;
    // Zero has one form: "-0.00" has been reduced to "0" by now and gets no sign.
    if (m.captured(1) == QLatin1String("-") && canonical != QLatin1String("0"))
        canonical.prepend(QLatin1Char('-'));
    text_ = canonical;
}

// Keeps the text exactly as given and reads it through once to check it and to note the name and
// namespace of the root. Any problem throws, so no object is left holding a malformed document.
TXMLDocument::TXMLDocument(const QString& xml) : xml_(xml)
{
    QXmlStreamReader reader(xml);
    int depth = 0, roots = 0;
    while (!reader.atEnd()) {
        reader.readNext();
        // These tests come on top of those made by QXmlStreamReader, and they run for each token
        // while the reader still stands on it.
        if (reader.isComment() && detail::badComment(reader.text()))
            throw ESOAPError(QStringLiteral("not a well-formed XML document: a comment holds \"--\" or ends with \"-\""));
        if (reader.isComment() && detail::firstUnwritable(reader.text()) >= 0)
            throw ESOAPError(QStringLiteral("not a well-formed XML document: a comment holds a character XML cannot carry"));
        if (reader.isProcessingInstruction() && detail::badProcessingInstruction(reader.processingInstructionTarget(), reader.processingInstructionData()))
            throw ESOAPError(QStringLiteral("not a well-formed XML document: a processing instruction that is not well-formed"));
        if (reader.isStartElement()) {
            const QString problem = detail::namespaceProblem(reader);
            if (!problem.isEmpty())
                throw ESOAPError(QStringLiteral("not a well-formed XML document: ") + problem);
            // An element that starts at depth 0 is a root. In "<a><b/></a>" a is met at depth 0
            // and b at depth 1, so a alone is counted and named.
            if (depth++ == 0) {
                ++roots;
                root_ = reader.name().toString();
                rootNs_ = reader.namespaceUri().toString();
            }
        } else if (reader.isEndElement()) {
            --depth;
        }
    }
    // atEnd() also turns true at a parse error, so the loop may have stopped early; the error is
    // asked for here and reported in preference to the root count.
    if (reader.hasError() || roots != 1)
        throw ESOAPError(
            QStringLiteral("not a well-formed XML document: %1").arg(reader.hasError() ? reader.errorString() : QStringLiteral("one root element expected")));
}

} // namespace soap

/*
 * Turns numbers and date-times into text by walking a picture string character by character. A
 * number takes two passes over its section: the first counts placeholders into a Picture, then the
 * value is rounded as a string of decimal digits, and the second pass puts those digits where the
 * placeholders stand. The choice between the positive, negative and zero sections is settled only
 * after rounding, since a small value may round to zero. A date-time takes one pass in
 * DateTimeWriter, which calls itself for tokens that stand for a whole picture of their own.
 * Parsed number pictures are kept per thread, so the number path needs no lock.
 */
#include "sysutils/Format.h"

#include <QDateTime>
#include <QStringList>
#include <array>
#include <cmath>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace sys {

namespace {

// ---------------------------------------------------------------------------------------------
// Numbers

// Splits a picture into its sections at ';' outside quotes.
QStringList splitSections(const QString& format)
{
    // The quotes stay in the sections, because parsePicture and render read them again to tell
    // literals from placeholders. There is one section more than there are separators, so the list
    // has at least one entry and sections[0] exists: 0.00;"a;b" gives two sections, and a trailing
    // ';' gives an empty last one.
    QStringList sections;
    QString current;
    QChar quote;
    for (QChar c : format) {
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
        } else if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            quote = c;
        } else if (c == QLatin1Char(';')) {
            sections << current;
            current.clear();
            continue;
        }
        current += c;
    }
    sections << current;
    return sections;
}

// What the first pass learns about one section. For "#,##0.0#" it holds intPlaces 4, minIntDigits
// 1, maxDecimals 2, minDecimals 1 and thousands set. The maximum decimals decide where the value
// is rounded, the minimum ones how far trailing zeros may be dropped afterwards.
struct Picture {
    int intPlaces = 0; // '0' and '#' before the decimal point
    int minIntDigits = 0; // placeholders from the first '0' to the decimal point
    int maxDecimals = 0; // '0' and '#' after the decimal point
    int minDecimals = 0; // up to the last '0' after the decimal point
    bool thousands = false;
    bool scientific = false;
    bool expAlwaysSign = false; // E+ (sign always) rather than E- (only when negative)
    int expDigits = 0;
};

bool isScientificAt(const QString& s, int i)
{
    // The letter counts as an exponent only with a sign right after it, so a plain 'e' in unquoted
    // text is copied as a literal. parsePicture and render share this test and so agree on where
    // the exponent lies.
    return (s.at(i) == QLatin1Char('E') || s.at(i) == QLatin1Char('e')) && i + 1 < s.size()
        && (s.at(i + 1) == QLatin1Char('+') || s.at(i + 1) == QLatin1Char('-'));
}

Picture parsePicture(const QString& s)
{
    Picture p;
    bool afterPoint = false;
    int firstZero = -1;
    QChar quote;
    for (int i = 0; i < s.size(); ++i) {
        const QChar c = s.at(i);
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
            // Placeholders, separators and exponents inside quotes are literal text and must not
            // be counted. A quote that is not closed runs to the end of the section.
            continue;
        }
        if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            quote = c;
        } else if (c == QLatin1Char('0') || c == QLatin1Char('#')) {
            if (afterPoint) {
                ++p.maxDecimals;
                // A '0' also makes the '#' places before it obligatory: "0.#0#" has three decimals
                // at most and two at least.
                if (c == QLatin1Char('0'))
                    p.minDecimals = p.maxDecimals;
            } else {
                // Only the first '0' matters, as every place to its right must show a digit too:
                // "#0##" has four places with firstZero 1, so at least three digits are written.
                if (c == QLatin1Char('0') && firstZero < 0)
                    firstZero = p.intPlaces;
                ++p.intPlaces;
            }
        } else if (c == QLatin1Char('.')) {
            afterPoint = true;
        } else if (c == QLatin1Char(',')) {
            if (!afterPoint)
                p.thousands = true;
        } else if (isScientificAt(s, i)) {
            p.scientific = true;
            p.expAlwaysSign = s.at(i + 1) == QLatin1Char('+');
            // Skips the letter and the sign, then counts the zeros. The loop stops one character
            // too far for the for statement's own increment, hence the step back below.
            i += 2;
            while (i < s.size() && s.at(i) == QLatin1Char('0')) {
                ++p.expDigits;
                ++i;
            }
            --i;
            afterPoint = true; // nothing after the exponent counts as a placeholder
        }
    }
    if (firstZero >= 0)
        p.minIntDigits = p.intPlaces - firstZero;
    return p;
}

// A finite positive value as decimal digits: 0.d1d2...d15 x 10^point. Fifteen significant digits are
// taken, so that binary noise (2.675 stored as 2.67499...) rounds the way the decimal value reads. The C
// library writes them exactly for every double, denormals included.
struct Decimal {
    // Most significant digit first, without a decimal point. 1234.5 is "12345" padded with zeros
    // to fifteen digits and point 4; 0.05 is "5" padded likewise and point -1.
    std::string digits;
    int point = 0; // digits before the decimal point
};

Decimal decimalOf(double a)
{
    // Large enough for the mantissa and a three-digit exponent. The end passed to to_chars leaves
    // out the last byte, so there is room for the terminating zero that the parsing below relies
    // on.
    char buf[64];
    // printf's "%.14e", without its locale and stream machinery: always "d.dddddddddddddde[+-]xx[x]" for a
    // finite value, correctly rounded.
    *std::to_chars(buf, buf + sizeof buf - 1, a, std::chars_format::scientific, 14).ptr = 0;
    Decimal d;
    d.digits += buf[0];
    // Skips the first digit, already taken, and the '.' after it.
    const char* p = buf + 2;
    while (*p >= '0' && *p <= '9')
        d.digits += *p++;
    // The printed exponent counts from after the first digit, while point counts from before it,
    // hence the added one: "1.2345...e+03" gives point 4.
    d.point = (*p == 'e' ? std::atoi(p + 1) : 0) + 1;
    return d;
}

// The digits rounded half away from zero to `decimals` places: the integer digits without leading zeros,
// and exactly `decimals` fraction digits.
void roundedDigits(Decimal d, int decimals, std::string& intPart, std::string& fracPart)
{
    // An integer part of zero comes out as an empty string, not "0". formatSection recognises zero
    // by that, and render adds a "0" only where the picture asks for one.
    intPart.clear();
    fracPart.assign(size_t(decimals), '0');
    if (d.digits.empty())
        return;
    // How many leading digits survive the rounding. When it is negative the first digit lies at
    // least two places beyond the last decimal kept, so the value is below half a unit there and
    // the result is zero.
    const long long keep = (long long)d.point + decimals;
    if (keep < 0)
        return;
    if (keep < (long long)d.digits.size()) {
        // 2.675 to two decimals has keep 3 and a fourth digit of '5', so "267" becomes "268". With
        // keep 0 nothing survives but the first digit still decides: 0.005 to two decimals rounds
        // up to 0.01.
        const bool up = d.digits[size_t(keep)] >= '5';
        d.digits.resize(size_t(keep));
        if (up) {
            long long i = keep - 1;
            while (i >= 0 && d.digits[size_t(i)] == '9')
                d.digits[size_t(i--)] = '0';
            // Every kept digit was a nine, or none was kept, so the carry makes a new leading
            // digit and the decimal point moves one place right: 9.996 to two decimals turns "999"
            // into "1000" with point 2, which is 10.00.
            if (i < 0) {
                d.digits.insert(d.digits.begin(), '1');
                ++d.point;
            } else {
                ++d.digits[size_t(i)];
            }
        }
    }
    // Positions outside the digit string read as '0'. Past its end this fills up large values such
    // as 1e20, and before its start it supplies the zeros that follow the point in values such as
    // 0.05.
    const long long n = (long long)d.digits.size();
    for (long long idx = 0; idx < d.point; ++idx)
        intPart += idx < n ? d.digits[size_t(idx)] : '0';
    for (int k = 0; k < decimals; ++k) {
        const long long idx = (long long)d.point + k;
        fracPart[size_t(k)] = idx >= 0 && idx < n ? d.digits[size_t(idx)] : '0';
    }
    const size_t nz = intPart.find_first_not_of('0');
    intPart.erase(0, nz == std::string::npos ? intPart.size() : nz);
}

bool allZero(const std::string& s) { return s.find_first_not_of('0') == std::string::npos; }

// Writes the section with the digits already worked out.
QString render(const QString& s, const Picture& p, std::string intDigits, std::string frac, const QString& exponent, const TFormatSettings& fs)
{
    // Padding and trimming come first, so the walk below can treat '0' and '#' alike: a place
    // without a digit simply writes nothing.
    while (int(intDigits.size()) < p.minIntDigits)
        intDigits.insert(intDigits.begin(), '0');
    while (int(frac.size()) > p.minDecimals && frac.back() == '0')
        frac.pop_back();

    QString out;
    out.reserve(s.size() + int(intDigits.size()) + int(frac.size()) + 8);
    const int nDigits = int(intDigits.size());
    // Groups are counted from the right, so where the ',' stands in the picture does not matter.
    // 1234567 gets a separator after the 1 and the 4, which have six and three digits to their
    // right.
    auto emitIntDigit = [&](int idx) { // idx from the left of intDigits
        out += QLatin1Char(intDigits[size_t(idx)]);
        const int fromRight = nDigits - 1 - idx;
        if (p.thousands && fromRight > 0 && fromRight % 3 == 0)
            out += fs.ThousandSeparator;
    };
    int placeholder = 0; // integer placeholders seen
    int decimalIdx = 0;
    bool afterPoint = false;
    bool pointWritten = false;
    QChar quote;
    for (int i = 0; i < s.size(); ++i) {
        const QChar c = s.at(i);
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
            else
                out += c;
            continue;
        }
        if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            quote = c;
        } else if (c == QLatin1Char('0') || c == QLatin1Char('#')) {
            if (!afterPoint) {
                // A number may be longer than its picture, and no digit may be lost. 1234567 in
                // "#,##0" has seven digits for four places, so the first three go out before the
                // first placeholder.
                if (placeholder == 0) // digits beyond the placeholders go in front of the first one
                    for (int idx = 0; idx < nDigits - p.intPlaces; ++idx)
                        emitIntDigit(idx);
                // Digits are aligned to the right end of the placeholders. For 42 in "#,##0" the
                // index runs -2, -1, 0, 1: the first two places stay empty.
                const int idx = nDigits - (p.intPlaces - placeholder);
                if (idx >= 0)
                    emitIntDigit(idx);
                ++placeholder;
            } else if (decimalIdx < int(frac.size())) {
                out += QLatin1Char(frac[size_t(decimalIdx++)]);
            }
        } else if (c == QLatin1Char('.')) {
            // A picture such as ".00" has no integer place to carry the digits, so they are
            // written just before the point: 12.5 keeps its 12.
            if (!afterPoint && p.intPlaces == 0)
                for (int idx = 0; idx < nDigits; ++idx)
                    emitIntDigit(idx);
            // Trimming may have left no decimals, and then the separator goes as well: 5 in "0.##"
            // is "5". Only the first '.' of a section can write one.
            if (!pointWritten && !frac.empty())
                out += fs.DecimalSeparator;
            pointWritten = true;
            afterPoint = true;
        } else if (c == QLatin1Char(',')) {
            // grouping flag only
        } else if (isScientificAt(s, i)) {
            // The letter keeps the picture's case. The sign and the zeros of the picture are
            // skipped, because the exponent text already has its sign and padding.
            out += c;
            out += exponent;
            i += 2;
            while (i < s.size() && s.at(i) == QLatin1Char('0'))
                ++i;
            --i;
            afterPoint = true;
        } else {
            out += c;
        }
    }
    return out;
}

// Formats the absolute value a with one section; the caller looks after the sign. isZero tells
// whether the rounded digits are all zero, which is what the reader would see, not whether a
// itself is zero.
QString formatSection(const QString& s, const Picture& p, double a, const TFormatSettings& fs, bool* isZero)
{
    std::string intDigits, frac;
    QString exponent;
    if (p.scientific) {
        // Mantissa with as many integer digits as the picture has integer places (at least one). The
        // exponent comes from the decimal digits, not from log10 and a division, which lose the value
        // near the ends of the range (denormals, DBL_MAX).
        const int places = std::max(1, p.intPlaces);
        long long exp = 0;
        if (a != 0) {
            Decimal d = decimalOf(a);
            // Moving the point to the picture's integer places and putting the difference in the
            // exponent scales the value without arithmetic on the double. 12345 in "##0.0E+0" has
            // point 5 and three places: exponent 2 and mantissa 123.5.
            exp = (long long)d.point - places;
            d.point = places;
            roundedDigits(d, p.maxDecimals, intDigits, frac);
            if (int(intDigits.size()) > places) { // 9.99 rounded up to 10.0: one more in the exponent
                ++exp;
                // After the carry the mantissa is a power of ten one digit too long, so it is
                // rebuilt at the picture's width: with three places 1000 becomes 100 and the
                // exponent grows by one.
                roundedDigits(Decimal{"1", places}, p.maxDecimals, intDigits, frac);
            }
        } else {
            frac.assign(size_t(p.maxDecimals), '0');
        }
        // The padding is a minimum: with two zeros an exponent of 5 is "05", while one of 120
        // keeps its three digits.
        QString digits = QString::number(exp < 0 ? -exp : exp);
        while (digits.size() < p.expDigits)
            digits.prepend(QLatin1Char('0'));
        exponent = (exp < 0 ? QStringLiteral("-") : (p.expAlwaysSign ? QStringLiteral("+") : QString())) + digits;
    } else if (a != 0) {
        roundedDigits(decimalOf(a), p.maxDecimals, intDigits, frac);
    } else {
        frac.assign(size_t(p.maxDecimals), '0');
    }
    *isZero = intDigits.empty() && allZero(frac);
    return render(s, p, std::move(intDigits), std::move(frac), exponent, fs);
}

// A format's sections and their pictures. A report formats every amount of a column with the same
// format: the last few formats are kept, read once each.
struct ParsedFormat {
    // Null marks a slot not yet filled. FormatFloat returns early for an empty format, so a null
    // one does not get here as a key.
    QString format;
    QStringList sections;
    std::vector<Picture> pictures; // by section
};

// Looks the format up in this thread's eight slots and parses it on a miss, replacing the slot
// filled longest ago. The reference points into those slots: a later call on the same thread with
// a new format may overwrite what it refers to, so it must not be kept beyond the current
// formatting.
const ParsedFormat& parsedFormat(const QString& format)
{
    thread_local std::array<ParsedFormat, 8> kept;
    thread_local size_t next = 0;
    for (const ParsedFormat& f : kept)
        if (!f.format.isNull() && f.format == format)
            return f;
    ParsedFormat& f = kept[next++ % kept.size()];
    f.format = format;
    f.sections = splitSections(format);
    f.pictures.clear();
    for (const QString& section : f.sections)
        f.pictures.push_back(parsePicture(section));
    return f;
}

} // namespace

QString FormatFloat(const QString& format, double value, const TFormatSettings& fs)
{
    // The digit code below needs a finite value, since decimalOf reads a mantissa and an exponent
    // from the printed text.
    if (!std::isfinite(value) || format.isEmpty())
        return FloatToStr(value, fs);

    const ParsedFormat& parsed = parsedFormat(format);
    const QStringList& sections = parsed.sections;
    const bool negative = value < 0;
    const double a = std::fabs(value);
    // An empty negative section counts as absent: "0.00;;-" writes -5 with the first section and a
    // leading minus.
    const bool ownNegative = negative && sections.size() >= 2 && !sections[1].isEmpty();
    const int used = ownNegative ? 1 : 0;

    bool zero = false;
    QString text = formatSection(sections[used], parsed.pictures[size_t(used)], a, fs, &zero);
    // Tested on the rounded result. With "0.00;(0.00);-" the value -0.001 gives "-" from the third
    // section; with the single section "0.00" it gives zero without a minus.
    if (zero) {
        if (sections.size() >= 3 && !sections[2].isEmpty())
            return formatSection(sections[2], parsed.pictures[2], 0.0, fs, &zero);
        if (ownNegative) // -0.001 rounds to zero: written as zero, with the positive picture
            return formatSection(sections[0], parsed.pictures[0], 0.0, fs, &zero);
        return text;
    }
    // The minus goes before the whole text, literals included: -5 in "R$ "0.00, with the quotes in
    // the picture, starts with "-R$".
    if (negative && !ownNegative)
        text.prepend(QLatin1Char('-'));
    return text;
}

// ---------------------------------------------------------------------------------------------
// Date-times

namespace {

// Indexed by month minus one. The name tables hold accented letters as UTF-8, so they must be read
// with QString::fromUtf8.
const char* const kShortMonths[] = {"jan", "fev", "mar", "abr", "mai", "jun", "jul", "ago", "set", "out", "nov", "dez"};
const char* const kLongMonths[] = {"janeiro", "fevereiro", "março", "abril", "maio", "junho", "julho", "agosto", "setembro", "outubro", "novembro", "dezembro"};
// Sunday first, as QDate::dayOfWeek() % 7 gives.
const char* const kShortDays[] = {"dom", "seg", "ter", "qua", "qui", "sex", "sáb"};
const char* const kLongDays[] = {"domingo", "segunda-feira", "terça-feira", "quarta-feira", "quinta-feira", "sexta-feira", "sábado"};

// The width is a minimum; a longer number is not cut. Year 5 padded to four is "0005".
QString pad(int v, int width) { return QString::number(v).rightJustified(width, QLatin1Char('0')); }

// Near the end of the string mid() returns fewer characters, which then compare unequal, so no
// length check is needed.
bool startsWithCI(const QString& s, int i, const char* what)
{
    const QString w = QString::fromLatin1(what);
    return s.mid(i, w.size()).compare(w, Qt::CaseInsensitive) == 0;
}

// Writes one valid date-time. The settings are held by reference and must outlive the writer.
// twelveHour_ belongs to the picture being written at the moment, so nested() has to save and
// restore it.
class DateTimeWriter {
public:
    DateTimeWriter(const QDateTime& dt, const TFormatSettings& fs) : date_(dt.date()), time_(dt.time()), fs_(fs) { }

    QString write(const QString& format, int depth = 0)
    {
        // Settled before the walk because the marker usually follows the hour it affects: 15:05 in
        // "h:nn am/pm" must give "3:05 pm".
        twelveHour_ = hasHalfDayMarker(format);
        QString out;
        // Tells whether an 'm' means minutes. Date and time letters other than 'h' clear it, while
        // separators, quoted text and half-day markers leave it alone, so both "h:mm" and "h 'h'
        // mm" give minutes. It is local, so a nested picture does not disturb the outer one.
        bool lastWasHour = false;
        int i = 0;
        const int n = int(format.size());
        while (i < n) {
            const QChar c = format.at(i);
            const QChar lc = c.toLower();
            // Length of the run of one letter from i, in either case. Each branch that uses it
            // must advance i by that length, or the loop would not end.
            auto runOf = [&](QChar ch) {
                int j = i;
                while (j < n && format.at(j).toLower() == ch)
                    ++j;
                return j - i;
            };
            if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
                int j = i + 1;
                while (j < n && format.at(j) != c)
                    out += format.at(j++);
                // Without a closing quote j stops at the end and i passes it by one, which ends
                // the loop.
                i = j + 1;
                continue;
            }
            if (lc == QLatin1Char('a') && startsWithCI(format, i, "am/pm")) {
                const QString m = time_.hour() < 12 ? QStringLiteral("am") : QStringLiteral("pm");
                // The case of the marker's first letter decides that of the output: "AM/PM" gives
                // "PM". The "ampm" form below writes capitals whatever its case.
                out += format.at(i).isUpper() ? m.toUpper() : m;
                i += 5;
                continue;
            }
            if (lc == QLatin1Char('a') && startsWithCI(format, i, "a/p")) {
                const QChar m = time_.hour() < 12 ? QLatin1Char('a') : QLatin1Char('p');
                out += format.at(i).isUpper() ? m.toUpper() : m;
                i += 3;
                continue;
            }
            if (lc == QLatin1Char('a') && startsWithCI(format, i, "ampm")) {
                out += time_.hour() < 12 ? QStringLiteral("AM") : QStringLiteral("PM");
                i += 4;
                continue;
            }
            if (lc == QLatin1Char('d')) {
                const int k = runOf(lc);
                const int dow = date_.dayOfWeek() % 7;
                switch (k) {
                case 1:
                    out += QString::number(date_.day());
                    break;
                case 2:
                    out += pad(date_.day(), 2);
                    break;
                case 3:
                    out += QString::fromUtf8(kShortDays[dow]);
                    break;
                case 4:
                    out += QString::fromUtf8(kLongDays[dow]);
                    break;
                case 5:
                    out += nested(fs_.ShortDateFormat, depth);
                    break;
                default:
                    // The quotes keep the 'd' of "de" from being read as a day. 2024-01-01 gives
                    // "segunda-feira, 1 de janeiro de 2024".
                    out += nested(QStringLiteral("dddd, d 'de' mmmm 'de' yyyy"), depth);
                    break;
                }
                i += k;
                lastWasHour = false;
                continue;
            }
            if (lc == QLatin1Char('m')) {
                const int k = runOf(lc);
                // Three or more letters name the month even right after an hour, as minutes have
                // no such form.
                if (lastWasHour && k <= 2) {
                    out += k == 1 ? QString::number(time_.minute()) : pad(time_.minute(), 2);
                } else {
                    const int m = date_.month();
                    switch (k) {
                    case 1:
                        out += QString::number(m);
                        break;
                    case 2:
                        out += pad(m, 2);
                        break;
                    case 3:
                        out += QString::fromUtf8(kShortMonths[m - 1]);
                        break;
                    default:
                        out += QString::fromUtf8(kLongMonths[m - 1]);
                        break;
                    }
                }
                i += k;
                lastWasHour = false;
                continue;
            }
            if (lc == QLatin1Char('y')) {
                const int k = runOf(lc);
                out += k <= 2 ? pad(date_.year() % 100, 2) : pad(date_.year(), 4);
                i += k;
                lastWasHour = false;
                continue;
            }
            if (lc == QLatin1Char('h')) {
                const int k = runOf(lc);
                int h = time_.hour();
                if (twelveHour_) {
                    // Maps 0 to 12 and 13 to 1, and leaves noon at 12.
                    h %= 12;
                    if (h == 0)
                        h = 12;
                }
                out += k == 1 ? QString::number(h) : pad(h, 2);
                i += k;
                lastWasHour = true;
                continue;
            }
            if (lc == QLatin1Char('n') || lc == QLatin1Char('s')) {
                const int k = runOf(lc);
                const int v = lc == QLatin1Char('n') ? time_.minute() : time_.second();
                out += k == 1 ? QString::number(v) : pad(v, 2);
                i += k;
                lastWasHour = false;
                continue;
            }
            if (lc == QLatin1Char('z')) {
                const int k = runOf(lc);
                // One or two letters write the milliseconds unpadded, three or more pad them: 7 ms
                // is "7" or "007".
                out += k < 3 ? QString::number(time_.msec()) : pad(time_.msec(), 3);
                i += k;
                lastWasHour = false;
                continue;
            }
            if (lc == QLatin1Char('t')) {
                const int k = runOf(lc);
                out += nested(k == 1 ? QStringLiteral("h:nn") : QStringLiteral("hh:nn:ss"), depth);
                i += k;
                lastWasHour = false;
                continue;
            }
            if (lc == QLatin1Char('c')) {
                out += nested(fs_.ShortDateFormat, depth);
                // Midnight is tested to the millisecond, so half a second past it still adds the
                // time, shown as 00:00:00.
                if (time_.msecsSinceStartOfDay() != 0)
                    out += QLatin1Char(' ') + nested(QStringLiteral("hh:nn:ss"), depth);
                ++i;
                lastWasHour = false;
                continue;
            }
            if (c == QLatin1Char('/')) {
                out += fs_.DateSeparator;
            } else {
                out += c;
            }
            ++i;
        }
        return out;
    }

private:
    static bool hasHalfDayMarker(const QString& f)
    {
        return f.contains(QLatin1String("am/pm"), Qt::CaseInsensitive) || f.contains(QLatin1String("a/p"), Qt::CaseInsensitive)
            || f.contains(QLatin1String("ampm"), Qt::CaseInsensitive);
    }

    QString nested(const QString& f, int depth)
    {
        // The top picture has depth 0, so three nested levels are written and the fourth gives an
        // empty text.
        if (depth > 2) // a short date format that names itself must not recurse forever
            return QString();
        // write() sets the flag anew from the nested picture. Without restoring it, "c h am/pm"
        // would write the hour after the 'c' on the 24-hour clock.
        const bool saved = twelveHour_;
        QString s = write(f, depth + 1);
        twelveHour_ = saved;
        return s;
    }

    QDate date_;
    QTime time_;
    const TFormatSettings& fs_;
    bool twelveHour_ = false;
};

} // namespace

QString FormatDateTime(const QString& format, TDateTime value, const TFormatSettings& fs)
{
    const QDateTime dt = fromDateTime(value);
    // The writer depends on this check: an invalid date has month 0, which would index the month
    // names before their start.
    if (!dt.isValid())
        throw EConvertError(QStringLiteral("'%1' is not a valid date and time").arg(FloatToStr(value, fs)));
    DateTimeWriter w(dt, fs);
    return w.write(format.isEmpty() ? QStringLiteral("c") : format);
}

} // namespace sys

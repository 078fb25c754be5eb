#include "sysutils/Format.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <ostream>

// Readable texts in failure messages.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

sys::TFormatSettings brazil()
{
    sys::TFormatSettings fs;
    fs.DecimalSeparator = QLatin1Char(',');
    fs.ThousandSeparator = QLatin1Char('.');
    fs.DateSeparator = QLatin1Char('/');
    fs.ShortDateFormat = QStringLiteral("dd/mm/yyyy");
    return fs;
}

struct FloatCase {
    const char* format;
    double value;
    const char* expected;
};

TEST(FormatFloat, Pictures)
{
    const FloatCase cases[] = {
        {"#,##0.00", 1234.5, "1.234,50"},
        {"#,##0.00", -1234.567, "-1.234,57"},
        {"#,##0.00", 0, "0,00"},
        {"#,##0.00", -0.001, "0,00"}, // rounds to zero: no minus sign
        {"#,##0.00", 2.675, "2,68"}, // decimal rounding, not the binary value's
        {"#,##0.00", 999.995, "1.000,00"}, // carry into a new group
        {"#,##0.00", 123456789.126, "123.456.789,13"},
        {"#,##0", 1000000, "1.000.000"},
        {"#,##0", 999, "999"},
        {"0.###", 1.5, "1,5"},
        {"0.###", 2, "2"},
        {"#.##", 0.5, ",5"},
        {"#", 0, ""},
        {"000", 7, "007"},
        {"00.00", 3.14159, "03,14"},
        {"#,##0.00;(#,##0.00)", -5, "(5,00)"},
        {"#,##0.00;(#,##0.00);Zero", 0, "Zero"},
        {"#,##0.00;;Zero", -0.001, "Zero"},
        {"'R$ '#,##0.00", 10, "R$ 10,00"},
        {"\"Total: \"0", 42, "Total: 42"},
        {"0.00E+00", 12345, "1,23E+04"},
        {"0.00E-00", 0.00012345, "1,23E-04"},
        {"0.0 kg", 12.34, "12,3 kg"},
    };
    const auto fs = brazil();
    for (const auto& c : cases)
        EXPECT_EQ(sys::FormatFloat(QString::fromUtf8(c.format), c.value, fs), QString::fromUtf8(c.expected)) << c.format << " " << c.value;
}

TEST(FormatFloat, EmptyFormatIsFloatToStrAndSeparatorsComeFromSettings)
{
    auto fs = brazil();
    EXPECT_EQ(sys::FormatFloat(QString(), 1.25, fs), QStringLiteral("1,25"));
    fs.DecimalSeparator = QLatin1Char('.');
    fs.ThousandSeparator = QLatin1Char(',');
    EXPECT_EQ(sys::FormatFloat(QStringLiteral("#,##0.00"), 1234567.891, fs), QStringLiteral("1,234,567.89"));
}

struct DateCase {
    const char* format;
    const char* expected;
};

TEST(FormatDateTime, Pictures)
{
    const auto fs = brazil();
    const sys::TDateTime t = sys::toDateTime(QDateTime(QDate(2024, 3, 14), QTime(9, 5, 7, 30)));
    const DateCase cases[] = {
        {"dd/mm/yyyy h:nn", "14/03/2024 9:05"},
        {"d/m/yy", "14/3/24"},
        {"hh:mm", "09:05"}, // m right after h is minutes
        {"hh:nn:ss.zzz", "09:05:07.030"},
        {"dddd, d 'de' mmmm", "quinta-feira, 14 de março"},
        {"ddd mmm", "qui mar"},
        {"ddddd", "14/03/2024"},
        {"c", "14/03/2024 09:05:07"},
        {"h:nn am/pm", "9:05 am"},
        {"t", "9:05"},
        {"\"Dia\" dd", "Dia 14"},
        {"YYYY-MM-DD", "2024-03-14"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sys::FormatDateTime(QString::fromUtf8(c.format), t, fs), QString::fromUtf8(c.expected)) << c.format;

    EXPECT_EQ(sys::FormatDateTime(QStringLiteral("c"), sys::toDateTime(QDate(2024, 1, 2)), fs), QStringLiteral("02/01/2024"));
    EXPECT_EQ(sys::FormatDateTime(QStringLiteral("h am/pm"), sys::toDateTime(QDateTime(QDate(2024, 1, 2), QTime(0, 10))), fs), QStringLiteral("12 am"));
    auto dashed = fs;
    dashed.DateSeparator = QLatin1Char('-');
    EXPECT_EQ(sys::FormatDateTime(QStringLiteral("dd/mm/yyyy"), t, dashed), QStringLiteral("14-03-2024"));
}

// Scientific pictures against the C library's own %E conversion, which writes the exact binary value:
// "0.00E+00" is "%.2E" with the settings' decimal separator. Values are m x 10^k over the whole range of
// a double, denormals included. Cases whose exact digits sit at a rounding tie are left out: there the
// picture rounds the fifteen-digit decimal value (2.675 -> 2.68) and printf the binary one.
TEST(FormatFloat, ScientificAgreesWithPrintfOverTheWholeRange)
{
    struct Picture {
        const char* format;
        int decimals;
        bool alwaysSign;
        char e;
    };
    const Picture pictures[] = {{"0.00E+00", 2, true, 'E'}, {"0.000000E+00", 6, true, 'E'}, {"0E+00", 0, true, 'E'}, {"0.0000e-00", 4, false, 'e'}};
    const char* mantissas[]
        = {"1", "1.5", "3.14159265358979", "4.9406564584124654", "7.77777", "9.99", "9.9999999", "2.2250738585072014", "1.7976931348623157"};
    const auto fs = brazil();
    int compared = 0;
    for (const Picture& pic : pictures) {
        for (int k = -330; k <= 310; ++k) {
            for (const char* m : mantissas) {
                const std::string literal = std::string(m) + "e" + std::to_string(k);
                const double v = std::strtod(literal.c_str(), nullptr);
                if (v == 0 || !std::isfinite(v))
                    continue;
                char exact[64];
                std::snprintf(exact, sizeof exact, "%.25E", v);
                const std::string beyond = std::string(exact).substr(size_t(2 + pic.decimals), 5);
                if (beyond == "49999" || beyond == "50000")
                    continue;
                char want[64];
                std::snprintf(want, sizeof want, "%.*E", pic.decimals, v);
                QString expected = QString::fromLatin1(want).replace(QLatin1Char('.'), QLatin1Char(','));
                if (!pic.alwaysSign)
                    expected.replace(QStringLiteral("E+"), QStringLiteral("E"));
                expected.replace(QLatin1Char('E'), QLatin1Char(pic.e));
                ASSERT_EQ(sys::FormatFloat(QString::fromLatin1(pic.format), v, fs), expected) << pic.format << " " << literal;
                ASSERT_EQ(sys::FormatFloat(QString::fromLatin1(pic.format), -v, fs), QLatin1Char('-') + expected) << pic.format << " -" << literal;
                ++compared;
            }
        }
    }
    EXPECT_GT(compared, 10000); // the tie filter must not have emptied the sweep
}

// The same ends of the range, with texts worked out by Python's printf.
TEST(FormatFloat, ScientificAtTheEndsOfTheRange)
{
    const FloatCase cases[] = {
        {"0.00E+00", 5e-324, "4,94E-324"},
        {"0.00E+00", 1e-300, "1,00E-300"},
        {"0.00E+00", 1e-310, "1,00E-310"},
        {"0.00E+00", DBL_MIN, "2,23E-308"},
        {"0.00E+00", DBL_MAX, "1,80E+308"},
        {"0.00E+00", -DBL_MAX, "-1,80E+308"},
        {"0.000E-0", 5e-324, "4,941E-324"},
        {"00.00E+00", 5e-324, "49,41E-325"}, // two integer places take one from the exponent
        {"00.00E+00", DBL_MAX, "17,98E+307"},
        {"0.00E+00", 9.995, "1,00E+01"}, // rounding carries into the exponent
        {"0.00E+00", 0.0, "0,00E+00"},
        {"0.00E+00", -0.0, "0,00E+00"},
    };
    const auto fs = brazil();
    for (const auto& c : cases)
        EXPECT_EQ(sys::FormatFloat(QString::fromUtf8(c.format), c.value, fs), QString::fromUtf8(c.expected)) << c.format << " " << c.value;
}

QString grouped(const QString& digits)
{
    QString out = digits;
    for (qsizetype i = out.size() - 3; i > 0; i -= 3)
        out.insert(i, QLatin1Char('.'));
    return out;
}

TEST(FormatFloat, NonFiniteZeroAndExtremeValues)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const auto fs = brazil();
    const FloatCase cases[] = {
        {"#,##0.00", nan, "NAN"}, {"", nan, "NAN"}, {"0.00E+00", inf, "INF"}, {"#,##0.00;(#,##0.00)", -inf, "-INF"}, {"", -inf, "-INF"},
        {"#,##0.00", -0.0, "0,00"}, {"", -0.0, "0"}, {"#,##0.00;(#,##0.00);Zero", -0.0, "Zero"}, {"#,##0.00", 5e-324, "0,00"},
        {"#,##0.00", -5e-324, "0,00"}, // rounds to zero: no minus sign
        {"0", 4294967296.5, "4294967297"}, // past 32 bits, half away from zero
        {"#,##0", -9007199254740993.0, "-9.007.199.254.740.990"}, // fifteen significant digits
    };
    for (const auto& c : cases)
        EXPECT_EQ(sys::FormatFloat(QString::fromUtf8(c.format), c.value, fs), QString::fromUtf8(c.expected)) << c.format << " " << c.value;

    // DBL_MAX in full: its fifteen significant digits, then zeros, grouped.
    const QString max = grouped(QStringLiteral("179769313486232") + QString(294, QLatin1Char('0')));
    EXPECT_EQ(sys::FormatFloat(QStringLiteral("#,##0.00"), DBL_MAX, fs), max + QStringLiteral(",00"));
    EXPECT_EQ(sys::FormatFloat(QStringLiteral("#,##0.00"), -DBL_MAX, fs), QLatin1Char('-') + max + QStringLiteral(",00"));

    // The smallest denormal written out with 400 places (digits as Python's '%.400f' gives them, to 15).
    const QString tiny = sys::FormatFloat(QStringLiteral("0.") + QString(400, QLatin1Char('0')), 5e-324, fs);
    EXPECT_EQ(tiny, QStringLiteral("0,") + QString(323, QLatin1Char('0')) + QStringLiteral("494065645841247") + QString(62, QLatin1Char('0')));
}

// Pictures that stop in the middle of a token give a defined text.
TEST(FormatFloat, PicturesEndingInsideAToken)
{
    const FloatCase cases[] = {
        {"0.00E", 1.234, "1,23E"}, // E without a sign is text
        {"0.00E+", 12345, "1,23E+4"}, // no exponent digits: as many as needed
        {"0.00E-", 12345, "1,23E4"},
        {"0.00e-", 0.00012345, "1,23e-4"},
        {"0.0'kg", 2.25, "2,3kg"}, // an unclosed quote runs to the end
        {"0.0\"", 2.25, "2,3"},
        {"0;", -5, "-5"}, // an empty negative section: the positive one with a minus
        {"0;;", 0, "0"},
        {".", 7, "7"},
    };
    const auto fs = brazil();
    for (const auto& c : cases)
        EXPECT_EQ(sys::FormatFloat(QString::fromUtf8(c.format), c.value, fs), QString::fromUtf8(c.expected)) << c.format << " " << c.value;
}

TEST(FormatDateTime, OutsideTheCalendarIsAConvertError)
{
    const auto fs = brazil();
    const double values[] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
        DBL_MAX, -DBL_MAX, 1e15, -1e15,
        9.3e18, // past 64 bits as a day count
        sys::MinDateTime - 1, std::floor(sys::MaxDateTime) + 1};
    for (const double v : values) {
        for (const char* format : {"dd/mm/yyyy", "mmmm dddd", "", "c", "hh:nn"}) {
            try {
                sys::FormatDateTime(QString::fromLatin1(format), v, fs);
                ADD_FAILURE() << "no error for " << v << " with '" << format << "'";
            } catch (const sys::EConvertError& e) {
                EXPECT_TRUE(e.Message().endsWith(QStringLiteral("' is not a valid date and time"))) << e.what();
            }
        }
        EXPECT_FALSE(sys::fromDateTime(v).isValid()) << v;
        EXPECT_EQ(QString(), sys::DateToStr(v, fs)) << v;
    }
    try {
        sys::FormatDateTime(QStringLiteral("dd"), std::numeric_limits<double>::quiet_NaN(), fs);
    } catch (const sys::EConvertError& e) {
        EXPECT_EQ(QStringLiteral("'NAN' is not a valid date and time"), e.Message());
    }
}

TEST(FormatDateTime, EdgesOfTheCalendar)
{
    struct Case {
        double value;
        const char* format;
        const char* expected;
    };
    const Case cases[] = {
        {sys::MinDateTime, "dd/mm/yyyy hh:nn:ss.zzz dddd mmmm", "01/01/0001 00:00:00.000 segunda-feira janeiro"},
        {-693593.5, "dd/mm/yyyy hh:nn", "01/01/0001 12:00"},
        {-693593.999999, "yyyy-mm-dd hh:nn:ss.zzz", "0001-01-01 23:59:59.914"},
        {sys::MaxDateTime, "dd/mm/yyyy hh:nn:ss.zzz dddd mmmm", "31/12/9999 23:59:59.999 sexta-feira dezembro"},
        {2958465.9999999995, "dd/mm/yyyy hh:nn:ss.zzz", "31/12/9999 23:59:59.999"},
        {0.0, "c", "30/12/1899"},
        {-0.0, "dd/mm/yyyy hh:nn", "30/12/1899 00:00"},
        {5e-324, "dd/mm/yyyy hh:nn:ss.zzz", "30/12/1899 00:00:00.000"},
        {-1.25, "dd/mm/yyyy hh:nn", "29/12/1899 06:00"},
        {45000.5, "ddd mmm yy h am/pm", "qua mar 23 12 pm"},
    };
    const auto fs = brazil();
    for (const auto& c : cases)
        EXPECT_EQ(sys::FormatDateTime(QString::fromUtf8(c.format), c.value, fs), QString::fromUtf8(c.expected)) << c.value << " " << c.format;
}

// Pictures that stop in the middle of a token give a defined text.
TEST(FormatDateTime, PicturesEndingInsideAToken)
{
    const auto fs = brazil();
    const sys::TDateTime t = sys::toDateTime(QDateTime(QDate(2024, 3, 14), QTime(15, 5, 7)));
    const DateCase cases[] = {
        {"dd 'de", "14 de"},
        {"hh \"h", "15 h"},
        {"h a/", "15 a/"}, // not a half-day marker
        {"h a/p", "3 p"},
        {"yyyy'", "2024"},
        {"'", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sys::FormatDateTime(QString::fromUtf8(c.format), t, fs), QString::fromUtf8(c.expected)) << c.format;
}

} // namespace

// Short dates as Qt formats them from the same format, for the formats put together directly (days, months,
// years of two and four digits, any separator) and those left to Qt (month names).
TEST(DateToStr, AgreesWithQtsFormatting)
{
    auto fs = brazil();
    const QDate dates[] = {QDate(1899, 12, 30), QDate(2024, 2, 29), QDate(100, 1, 1), QDate(9999, 12, 31), QDate(2000, 1, 5), QDate(1905, 10, 9)};
    for (const char* format : {"dd/mm/yyyy", "d/m/yy", "mm-dd-yyyy", "yyyy.mm.dd", "d mmm yyyy", "dd/mm/yy", "ddmmyyyy", "dd/mm/yyyy g", "'d'/mm"}) {
        for (const QChar separator : {QLatin1Char('/'), QLatin1Char('.'), QLatin1Char('-')}) {
            fs.ShortDateFormat = QString::fromLatin1(format);
            fs.DateSeparator = separator;
            QString qt;
            for (const QChar c : fs.ShortDateFormat)
                qt += c == QLatin1Char('m') ? QStringLiteral("M") : c == QLatin1Char('/') ? QStringLiteral("'%1'").arg(separator) : QString(c);
            for (const QDate& d : dates)
                EXPECT_EQ(d.toString(qt), sys::DateToStr(sys::toDateTime(d), fs)) << format << " " << d.toString(Qt::ISODate).toStdString();
        }
    }
}

#include "sysutils/Format.h"

#include <gtest/gtest.h>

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
        {"#,##0.00", -0.001, "0,00"},          // rounds to zero: no minus sign
        {"#,##0.00", 2.675, "2,68"},            // decimal rounding, not the binary value's
        {"#,##0.00", 999.995, "1.000,00"},      // carry into a new group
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
        EXPECT_EQ(sys::FormatFloat(QString::fromUtf8(c.format), c.value, fs), QString::fromUtf8(c.expected))
            << c.format << " " << c.value;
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
        {"hh:mm", "09:05"},                   // m right after h is minutes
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
    EXPECT_EQ(sys::FormatDateTime(QStringLiteral("h am/pm"), sys::toDateTime(QDateTime(QDate(2024, 1, 2), QTime(0, 10))), fs),
              QStringLiteral("12 am"));
    auto dashed = fs;
    dashed.DateSeparator = QLatin1Char('-');
    EXPECT_EQ(sys::FormatDateTime(QStringLiteral("dd/mm/yyyy"), t, dashed), QStringLiteral("14-03-2024"));
}

} // namespace

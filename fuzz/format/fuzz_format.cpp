// The number and date-time pictures on arbitrary text and arbitrary doubles.
// Input: one byte of settings, eight bytes of a double (raw bits, so NaNs, infinities and denormals
// come up), four bytes of a day count, then the picture as UTF-8. Scientific pictures are also checked
// against the C library's %E conversion, which must agree away from rounding ties.
#include "sysutils/Format.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Same digits as printf("%.<decimals>E") for values whose exact digits are not at a tie.
void checkScientific(double v, int decimals, const sys::TFormatSettings& fs)
{
    if (!std::isfinite(v) || v == 0)
        return;
    char exact[64];
    std::snprintf(exact, sizeof exact, "%.25E", std::fabs(v));
    const std::string beyond = std::string(exact).substr(size_t(2 + decimals), 5);
    if (beyond == "49999" || beyond == "50000")
        return;
    char want[64];
    std::snprintf(want, sizeof want, "%.*E", decimals, v);
    const QString picture = QStringLiteral("0.") + QString(decimals, QLatin1Char('0')) + QStringLiteral("E+00");
    QString expected = QString::fromLatin1(want);
    expected.replace(QLatin1Char('.'), fs.DecimalSeparator);
    const QString got = sys::FormatFloat(picture, v, fs);
    if (got != expected) {
        std::fprintf(stderr, "FormatFloat(%s, %.17g) = %s, printf gives %s\n", qPrintable(picture), v, qPrintable(got), qPrintable(expected));
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 13 || size > 4096) // pictures are short; long ones only make each run slow
        return 0;
    const uint8_t mode = data[0];
    double value;
    std::memcpy(&value, data + 1, sizeof value);
    int32_t days;
    std::memcpy(&days, data + 9, sizeof days);
    const QString picture = QString::fromUtf8(reinterpret_cast<const char*>(data + 13), qsizetype(size - 13));

    sys::TFormatSettings fs;
    const char separators[][2] = {{',', '.'}, {'.', ','}, {',', ' '}, {'\'', '"'}};
    fs.DecimalSeparator = QLatin1Char(separators[mode & 3][0]);
    fs.ThousandSeparator = QLatin1Char(separators[mode & 3][1]);
    fs.DateSeparator = (mode & 4) ? QLatin1Char('-') : QLatin1Char('/');
    // A short date format of the picture's own first characters: it nests inside ddddd and c.
    if (mode & 8)
        fs.ShortDateFormat = picture.left(8);

    (void)sys::FormatFloat(picture, value, fs);
    (void)sys::FormatFloat(picture, double(days) + (mode >> 4) / 16.0, fs);
    (void)sys::FloatToStr(value, fs);
    for (const double when : {value, double(days) + value - std::trunc(value)}) {
        try {
            (void)sys::FormatDateTime(picture, when, fs);
            (void)sys::DateToStr(when, fs);
        } catch (const sys::EConvertError&) {
            // outside the calendar: a clear error is the defined answer
        }
    }
    checkScientific(value, (mode >> 4) % 8, fs);
    return 0;
}

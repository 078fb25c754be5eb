// How values are spelled in a PDF file: numbers and codes in content streams, text strings and names in
// dictionaries.
#pragma once

#include <QByteArray>
#include <QColor>
#include <QString>

#include <cmath>

namespace report::detail::pdf {

// Numbers as content streams want them: fixed point, at most three decimals, no trailing zeros. Writes
// at most 24 characters at `buf` and returns how many.
inline int formatNum(char* buf, double v)
{
    long long m = std::llround(v * 1000);
    int n = 0;
    if (m < 0) {
        buf[n++] = '-';
        m = -m;
    }
    long long ip = m / 1000;
    const int fp = int(m % 1000);
    char digits[24];
    int t = 0;
    do {
        digits[t++] = char('0' + ip % 10);
        ip /= 10;
    } while (ip);
    while (t)
        buf[n++] = digits[--t];
    if (fp) {
        buf[n++] = '.';
        buf[n++] = char('0' + fp / 100);
        buf[n++] = char('0' + fp / 10 % 10);
        buf[n++] = char('0' + fp % 10);
        while (buf[n - 1] == '0')
            --n;
    }
    return n;
}

inline void appendNum(QByteArray& out, double v)
{
    char buf[32];
    out.append(buf, formatNum(buf, v));
}

inline void appendInt(QByteArray& out, long long v) { appendNum(out, double(v)); }

// Four hexadecimal digits, capitals: a two-byte code of a string in hex.
inline void formatHex4(char* b, quint32 v)
{
    static const char hex[] = "0123456789ABCDEF";
    b[0] = hex[(v >> 12) & 15];
    b[1] = hex[(v >> 8) & 15];
    b[2] = hex[(v >> 4) & 15];
    b[3] = hex[v & 15];
}

inline void appendHex4(QByteArray& out, quint32 v)
{
    char b[4];
    formatHex4(b, v);
    out.append(b, 4);
}

// A colour operator (`rg`, `RG`) with the colour's red, green and blue.
void appendColor(QByteArray& out, QRgb c, const char* op);

// A text string in a PDF dictionary: UTF-16BE with its byte order mark, in hex.
QByteArray textString(const QString& s);

// A text string as short as it can be: a literal string where PDFDocEncoding has every character as
// Latin-1 does (printable ASCII, and 0xA1-0xFF but the soft hyphen), else UTF-16.
QByteArray shortTextString(const QString& s);

// A PDF name from arbitrary text: letters and digits only.
QByteArray nameOf(const QString& s);

} // namespace report::detail::pdf

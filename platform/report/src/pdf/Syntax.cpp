/*
 * Spells colours, text strings and names as PDF syntax; a literal string that meets a character it
 * cannot hold starts over as UTF-16 hex.
 */
#include "Syntax.h"

#include <cstdio>

namespace report::detail::pdf {

void appendColor(QByteArray& out, QRgb c, const char* op)
{
    // Channels are scaled from 0-255 to 0-1, so 128 is written as 0.502; alpha is ignored.
    appendNum(out, qRed(c) / 255.0);
    out += ' ';
    appendNum(out, qGreen(c) / 255.0);
    out += ' ';
    appendNum(out, qBlue(c) / 255.0);
    out += ' ';
    out += op;
    out += '\n';
}

QByteArray textString(const QString& s)
{
    QByteArray out = "<FEFF";
    for (QChar c : s)
        appendHex4(out, c.unicode());
    out += '>';
    return out;
}

QByteArray shortTextString(const QString& s)
{
    QByteArray out = "(";
    for (QChar c : s) {
        const char16_t u = c.unicode();
        // Unescaped, a parenthesis could end the string early and a backslash would start an
        // escape.
        if (u == '(' || u == ')' || u == '\\') {
            out += '\\';
            out += char(u);
        } else if (u >= 0x20 && u < 0x7f) {
            out += char(u);
        } else if (u >= 0xa1 && u <= 0xff && u != 0xad) {
            // Holds the backslash, three digits and the terminating null: 0xE9 becomes \351.
            char octal[5];
            std::snprintf(octal, sizeof octal, "\\%03o", unsigned(u));
            out += octal;
        } else {
            return textString(s);
        }
    }
    return out + ')';
}

QByteArray nameOf(const QString& s)
{
    QByteArray out;
    for (QChar c : s)
        if (c.unicode() < 0x80 && (c.isLetterOrNumber() || c == QLatin1Char('-')))
            out += char(c.unicode());
    // Text with no ASCII letter, digit or hyphen would otherwise leave an empty name.
    return out.isEmpty() ? QByteArray("Font") : out;
}

} // namespace report::detail::pdf

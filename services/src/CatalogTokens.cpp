#include "CatalogTokens.h"

#include "services/Catalog.h"

namespace services::detail {

namespace {

bool isPunct(QChar c)
{
    return c == QLatin1Char('(') || c == QLatin1Char(')') || c == QLatin1Char('[') || c == QLatin1Char(']') || c == QLatin1Char(':') || c == QLatin1Char(';')
        || c == QLatin1Char(',') || c == QLatin1Char('=') || c == QLatin1Char('/');
}

bool isBlank(QChar c) { return c.isSpace() || c == QLatin1Char('`'); }

// The names of types, members and array items become element names. They are held to the name
// characters that every XML parser takes, whichever edition of the rules it follows: ASCII letters,
// the accented letters of Latin-1, digits, '_', '-' and '.' (the catalogue's own names are ASCII).
bool isNameStart(char16_t c) { return (c >= u'A' && c <= u'Z') || c == u'_' || (c >= u'a' && c <= u'z') || (c >= 0xC0 && c <= 0xFF && c != 0xD7 && c != 0xF7); }

bool isNameChar(char16_t c) { return isNameStart(c) || c == u'-' || c == u'.' || (c >= u'0' && c <= u'9'); }

} // namespace

// A name without a prefix (the namespace is said apart).
bool isXmlName(QStringView name)
{
    if (name.isEmpty() || !isNameStart(name[0].unicode()))
        return false;
    for (const QChar c : name.mid(1))
        if (!isNameChar(c.unicode()))
            return false;
    return true;
}

// Text that goes into a message as it is (enumeration values, namespaces): XML 1.0 cannot carry
// control characters, U+FFFE or U+FFFF.
bool isWritableText(QStringView text)
{
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if ((u < 0x20 && u != 0x9 && u != 0xA && u != 0xD) || u == 0xFFFE || u == 0xFFFF)
            return false;
    }
    return true;
}

// Splits a file into statements: a line that starts with a non-blank opens one, indented lines
// continue it. Comments run from '#' (outside quotes) to the end of the line.
std::vector<Statement> splitStatements(const CatalogSource& src, QStringList& errors)
{
    std::vector<Statement> out;
    QString pending;
    int pendingLine = 0;
    auto flush = [&] {
        if (pending.trimmed().isEmpty())
            return;
        Statement st;
        st.file = src.name;
        st.line = pendingLine;
        QString text = pending.trimmed();
        // The tables end their entries with a period; it is no part of the last name.
        if (text.endsWith(QLatin1Char('.')))
            text.chop(1);
        qsizetype i = 0;
        bool ok = true;
        while (i < text.size()) {
            const QChar c = text[i];
            if (isBlank(c)) {
                ++i;
            } else if (c == QLatin1Char('"')) {
                QString s;
                ++i;
                bool closed = false;
                while (i < text.size()) {
                    if (text[i] == QLatin1Char('\\') && i + 1 < text.size()) {
                        s += text[i + 1];
                        i += 2;
                    } else if (text[i] == QLatin1Char('"')) {
                        closed = true;
                        ++i;
                        break;
                    } else {
                        s += text[i++];
                    }
                }
                if (!closed) {
                    errors << QStringLiteral("%1:%2: unterminated string").arg(src.name).arg(pendingLine);
                    ok = false;
                    break;
                }
                st.toks.push_back({Tok::Str, s});
            } else if (isPunct(c)) {
                st.toks.push_back({Tok::Punct, QString(c)});
                ++i;
            } else {
                const qsizetype start = i;
                while (i < text.size() && !isBlank(text[i]) && !isPunct(text[i]) && text[i] != QLatin1Char('"'))
                    ++i;
                st.toks.push_back({Tok::Word, text.mid(start, i - start)});
            }
        }
        if (ok)
            out.push_back(std::move(st));
        pending.clear();
    };
    const QStringList lines = src.text.split(QLatin1Char('\n'));
    for (int n = 0; n < lines.size(); ++n) {
        QString line = lines[n];
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        // Cut the comment, minding quoted strings.
        bool inString = false;
        for (qsizetype i = 0; i < line.size(); ++i) {
            const QChar c = line[i];
            if (inString && c == QLatin1Char('\\')) {
                ++i;
            } else if (c == QLatin1Char('"')) {
                inString = !inString;
            } else if (c == QLatin1Char('#') && !inString) {
                line.truncate(i);
                break;
            }
        }
        if (line.trimmed().isEmpty())
            continue;
        if (!line[0].isSpace()) {
            flush();
            pendingLine = n + 1;
            pending = line;
        } else if (pending.isEmpty()) {
            errors << QStringLiteral("%1:%2: indented line continues no statement").arg(src.name).arg(n + 1);
        } else {
            pending += QLatin1Char(' ') + line;
        }
    }
    flush();
    return out;
}

} // namespace services::detail

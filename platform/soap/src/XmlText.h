// What XML 1.0 can carry, and the namespace rules our own XML reader is lenient about, shared by the
// converter and the document references.
#pragma once

#include <QString>
#include <QStringView>
#include <QXmlStreamReader>

namespace soap::detail {

// Offset of the first character XML 1.0 cannot carry, or -1. It carries tab, line feed, carriage
// return and everything from U+0020 up, except unpaired surrogates and U+FFFE/U+FFFF.
inline qsizetype firstUnwritable(QStringView text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < 0x20) {
            if (c == 0x9 || c == 0xA || c == 0xD)
                continue;
            return i;
        }
        if (QChar::isHighSurrogate(c)) {
            if (i + 1 < text.size() && QChar::isLowSurrogate(text[i + 1].unicode())) {
                ++i;
                continue;
            }
            return i;
        }
        if (QChar::isLowSurrogate(c) || c == 0xFFFE || c == 0xFFFF)
            return i;
    }
    return -1;
}

// QXmlStreamWriter writes a namespace it declares as it is, unescaped; and a tab or line break in it
// would come back as a blank. Offset of the first character a namespace declared through it cannot
// hold, or -1.
inline qsizetype firstUndeclarable(QStringView ns)
{
    const qsizetype bad = firstUnwritable(ns);
    if (bad >= 0)
        return bad;
    for (qsizetype i = 0; i < ns.size(); ++i) {
        const QChar c = ns[i];
        if (c == QLatin1Char('&') || c == QLatin1Char('<') || c == QLatin1Char('"') || c == QLatin1Char('\t') || c == QLatin1Char('\n')
            || c == QLatin1Char('\r'))
            return i;
    }
    return -1;
}

// "U+0001", "U+FFFE", ... for messages.
inline QString codePoint(QChar c) { return QStringLiteral("U+") + QString::number(c.unicode(), 16).toUpper().rightJustified(4, QLatin1Char('0')); }

// XML 1.0 (fifth edition) name characters.
inline bool isNameStartChar(char32_t c)
{
    return (c >= U'A' && c <= U'Z') || c == U'_' || (c >= U'a' && c <= U'z') || (c >= 0xC0 && c <= 0xD6) || (c >= 0xD8 && c <= 0xF6)
        || (c >= 0xF8 && c <= 0x2FF) || (c >= 0x370 && c <= 0x37D) || (c >= 0x37F && c <= 0x1FFF) || (c >= 0x200C && c <= 0x200D)
        || (c >= 0x2070 && c <= 0x218F) || (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) || (c >= 0xF900 && c <= 0xFDCF)
        || (c >= 0xFDF0 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0xEFFFF);
}
inline bool isNameChar(char32_t c)
{
    return isNameStartChar(c) || c == U'-' || c == U'.' || (c >= U'0' && c <= U'9') || c == 0xB7 || (c >= 0x300 && c <= 0x36F) || (c >= 0x203F && c <= 0x2040);
}

// A name without a colon.
inline bool isNcName(QStringView name)
{
    bool first = true;
    for (qsizetype i = 0; i < name.size(); ++i) {
        char32_t c = name[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < name.size() && QChar::isLowSurrogate(name[i + 1].unicode())) {
            c = QChar::surrogateToUcs4(name[i].unicode(), name[i + 1].unicode());
            ++i;
        }
        if (!(first ? isNameStartChar(c) : isNameChar(c)))
            return false;
        first = false;
    }
    return !first;
}

// A name with at most one colon, between two names.
inline bool isQName(QStringView name)
{
    const qsizetype colon = name.indexOf(QLatin1Char(':'));
    return colon < 0 ? isNcName(name) : isNcName(name.left(colon)) && isNcName(name.mid(colon + 1));
}

// QXmlStreamReader lets an element declare one prefix twice, carry two attributes with the same
// namespace and local name under different prefixes, or have attributes and prefixes that are no XML
// names ("~a", "1p"); other parsers reject all of these. Such an element copied into a message would
// make the message unreadable elsewhere. Empty when the start element the reader stands on is sound.
inline QString namespaceProblem(const QXmlStreamReader& r)
{
    if (!isQName(r.qualifiedName()))
        return QStringLiteral("%1 is not an XML name").arg(r.qualifiedName());
    const QXmlStreamNamespaceDeclarations decls = r.namespaceDeclarations();
    for (qsizetype i = 0; i < decls.size(); ++i) {
        if (!decls[i].prefix().isEmpty() && !isNcName(decls[i].prefix()))
            return QStringLiteral("prefix %1 is not an XML name").arg(decls[i].prefix());
        for (qsizetype j = i + 1; j < decls.size(); ++j)
            if (decls[i].prefix() == decls[j].prefix())
                return decls[i].prefix().isEmpty() ? QStringLiteral("the default namespace is declared twice on one element")
                                                   : QStringLiteral("prefix %1 is declared twice on one element").arg(decls[i].prefix());
        if (!decls[i].prefix().isEmpty() && decls[i].namespaceUri().isEmpty())
            return QStringLiteral("prefix %1 is bound to no namespace").arg(decls[i].prefix());
    }
    const QXmlStreamAttributes attrs = r.attributes();
    for (qsizetype i = 0; i < attrs.size(); ++i) {
        if (!isQName(attrs[i].qualifiedName()))
            return QStringLiteral("attribute %1 is not an XML name").arg(attrs[i].qualifiedName());
        for (qsizetype j = i + 1; j < attrs.size(); ++j)
            if (attrs[i].name() == attrs[j].name() && attrs[i].namespaceUri() == attrs[j].namespaceUri())
                return QStringLiteral("attribute %1 appears twice on one element").arg(attrs[j].qualifiedName());
    }
    return {};
}

// A comment may neither hold "--" nor end with "-" ("--->" closes nothing); QXmlStreamReader passes
// both.
inline bool badComment(QStringView text) { return text.contains(QLatin1String("--")) || text.endsWith(QLatin1Char('-')); }

// A processing instruction's target is a name without a colon other than "xml" in any case, and its
// data may not hold "?>" or a character XML cannot carry; QXmlStreamReader passes control characters
// in both.
inline bool badProcessingInstruction(QStringView target, QStringView data)
{
    return !isNcName(target) || target.compare(QLatin1String("xml"), Qt::CaseInsensitive) == 0 || data.contains(QLatin1String("?>"))
        || firstUnwritable(data) >= 0;
}

} // namespace soap::detail

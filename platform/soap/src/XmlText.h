// What XML 1.0 can carry, and the namespace rules our own XML reader is lenient about, shared by the
// converter and the document references.
#pragma once

#include <QString>
#include <QStringView>
#include <QXmlStreamReader>

namespace soap::detail {

// Offset of the first character XML 1.0 cannot carry, or -1. It carries tab, line feed, carriage
// return and everything from U+0020 up, except unpaired surrogates and U+FFFE/U+FFFF.
inline qsizetype firstUnwritable(QStringView text) {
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

// "U+0001", "U+FFFE", ... for messages.
inline QString codePoint(QChar c) {
    return QStringLiteral("U+") + QString::number(c.unicode(), 16).toUpper().rightJustified(4, QLatin1Char('0'));
}

// QXmlStreamReader lets an element declare one prefix twice, or carry two attributes with the same
// namespace and local name under different prefixes; other parsers reject both. Such an element
// copied into a message would make the message unreadable elsewhere. Empty when the start element
// the reader stands on is sound.
inline QString namespaceProblem(const QXmlStreamReader& r) {
    const QXmlStreamNamespaceDeclarations decls = r.namespaceDeclarations();
    for (qsizetype i = 0; i < decls.size(); ++i) {
        for (qsizetype j = i + 1; j < decls.size(); ++j)
            if (decls[i].prefix() == decls[j].prefix())
                return decls[i].prefix().isEmpty()
                           ? QStringLiteral("the default namespace is declared twice on one element")
                           : QStringLiteral("prefix %1 is declared twice on one element").arg(decls[i].prefix());
        if (!decls[i].prefix().isEmpty() && decls[i].namespaceUri().isEmpty())
            return QStringLiteral("prefix %1 is bound to no namespace").arg(decls[i].prefix());
    }
    const QXmlStreamAttributes attrs = r.attributes();
    for (qsizetype i = 0; i < attrs.size(); ++i)
        for (qsizetype j = i + 1; j < attrs.size(); ++j)
            if (attrs[i].name() == attrs[j].name() && attrs[i].namespaceUri() == attrs[j].namespaceUri())
                return QStringLiteral("attribute %1 appears twice on one element").arg(attrs[j].qualifiedName());
    return {};
}

// A comment may neither hold "--" nor end with "-" ("--->" closes nothing); QXmlStreamReader passes
// both.
inline bool badComment(QStringView text) {
    return text.contains(QLatin1String("--")) || text.endsWith(QLatin1Char('-'));
}

} // namespace soap::detail

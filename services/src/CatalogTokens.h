// The catalogue files as statements of tokens: the lexical rules of services/FORMAT.md, and a cursor
// over one statement that the parser reads it with.
#pragma once

#include "services/NamespaceRoots.h"

#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <vector>

namespace services {

struct CatalogSource;

namespace detail {

struct ParseError {
    QString message;
};

struct Tok {
    enum Kind { Word, Str, Punct } kind = Word;
    QString text;
};

struct Statement {
    QString file;
    int line = 0;
    std::vector<Tok> toks;
};

// A name without a prefix (the namespace is said apart), made of the characters every XML parser takes.
bool isXmlName(QStringView name);
// Text that goes into a message as it is (enumeration values, namespaces).
bool isWritableText(QStringView text);

// Splits a file into statements: a line that starts with a non-blank opens one, indented lines
// continue it. Comments run from '#' (outside quotes) to the end of the line.
std::vector<Statement> splitStatements(const CatalogSource& src, QStringList& errors);

class Cursor {
public:
    Cursor(const Statement& st, const NamespaceRoots& roots) : st_(st), roots_(roots) { }

    bool atEnd() const { return pos_ >= st_.toks.size(); }
    const Tok* peek(size_t k = 0) const { return pos_ + k < st_.toks.size() ? &st_.toks[pos_ + k] : nullptr; }
    bool isPunct(char c, size_t k = 0) const
    {
        const Tok* t = peek(k);
        return t && t->kind == Tok::Punct && t->text == QLatin1Char(c);
    }
    bool isWord(const char* w, size_t k = 0) const
    {
        const Tok* t = peek(k);
        return t && t->kind == Tok::Word && t->text == QLatin1String(w);
    }
    bool isString(size_t k = 0) const
    {
        const Tok* t = peek(k);
        return t && t->kind == Tok::Str;
    }
    bool acceptPunct(char c)
    {
        if (!isPunct(c))
            return false;
        ++pos_;
        return true;
    }
    bool acceptWord(const char* w)
    {
        if (!isWord(w))
            return false;
        ++pos_;
        return true;
    }
    void expectPunct(char c)
    {
        if (!acceptPunct(c))
            fail(QStringLiteral("'%1' expected%2").arg(QString(QLatin1Char(c)), found()));
    }
    // A name that becomes an XML element name.
    QString xmlName(const QString& what, QString name)
    {
        if (!isXmlName(name))
            fail(QStringLiteral("%1 \"%2\" is not an XML name").arg(what, name));
        return name;
    }
    // A namespace that elements are written in: declared in every message, so it must be text a
    // declaration can hold as it is (a URI has no blanks, quotes, '<' or '&' in any case).
    QString namespaceUri(const QString& what)
    {
        const QString ns = string(what);
        if (!isWritableText(ns))
            fail(QStringLiteral("namespace \"%1\" holds a character XML cannot carry").arg(ns));
        for (const QChar c : ns)
            if (c.isSpace() || c == QLatin1Char('"') || c == QLatin1Char('\'') || c == QLatin1Char('<') || c == QLatin1Char('>') || c == QLatin1Char('&'))
                fail(QStringLiteral("namespace \"%1\" holds '%2', which no URI holds").arg(ns, QString(c)));
        return ns;
    }
    QString word(const QString& what)
    {
        const Tok* t = peek();
        if (!t || t->kind != Tok::Word)
            fail(QStringLiteral("%1 expected%2").arg(what, found()));
        ++pos_;
        return t->text;
    }
    // A quoted string with its ${Root} references expanded.
    QString string(const QString& what)
    {
        const Tok* t = peek();
        if (!t || t->kind != Tok::Str)
            fail(QStringLiteral("quoted %1 expected%2").arg(what, found()));
        ++pos_;
        return expand(t->text);
    }
    int number(const QString& what)
    {
        const QString w = word(what);
        bool ok = false;
        const int n = w.toInt(&ok);
        if (!ok || n < 0)
            fail(QStringLiteral("%1: '%2' is not a number").arg(what, w));
        return n;
    }
    void expectEnd()
    {
        if (!atEnd())
            fail(QStringLiteral("unexpected%1").arg(found()));
    }
    [[noreturn]] void fail(const QString& message) const { throw ParseError{message}; }
    const Statement& statement() const { return st_; }

    QString expand(const QString& text) const
    {
        static const QRegularExpression ref(QStringLiteral(R"(\$\{([^}]*)\})"));
        QString out;
        qsizetype last = 0;
        auto it = ref.globalMatch(text);
        while (it.hasNext()) {
            const auto m = it.next();
            const auto value = roots_.value(m.captured(1));
            if (!value)
                fail(QStringLiteral("unknown namespace root ${%1}").arg(m.captured(1)));
            out += text.mid(last, m.capturedStart() - last) + *value;
            last = m.capturedEnd();
        }
        return out + text.mid(last);
    }

private:
    QString found() const
    {
        const Tok* t = peek();
        if (!t)
            return QStringLiteral(" at end of statement");
        return t->kind == Tok::Str ? QStringLiteral(", found \"%1\"").arg(t->text) : QStringLiteral(", found '%1'").arg(t->text);
    }

    const Statement& st_;
    const NamespaceRoots& roots_;
    size_t pos_ = 0;
};

} // namespace detail
} // namespace services

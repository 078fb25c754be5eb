#include "services/Catalog.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QRegularExpression>

#include <map>
#include <optional>

namespace services {

const soap::TypeInfo* UnitDecl::type(QStringView className) const {
    for (const auto& t : types)
        if (t->name() == className)
            return t.get();
    return nullptr;
}

const soap::ClassInfo* UnitDecl::classInfo(QStringView className) const {
    const soap::TypeInfo* t = type(className);
    return t && t->kind() == soap::TypeKind::Class ? static_cast<const soap::ClassInfo*>(t) : nullptr;
}

const soap::InterfaceDecl* UnitDecl::interface(QStringView name) const {
    for (const auto& i : interfaces)
        if (i->name == name)
            return i.get();
    return nullptr;
}

const UnitDecl* Catalog::unit(QStringView name) const {
    for (const auto& u : units)
        if (u->name == name)
            return u.get();
    return nullptr;
}

namespace {

// ---------------------------------------------------------------------------------------------
// Statements and tokens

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

bool isPunct(QChar c) {
    return c == QLatin1Char('(') || c == QLatin1Char(')') || c == QLatin1Char('[') || c == QLatin1Char(']') ||
           c == QLatin1Char(':') || c == QLatin1Char(';') || c == QLatin1Char(',') || c == QLatin1Char('=') ||
           c == QLatin1Char('/');
}

bool isBlank(QChar c) { return c.isSpace() || c == QLatin1Char('`'); }

// The names of types, members and array items become element names. They are held to the name
// characters that every XML parser takes, whichever edition of the rules it follows: ASCII letters,
// the accented letters of Latin-1, digits, '_', '-' and '.' (the catalogue's own names are ASCII).
bool isNameStart(char16_t c) {
    return (c >= u'A' && c <= u'Z') || c == u'_' || (c >= u'a' && c <= u'z') || (c >= 0xC0 && c <= 0xFF && c != 0xD7 && c != 0xF7);
}

bool isNameChar(char16_t c) { return isNameStart(c) || c == u'-' || c == u'.' || (c >= u'0' && c <= u'9'); }

// A name without a prefix (the namespace is said apart).
bool isXmlName(QStringView name) {
    if (name.isEmpty() || !isNameStart(name[0].unicode()))
        return false;
    for (const QChar c : name.mid(1))
        if (!isNameChar(c.unicode()))
            return false;
    return true;
}

// Text that goes into a message as it is (enumeration values, namespaces): XML 1.0 cannot carry
// control characters, U+FFFE or U+FFFF.
bool isWritableText(QStringView text) {
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if ((u < 0x20 && u != 0x9 && u != 0xA && u != 0xD) || u == 0xFFFE || u == 0xFFFF)
            return false;
    }
    return true;
}

// Splits a file into statements: a line that starts with a non-blank opens one, indented lines
// continue it. Comments run from '#' (outside quotes) to the end of the line.
std::vector<Statement> splitStatements(const CatalogSource& src, QStringList& errors) {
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

class Cursor {
public:
    Cursor(const Statement& st, const NamespaceRoots& roots) : st_(st), roots_(roots) {}

    bool atEnd() const { return pos_ >= st_.toks.size(); }
    const Tok* peek(size_t k = 0) const { return pos_ + k < st_.toks.size() ? &st_.toks[pos_ + k] : nullptr; }
    bool isPunct(char c, size_t k = 0) const {
        const Tok* t = peek(k);
        return t && t->kind == Tok::Punct && t->text == QLatin1Char(c);
    }
    bool isWord(const char* w, size_t k = 0) const {
        const Tok* t = peek(k);
        return t && t->kind == Tok::Word && t->text == QLatin1String(w);
    }
    bool isString(size_t k = 0) const {
        const Tok* t = peek(k);
        return t && t->kind == Tok::Str;
    }
    bool acceptPunct(char c) {
        if (!isPunct(c))
            return false;
        ++pos_;
        return true;
    }
    bool acceptWord(const char* w) {
        if (!isWord(w))
            return false;
        ++pos_;
        return true;
    }
    void expectPunct(char c) {
        if (!acceptPunct(c))
            fail(QStringLiteral("'%1' expected%2").arg(QString(QLatin1Char(c)), found()));
    }
    // A name that becomes an XML element name.
    QString xmlName(const QString& what, QString name) {
        if (!isXmlName(name))
            fail(QStringLiteral("%1 \"%2\" is not an XML name").arg(what, name));
        return name;
    }
    // A namespace that elements are written in: declared in every message, so it must be text a
    // declaration can hold as it is (a URI has no blanks, quotes, '<' or '&' in any case).
    QString namespaceUri(const QString& what) {
        const QString ns = string(what);
        if (!isWritableText(ns))
            fail(QStringLiteral("namespace \"%1\" holds a character XML cannot carry").arg(ns));
        for (const QChar c : ns)
            if (c.isSpace() || c == QLatin1Char('"') || c == QLatin1Char('\'') || c == QLatin1Char('<') ||
                c == QLatin1Char('>') || c == QLatin1Char('&'))
                fail(QStringLiteral("namespace \"%1\" holds '%2', which no URI holds").arg(ns, QString(c)));
        return ns;
    }
    QString word(const QString& what) {
        const Tok* t = peek();
        if (!t || t->kind != Tok::Word)
            fail(QStringLiteral("%1 expected%2").arg(what, found()));
        ++pos_;
        return t->text;
    }
    // A quoted string with its ${Root} references expanded.
    QString string(const QString& what) {
        const Tok* t = peek();
        if (!t || t->kind != Tok::Str)
            fail(QStringLiteral("quoted %1 expected%2").arg(what, found()));
        ++pos_;
        return expand(t->text);
    }
    int number(const QString& what) {
        const QString w = word(what);
        bool ok = false;
        const int n = w.toInt(&ok);
        if (!ok || n < 0)
            fail(QStringLiteral("%1: '%2' is not a number").arg(what, w));
        return n;
    }
    void expectEnd() {
        if (!atEnd())
            fail(QStringLiteral("unexpected%1").arg(found()));
    }
    [[noreturn]] void fail(const QString& message) const { throw ParseError{message}; }
    const Statement& statement() const { return st_; }

    QString expand(const QString& text) const {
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
    QString found() const {
        const Tok* t = peek();
        if (!t)
            return QStringLiteral(" at end of statement");
        return t->kind == Tok::Str ? QStringLiteral(", found \"%1\"").arg(t->text)
                                   : QStringLiteral(", found '%1'").arg(t->text);
    }

    const Statement& st_;
    const NamespaceRoots& roots_;
    size_t pos_ = 0;
};

// ---------------------------------------------------------------------------------------------
// What the files say, before names are resolved

struct Where {
    QString file;
    int line = 0;
    QString text() const { return QStringLiteral("%1:%2").arg(file).arg(line); }
};

struct TypeRef {
    QString name;
    QString ns; // explicit namespace in square brackets
    bool hasNs = false;
};

enum class RawKind { Class, Element, Array, Enum, Alias, Complex };

struct RawMember {
    QString name;
    TypeRef type;
    QString item;
    std::optional<int> options;
};

struct RawType {
    RawKind kind = RawKind::Class;
    QString className; // unit files
    QString xmlName;
    QString ns;
    QString parent; // `extends` of a class, type class of an element
    std::vector<RawMember> members;
    TypeRef item;
    bool hasItem = false;
    QStringList values;
    QString aliasBase;
    QStringList tags;
    bool hasTags = false;
    Where where;
};

struct RawParam {
    QString name;
    soap::ParamMode mode = soap::ParamMode::In;
    TypeRef type;
    bool nillable = false;
};

struct RawOp {
    QString name;
    std::vector<RawParam> params;
    TypeRef result;
    bool hasResult = false;
    Where where;
};

struct RawReg {
    enum Kind { Method, Param, Auto } kind = Method;
    QString op, param, external, returnName, ns, itemName;
    int options = 0;
    Where where;
};

struct RawInterface {
    QString name, ns, encoding, soapAction;
    QString style = QStringLiteral("rpc");
    std::vector<RawOp> ops;
    std::vector<RawReg> regs;
    Where where;
};

struct RawRename {
    RawKind kind = RawKind::Complex;
    QString xmlName, ns, typeClass, elementClass;
    Where where;
    bool used = false;
};

struct RawEntry {
    bool isUses = false;
    size_t typeIndex = 0; // into RawUnit::types
    QString letter;
    Where where;
};

struct RawUnit {
    QString name;
    QString file;
    std::vector<RawType> types;
    std::vector<RawEntry> entries;
    std::vector<RawInterface> interfaces;
    std::vector<RawRename> renames;
};

// name[: ] Type [[ns]] [,] [item "X"] [(options)]
RawMember parseMember(Cursor& c, bool catalogue) {
    RawMember m;
    m.name = c.xmlName(QStringLiteral("member name"), c.word(QStringLiteral("member name")));
    c.acceptPunct(':');
    m.type.name = c.word(QStringLiteral("type of ") + m.name);
    if (c.acceptPunct('[')) {
        if (!catalogue)
            c.fail(QStringLiteral("a namespace in brackets is only for catalogue files; name the class instead"));
        m.type.hasNs = true;
        if (c.isString()) {
            m.type.ns = c.string(QStringLiteral("namespace"));
        } else {
            m.type.ns = c.expand(QStringLiteral("${DataContractRoot}")) + c.word(QStringLiteral("namespace path"));
        }
        c.expectPunct(']');
    }
    c.acceptPunct(',');
    if (c.acceptWord("item"))
        m.item = c.xmlName(QStringLiteral("item name"), c.string(QStringLiteral("item name")));
    if (c.acceptPunct('(')) {
        if (c.acceptWord("none"))
            m.options.reset();
        else
            m.options = c.number(QStringLiteral("options"));
        c.expectPunct(')');
    }
    return m;
}

std::vector<RawMember> parseMembers(Cursor& c, bool catalogue) {
    std::vector<RawMember> out;
    while (!c.atEnd()) {
        out.push_back(parseMember(c, catalogue));
        if (!c.acceptPunct(';'))
            break;
    }
    c.expectEnd();
    return out;
}

QStringList parseEnumValues(Cursor& c) {
    QStringList values;
    while (!c.atEnd()) {
        const QString v = c.word(QStringLiteral("value name"));
        if (values.contains(v))
            c.fail(QStringLiteral("value %1 listed twice").arg(v));
        if (!isWritableText(v))
            c.fail(QStringLiteral("value %1 holds a character XML cannot carry").arg(v));
        values << v;
        if (!c.acceptPunct(','))
            break;
    }
    c.expectEnd();
    if (values.isEmpty())
        c.fail(QStringLiteral("an enumeration needs values"));
    return values;
}

void parseTags(Cursor& c, RawType& t) {
    if (!c.acceptPunct('('))
        return;
    t.hasTags = true;
    do
        t.tags << c.word(QStringLiteral("unit letter"));
    while (c.acceptPunct(','));
    c.expectPunct(')');
}

RawKind renameKind(Cursor& c) {
    if (c.acceptWord("complex"))
        return RawKind::Complex;
    if (c.acceptWord("array"))
        return RawKind::Array;
    if (c.acceptWord("enum"))
        return RawKind::Enum;
    c.fail(QStringLiteral("complex, array or enum expected after rename"));
}

void parseUnitStatement(Cursor& c, RawUnit& u, QString& currentNs) {
    const Where where{c.statement().file, c.statement().line};
    const QString keyword = c.word(QStringLiteral("statement"));
    if (keyword == QLatin1String("unit")) {
        c.fail(QStringLiteral("unit may only be the first statement"));
    } else if (keyword == QLatin1String("namespace")) {
        currentNs = c.namespaceUri(QStringLiteral("namespace"));
        c.expectEnd();
    } else if (keyword == QLatin1String("class") || keyword == QLatin1String("element") ||
               keyword == QLatin1String("array") || keyword == QLatin1String("enum") ||
               keyword == QLatin1String("alias")) {
        RawType t;
        t.where = where;
        t.ns = currentNs;
        t.className = c.word(QStringLiteral("class name"));
        if (keyword != QLatin1String("element") && c.isString())
            t.xmlName = c.string(QStringLiteral("XML name"));
        if (keyword == QLatin1String("class")) {
            t.kind = RawKind::Class;
            if (c.acceptWord("extends"))
                t.parent = c.word(QStringLiteral("parent class"));
            c.expectPunct(':');
            t.members = parseMembers(c, false);
        } else if (keyword == QLatin1String("element")) {
            t.kind = RawKind::Element;
            if (!c.acceptWord("of"))
                c.fail(QStringLiteral("'of <TypeClass>' expected"));
            t.parent = c.word(QStringLiteral("type class"));
            c.expectEnd();
        } else if (keyword == QLatin1String("array")) {
            t.kind = RawKind::Array;
            if (!c.acceptWord("of"))
                c.fail(QStringLiteral("'of <ItemType>' expected"));
            t.item.name = c.word(QStringLiteral("item type"));
            t.hasItem = true;
            c.expectEnd();
        } else if (keyword == QLatin1String("enum")) {
            t.kind = RawKind::Enum;
            c.expectPunct(':');
            t.values = parseEnumValues(c);
        } else {
            t.kind = RawKind::Alias;
            c.expectPunct('=');
            t.aliasBase = c.word(QStringLiteral("string or WideString"));
            c.expectEnd();
        }
        if (t.xmlName.isEmpty())
            t.xmlName = t.className;
        if (t.kind != RawKind::Element)
            c.xmlName(QStringLiteral("XML name"), t.xmlName);
        if (t.ns.isEmpty() && t.kind != RawKind::Element)
            c.fail(QStringLiteral("no namespace statement before %1").arg(t.className));
        u.entries.push_back(RawEntry{false, u.types.size(), QString(), where});
        u.types.push_back(std::move(t));
    } else if (keyword == QLatin1String("uses")) {
        u.entries.push_back(RawEntry{true, 0, c.word(QStringLiteral("unit letter")), where});
        c.expectEnd();
    } else if (keyword == QLatin1String("rename")) {
        RawRename r;
        r.where = where;
        r.kind = renameKind(c);
        r.xmlName = c.string(QStringLiteral("XML name"));
        if (c.acceptPunct('[')) {
            r.ns = c.isString() ? c.string(QStringLiteral("namespace"))
                                : c.expand(QStringLiteral("${DataContractRoot}")) + c.word(QStringLiteral("namespace path"));
            c.expectPunct(']');
        }
        r.typeClass = c.word(QStringLiteral("class name"));
        if (r.kind == RawKind::Complex) {
            c.expectPunct('/');
            r.elementClass = c.word(QStringLiteral("element class name"));
        }
        c.expectEnd();
        u.renames.push_back(std::move(r));
    } else if (keyword == QLatin1String("interface")) {
        RawInterface i;
        i.where = where;
        i.name = c.word(QStringLiteral("interface name"));
        while (!c.atEnd()) {
            if (c.acceptWord("namespace"))
                i.ns = c.string(QStringLiteral("namespace"));
            else if (c.acceptWord("encoding"))
                i.encoding = c.string(QStringLiteral("encoding"));
            else if (c.acceptWord("soapaction"))
                i.soapAction = c.string(QStringLiteral("SOAPAction template"));
            else if (c.acceptWord("style")) {
                i.style = c.word(QStringLiteral("style"));
                if (i.style != QLatin1String("document") && i.style != QLatin1String("rpc") &&
                    i.style != QLatin1String("none"))
                    c.fail(QStringLiteral("style is document, rpc or none"));
            } else
                c.fail(QStringLiteral("namespace, encoding, soapaction or style expected"));
        }
        for (const RawInterface& other : u.interfaces)
            if (other.name == i.name)
                c.fail(QStringLiteral("interface %1 declared twice").arg(i.name));
        u.interfaces.push_back(std::move(i));
    } else if (keyword == QLatin1String("op") || keyword == QLatin1String("method") ||
               keyword == QLatin1String("param") || keyword == QLatin1String("autoregister")) {
        if (u.interfaces.empty())
            c.fail(QStringLiteral("%1 before any interface").arg(keyword));
        RawInterface& intf = u.interfaces.back();
        if (keyword == QLatin1String("op")) {
            RawOp op;
            op.where = where;
            op.name = c.word(QStringLiteral("operation name"));
            c.expectPunct('(');
            while (!c.acceptPunct(')')) {
                RawParam p;
                if (c.isWord("var")) {
                    c.acceptWord("var");
                    p.mode = soap::ParamMode::Var;
                } else if (c.isWord("in") && c.isPunct('/', 1) && c.isWord("out", 2)) {
                    c.acceptWord("in");
                    c.acceptPunct('/');
                    c.acceptWord("out");
                    p.mode = soap::ParamMode::Var;
                } else if (c.isWord("out") && !c.isPunct(':', 1)) {
                    c.acceptWord("out");
                    p.mode = soap::ParamMode::Out;
                }
                p.name = c.word(QStringLiteral("parameter name"));
                c.expectPunct(':');
                p.type.name = c.word(QStringLiteral("type of ") + p.name);
                if (c.isPunct('(') && c.isWord("nillable", 1)) {
                    c.acceptPunct('(');
                    c.acceptWord("nillable");
                    c.expectPunct(')');
                    p.nillable = true;
                }
                for (const RawParam& other : op.params)
                    if (other.name.compare(p.name, Qt::CaseInsensitive) == 0)
                        c.fail(QStringLiteral("parameter %1 declared twice").arg(p.name));
                op.params.push_back(std::move(p));
                if (!c.acceptPunct(',') && !c.acceptPunct(';') && !c.isPunct(')'))
                    c.fail(QStringLiteral("',' or ')' expected after parameter"));
            }
            if (c.acceptPunct(':')) {
                op.result.name = c.word(QStringLiteral("result type"));
                op.hasResult = true;
            }
            c.expectEnd();
            for (const RawOp& other : intf.ops)
                if (other.name.compare(op.name, Qt::CaseInsensitive) == 0)
                    c.fail(QStringLiteral("operation %1 declared twice").arg(op.name));
            intf.ops.push_back(std::move(op));
        } else if (keyword == QLatin1String("autoregister")) {
            RawReg r;
            r.kind = RawReg::Auto;
            r.where = where;
            r.ns = c.string(QStringLiteral("result namespace"));
            c.expectEnd();
            intf.regs.push_back(std::move(r));
        } else {
            RawReg r;
            r.kind = keyword == QLatin1String("method") ? RawReg::Method : RawReg::Param;
            r.where = where;
            r.op = c.word(QStringLiteral("operation name"));
            if (r.kind == RawReg::Param)
                r.param = c.word(QStringLiteral("parameter name"));
            while (!c.atEnd()) {
                if (c.acceptWord("external"))
                    r.external = c.string(QStringLiteral("external name"));
                else if (r.kind == RawReg::Method && c.acceptWord("returnname"))
                    r.returnName = c.string(QStringLiteral("return name"));
                else if (r.kind == RawReg::Param && c.acceptWord("namespace"))
                    r.ns = c.string(QStringLiteral("namespace"));
                else if (r.kind == RawReg::Param && c.acceptWord("itemname"))
                    r.itemName = c.string(QStringLiteral("item name"));
                else if (c.acceptWord("options"))
                    r.options = c.number(QStringLiteral("options"));
                else
                    c.fail(QStringLiteral("unknown clause"));
            }
            intf.regs.push_back(std::move(r));
        }
    } else {
        c.fail(QStringLiteral("unknown statement '%1'").arg(keyword));
    }
}

void parseCatalogueStatement(Cursor& c, std::vector<RawType>& out, QString& currentNs) {
    const Where where{c.statement().file, c.statement().line};
    const QString keyword = c.word(QStringLiteral("statement"));
    if (keyword == QLatin1String("namespace")) {
        currentNs = c.namespaceUri(QStringLiteral("namespace"));
        c.expectEnd();
        return;
    }
    RawType t;
    t.where = where;
    t.ns = currentNs;
    if (keyword == QLatin1String("complex"))
        t.kind = RawKind::Complex;
    else if (keyword == QLatin1String("array"))
        t.kind = RawKind::Array;
    else if (keyword == QLatin1String("enum"))
        t.kind = RawKind::Enum;
    else
        c.fail(QStringLiteral("unknown catalogue statement '%1'").arg(keyword));
    t.xmlName = c.xmlName(QStringLiteral("XML name"), c.string(QStringLiteral("XML name")));
    if (currentNs.isEmpty())
        c.fail(QStringLiteral("no namespace statement before \"%1\"").arg(t.xmlName));
    parseTags(c, t);
    if (t.kind == RawKind::Complex) {
        c.expectPunct(':');
        t.members = parseMembers(c, true);
    } else if (t.kind == RawKind::Enum) {
        c.expectPunct(':');
        t.values = parseEnumValues(c);
    } else {
        if (c.acceptWord("of")) {
            t.item.name = c.word(QStringLiteral("item type"));
            if (c.acceptPunct('[')) {
                t.item.hasNs = true;
                t.item.ns = c.isString() ? c.string(QStringLiteral("namespace"))
                                         : c.expand(QStringLiteral("${DataContractRoot}")) +
                                               c.word(QStringLiteral("namespace path"));
                c.expectPunct(']');
            }
            t.hasItem = true;
        }
        c.expectEnd();
    }
    for (const RawType& other : out)
        if (other.ns == t.ns && other.xmlName == t.xmlName && other.kind == t.kind)
            c.fail(QStringLiteral("\"%1\" in %2 already declared at %3").arg(t.xmlName, t.ns, other.where.text()));
    out.push_back(std::move(t));
}

// ---------------------------------------------------------------------------------------------
// Resolution of one unit

QString kindWord(RawKind k) {
    switch (k) {
    case RawKind::Complex: return QStringLiteral("complex");
    case RawKind::Array: return QStringLiteral("array");
    case RawKind::Enum: return QStringLiteral("enum");
    case RawKind::Class: return QStringLiteral("class");
    case RawKind::Element: return QStringLiteral("element");
    case RawKind::Alias: return QStringLiteral("alias");
    }
    return {};
}

struct Declared {
    RawKind kind = RawKind::Class;
    const RawType* raw = nullptr;
    bool fromCatalogue = false;
    QString className, elementClassName, xmlName, ns;
    soap::TypeInfo* type = nullptr;
    soap::ClassInfo* element = nullptr;
};

class UnitResolver {
public:
    UnitResolver(const RawUnit& raw, const std::vector<RawType>& catalogue, QStringList& errors)
        : raw_(raw), cat_(catalogue), errors_(errors) {
        for (size_t i = 0; i < cat_.size(); ++i)
            byXml_[cat_[i].xmlName].push_back(i);
    }

    std::unique_ptr<UnitDecl> run() {
        unit_ = std::make_unique<UnitDecl>();
        unit_->name = raw_.name;
        declare();
        create();
        resolveMembers();
        interfaces();
        steps();
        return std::move(unit_);
    }

private:
    void error(const Where& w, const QString& message) { errors_ << w.text() + QStringLiteral(": ") + message; }

    void declare() {
        std::vector<RawRename> renames = raw_.renames;
        for (const RawEntry& e : raw_.entries) {
            if (!e.isUses) {
                const RawType& t = raw_.types[e.typeIndex];
                Declared d;
                d.kind = t.kind;
                d.raw = &t;
                d.className = t.className;
                d.xmlName = t.xmlName;
                d.ns = t.ns;
                decls_.push_back(d);
                continue;
            }
            bool any = false;
            for (size_t i = 0; i < cat_.size(); ++i) {
                const RawType& t = cat_[i];
                if (t.hasTags && !t.tags.contains(e.letter))
                    continue;
                if (catIndex_.count(i))
                    continue; // `uses` twice with the same letter, or two letters sharing an entry
                any = true;
                Declared d;
                d.kind = t.kind;
                d.raw = &t;
                d.fromCatalogue = true;
                d.xmlName = t.xmlName;
                d.ns = t.ns;
                d.className = t.kind == RawKind::Complex ? t.xmlName + QLatin1Char('2') : t.xmlName;
                if (t.kind == RawKind::Complex)
                    d.elementClassName = t.xmlName;
                for (RawRename& r : renames)
                    if (r.kind == t.kind && r.xmlName == t.xmlName && (r.ns.isEmpty() || r.ns == t.ns)) {
                        if (r.ns.isEmpty() && countCatalogue(t.kind, t.xmlName) > 1) {
                            error(r.where, QStringLiteral("rename of \"%1\" needs its namespace in brackets").arg(r.xmlName));
                            continue;
                        }
                        d.className = r.typeClass;
                        if (t.kind == RawKind::Complex)
                            d.elementClassName = r.elementClass;
                        r.used = true;
                    }
                catIndex_[i] = decls_.size();
                decls_.push_back(d);
            }
            if (!any)
                error(e.where, QStringLiteral("no catalogue entry is tagged %1").arg(e.letter));
        }
        for (const RawRename& r : renames)
            if (!r.used)
                error(r.where, QStringLiteral("rename of %1 \"%2\" matches no entry this unit uses")
                                   .arg(kindWord(r.kind), r.xmlName));
    }

    int countCatalogue(RawKind kind, const QString& xmlName) const {
        int n = 0;
        for (const RawType& t : cat_)
            n += t.kind == kind && t.xmlName == xmlName;
        return n;
    }

    bool claim(const QString& className, const Where& where) {
        if (className.isEmpty()) {
            error(where, QStringLiteral("empty class name"));
            return false;
        }
        if (soap::findBuiltinType(className)) {
            error(where, QStringLiteral("class name %1 is a built-in type").arg(className));
            return false;
        }
        const auto it = origin_.constFind(className);
        if (it != origin_.constEnd()) {
            error(where, QStringLiteral("class name %1 already taken in unit %2 (%3); rename one of them")
                             .arg(className, raw_.name, *it));
            return false;
        }
        origin_.insert(className, where.text());
        return true;
    }

    template <class T> T* own(std::unique_ptr<T> t) {
        T* raw = t.get();
        unit_->types.push_back(std::move(t));
        byName_.insert(raw->name(), raw);
        return raw;
    }

    void create() {
        for (Declared& d : decls_) {
            const RawType& t = *d.raw;
            const Where& w = t.where;
            switch (d.kind) {
            case RawKind::Class:
            case RawKind::Element: {
                const soap::ClassInfo* parent = &soap::ClassInfo::remotable();
                if (!t.parent.isEmpty()) {
                    const soap::TypeInfo* p = byName_.value(t.parent);
                    if (!p || p->kind() != soap::TypeKind::Class) {
                        error(w, QStringLiteral("%1 must name a class declared above").arg(t.parent));
                        continue;
                    }
                    parent = static_cast<const soap::ClassInfo*>(p);
                    if (d.kind == RawKind::Element) {
                        d.xmlName = xml_.value(p).second;
                        d.ns = xml_.value(p).first;
                    }
                }
                if (!claim(d.className, w))
                    continue;
                d.type = own(std::make_unique<soap::ClassInfo>(d.className, raw_.name, parent));
                break;
            }
            case RawKind::Complex:
                if (claim(d.className, w) && claim(d.elementClassName, w)) {
                    auto* typeClass = own(std::make_unique<soap::ClassInfo>(d.className, raw_.name, &soap::ClassInfo::remotable()));
                    d.type = typeClass;
                    d.element = own(std::make_unique<soap::ClassInfo>(d.elementClassName, raw_.name, typeClass));
                    xml_.insert(d.element, {d.ns, d.xmlName});
                }
                break;
            case RawKind::Array:
                if (claim(d.className, w))
                    d.type = own(std::make_unique<soap::ArrayInfo>(d.className, raw_.name));
                break;
            case RawKind::Enum:
                if (claim(d.className, w))
                    d.type = own(std::make_unique<soap::EnumInfo>(d.className, raw_.name, t.values));
                break;
            case RawKind::Alias: {
                const soap::ScalarType* base = soap::findBuiltinType(t.aliasBase);
                if (!base || (base->scalar() != soap::ScalarKind::String && base->scalar() != soap::ScalarKind::WideString)) {
                    error(w, QStringLiteral("a string type is an alias of string or WideString"));
                    continue;
                }
                if (claim(d.className, w))
                    d.type = own(std::make_unique<soap::AliasInfo>(d.className, raw_.name, *base));
                break;
            }
            }
            if (d.type)
                xml_.insert(d.type, {d.ns, d.xmlName});
        }
    }

    const soap::TypeInfo* local(const QString& name, const Where& w) {
        if (const soap::ScalarType* b = soap::findBuiltinType(name))
            return b;
        if (const soap::TypeInfo* t = byName_.value(name))
            return t;
        error(w, QStringLiteral("unknown type %1 in unit %2").arg(name, raw_.name));
        return nullptr;
    }

    // A catalogue reference by XML name, seen from an entry in namespace contextNs.
    const soap::TypeInfo* fromCatalogue(const TypeRef& ref, const QString& contextNs, bool preferContext,
                                        const Where& w) {
        if (!ref.hasNs)
            if (const soap::ScalarType* b = soap::findBuiltinType(ref.name))
                return b;
        std::vector<size_t> matches;
        const auto named = byXml_.constFind(ref.name);
        if (named != byXml_.constEnd())
            for (size_t i : *named)
                if (!ref.hasNs || cat_[i].ns == ref.ns)
                    matches.push_back(i);
        if (matches.size() > 1 && preferContext && !ref.hasNs) {
            std::vector<size_t> same;
            for (size_t i : matches)
                if (cat_[i].ns == contextNs)
                    same.push_back(i);
            if (same.size() == 1)
                matches = same;
        }
        if (matches.empty()) {
            error(w, QStringLiteral("no catalogue entry \"%1\"%2").arg(ref.name, ref.hasNs ? QStringLiteral(" in ") + ref.ns : QString()));
            return nullptr;
        }
        if (matches.size() > 1) {
            error(w, QStringLiteral("\"%1\" is ambiguous (%2 namespaces); add the namespace path in brackets")
                         .arg(ref.name).arg(matches.size()));
            return nullptr;
        }
        const auto it = catIndex_.find(matches.front());
        if (it == catIndex_.end()) {
            error(w, QStringLiteral("unit %1 uses \"%2\" (%3) but does not declare it; add the unit's letter to its entry")
                         .arg(raw_.name, ref.name, cat_[matches.front()].where.text()));
            return nullptr;
        }
        return decls_[it->second].type;
    }

    void resolveMembers() {
        for (Declared& d : decls_) {
            if (!d.type)
                continue;
            const RawType& t = *d.raw;
            const Where& w = t.where;
            if (d.kind == RawKind::Class || d.kind == RawKind::Complex) {
                auto* cls = static_cast<soap::ClassInfo*>(d.type);
                for (const RawMember& m : t.members) {
                    const soap::TypeInfo* mt = d.fromCatalogue ? fromCatalogue(m.type, t.ns, false, w) : local(m.type.name, w);
                    if (!mt)
                        continue;
                    if (mt->kind() == soap::TypeKind::Class && static_cast<const soap::ClassInfo*>(mt) == &soap::ClassInfo::remotable()) {
                        error(w, QStringLiteral("%1.%2: TRemotable is no member type").arg(cls->name(), m.name));
                        continue;
                    }
                    if (!m.item.isEmpty() && mt->kind() != soap::TypeKind::Array)
                        error(w, QStringLiteral("%1.%2: an item name is for array members only").arg(cls->name(), m.name));
                    try {
                        cls->addProperty(m.name, *mt, m.options);
                    } catch (const std::logic_error&) {
                        error(w, QStringLiteral("%1.%2 declared twice").arg(cls->name(), m.name));
                    }
                }
            } else if (d.kind == RawKind::Array) {
                const soap::TypeInfo* item = nullptr;
                if (!d.fromCatalogue) {
                    item = local(t.item.name, w);
                } else if (t.hasItem) {
                    item = fromCatalogue(t.item, t.ns, true, w);
                } else if (t.xmlName.startsWith(QLatin1String("ArrayOf"))) {
                    item = fromCatalogue(TypeRef{t.xmlName.mid(7), {}, false}, t.ns, true, w);
                } else {
                    error(w, QStringLiteral("array \"%1\" needs 'of <item type>'").arg(t.xmlName));
                }
                if (item && item->kind() == soap::TypeKind::Array)
                    error(w, QStringLiteral("arrays of arrays are not supported"));
                else if (item)
                    static_cast<soap::ArrayInfo*>(d.type)->setItem(*item);
            }
        }
    }

    void interfaces() {
        for (const RawInterface& ri : raw_.interfaces) {
            auto intf = std::make_unique<soap::InterfaceDecl>();
            intf->name = ri.name;
            intf->unit = raw_.name;
            intf->guid = soap::InterfaceDecl::guidFor(raw_.name, ri.name);
            for (const RawOp& ro : ri.ops) {
                soap::OperationDecl op;
                op.name = ro.name;
                for (const RawParam& rp : ro.params)
                    op.params.push_back(soap::ParamDecl{rp.name, rp.mode, local(rp.type.name, ro.where), rp.nillable});
                if (ro.hasResult)
                    op.result = local(ro.result.name, ro.where);
                intf->operations.push_back(std::move(op));
            }
            intfs_.push_back(intf.get());
            unit_->interfaces.push_back(std::move(intf));
        }
    }

    QString xmlNs(const soap::TypeInfo* t) const { return xml_.value(t).first; }
    QString xmlName(const soap::TypeInfo* t) const {
        if (t->kind() == soap::TypeKind::Scalar)
            return static_cast<const soap::ScalarType*>(t)->xmlName();
        return xml_.value(t).second;
    }

    void step(RegistrationStep s) { unit_->steps.push_back(std::move(s)); }

    void autoRegister(const soap::InterfaceDecl& intf, const RawReg& reg) {
        using soap::TypeKind;
        for (const soap::OperationDecl& op : intf.operations) {
            RegistrationStep m;
            m.kind = RegistrationStep::MethodInfo;
            m.intf = &intf;
            m.method = op.name;
            m.text = soap::makeAttributeText({{QStringLiteral("ReturnName"), op.name + QStringLiteral("Result")}});
            m.options = soap::IS_OPTN | soap::IS_NLBL;
            step(m);
            for (const soap::ParamDecl& p : op.params) {
                if (!p.type)
                    continue;
                RegistrationStep s;
                s.kind = RegistrationStep::ParamInfo;
                s.intf = &intf;
                s.method = op.name;
                s.param = p.name;
                const soap::TypeInfo& t = *p.type;
                const bool textual = t.scalar() == soap::ScalarKind::String || t.scalar() == soap::ScalarKind::WideString;
                if (t.kind() == TypeKind::Class) {
                    s.text = soap::makeAttributeText({{QStringLiteral("Namespace"), xmlNs(&t)}});
                    s.options = soap::IS_NLBL;
                } else if (t.kind() == TypeKind::Array) {
                    const auto& a = static_cast<const soap::ArrayInfo&>(t);
                    if (a.holdsBytes()) {
                        s.text = soap::makeAttributeText({{QStringLiteral("Namespace"), xmlNs(&t)}});
                        s.options = 0;
                    } else {
                        s.text = soap::makeAttributeText({{QStringLiteral("Namespace"), xmlNs(&t)},
                                                          {QStringLiteral("ArrayItemName"), a.item() ? xmlName(a.item()) : QString()}});
                        s.options = soap::IS_NLBL;
                    }
                } else if (t.kind() == TypeKind::Enum) {
                    s.text = soap::makeAttributeText({{QStringLiteral("Namespace"), xmlNs(&t)}});
                    s.options = 0;
                } else if (textual) {
                    s.options = soap::IS_NLBL;
                } else if (p.nillable) {
                    s.options = soap::IS_NLBL;
                } else {
                    continue;
                }
                step(s);
            }
            if (op.result) {
                RegistrationStep r;
                r.kind = RegistrationStep::ParamInfo;
                r.intf = &intf;
                r.method = op.name;
                r.param = op.name + QStringLiteral("Result");
                r.text = soap::makeAttributeText({{QStringLiteral("Namespace"), reg.ns}});
                r.options = soap::IS_NLBL;
                step(r);
            }
        }
    }

    void steps() {
        for (size_t i = 0; i < raw_.interfaces.size(); ++i) {
            const RawInterface& ri = raw_.interfaces[i];
            RegistrationStep s;
            s.intf = intfs_[i];
            s.kind = RegistrationStep::Interface;
            s.namespaceURI = ri.ns;
            s.encoding = ri.encoding;
            step(s);
            s.kind = RegistrationStep::DefaultSOAPAction;
            s.text = ri.soapAction;
            step(s);
            if (ri.style == QLatin1String("document")) {
                s.kind = RegistrationStep::InvokeOptions;
                s.option = soap::ioDocument;
                step(s);
            }
        }
        for (size_t i = 0; i < raw_.interfaces.size(); ++i) {
            const RawInterface& ri = raw_.interfaces[i];
            const soap::InterfaceDecl& intf = *intfs_[i];
            for (const RawReg& reg : ri.regs) {
                if (reg.kind == RawReg::Auto) {
                    autoRegister(intf, reg);
                    continue;
                }
                if (!intf.operation(reg.op)) {
                    error(reg.where, QStringLiteral("%1 has no operation %2").arg(intf.name, reg.op));
                    continue;
                }
                RegistrationStep s;
                s.intf = &intf;
                s.method = reg.op;
                s.externalName = reg.external;
                s.options = reg.options;
                if (reg.kind == RawReg::Method) {
                    s.kind = RegistrationStep::MethodInfo;
                    s.text = soap::makeAttributeText({{QStringLiteral("ReturnName"), reg.returnName}});
                } else {
                    s.kind = RegistrationStep::ParamInfo;
                    s.param = reg.param;
                    s.text = soap::makeAttributeText(
                        {{QStringLiteral("Namespace"), reg.ns}, {QStringLiteral("ArrayItemName"), reg.itemName}});
                }
                step(s);
            }
        }
        auto entry = [&](RegistrationStep::Kind kind, const soap::TypeInfo* t, const QString& ns, const QString& xml) {
            RegistrationStep s;
            s.kind = kind;
            s.type = t;
            s.namespaceURI = ns;
            s.internalName = t->name();
            s.externalName = xml == t->name() ? QString() : xml;
            step(s);
        };
        for (const Declared& d : decls_)
            if (d.type && (d.kind == RawKind::Array || d.kind == RawKind::Enum || d.kind == RawKind::Alias))
                entry(RegistrationStep::XSInfo, d.type, d.ns, d.xmlName);
        for (const Declared& d : decls_) {
            if (!d.type || !(d.kind == RawKind::Class || d.kind == RawKind::Element || d.kind == RawKind::Complex))
                continue;
            entry(RegistrationStep::XSClass, d.type, d.ns, d.xmlName);
            for (const RawMember& m : d.raw->members)
                if (!m.item.isEmpty()) {
                    RegistrationStep s;
                    s.kind = RegistrationStep::ExternalPropName;
                    s.type = d.type;
                    s.param = m.name;
                    s.text = soap::makeAttributeText({{QStringLiteral("ArrayItemName"), m.item}});
                    step(s);
                }
            if (d.element)
                entry(RegistrationStep::XSClass, d.element, d.ns, d.xmlName);
        }
    }

    const RawUnit& raw_;
    const std::vector<RawType>& cat_;
    QStringList& errors_;
    std::unique_ptr<UnitDecl> unit_;
    std::vector<Declared> decls_;
    std::map<size_t, size_t> catIndex_; // catalogue entry -> index in decls_
    QHash<QString, std::vector<size_t>> byXml_; // XML name -> catalogue entries
    QHash<QString, QString> origin_;     // class name -> where declared
    QHash<QString, const soap::TypeInfo*> byName_;
    QHash<const soap::TypeInfo*, std::pair<QString, QString>> xml_; // namespace, XML name
    std::vector<const soap::InterfaceDecl*> intfs_;
};

QString baseName(const QString& file) {
    QString n = file.section(QLatin1Char('/'), -1);
    const qsizetype dot = n.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? n.left(dot) : n;
}

} // namespace

Catalog parseCatalog(const QStringList& unitOrder, const std::vector<CatalogSource>& unitFiles,
                     const std::vector<CatalogSource>& catalogueFiles, const NamespaceRoots& roots) {
    Catalog result;
    QStringList& errors = result.errors;

    std::vector<RawType> catalogue;
    for (const CatalogSource& src : catalogueFiles) {
        QString ns;
        for (const Statement& st : splitStatements(src, errors)) {
            Cursor c(st, roots);
            try {
                parseCatalogueStatement(c, catalogue, ns);
            } catch (const ParseError& e) {
                errors << QStringLiteral("%1:%2: %3").arg(st.file).arg(st.line).arg(e.message);
            }
        }
    }

    std::map<QString, const CatalogSource*> byUnit;
    for (const CatalogSource& src : unitFiles) {
        const QString name = baseName(src.name);
        if (!unitOrder.contains(name))
            errors << QStringLiteral("%1: %2 is not in the unit list").arg(src.name, name);
        else
            byUnit[name] = &src;
    }

    for (const QString& unitName : unitOrder) {
        const auto it = byUnit.find(unitName);
        if (it == byUnit.end()) {
            errors << QStringLiteral("unit %1 has no file").arg(unitName);
            continue;
        }
        const CatalogSource& src = *it->second;
        RawUnit raw;
        raw.name = unitName;
        raw.file = src.name;
        QString ns;
        bool first = true;
        for (const Statement& st : splitStatements(src, errors)) {
            Cursor c(st, roots);
            try {
                if (first) {
                    first = false;
                    if (!c.acceptWord("unit"))
                        c.fail(QStringLiteral("a unit file starts with 'unit %1'").arg(unitName));
                    const QString name = c.word(QStringLiteral("unit name"));
                    if (name != unitName)
                        c.fail(QStringLiteral("unit %1 in the file of unit %2").arg(name, unitName));
                    c.expectEnd();
                    continue;
                }
                parseUnitStatement(c, raw, ns);
            } catch (const ParseError& e) {
                errors << QStringLiteral("%1:%2: %3").arg(st.file).arg(st.line).arg(e.message);
            }
        }
        if (first)
            errors << QStringLiteral("%1: empty unit file").arg(src.name);
        result.units.push_back(UnitResolver(raw, catalogue, errors).run());
    }
    return result;
}

namespace {

QString readResource(const QString& path, QStringList& errors) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        errors << QStringLiteral("%1: cannot read").arg(path);
        return {};
    }
    return QString::fromUtf8(f.readAll());
}

} // namespace

const Catalog& builtinCatalog() {
    // Deliberately never freed: the registries hold pointers to these declarations and live in the
    // shared SOAP library, which may stay loaded after the module that registered them is unloaded.
    static const Catalog* catalog = new Catalog([] {
        QStringList errors;
        const QString root = QStringLiteral(":/services/catalog/");
        QStringList order;
        for (const QString& line : readResource(root + QStringLiteral("units.txt"), errors).split(QLatin1Char('\n'))) {
            const QString name = line.section(QLatin1Char('#'), 0, 0).trimmed();
            if (!name.isEmpty())
                order << name;
        }
        std::vector<CatalogSource> units, catalogue;
        for (const QString& f : QDir(root).entryList({QStringLiteral("*.svc")}, QDir::Files, QDir::Name))
            units.push_back({f, readResource(root + f, errors)});
        const QString freight = root + QStringLiteral("freight/");
        for (const QString& f : QDir(freight).entryList({QStringLiteral("*.cat")}, QDir::Files, QDir::Name))
            catalogue.push_back({QStringLiteral("freight/") + f, readResource(freight + f, errors)});
        Catalog c = parseCatalog(order, units, catalogue, NamespaceRoots::fromEnvironment());
        c.errors = errors + c.errors;
        return c;
    }());
    return *catalog;
}

void registerUnit(const UnitDecl& unit, soap::TInvokableClassRegistry& interfaces, soap::TRemotableTypeRegistry& types) {
    for (const RegistrationStep& s : unit.steps) {
        switch (s.kind) {
        case RegistrationStep::Interface:
            interfaces.RegisterInterface(*s.intf, s.namespaceURI, s.encoding);
            break;
        case RegistrationStep::DefaultSOAPAction:
            interfaces.RegisterDefaultSOAPAction(*s.intf, s.text);
            break;
        case RegistrationStep::InvokeOptions:
            interfaces.RegisterInvokeOptions(*s.intf, s.option);
            break;
        case RegistrationStep::MethodInfo:
            interfaces.RegisterMethodInfo(*s.intf, s.method, s.externalName, s.text, s.options);
            break;
        case RegistrationStep::ParamInfo:
            interfaces.RegisterParamInfo(*s.intf, s.method, s.param, s.externalName, s.text, s.options);
            break;
        case RegistrationStep::XSInfo:
            types.RegisterXSInfo(*s.type, s.namespaceURI, s.internalName, s.externalName);
            break;
        case RegistrationStep::XSClass:
            types.RegisterXSClass(static_cast<const soap::ClassInfo&>(*s.type), s.namespaceURI, s.internalName,
                                  s.externalName);
            break;
        case RegistrationStep::ExternalPropName:
            types.RegisterExternalPropName(*s.type, s.param, s.text);
            break;
        }
    }
}

} // namespace services

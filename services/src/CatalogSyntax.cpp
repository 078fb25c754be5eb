/*
 * Turns the tokens of one statement at a time into the raw records of the header, without looking
 * up any name a statement refers to. Each statement parser reads the leading keyword, then takes
 * the rest from the cursor from left to right, with the small helpers handling the lists and tags
 * within it. Statements must arrive in file order, because two pieces of state carry over: the
 * namespace last set, held by the caller in `currentNs`, and in unit files the interface declared
 * last, to which operations and registrations attach. Errors go through `Cursor::fail`, and the
 * code counts on that call not returning.
 */
#include "CatalogSyntax.h"

namespace services::detail {

namespace {

// name[: ] Type [[ns]] [,] [item "X"] [(options)]
RawMember parseMember(Cursor& c, bool catalogue)
{
    // With `Weight: double, item "kg" (4)` this gives name Weight, type double, item kg and
    // options 4. The colon and the comma may both be left out, so `Weight double` reads as the
    // same name and type.
    RawMember m;
    m.name = c.xmlName(QStringLiteral("member name"), c.word(QStringLiteral("member name")));
    c.acceptPunct(':');
    m.type.name = c.word(QStringLiteral("type of ") + m.name);
    if (c.acceptPunct('[')) {
        // Only the catalogue may place a type by namespace. Unit files share this parser but must
        // name a class, so the bracket is refused before anything in it is read.
        if (!catalogue)
            c.fail(QStringLiteral("a namespace in brackets is only for catalogue files; name the class instead"));
        m.type.hasNs = true;
        // A quoted namespace is taken whole as written, while a bare word is a path appended to
        // the expanded DataContractRoot.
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
        // `(none)` leaves the options empty, just as leaving out the parentheses does. `(0)` is
        // different: it stores a value of 0, which a reader of the optional can tell from no
        // value.
        if (c.acceptWord("none"))
            m.options.reset();
        else
            m.options = c.number(QStringLiteral("options"));
        c.expectPunct(')');
    }
    return m;
}

// Members are separated by semicolons, since the comma is already used inside a member. The loop
// tests for the end before each member, so a closing semicolon is harmless and an empty list gives
// an empty vector. A member not followed by a semicolon must be the last thing in the statement.
std::vector<RawMember> parseMembers(Cursor& c, bool catalogue)
{
    std::vector<RawMember> out;
    while (!c.atEnd()) {
        out.push_back(parseMember(c, catalogue));
        if (!c.acceptPunct(';'))
            break;
    }
    c.expectEnd();
    return out;
}

// Keeps the values in the order listed and accepts a trailing comma, but not an empty list.
QStringList parseEnumValues(Cursor& c)
{
    QStringList values;
    while (!c.atEnd()) {
        const QString v = c.word(QStringLiteral("value name"));
        // The comparison is case-sensitive, so `Open` and `open` count as two values.
        if (values.contains(v))
            c.fail(QStringLiteral("value %1 listed twice").arg(v));
        // Values are message text and not element names, so they get the looser test: `2nd` passes
        // here, though `isXmlName` would turn it down for its leading digit.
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

// `hasTags` records that a tag list was written at all, so that an entry without one can be told
// apart. Once the parenthesis is open, at least one tag must follow, and another after each comma.
void parseTags(Cursor& c, RawType& t)
{
    if (!c.acceptPunct('('))
        return;
    t.hasTags = true;
    do
        t.tags << c.word(QStringLiteral("unit letter"));
    while (c.acceptPunct(','));
    c.expectPunct(')');
}

RawKind renameKind(Cursor& c)
{
    if (c.acceptWord("complex"))
        return RawKind::Complex;
    if (c.acceptWord("array"))
        return RawKind::Array;
    if (c.acceptWord("enum"))
        return RawKind::Enum;
    // There is no return after this call, so the function is only correct as long as `fail` never
    // comes back.
    c.fail(QStringLiteral("complex, array or enum expected after rename"));
}

} // namespace

void parseUnitStatement(Cursor& c, RawUnit& u, QString& currentNs)
{
    // Taken before any token is consumed and copied into whatever record the statement produces,
    // so that later messages can point to its source.
    const Where where{c.statement().file, c.statement().line};
    const QString keyword = c.word(QStringLiteral("statement"));
    if (keyword == QLatin1String("unit")) {
        c.fail(QStringLiteral("unit may only be the first statement"));
    } else if (keyword == QLatin1String("namespace")) {
        // Changes the caller's variable, so the namespace holds for the types that follow until
        // another namespace statement replaces it. Types already stored keep their own copy.
        currentNs = c.namespaceUri(QStringLiteral("namespace"));
        c.expectEnd();
    } else if (keyword == QLatin1String("class") || keyword == QLatin1String("element") || keyword == QLatin1String("array") || keyword == QLatin1String("enum")
        || keyword == QLatin1String("alias")) {
        RawType t;
        t.where = where;
        t.ns = currentNs;
        t.className = c.word(QStringLiteral("class name"));
        // An element takes no XML name of its own, so a string after its class name is left unread
        // here and fails at the `of` test below.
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
        // A type without a quoted name goes by its class name. The default has to be filled in
        // before the check below, so that a class name used as XML name is tested too.
        if (t.xmlName.isEmpty())
            t.xmlName = t.className;
        // Called only for its check; the returned name is not needed. Elements are exempt from
        // this and from the namespace rule below, as they refer to a type class through `parent`.
        if (t.kind != RawKind::Element)
            c.xmlName(QStringLiteral("XML name"), t.xmlName);
        if (t.ns.isEmpty() && t.kind != RawKind::Element)
            c.fail(QStringLiteral("no namespace statement before %1").arg(t.className));
        // The index is taken before the type is appended, so it is the slot the type is about to
        // get: with two types stored, the entry gets 2 and the push below fills `types[2]`.
        // Swapping the two lines would make every index one too high.
        u.entries.push_back(RawEntry{false, u.types.size(), QString(), where});
        u.types.push_back(std::move(t));
    } else if (keyword == QLatin1String("uses")) {
        // Shares the `entries` list with the types, which keeps the order in which both were
        // written. The 0 is a filler, and `isUses` tells readers to look at the letter instead.
        u.entries.push_back(RawEntry{true, 0, c.word(QStringLiteral("unit letter")), where});
        c.expectEnd();
    } else if (keyword == QLatin1String("rename")) {
        RawRename r;
        r.where = where;
        r.kind = renameKind(c);
        r.xmlName = c.string(QStringLiteral("XML name"));
        // Without brackets the namespace stays empty; the current namespace is not filled in for a
        // rename.
        if (c.acceptPunct('[')) {
            r.ns = c.isString() ? c.string(QStringLiteral("namespace"))
                                : c.expand(QStringLiteral("${DataContractRoot}")) + c.word(QStringLiteral("namespace path"));
            c.expectPunct(']');
        }
        r.typeClass = c.word(QStringLiteral("class name"));
        // Only a complex type names a second class, after a slash; for an array or enum the
        // statement must end after the first.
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
        // The clauses may come in any order, and a repeated one overwrites the earlier value. An
        // interface without a style clause keeps the `rpc` default of the record.
        while (!c.atEnd()) {
            if (c.acceptWord("namespace"))
                i.ns = c.string(QStringLiteral("namespace"));
            else if (c.acceptWord("encoding"))
                i.encoding = c.string(QStringLiteral("encoding"));
            else if (c.acceptWord("soapaction"))
                i.soapAction = c.string(QStringLiteral("SOAPAction template"));
            else if (c.acceptWord("style")) {
                i.style = c.word(QStringLiteral("style"));
                if (i.style != QLatin1String("document") && i.style != QLatin1String("rpc") && i.style != QLatin1String("none"))
                    c.fail(QStringLiteral("style is document, rpc or none"));
            } else
                c.fail(QStringLiteral("namespace, encoding, soapaction or style expected"));
        }
        for (const RawInterface& other : u.interfaces)
            if (other.name == i.name)
                c.fail(QStringLiteral("interface %1 declared twice").arg(i.name));
        u.interfaces.push_back(std::move(i));
    } else if (keyword == QLatin1String("op") || keyword == QLatin1String("method") || keyword == QLatin1String("param")
        || keyword == QLatin1String("autoregister")) {
        // Must come before `back()`, which is undefined on an empty vector. The reference taken
        // from it stays valid because nothing in this branch adds an interface.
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
                // Names are compared without regard to case, so `Id` and `ID` in one operation
                // clash. Operation names within an interface follow the same rule below.
                for (const RawParam& other : op.params)
                    if (other.name.compare(p.name, Qt::CaseInsensitive) == 0)
                        c.fail(QStringLiteral("parameter %1 declared twice").arg(p.name));
                op.params.push_back(std::move(p));
                // Comma and semicolon both separate parameters. The closing parenthesis is only
                // peeked at, because the loop condition has to consume it to end the loop.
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
            // The operation and parameter names are stored as written and not matched against
            // `intf.ops`, so a registration may stand before its operation.
            RawReg r;
            r.kind = keyword == QLatin1String("method") ? RawReg::Method : RawReg::Param;
            r.where = where;
            r.op = c.word(QStringLiteral("operation name"));
            if (r.kind == RawReg::Param)
                r.param = c.word(QStringLiteral("parameter name"));
            // Clauses may come in any order. The kind is tested before the word, so a clause of
            // the other kind, such as `itemname` on a method, is not consumed and ends as an
            // unknown clause.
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

void parseCatalogueStatement(Cursor& c, std::vector<RawType>& out, QString& currentNs)
{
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
    // Tested after the XML name has been read so that the message can quote it.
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
        // An array may leave out its item type; `hasItem` then stays false. When one is given, its
        // namespace takes the same two bracket forms as that of a member.
        if (c.acceptWord("of")) {
            t.item.name = c.word(QStringLiteral("item type"));
            if (c.acceptPunct('[')) {
                t.item.hasNs = true;
                t.item.ns = c.isString() ? c.string(QStringLiteral("namespace"))
                                         : c.expand(QStringLiteral("${DataContractRoot}")) + c.word(QStringLiteral("namespace path"));
                c.expectPunct(']');
            }
            t.hasItem = true;
        }
        c.expectEnd();
    }
    // Namespace, XML name and kind together identify an entry, so a complex type and an array may
    // share a name in one namespace. Tags do not count: two entries that differ only in their tags
    // are still duplicates.
    for (const RawType& other : out)
        if (other.ns == t.ns && other.xmlName == t.xmlName && other.kind == t.kind)
            c.fail(QStringLiteral("\"%1\" in %2 already declared at %3").arg(t.xmlName, t.ns, other.where.text()));
    out.push_back(std::move(t));
}

} // namespace services::detail

#include "soap/XmlConv.h"
#include "soap/InvRegistry.h"
#include "XmlText.h"

#include <QHash>
#include <QSet>
#include <QLocale>

#include <cmath>
#include <map>

namespace soap {

namespace {

[[noreturn]] void fail(const QString& message) { throw ESOAPError(message); }

// A value's text quoted for a message, shortened so that one bad value of a huge element still
// gives a readable line.
QString quoted(const QString& text) {
    constexpr qsizetype shown = 60;
    return QLatin1Char('\'') + (text.size() > shown ? text.left(shown) + QStringLiteral("...") : text) + QLatin1Char('\'');
}

QString xmlTypeName(const TypeInfo& t, const TRemotableTypeRegistry& reg) {
    if (t.kind() == TypeKind::Scalar)
        return static_cast<const ScalarType&>(t).xmlName();
    if (auto x = reg.typeToXml(t))
        return x->second;
    if (t.kind() == TypeKind::Alias)
        return static_cast<const AliasInfo&>(t).base().xmlName();
    return t.name();
}

QString scalarToText(const TypeInfo& t, const QVariant& v) {
    if (t.kind() == TypeKind::Enum)
        return static_cast<const EnumInfo&>(t).values().value(v.toInt());
    switch (t.scalar()) {
    case ScalarKind::Boolean:
        return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case ScalarKind::Double: {
        const double d = v.toDouble();
        if (std::isnan(d))
            return QStringLiteral("NaN");
        if (std::isinf(d))
            return d > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");
        return QString::number(d, 'g', QLocale::FloatingPointShortest);
    }
    case ScalarKind::Integer:
    case ScalarKind::SmallInt:
    case ScalarKind::Byte:
    case ScalarKind::Int64:
        return QString::number(v.toLongLong());
    default:
        return v.toString();
    }
}

QVariant textToScalar(const TypeInfo& t, const QString& text, const QString& where) {
    auto bad = [&]() -> QVariant {
        fail(QStringLiteral("%1 is not a valid %2 value for %3").arg(quoted(text), t.name(), where));
    };
    if (t.kind() == TypeKind::Enum) {
        const int ord = static_cast<const EnumInfo&>(t).ordinalOf(text.trimmed());
        return ord < 0 ? bad() : QVariant(ord);
    }
    bool ok = false;
    const QString s = text.trimmed();
    switch (t.scalar()) {
    case ScalarKind::String:
    case ScalarKind::WideString:
    case ScalarKind::Variant:
        return QVariant(text);
    case ScalarKind::Boolean:
        if (s == QLatin1String("true") || s == QLatin1String("1"))
            return QVariant(true);
        if (s == QLatin1String("false") || s == QLatin1String("0"))
            return QVariant(false);
        return bad();
    case ScalarKind::Double: {
        if (s == QLatin1String("NaN"))
            return QVariant(std::nan(""));
        if (s == QLatin1String("INF"))
            return QVariant(HUGE_VAL);
        if (s == QLatin1String("-INF"))
            return QVariant(-HUGE_VAL);
        const double d = QLocale::c().toDouble(s, &ok);
        return ok ? QVariant(d) : bad();
    }
    case ScalarKind::Integer: {
        const int n = QLocale::c().toInt(s, &ok);
        return ok ? QVariant(qint32(n)) : bad();
    }
    case ScalarKind::SmallInt: {
        const short n = QLocale::c().toShort(s, &ok);
        return ok ? QVariant::fromValue(qint16(n)) : bad();
    }
    case ScalarKind::Byte: {
        const ushort n = QLocale::c().toUShort(s, &ok);
        return ok && n <= 255 ? QVariant::fromValue(quint8(n)) : bad();
    }
    case ScalarKind::Int64: {
        const qlonglong n = QLocale::c().toLongLong(s, &ok);
        return ok ? QVariant::fromValue(qint64(n)) : bad();
    }
    default:
        return bad();
    }
}

// The XML Schema type written with a variant value, and back.
QString variantXsdType(const QVariant& v) {
    switch (v.typeId()) {
    case QMetaType::Bool: return QStringLiteral("boolean");
    case QMetaType::Int: return QStringLiteral("int");
    case QMetaType::LongLong: return QStringLiteral("long");
    case QMetaType::Short: return QStringLiteral("short");
    case QMetaType::UChar: return QStringLiteral("unsignedByte");
    case QMetaType::Double: return QStringLiteral("double");
    default: return QStringLiteral("string");
    }
}

QString variantText(const QVariant& v) {
    switch (v.typeId()) {
    case QMetaType::Bool: return scalarToText(builtinType(ScalarKind::Boolean), v);
    case QMetaType::Double: return scalarToText(builtinType(ScalarKind::Double), v);
    default: return v.toString();
    }
}

QString propertyName(const PropInfo& p) { return p.owner->name() + QLatin1Char('.') + p.name; }

class Writer {
public:
    Writer(QXmlStreamWriter& w, const TRemotableTypeRegistry& reg) : w_(w), reg_(reg) {}

    void root(const TDataObject& obj, const QString& ns, const QString& name) {
        start(ns, name);
        w_.writeNamespace(XMLSchemaInstNS, QStringLiteral("xsi"));
        body(obj);
        end();
    }

private:
    QString classNamespace(const ClassInfo& cls) const {
        if (auto x = reg_.typeToXml(cls))
            return x->first;
        return {};
    }

    // Every element goes through here, so that a graph nested deeper than a reader will take is
    // refused before the recursion can exhaust the stack.
    void start(const QString& ns, const QString& name) {
        if (++depth_ > MaxXmlDepth)
            fail(QStringLiteral("the object is nested deeper than %1 XML elements (at %2)").arg(MaxXmlDepth).arg(name));
        w_.writeStartElement(declarable(ns), name);
    }

    // A registered namespace as the element or declaration needs it; one the writer would put out
    // unescaped, or changed, is refused.
    const QString& declarable(const QString& ns) {
        if (ns.isEmpty() || checkedNamespaces_.contains(ns))
            return ns;
        const qsizetype bad = detail::firstUndeclarable(ns);
        if (bad >= 0)
            fail(QStringLiteral("the namespace \"%1\" cannot be declared in XML (it holds %2)")
                     .arg(ns, detail::codePoint(ns[bad])));
        checkedNamespaces_.insert(ns);
        return ns;
    }
    void end() {
        w_.writeEndElement();
        --depth_;
    }

    void nil(const QString& ns, const QString& name) {
        start(ns, name);
        w_.writeAttribute(XMLSchemaInstNS, QStringLiteral("nil"), QStringLiteral("true"));
        end();
    }

    // Text content, character for character: XML reads a plain carriage return back as a line feed,
    // so it goes out as a reference; what XML cannot carry at all is refused, naming the property.
    void characters(const QString& value, const QString& where) {
        const qsizetype bad = detail::firstUnwritable(value);
        if (bad >= 0)
            fail(QStringLiteral("%1: the text holds the character %2 (position %3), which XML cannot carry")
                     .arg(where, detail::codePoint(value[bad]))
                     .arg(bad + 1));
        qsizetype from = 0;
        for (qsizetype cr = value.indexOf(QLatin1Char('\r')); cr >= 0; cr = value.indexOf(QLatin1Char('\r'), from)) {
            if (cr > from)
                w_.writeCharacters(QStringView(value).mid(from, cr - from).toString());
            w_.writeEntityReference(QStringLiteral("#13"));
            from = cr + 1;
        }
        // Also for an empty value, so that an empty string stays an element with (empty) content.
        w_.writeCharacters(QStringView(value).mid(from).toString());
    }

    void object(const TDataObject& obj, const ClassInfo& declared, const QString& ns, const QString& name) {
        start(ns, name);
        const auto actual = reg_.typeToXml(obj.classInfo());
        const auto expected = reg_.typeToXml(declared);
        if (actual && actual != expected) {
            // A subclass with an XML type of its own: say which, so a reader makes the right class.
            w_.writeNamespace(declarable(actual->first), QStringLiteral("xt"));
            w_.writeAttribute(XMLSchemaInstNS, QStringLiteral("type"), QStringLiteral("xt:") + actual->second);
        }
        body(obj);
        end();
    }

    void text(const QString& ns, const QString& name, const QString& value, const QString& where) {
        start(ns, name);
        characters(value, where);
        end();
    }

    void variant(const QString& ns, const QString& name, const QVariant& v, bool nillable, const QString& where) {
        if (!v.isValid() || v.isNull()) {
            if (nillable)
                nil(ns, name);
            else
                text(ns, name, QString(), where);
            return;
        }
        start(ns, name);
        w_.writeNamespace(XMLSchemaNS, QStringLiteral("xsd"));
        w_.writeAttribute(XMLSchemaInstNS, QStringLiteral("type"), QStringLiteral("xsd:") + variantXsdType(v));
        characters(variantText(v), where);
        end();
    }

    void scalarItem(const TypeInfo& itemType, const QString& ns, const QString& name, const QVariant& v,
                    const QString& where) {
        if (itemType.scalar() == ScalarKind::Variant)
            variant(ns, name, v, true, where);
        else
            text(ns, name, scalarToText(itemType, v), where);
    }

    // The document's root element and everything in it, as the document has them: element and
    // attribute names are written with the document's own prefixes, and each element declares what
    // it declares in the document. A document is whole (it parses on its own), so it borrows nothing
    // from the message around it, and the message never declares a default namespace that could
    // change its unprefixed names. Its text is its own: no indentation is added inside it.
    void document(const TXMLDocument& doc, const QString& where) {
        QXmlStreamReader r(doc.xml());
        const bool formatting = w_.autoFormatting();
        int level = 0;
        while (!r.atEnd()) {
            switch (r.readNext()) {
            case QXmlStreamReader::StartElement: {
                if (depth_ + level + 1 > MaxXmlDepth)
                    fail(QStringLiteral("the object is nested deeper than %1 XML elements (at %2)")
                             .arg(MaxXmlDepth)
                             .arg(r.name().toString()));
                w_.writeStartElement(r.qualifiedName().toString());
                if (level++ == 0)
                    w_.setAutoFormatting(false);
                // Declared as plain attributes: the names are written literally, so the writer needs
                // to know nothing of them, and an attribute's value is escaped where a declaration's
                // is not.
                for (const QXmlStreamNamespaceDeclaration& d : r.namespaceDeclarations()) {
                    const qsizetype bad = detail::firstUnwritable(d.namespaceUri());
                    if (bad >= 0)
                        fail(QStringLiteral("%1: a namespace holds the character %2, which XML cannot carry")
                                 .arg(where, detail::codePoint(d.namespaceUri()[bad])));
                    w_.writeAttribute(d.prefix().isEmpty() ? QStringLiteral("xmlns") : QStringLiteral("xmlns:") + d.prefix().toString(),
                                      d.namespaceUri().toString());
                }
                for (const QXmlStreamAttribute& a : r.attributes()) {
                    const qsizetype bad = detail::firstUnwritable(a.value());
                    if (bad >= 0)
                        fail(QStringLiteral("%1: attribute %2 holds the character %3, which XML cannot carry")
                                 .arg(where, a.qualifiedName().toString(), detail::codePoint(a.value()[bad])));
                    w_.writeAttribute(a.qualifiedName().toString(), a.value().toString());
                }
                break;
            }
            case QXmlStreamReader::EndElement:
                w_.writeEndElement();
                if (--level == 0) {
                    w_.setAutoFormatting(formatting);
                    return;
                }
                break;
            case QXmlStreamReader::Characters:
            case QXmlStreamReader::EntityReference:
                if (level > 0)
                    characters(r.text().toString(), where);
                break;
            case QXmlStreamReader::Comment:
                if (level > 0)
                    w_.writeComment(r.text().toString());
                break;
            case QXmlStreamReader::ProcessingInstruction:
                if (level > 0)
                    w_.writeProcessingInstruction(r.processingInstructionTarget().toString(),
                                                  r.processingInstructionData().toString());
                break;
            default:
                break;
            }
        }
        w_.setAutoFormatting(formatting);
        fail(QStringLiteral("%1: the XML document cannot be written: %2")
                 .arg(where, r.hasError() ? r.errorString() : QStringLiteral("no root element")));
    }

    void body(const TDataObject& obj) {
        const ClassInfo& cls = obj.classInfo();
        for (const PropInfo& p : cls.properties())
            if (obj.storedAt(p.index))
                property(obj, p);
    }

    void property(const TDataObject& obj, const PropInfo& p) {
        const int opts = p.opts();
        const bool nillable = opts & IS_NLBL;
        const QString ns = (opts & IS_UNQL) ? QString() : classNamespace(*p.owner);
        const QString where = propertyName(p);
        const auto external = reg_.externalPropName(obj.classInfo(), p.name);
        QString name = p.name;
        QString itemName;
        if (external) {
            if (external->startsWith(QLatin1Char('[')))
                itemName = attributeTextValue(*external, QStringLiteral("ArrayItemName"));
            else if (!external->isEmpty())
                name = *external;
        }
        const TypeInfo& t = *p.type;

        // A stored member is always present; a null reference can only be said with xsi:nil.
        if (t.scalar() == ScalarKind::XmlDocument) {
            if (const IXMLDocument& doc = obj.documentAt(p.index))
                document(*doc, where);
            else
                nil(ns, name);
            return;
        }
        if (isObjectValued(t)) {
            const TRemotable* value = obj.objectAt(p.index);
            if (!value) {
                nil(ns, name);
                return;
            }
            if (const auto* dt = dynamic_cast<const TXSDateTime*>(value))
                text(ns, name, dt->NativeToXS(), where);
            else if (const auto* dec = dynamic_cast<const TXSDecimal*>(value))
                text(ns, name, dec->NativeToXS(), where);
            else
                object(static_cast<const TDataObject&>(*value), static_cast<const ClassInfo&>(t), ns, name);
            return;
        }
        if (t.kind() == TypeKind::Array) {
            const auto& a = static_cast<const ArrayInfo&>(t);
            if (a.holdsBytes()) {
                text(ns, name, QString::fromLatin1(obj.valueAt(p.index).toByteArray().toBase64()), where);
                return;
            }
            const TypeInfo& itemType = *a.item();
            const bool inlineItems = opts & IS_UNBD;
            const int count = a.holdsObjects() ? int(obj.objectsAt(p.index).size()) : int(obj.valueAt(p.index).toList().size());
            QString itemNs = ns;
            if (!inlineItems && !(opts & IS_UNQL))
                if (auto x = reg_.typeToXml(a))
                    itemNs = x->first;
            if (itemName.isEmpty())
                itemName = inlineItems ? name : xmlTypeName(itemType, reg_);
            if (!inlineItems) {
                if (count == 0 && nillable) {
                    nil(ns, name);
                    return;
                }
                start(ns, name);
                if (!itemNs.isEmpty() && itemNs != ns)
                    w_.writeNamespace(declarable(itemNs)); // declared once here rather than on every item
            }
            if (a.holdsObjects()) {
                for (const auto& item : obj.objectsAt(p.index))
                    object(*item, static_cast<const ClassInfo&>(itemType), itemNs, itemName);
            } else {
                for (const QVariant& v : obj.valueAt(p.index).toList())
                    scalarItem(itemType, itemNs, itemName, v, where);
            }
            if (!inlineItems)
                end();
            return;
        }
        if (t.scalar() == ScalarKind::Variant) {
            variant(ns, name, obj.valueAt(p.index), true, where);
            return;
        }
        text(ns, name, scalarToText(t, obj.valueAt(p.index)), where);
    }

    QXmlStreamWriter& w_;
    const TRemotableTypeRegistry& reg_;
    int depth_ = 0;
    QSet<QString> checkedNamespaces_;
};

class Reader {
public:
    Reader(QXmlStreamReader& r, const TRemotableTypeRegistry& reg) : r_(r), reg_(reg) {}

    std::unique_ptr<TDataObject> root(const ClassInfo* cls) {
        if (!r_.isStartElement())
            fail(QStringLiteral("XML reader is not at the start of an element"));
        push();
        return object(cls, true);
    }

private:
    // Elements passed over or kept as a document count too: what we read we may write again, and
    // nothing we write should be deeper than other parsers take by default.
    void checkDepth(int depth) const {
        if (depth > MaxXmlDepth)
            fail(QStringLiteral("XML nested deeper than %1 elements at line %2").arg(MaxXmlDepth).arg(r_.lineNumber()));
    }
    // Every element the reader enters comes through here; past the depth limit the recursion of
    // object() and property() stops with an error instead of running out of stack.
    void push() {
        checkDepth(int(scopes_.size()) + 1);
        const QString problem = detail::namespaceProblem(r_);
        if (!problem.isEmpty())
            fail(QStringLiteral("malformed XML at line %1: %2").arg(r_.lineNumber()).arg(problem));
        scopes_.push_back(r_.namespaceDeclarations());
    }
    void pop() {
        if (!scopes_.empty())
            scopes_.pop_back();
    }
    void check() {
        if (r_.hasError())
            fail(QStringLiteral("malformed XML at line %1: %2").arg(r_.lineNumber()).arg(r_.errorString()));
    }
    // Moves to the next child start element (true) or to the end of the current element (false).
    bool nextChild() {
        while (!r_.atEnd()) {
            r_.readNext();
            if (r_.isStartElement()) {
                push();
                return true;
            }
            if (r_.isEndElement()) {
                pop();
                return false;
            }
        }
        check();
        fail(QStringLiteral("unexpected end of XML"));
    }
    void skip() {
        const int outer = int(scopes_.size()) - 1;
        int level = 1;
        while (level > 0) {
            r_.readNext();
            check();
            if (r_.atEnd())
                fail(QStringLiteral("unexpected end of XML"));
            if (r_.isStartElement())
                checkDepth(outer + ++level);
            else if (r_.isEndElement())
                --level;
        }
        pop();
    }
    QString elementText() {
        const QString t = r_.readElementText(QXmlStreamReader::ErrorOnUnexpectedElement);
        check();
        pop();
        return t;
    }
    bool isNil() const {
        const QStringView v = r_.attributes().value(XMLSchemaInstNS, QStringLiteral("nil"));
        return v == QLatin1String("true") || v == QLatin1String("1");
    }
    QString namespaceOfPrefix(QStringView prefix) const {
        for (auto it = scopes_.rbegin(); it != scopes_.rend(); ++it)
            for (const QXmlStreamNamespaceDeclaration& d : *it)
                if (d.prefix() == prefix)
                    return d.namespaceUri().toString();
        return {};
    }
    // The xsi:type of the current element as (namespace, name); empty when there is none.
    std::pair<QString, QString> xsiType() const {
        const QString v = r_.attributes().value(XMLSchemaInstNS, QStringLiteral("type")).toString().trimmed();
        if (v.isEmpty())
            return {};
        const qsizetype colon = v.indexOf(QLatin1Char(':'));
        if (colon < 0)
            return {namespaceOfPrefix(QStringView()), v};
        const QString ns = namespaceOfPrefix(QStringView(v).left(colon));
        if (ns.isEmpty())
            fail(QStringLiteral("undeclared prefix in xsi:type '%1'").arg(v));
        return {ns, v.mid(colon + 1)};
    }

    std::unique_ptr<TDataObject> object(const ClassInfo* declared, bool isRoot) {
        if (isNil()) {
            skip();
            return nullptr;
        }
        const ClassInfo* cls = declared;
        const auto [typeNs, typeName] = xsiType();
        if (!typeName.isEmpty()) {
            const ClassInfo* named = reg_.classForXml(typeNs, typeName);
            if (!named)
                fail(QStringLiteral("no class registered for XML type {%1}%2").arg(typeNs, typeName));
            if (declared && !named->inheritsFrom(*declared))
                fail(QStringLiteral("XML type {%1}%2 does not fit %3").arg(typeNs, typeName, declared->name()));
            cls = named;
        } else if (!cls && isRoot) {
            cls = reg_.classForXml(r_.namespaceUri().toString(), r_.name().toString());
            if (!cls)
                fail(QStringLiteral("no class registered for XML type {%1}%2")
                         .arg(r_.namespaceUri().toString(), r_.name().toString()));
        }
        if (!cls)
            fail(QStringLiteral("no class for element %1").arg(r_.name().toString()));
        auto obj = TDataObject::create(*cls);
        body(*obj);
        return obj;
    }

    struct Slot {
        const PropInfo* prop = nullptr;
        bool inlineItem = false; // one item of an unbounded array
    };

    void body(TDataObject& obj) {
        const ClassInfo& cls = obj.classInfo();
        QHash<QString, Slot> byElement;
        for (const PropInfo& p : cls.properties()) {
            const auto external = reg_.externalPropName(cls, p.name);
            QString name = p.name;
            QString itemName;
            if (external) {
                if (external->startsWith(QLatin1Char('[')))
                    itemName = attributeTextValue(*external, QStringLiteral("ArrayItemName"));
                else if (!external->isEmpty())
                    name = *external;
            }
            const bool inlineItems = p.type->kind() == TypeKind::Array && (p.opts() & IS_UNBD);
            if (inlineItems)
                byElement.insert(itemName.isEmpty() ? name : itemName, Slot{&p, true});
            else
                byElement.insert(name, Slot{&p, false});
        }
        // Items of unbounded arrays arrive one element at a time; they are set once, at the end.
        std::map<int, std::vector<std::unique_ptr<TDataObject>>> inlineObjects;
        std::map<int, QVariantList> inlineValues;

        while (nextChild()) {
            const auto it = byElement.constFind(r_.name().toString());
            if (it == byElement.constEnd()) {
                skip(); // elements this class does not know are passed over
                continue;
            }
            const PropInfo& p = *it->prop;
            if (it->inlineItem) {
                const auto& a = static_cast<const ArrayInfo&>(*p.type);
                if (a.holdsObjects()) {
                    if (auto item = object(static_cast<const ClassInfo*>(a.item()), false))
                        inlineObjects[p.index].push_back(std::move(item));
                    else
                        inlineObjects[p.index];
                } else {
                    inlineValues[p.index] << scalarItem(*a.item(), p);
                }
                continue;
            }
            property(obj, p);
        }
        for (auto& [index, items] : inlineObjects)
            (void)obj.setObjects(cls.properties()[size_t(index)].name, std::move(items));
        for (auto& [index, values] : inlineValues)
            obj.setValue(cls.properties()[size_t(index)].name, values);
    }

    QVariant scalarItem(const TypeInfo& itemType, const PropInfo& p) {
        if (isNil()) {
            skip();
            return QVariant();
        }
        if (itemType.scalar() == ScalarKind::Variant)
            return variantValue();
        return textToScalar(itemType, elementText(), p.owner->name() + QLatin1Char('.') + p.name);
    }

    QVariant variantValue() {
        const auto [ns, type] = xsiType();
        const QString t = elementText();
        if (ns == XMLSchemaNS && !type.isEmpty())
            for (const ScalarType* s : builtinTypes())
                if (s->xmlName() == type && s->scalar() != ScalarKind::WideString)
                    return textToScalar(*s, t, QStringLiteral("anyType"));
        return QVariant(t);
    }

    // The element the reader stands on, with everything in it, as a document of its own: prefixes
    // (and a default namespace) that it uses but that the message declares further out are declared
    // on its root, so that it reads the same on its own and when written into another message.
    QString captureElement() {
        struct Token {
            QXmlStreamReader::TokenType type;
            QString name; // qualified name, or a processing instruction's target
            QString text; // text, comment, or a processing instruction's data
            QXmlStreamNamespaceDeclarations decls;
            QXmlStreamAttributes attrs;
        };
        std::vector<Token> tokens;
        std::vector<QStringList> declared; // prefixes declared inside the element, per open level
        std::vector<std::pair<QString, QString>> borrowed; // prefix, namespace
        auto use = [&](const QString& prefix, const QString& ns) {
            if (prefix == QLatin1String("xml"))
                return;
            for (const QStringList& level : declared)
                if (level.contains(prefix))
                    return;
            for (const auto& b : borrowed)
                if (b.first == prefix)
                    return;
            if (prefix.isEmpty() && ns.isEmpty())
                return; // no default namespace around, nothing to declare
            borrowed.emplace_back(prefix, ns);
        };
        int depth = 0;
        for (;;) {
            switch (r_.tokenType()) {
            case QXmlStreamReader::StartElement: {
                if (depth > 0) {
                    checkDepth(int(scopes_.size()) + depth);
                    const QString problem = detail::namespaceProblem(r_);
                    if (!problem.isEmpty())
                        fail(QStringLiteral("malformed XML at line %1: %2").arg(r_.lineNumber()).arg(problem));
                }
                ++depth;
                Token t{QXmlStreamReader::StartElement, r_.qualifiedName().toString(), {}, r_.namespaceDeclarations(),
                        r_.attributes()};
                QStringList here;
                for (const QXmlStreamNamespaceDeclaration& d : t.decls)
                    here << d.prefix().toString();
                declared.push_back(here);
                use(r_.prefix().toString(), r_.namespaceUri().toString());
                for (const QXmlStreamAttribute& a : t.attrs)
                    if (!a.prefix().isEmpty())
                        use(a.prefix().toString(), a.namespaceUri().toString());
                tokens.push_back(std::move(t));
                break;
            }
            case QXmlStreamReader::EndElement:
                --depth;
                declared.pop_back();
                tokens.push_back(Token{QXmlStreamReader::EndElement, r_.qualifiedName().toString(), {}, {}, {}});
                break;
            case QXmlStreamReader::Characters:
            case QXmlStreamReader::EntityReference:
                tokens.push_back(Token{QXmlStreamReader::Characters, {}, r_.text().toString(), {}, {}});
                break;
            case QXmlStreamReader::Comment:
                if (detail::badComment(r_.text()))
                    fail(QStringLiteral("malformed XML at line %1: a comment holds \"--\" or ends with \"-\"").arg(r_.lineNumber()));
                if (detail::firstUnwritable(r_.text()) >= 0)
                    fail(QStringLiteral("malformed XML at line %1: a comment holds a character XML cannot carry").arg(r_.lineNumber()));
                tokens.push_back(Token{QXmlStreamReader::Comment, {}, r_.text().toString(), {}, {}});
                break;
            case QXmlStreamReader::ProcessingInstruction:
                if (detail::badProcessingInstruction(r_.processingInstructionTarget(), r_.processingInstructionData()))
                    fail(QStringLiteral("malformed XML at line %1: a processing instruction that is not well-formed").arg(r_.lineNumber()));
                tokens.push_back(Token{QXmlStreamReader::ProcessingInstruction, r_.processingInstructionTarget().toString(),
                                       r_.processingInstructionData().toString(), {}, {}});
                break;
            default:
                break;
            }
            if (depth == 0)
                break;
            r_.readNext();
            check();
            if (r_.atEnd())
                fail(QStringLiteral("unexpected end of XML"));
        }
        pop();

        auto escaped = [](const QString& text, bool attribute) {
            QString out;
            out.reserve(text.size());
            for (const QChar c : text) {
                switch (c.unicode()) {
                case '&': out += QLatin1String("&amp;"); break;
                case '<': out += QLatin1String("&lt;"); break;
                case '>': out += QLatin1String("&gt;"); break;
                case '"': out += attribute ? QLatin1String("&quot;") : QLatin1String("\""); break;
                case '\r': out += QLatin1String("&#13;"); break;
                case '\n': out += attribute ? QLatin1String("&#10;") : QLatin1String("\n"); break;
                case '\t': out += attribute ? QLatin1String("&#9;") : QLatin1String("\t"); break;
                default: out += c;
                }
            }
            return out;
        };
        auto declaration = [&](const QString& prefix, const QString& ns) {
            return (prefix.isEmpty() ? QStringLiteral(" xmlns=\"") : QStringLiteral(" xmlns:") + prefix + QStringLiteral("=\"")) +
                   escaped(ns, true) + QLatin1Char('"');
        };
        QString out;
        for (size_t i = 0; i < tokens.size(); ++i) {
            const Token& t = tokens[i];
            switch (t.type) {
            case QXmlStreamReader::StartElement:
                out += QLatin1Char('<') + t.name;
                for (const QXmlStreamNamespaceDeclaration& d : t.decls)
                    out += declaration(d.prefix().toString(), d.namespaceUri().toString());
                if (i == 0)
                    for (const auto& [prefix, ns] : borrowed)
                        out += declaration(prefix, ns);
                for (const QXmlStreamAttribute& a : t.attrs)
                    out += QLatin1Char(' ') + a.qualifiedName().toString() + QStringLiteral("=\"") +
                           escaped(a.value().toString(), true) + QLatin1Char('"');
                if (i + 1 < tokens.size() && tokens[i + 1].type == QXmlStreamReader::EndElement) {
                    out += QStringLiteral("/>");
                    ++i;
                } else {
                    out += QLatin1Char('>');
                }
                break;
            case QXmlStreamReader::EndElement:
                out += QStringLiteral("</") + t.name + QLatin1Char('>');
                break;
            case QXmlStreamReader::Characters:
                out += escaped(t.text, false);
                break;
            case QXmlStreamReader::Comment:
                out += QStringLiteral("<!--") + t.text + QStringLiteral("-->");
                break;
            case QXmlStreamReader::ProcessingInstruction:
                out += QStringLiteral("<?") + t.name + (t.text.isEmpty() ? QString() : QLatin1Char(' ') + t.text) +
                       QStringLiteral("?>");
                break;
            default:
                break;
            }
        }
        return out;
    }

    void property(TDataObject& obj, const PropInfo& p) {
        const TypeInfo& t = *p.type;
        const QString where = p.owner->name() + QLatin1Char('.') + p.name;
        if (t.scalar() == ScalarKind::XmlDocument) {
            if (isNil()) {
                skip();
                obj.setDocument(p.name, nullptr);
            } else {
                obj.setDocument(p.name, std::make_shared<const TXMLDocument>(captureElement()));
            }
            return;
        }
        if (isObjectValued(t)) {
            std::unique_ptr<TRemotable> value;
            if (isNil()) {
                skip();
            } else if (t.kind() == TypeKind::Class) {
                value = object(static_cast<const ClassInfo*>(&t), false);
            } else if (t.scalar() == ScalarKind::DateTime) {
                const QString text = elementText();
                try {
                    value = TXSDateTime::fromXS(text);
                } catch (const ESOAPError& e) {
                    fail(e.Message() + QStringLiteral(" in ") + where);
                }
            } else {
                const QString text = elementText();
                try {
                    value = std::make_unique<TXSDecimal>(text);
                } catch (const ESOAPError& e) {
                    fail(e.Message() + QStringLiteral(" in ") + where);
                }
            }
            (void)obj.setObject(p.name, std::move(value));
            return;
        }
        if (t.kind() == TypeKind::Array) {
            const auto& a = static_cast<const ArrayInfo&>(t);
            if (isNil()) {
                skip();
                if (a.holdsObjects())
                    (void)obj.setObjects(p.name, {});
                else
                    obj.setValue(p.name, emptyValue(a));
                return;
            }
            if (a.holdsBytes()) {
                const QByteArray raw = elementText().toLatin1();
                auto decoded = QByteArray::fromBase64Encoding(raw.trimmed());
                if (!decoded)
                    fail(QStringLiteral("invalid base64 text in %1").arg(where));
                obj.setValue(p.name, *decoded);
                return;
            }
            if (a.holdsObjects()) {
                std::vector<std::unique_ptr<TDataObject>> items;
                while (nextChild())
                    if (auto item = object(static_cast<const ClassInfo*>(a.item()), false))
                        items.push_back(std::move(item));
                (void)obj.setObjects(p.name, std::move(items));
            } else {
                QVariantList values;
                while (nextChild())
                    values << scalarItem(*a.item(), p);
                obj.setValue(p.name, values);
            }
            return;
        }
        if (t.scalar() == ScalarKind::Variant) {
            if (isNil()) {
                skip();
                obj.setValue(p.name, QVariant());
            } else {
                obj.setValue(p.name, variantValue());
            }
            return;
        }
        if (isNil()) {
            skip();
            obj.setValue(p.name, emptyValue(t));
            return;
        }
        obj.setValue(p.name, textToScalar(t, elementText(), where));
    }

    QXmlStreamReader& r_;
    const TRemotableTypeRegistry& reg_;
    std::vector<QXmlStreamNamespaceDeclarations> scopes_;
};

} // namespace

void writeDataObject(QXmlStreamWriter& writer, const TDataObject& obj, const TRemotableTypeRegistry& registry) {
    const auto xml = registry.typeToXml(obj.classInfo());
    if (!xml)
        fail(QStringLiteral("class %1 is not registered").arg(obj.classInfo().name()));
    Writer(writer, registry).root(obj, xml->first, xml->second);
}

void writeDataObject(QXmlStreamWriter& writer, const TDataObject& obj, const QString& elementNamespace,
                     const QString& elementName, const TRemotableTypeRegistry& registry) {
    Writer(writer, registry).root(obj, elementNamespace, elementName);
}

std::unique_ptr<TDataObject> readDataObject(QXmlStreamReader& reader, const TRemotableTypeRegistry& registry,
                                            const ClassInfo* cls) {
    return Reader(reader, registry).root(cls);
}

QString dataObjectToXml(const TDataObject& obj, const TRemotableTypeRegistry& registry) {
    QString out;
    QXmlStreamWriter w(&out);
    w.setAutoFormatting(true);
    w.writeStartDocument();
    writeDataObject(w, obj, registry);
    w.writeEndDocument();
    return out;
}

namespace {

std::unique_ptr<TDataObject> readWholeDocument(QXmlStreamReader& r, const TRemotableTypeRegistry& registry,
                                               const ClassInfo* cls) {
    while (!r.atEnd() && !r.isStartElement())
        r.readNext();
    if (r.hasError() || !r.isStartElement())
        fail(QStringLiteral("no XML element to read%1")
                 .arg(r.hasError() ? QStringLiteral(": ") + r.errorString() : QString()));
    auto obj = readDataObject(r, registry, cls);
    while (!r.atEnd())
        r.readNext();
    if (r.hasError())
        fail(QStringLiteral("malformed XML at line %1: %2").arg(r.lineNumber()).arg(r.errorString()));
    return obj;
}

} // namespace

std::unique_ptr<TDataObject> dataObjectFromXml(const QString& xml, const TRemotableTypeRegistry& registry,
                                               const ClassInfo* cls) {
    QXmlStreamReader r(xml);
    return readWholeDocument(r, registry, cls);
}

std::unique_ptr<TDataObject> dataObjectFromXml(const QByteArray& xml, const TRemotableTypeRegistry& registry,
                                               const ClassInfo* cls) {
    QXmlStreamReader r(xml);
    return readWholeDocument(r, registry, cls);
}

} // namespace soap

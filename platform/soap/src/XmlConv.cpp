#include "soap/XmlConv.h"
#include "soap/InvRegistry.h"

#include <QHash>
#include <QLocale>

#include <cmath>
#include <map>

namespace soap {

namespace {

[[noreturn]] void fail(const QString& message) { throw ESOAPError(message); }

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
        fail(QStringLiteral("'%1' is not a valid %2 value for %3").arg(text, t.name(), where));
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

class Writer {
public:
    Writer(QXmlStreamWriter& w, const TRemotableTypeRegistry& reg) : w_(w), reg_(reg) {}

    void root(const TDataObject& obj, const QString& ns, const QString& name) {
        w_.writeStartElement(ns, name);
        w_.writeNamespace(XMLSchemaInstNS, QStringLiteral("xsi"));
        body(obj);
        w_.writeEndElement();
    }

private:
    QString classNamespace(const ClassInfo& cls) const {
        if (auto x = reg_.typeToXml(cls))
            return x->first;
        return {};
    }

    void nil(const QString& ns, const QString& name) {
        w_.writeStartElement(ns, name);
        w_.writeAttribute(XMLSchemaInstNS, QStringLiteral("nil"), QStringLiteral("true"));
        w_.writeEndElement();
    }

    void object(const TDataObject& obj, const ClassInfo& declared, const QString& ns, const QString& name) {
        w_.writeStartElement(ns, name);
        const auto actual = reg_.typeToXml(obj.classInfo());
        const auto expected = reg_.typeToXml(declared);
        if (actual && actual != expected) {
            // A subclass with an XML type of its own: say which, so a reader makes the right class.
            w_.writeNamespace(actual->first, QStringLiteral("xt"));
            w_.writeAttribute(XMLSchemaInstNS, QStringLiteral("type"), QStringLiteral("xt:") + actual->second);
        }
        body(obj);
        w_.writeEndElement();
    }

    void text(const QString& ns, const QString& name, const QString& value) { w_.writeTextElement(ns, name, value); }

    void variant(const QString& ns, const QString& name, const QVariant& v, bool nillable) {
        if (!v.isValid() || v.isNull()) {
            if (nillable)
                nil(ns, name);
            else
                text(ns, name, QString());
            return;
        }
        w_.writeStartElement(ns, name);
        w_.writeNamespace(XMLSchemaNS, QStringLiteral("xsd"));
        w_.writeAttribute(XMLSchemaInstNS, QStringLiteral("type"), QStringLiteral("xsd:") + variantXsdType(v));
        w_.writeCharacters(variantText(v));
        w_.writeEndElement();
    }

    void scalarItem(const TypeInfo& itemType, const QString& ns, const QString& name, const QVariant& v) {
        if (itemType.scalar() == ScalarKind::Variant)
            variant(ns, name, v, true);
        else
            text(ns, name, scalarToText(itemType, v));
    }

    void document(const TXMLDocument& doc) {
        QXmlStreamReader r(doc.xml());
        while (!r.atEnd()) {
            r.readNext();
            if (r.isStartDocument() || r.isEndDocument() || r.isDTD())
                continue;
            w_.writeCurrentToken(r);
        }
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
                document(*doc);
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
                text(ns, name, dt->NativeToXS());
            else if (const auto* dec = dynamic_cast<const TXSDecimal*>(value))
                text(ns, name, dec->NativeToXS());
            else
                object(static_cast<const TDataObject&>(*value), static_cast<const ClassInfo&>(t), ns, name);
            return;
        }
        if (t.kind() == TypeKind::Array) {
            const auto& a = static_cast<const ArrayInfo&>(t);
            if (a.holdsBytes()) {
                text(ns, name, QString::fromLatin1(obj.valueAt(p.index).toByteArray().toBase64()));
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
                w_.writeStartElement(ns, name);
                if (!itemNs.isEmpty() && itemNs != ns)
                    w_.writeNamespace(itemNs); // declared once here rather than on every item
            }
            if (a.holdsObjects()) {
                for (const auto& item : obj.objectsAt(p.index))
                    object(*item, static_cast<const ClassInfo&>(itemType), itemNs, itemName);
            } else {
                for (const QVariant& v : obj.valueAt(p.index).toList())
                    scalarItem(itemType, itemNs, itemName, v);
            }
            if (!inlineItems)
                w_.writeEndElement();
            return;
        }
        if (t.scalar() == ScalarKind::Variant) {
            variant(ns, name, obj.valueAt(p.index), true);
            return;
        }
        text(ns, name, scalarToText(t, obj.valueAt(p.index)));
    }

    QXmlStreamWriter& w_;
    const TRemotableTypeRegistry& reg_;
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
    void push() { scopes_.push_back(r_.namespaceDeclarations()); }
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
        r_.skipCurrentElement();
        check();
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

    QString captureElement() {
        QString out;
        QXmlStreamWriter w(&out);
        int depth = 0;
        do {
            if (r_.isStartElement())
                ++depth;
            else if (r_.isEndElement())
                --depth;
            w.writeCurrentToken(r_);
            if (depth == 0)
                break;
            r_.readNext();
            check();
        } while (!r_.atEnd());
        pop();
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

std::unique_ptr<TDataObject> dataObjectFromXml(const QString& xml, const TRemotableTypeRegistry& registry,
                                               const ClassInfo* cls) {
    QXmlStreamReader r(xml);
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

} // namespace soap

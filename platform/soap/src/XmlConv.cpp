#include "soap/XmlConv.h"
#include "soap/InvRegistry.h"
#include "XSLexical.h"
#include "XmlText.h"

#include <QHash>
#include <QSet>
#include <QLocale>

#include <cmath>
#include <limits>
#include <optional>
#include <map>

namespace soap {

namespace {

[[noreturn]] void fail(const QString& message) { throw ESOAPError(message); }

// A value's text quoted for a message, shortened so that one bad value of a huge element still
// gives a readable line.
QString quoted(const QString& text)
{
    constexpr qsizetype shown = 60;
    return QLatin1Char('\'') + (text.size() > shown ? text.left(shown) + QStringLiteral("...") : text) + QLatin1Char('\'');
}

QString xmlTypeName(const TypeInfo& t, const TRemotableTypeRegistry& reg)
{
    if (t.kind() == TypeKind::Scalar)
        return static_cast<const ScalarType&>(t).xmlName();
    if (auto x = reg.typeToXml(t))
        return x->second;
    if (t.kind() == TypeKind::Alias)
        return static_cast<const AliasInfo&>(t).base().xmlName();
    return t.name();
}

QString scalarToText(const TypeInfo& t, const QVariant& v)
{
    if (t.kind() == TypeKind::Enum)
        return static_cast<const EnumInfo&>(t).values().value(v.toInt());
    switch (t.scalar()) {
    case ScalarKind::Boolean:
        return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case ScalarKind::Double:
        return detail::xsDoubleText(v.toDouble());
    case ScalarKind::Integer:
    case ScalarKind::SmallInt:
    case ScalarKind::Byte:
    case ScalarKind::Int64:
        return QString::number(v.toLongLong());
    default:
        return v.toString();
    }
}

// The text of an element as the value of a property of type t; `where` names the property (and the
// item) in the error.
QVariant textToScalar(const TypeInfo& t, const QString& text, const QString& where)
{
    auto bad = [&]() -> QVariant { fail(QStringLiteral("%1 is not a valid %2 value for %3").arg(quoted(text), t.name(), where)); };
    if (t.kind() == TypeKind::Enum) {
        const int ord = static_cast<const EnumInfo&>(t).ordinalOf(detail::xsTrimmed(text));
        return ord < 0 ? bad() : QVariant(ord);
    }
    auto integer = [&](qint64 lo, qint64 hi) { return detail::xsInteger(text, lo, hi); };
    switch (t.scalar()) {
    case ScalarKind::String:
    case ScalarKind::WideString:
    case ScalarKind::Variant:
        return QVariant(text);
    case ScalarKind::Boolean:
        if (const auto b = detail::xsBoolean(text))
            return QVariant(*b);
        return bad();
    case ScalarKind::Double:
        if (const auto d = detail::xsDouble(text))
            return QVariant(*d);
        return bad();
    case ScalarKind::Integer:
        if (const auto n = integer(std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max()))
            return QVariant(qint32(*n));
        return bad();
    case ScalarKind::SmallInt:
        if (const auto n = integer(std::numeric_limits<qint16>::min(), std::numeric_limits<qint16>::max()))
            return QVariant::fromValue(qint16(*n));
        return bad();
    case ScalarKind::Byte:
        if (const auto n = detail::xsUnsigned(text, 255))
            return QVariant::fromValue(quint8(*n));
        return bad();
    case ScalarKind::Int64:
        if (const auto n = integer(std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max()))
            return QVariant::fromValue(qint64(*n));
        return bad();
    default:
        return bad();
    }
}

const QString soapEncodingNS = QStringLiteral("http://schemas.xmlsoap.org/soap/encoding/");
const QString soap12EncodingNS = QStringLiteral("http://www.w3.org/2003/05/soap-encoding");

// The XML Schema type a variant's value is written with, and its text; empty type: a value no XML
// type carries. Lists are written apart (as encoded arrays).
std::pair<QString, QString> variantXml(const QVariant& v)
{
    auto typed = [](const char* type, QString text) { return std::make_pair(QString::fromLatin1(type), std::move(text)); };
    switch (v.typeId()) {
    case QMetaType::Bool:
        return typed("boolean", v.toBool() ? QStringLiteral("true") : QStringLiteral("false"));
    case QMetaType::Int:
        return typed("int", QString::number(v.toInt()));
    case QMetaType::Short:
        return typed("short", QString::number(v.value<short>()));
    case QMetaType::SChar:
        return typed("byte", QString::number(v.value<signed char>()));
    case QMetaType::Char:
        return typed("byte", QString::number(int(v.value<char>())));
    case QMetaType::LongLong:
        return typed("long", QString::number(v.toLongLong()));
    case QMetaType::Long:
        return typed("long", QString::number(v.toLongLong()));
    case QMetaType::UChar:
        return typed("unsignedByte", QString::number(v.value<uchar>()));
    case QMetaType::UShort:
        return typed("unsignedShort", QString::number(v.value<ushort>()));
    case QMetaType::UInt:
        return typed("unsignedInt", QString::number(v.toUInt()));
    case QMetaType::ULong:
        return typed("unsignedLong", QString::number(v.toULongLong()));
    case QMetaType::ULongLong:
        return typed("unsignedLong", QString::number(v.toULongLong()));
    case QMetaType::Float:
        return typed("float", detail::xsFloatText(v.toFloat()));
    case QMetaType::Double:
        return typed("double", detail::xsDoubleText(v.toDouble()));
    case QMetaType::QString:
        return typed("string", v.toString());
    case QMetaType::QByteArray:
        return typed("base64Binary", QString::fromLatin1(v.toByteArray().toBase64()));
    case QMetaType::QDate: {
        const QDate d = v.toDate();
        if (!d.isValid())
            return {};
        return typed("date", detail::xsDateText(d));
    }
    case QMetaType::QTime: {
        const QTime t = v.toTime();
        if (!t.isValid())
            return {};
        return typed("time", detail::xsTimeText(t));
    }
    case QMetaType::QDateTime: {
        const QDateTime dt = v.toDateTime();
        if (!dt.isValid())
            return {};
        QString text = detail::xsDateText(dt.date()) + QLatin1Char('T') + detail::xsTimeText(dt.time());
        if (dt.timeSpec() == Qt::UTC || dt.timeSpec() == Qt::OffsetFromUTC || dt.timeSpec() == Qt::TimeZone) {
            const int offset = dt.offsetFromUtc();
            if (!detail::xsOffsetFits(offset))
                return {};
            text += detail::xsOffsetText(offset);
        }
        return typed("dateTime", text);
    }
    default:
        if (v.typeId() == qMetaTypeId<XSDecimalValue>())
            return typed("decimal", v.value<XSDecimalValue>().text);
        return {};
    }
}

// An XML Schema built-in type's text as the value a variant holds, with the type's own value type;
// std::nullopt when the type is not one of those.
std::optional<QVariant> xsdVariant(const QString& type, const QString& text, const QString& where)
{
    auto bad = [&]() -> QVariant { fail(QStringLiteral("%1 is not a valid xsd:%2 value for %3").arg(quoted(text), type, where)); };
    auto integer = [&](qint64 lo, qint64 hi, auto make) -> QVariant {
        if (const auto n = detail::xsInteger(text, lo, hi))
            return make(*n);
        return bad();
    };
    auto natural = [&](quint64 hi, auto make) -> QVariant {
        if (const auto n = detail::xsUnsigned(text, hi))
            return make(*n);
        return bad();
    };
    if (type == QLatin1String("string"))
        return QVariant(text);
    if (type == QLatin1String("boolean")) {
        if (const auto b = detail::xsBoolean(text))
            return QVariant(*b);
        return bad();
    }
    if (type == QLatin1String("int"))
        return integer(std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max(), [](qint64 n) { return QVariant(int(n)); });
    if (type == QLatin1String("short"))
        return integer(-32768, 32767, [](qint64 n) { return QVariant::fromValue(short(n)); });
    if (type == QLatin1String("byte"))
        return integer(-128, 127, [](qint64 n) { return QVariant::fromValue(static_cast<signed char>(n)); });
    if (type == QLatin1String("long"))
        return integer(std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max(), [](qint64 n) { return QVariant::fromValue(qlonglong(n)); });
    if (type == QLatin1String("unsignedByte"))
        return natural(255, [](quint64 n) { return QVariant::fromValue(uchar(n)); });
    if (type == QLatin1String("unsignedShort"))
        return natural(65535, [](quint64 n) { return QVariant::fromValue(ushort(n)); });
    if (type == QLatin1String("unsignedInt"))
        return natural(std::numeric_limits<quint32>::max(), [](quint64 n) { return QVariant::fromValue(uint(n)); });
    if (type == QLatin1String("unsignedLong"))
        return natural(std::numeric_limits<quint64>::max(), [](quint64 n) { return QVariant::fromValue(qulonglong(n)); });
    if (type == QLatin1String("double")) {
        if (const auto d = detail::xsDouble(text))
            return QVariant(*d);
        return bad();
    }
    if (type == QLatin1String("float")) {
        if (const auto d = detail::xsDouble(text))
            return QVariant::fromValue(float(*d));
        return bad();
    }
    if (type == QLatin1String("decimal")) {
        try {
            return QVariant::fromValue(XSDecimalValue{TXSDecimal(text).DecimalString()});
        } catch (const ESOAPError&) {
            return bad();
        }
    }
    if (type == QLatin1String("dateTime")) {
        const auto parts = detail::xsDateTime(text);
        if (!parts)
            return bad();
        const QDateTime dt = parts->offset ? QDateTime(parts->date, parts->time, Qt::OffsetFromUTC, *parts->offset) : QDateTime(parts->date, parts->time);
        // A year far past any calendar use (hundreds of millions) is beyond a QDateTime.
        return dt.isValid() ? QVariant(dt) : bad();
    }
    if (type == QLatin1String("date")) {
        const auto parts = detail::xsDate(text);
        return parts ? QVariant(parts->date) : bad();
    }
    if (type == QLatin1String("time")) {
        const auto parts = detail::xsTime(text);
        return parts ? QVariant(parts->time) : bad();
    }
    if (type == QLatin1String("base64Binary")) {
        const QByteArray raw = text.toLatin1();
        QByteArray compact;
        compact.reserve(raw.size());
        for (const char c : raw)
            if (c != ' ' && c != '\t' && c != '\n' && c != '\r')
                compact += c;
        auto decoded = QByteArray::fromBase64Encoding(compact, QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded || compact.size() % 4 != 0) // whole groups of four, as XML Schema writes them
            return bad();
        return QVariant(*decoded);
    }
    return std::nullopt;
}

QString propertyName(const PropInfo& p) { return p.owner->name() + QLatin1Char('.') + p.name; }

class Writer {
public:
    Writer(QXmlStreamWriter& w, const TRemotableTypeRegistry& reg) : w_(w), reg_(reg) { }

    void root(const TDataObject& obj, const QString& ns, const QString& name)
    {
        start(ns, name);
        w_.writeNamespace(XMLSchemaInstNS, QStringLiteral("xsi"));
        body(obj);
        end();
    }

private:
    QString classNamespace(const ClassInfo& cls) const
    {
        if (auto x = reg_.typeToXml(cls))
            return x->first;
        return {};
    }

    // Every element goes through here, so that a graph nested deeper than a reader will take is
    // refused before the recursion can exhaust the stack.
    void start(const QString& ns, const QString& name)
    {
        if (++depth_ > MaxXmlDepth)
            fail(QStringLiteral("the object is nested deeper than %1 XML elements (at %2)").arg(MaxXmlDepth).arg(name));
        w_.writeStartElement(declarable(ns), name);
    }

    // A registered namespace as the element or declaration needs it; one the writer would put out
    // unescaped, or changed, is refused.
    const QString& declarable(const QString& ns)
    {
        if (ns.isEmpty() || checkedNamespaces_.contains(ns))
            return ns;
        const qsizetype bad = detail::firstUndeclarable(ns);
        if (bad >= 0)
            fail(QStringLiteral("the namespace \"%1\" cannot be declared in XML (it holds %2)").arg(ns, detail::codePoint(ns[bad])));
        checkedNamespaces_.insert(ns);
        return ns;
    }
    void end()
    {
        w_.writeEndElement();
        --depth_;
    }

    void nil(const QString& ns, const QString& name)
    {
        start(ns, name);
        w_.writeAttribute(XMLSchemaInstNS, QStringLiteral("nil"), QStringLiteral("true"));
        end();
    }

    // Text content, character for character: XML reads a plain carriage return back as a line feed,
    // so it goes out as a reference; what XML cannot carry at all is refused, naming the property.
    void characters(const QString& value, const QString& where)
    {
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

    // A prefix of our own for a namespace an attribute value names (xsi:type). QXmlStreamWriter finds
    // the prefix of an element's namespace by searching its declarations from the innermost out and
    // does not see that an inner declaration has rebound that prefix; so a prefix the writer binds
    // is never bound again inside one message, and every element keeps its namespace.
    QString bindPrefix(const QString& ns)
    {
        const QString prefix = QStringLiteral("xt%1").arg(++prefixes_);
        w_.writeNamespace(declarable(ns), prefix);
        return prefix;
    }

    void object(const TDataObject& obj, const ClassInfo& declared, const QString& ns, const QString& name)
    {
        start(ns, name);
        const auto actual = reg_.typeToXml(obj.classInfo());
        const auto expected = reg_.typeToXml(declared);
        if (actual && actual != expected) {
            // A subclass with an XML type of its own: say which, so a reader makes the right class.
            w_.writeAttribute(XMLSchemaInstNS, QStringLiteral("type"), bindPrefix(actual->first) + QLatin1Char(':') + actual->second);
        }
        body(obj);
        end();
    }

    void text(const QString& ns, const QString& name, const QString& value, const QString& where)
    {
        start(ns, name);
        characters(value, where);
        end();
    }

    // `xsdInScope`: an encoded array around the item has bound "xsd" already.
    void variant(const QString& ns, const QString& name, const QVariant& v, bool nillable, const QString& where, bool xsdInScope = false)
    {
        if (!v.isValid() || v.isNull()) {
            if (nillable)
                nil(ns, name);
            else
                text(ns, name, QString(), where);
            return;
        }
        if (v.typeId() == QMetaType::QVariantList || v.typeId() == QMetaType::QStringList) {
            // A list has no XML Schema type of its own: it goes as a SOAP-encoded array of typed items.
            const QVariantList items = v.toList();
            start(ns, name);
            if (!xsdInScope)
                w_.writeNamespace(XMLSchemaNS, QStringLiteral("xsd"));
            const QString enc = bindPrefix(soapEncodingNS);
            w_.writeAttribute(XMLSchemaInstNS, QStringLiteral("type"), enc + QStringLiteral(":Array"));
            w_.writeAttribute(soapEncodingNS, QStringLiteral("arrayType"), QStringLiteral("xsd:anyType[%1]").arg(items.size()));
            for (qsizetype i = 0; i < items.size(); ++i)
                variant(QString(), QStringLiteral("item"), items[i], true, QStringLiteral("%1[%2]").arg(where).arg(i + 1), true);
            end();
            return;
        }
        const auto [type, value] = variantXml(v);
        if (type.isEmpty())
            fail(QStringLiteral("%1: a variant holding %2 has no XML type")
                     .arg(where, v.metaType().name() ? QString::fromLatin1(v.metaType().name()) : QStringLiteral("this value")));
        start(ns, name);
        if (!xsdInScope)
            w_.writeNamespace(XMLSchemaNS, QStringLiteral("xsd"));
        w_.writeAttribute(XMLSchemaInstNS, QStringLiteral("type"), QStringLiteral("xsd:") + type);
        characters(value, where);
        end();
    }

    void scalarItem(const TypeInfo& itemType, const QString& ns, const QString& name, const QVariant& v, const QString& where)
    {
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
    void document(const TXMLDocument& doc, const QString& where)
    {
        QXmlStreamReader r(doc.xml());
        const bool formatting = w_.autoFormatting();
        int level = 0;
        while (!r.atEnd()) {
            switch (r.readNext()) {
            case QXmlStreamReader::StartElement: {
                if (depth_ + level + 1 > MaxXmlDepth)
                    fail(QStringLiteral("the object is nested deeper than %1 XML elements (at %2)").arg(MaxXmlDepth).arg(r.name().toString()));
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
                    w_.writeAttribute(
                        d.prefix().isEmpty() ? QStringLiteral("xmlns") : QStringLiteral("xmlns:") + d.prefix().toString(), d.namespaceUri().toString());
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
                    w_.writeProcessingInstruction(r.processingInstructionTarget().toString(), r.processingInstructionData().toString());
                break;
            default:
                break;
            }
        }
        w_.setAutoFormatting(formatting);
        fail(QStringLiteral("%1: the XML document cannot be written: %2").arg(where, r.hasError() ? r.errorString() : QStringLiteral("no root element")));
    }

    void body(const TDataObject& obj)
    {
        const ClassInfo& cls = obj.classInfo();
        for (const PropInfo& p : cls.properties())
            if (obj.storedAt(p.index))
                property(obj, p);
    }

    void property(const TDataObject& obj, const PropInfo& p)
    {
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
                for (const auto& item : obj.objectsAt(p.index)) {
                    if (item)
                        object(*item, static_cast<const ClassInfo&>(itemType), itemNs, itemName);
                    else
                        nil(itemNs, itemName);
                }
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
    int prefixes_ = 0;
    QSet<QString> checkedNamespaces_;
};

class Reader {
public:
    Reader(QXmlStreamReader& r, const TRemotableTypeRegistry& reg, QXmlStreamNamespaceDeclarations outer = {}) : r_(r), reg_(reg), outer_(std::move(outer)) { }

    std::unique_ptr<TDataObject> root(const ClassInfo* cls)
    {
        if (!r_.isStartElement())
            fail(QStringLiteral("XML reader is not at the start of an element"));
        push();
        return object(cls, true);
    }

private:
    // Elements passed over or kept as a document count too: what we read we may write again, and
    // nothing we write should be deeper than other parsers take by default.
    void checkDepth(int depth) const
    {
        if (depth > MaxXmlDepth)
            fail(QStringLiteral("XML nested deeper than %1 elements at line %2").arg(MaxXmlDepth).arg(r_.lineNumber()));
    }
    // Every element the reader enters comes through here; past the depth limit the recursion of
    // object() and property() stops with an error instead of running out of stack.
    void push()
    {
        checkDepth(int(scopes_.size()) + 1);
        const QString problem = detail::namespaceProblem(r_);
        if (!problem.isEmpty())
            fail(QStringLiteral("malformed XML at line %1: %2").arg(r_.lineNumber()).arg(problem));
        scopes_.push_back(r_.namespaceDeclarations());
    }
    void pop()
    {
        if (!scopes_.empty())
            scopes_.pop_back();
    }
    void check()
    {
        if (r_.hasError())
            fail(QStringLiteral("malformed XML at line %1: %2").arg(r_.lineNumber()).arg(r_.errorString()));
    }
    // Moves to the next child start element (true) or to the end of the current element (false).
    bool nextChild()
    {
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
    void skip()
    {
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
    QString elementText()
    {
        const QString t = r_.readElementText(QXmlStreamReader::ErrorOnUnexpectedElement);
        check();
        pop();
        return t;
    }
    bool isNil() const
    {
        const QStringView v = r_.attributes().value(XMLSchemaInstNS, QStringLiteral("nil"));
        return v == QLatin1String("true") || v == QLatin1String("1");
    }
    // The namespace a prefix stands for at the current element: declared on it, on an element
    // around it that this reader entered, or further out (an envelope's declarations).
    QString namespaceOfPrefix(QStringView prefix) const
    {
        if (prefix == QLatin1String("xml"))
            return QStringLiteral("http://www.w3.org/XML/1998/namespace");
        for (auto it = scopes_.rbegin(); it != scopes_.rend(); ++it)
            for (const QXmlStreamNamespaceDeclaration& d : *it)
                if (d.prefix() == prefix)
                    return d.namespaceUri().toString();
        for (auto it = outer_.rbegin(); it != outer_.rend(); ++it)
            if (it->prefix() == prefix)
                return it->namespaceUri().toString();
        return {};
    }
    // The xsi:type of the current element as (namespace, name); empty when there is none.
    std::pair<QString, QString> xsiType() const
    {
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

    std::unique_ptr<TDataObject> object(const ClassInfo* declared, bool isRoot)
    {
        if (isNil()) {
            skip();
            return nullptr;
        }
        const ClassInfo* cls = declared;
        const auto [typeNs, typeName] = xsiType();
        if (!typeName.isEmpty()) {
            // Several units register classes of their own for one XML type; the one that fits is
            // found within the declared class, not by the first registration.
            const ClassInfo* named = declared ? reg_.classForXml(typeNs, typeName, *declared) : reg_.classForXml(typeNs, typeName);
            if (!named) {
                if (!reg_.classForXml(typeNs, typeName))
                    fail(QStringLiteral("no class registered for XML type {%1}%2").arg(typeNs, typeName));
                fail(QStringLiteral("XML type {%1}%2 does not fit %3").arg(typeNs, typeName, declared->name()));
            }
            cls = named;
        } else if (!cls && isRoot) {
            cls = reg_.classForXml(r_.namespaceUri().toString(), r_.name().toString());
            if (!cls)
                fail(QStringLiteral("no class registered for XML type {%1}%2").arg(r_.namespaceUri().toString(), r_.name().toString()));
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
        QString ns; // the namespace the element is written in
        bool anyNamespace = false;
    };

    void body(TDataObject& obj)
    {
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
            Slot slot{&p, false, {}, false};
            if (!(p.opts() & IS_UNQL))
                if (auto x = reg_.typeToXml(*p.owner))
                    slot.ns = x->first;
            // A reference names a global element of another schema, in that schema's namespace.
            slot.anyNamespace = (p.opts() & IS_REF) || p.type->scalar() == ScalarKind::XmlDocument;
            const bool inlineItems = p.type->kind() == TypeKind::Array && (p.opts() & IS_UNBD);
            if (inlineItems) {
                slot.inlineItem = true;
                byElement.insert(itemName.isEmpty() ? name : itemName, slot);
            } else {
                byElement.insert(name, slot);
            }
        }
        // Items of unbounded arrays arrive one element at a time; they are set once, at the end.
        std::map<int, std::vector<std::unique_ptr<TDataObject>>> inlineObjects;
        std::map<int, QVariantList> inlineValues;

        while (nextChild()) {
            const auto it = byElement.constFind(r_.name().toString());
            // A member is its name in its class's namespace, or unqualified as section-5 encoded
            // messages write members; the same name in another namespace is some other element.
            // Elements this class does not know are passed over.
            if (it == byElement.constEnd() || !(it->anyNamespace || r_.namespaceUri().isEmpty() || r_.namespaceUri() == it->ns)) {
                skip();
                continue;
            }
            const PropInfo& p = *it->prop;
            if (it->inlineItem) {
                const auto& a = static_cast<const ArrayInfo&>(*p.type);
                if (a.holdsObjects()) {
                    inlineObjects[p.index].push_back(object(static_cast<const ClassInfo*>(a.item()), false));
                } else {
                    QVariantList& values = inlineValues[p.index];
                    values << scalarItem(*a.item(), itemWhere(p, values.size()));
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

    static QString itemWhere(const PropInfo& p, qsizetype index) { return QStringLiteral("item %1 of %2.%3").arg(index + 1).arg(p.owner->name(), p.name); }

    // One item of an array of scalars. Only a variant holds a nil; a string's nil is its empty
    // string; any other item type has no value for it, and the read fails naming the item.
    QVariant scalarItem(const TypeInfo& itemType, const QString& where)
    {
        if (isNil()) {
            skip();
            if (itemType.scalar() == ScalarKind::Variant)
                return QVariant();
            if (itemType.kind() != TypeKind::Enum && (itemType.scalar() == ScalarKind::String || itemType.scalar() == ScalarKind::WideString))
                return QVariant(QString());
            fail(QStringLiteral("%1 is nil, which an array of %2 cannot hold").arg(where, itemType.name()));
        }
        if (itemType.scalar() == ScalarKind::Variant)
            return variantValue(where);
        return textToScalar(itemType, elementText(), where);
    }

    // A variant's value with the type its xsi:type names: an XML Schema built-in type with its own
    // value type, a SOAP-encoded array or a registered array type as a list, a registered string or
    // enumeration type as text. Without an xsi:type (or with a type the runtime has no value type
    // for) the element's text, or `itemType` for the items of an encoded array that names one.
    QVariant variantValue(const QString& where, const QString& itemType = {})
    {
        auto [ns, type] = xsiType();
        if (type.isEmpty() && !itemType.isEmpty()) {
            ns = XMLSchemaNS;
            type = itemType;
        }
        if (type.isEmpty())
            return QVariant(elementText());
        if (ns == XMLSchemaNS) {
            const QString t = elementText();
            if (auto v = xsdVariant(type, t, where))
                return *v;
            return QVariant(t);
        }
        if ((ns == soapEncodingNS || ns == soap12EncodingNS) && type == QLatin1String("Array"))
            return encodedArray(where);
        if (const TypeInfo* t = reg_.typeForXml(ns, type)) {
            if (t->kind() == TypeKind::Class)
                fail(QStringLiteral("%1: a variant cannot hold an object (XML type {%2}%3)").arg(where, ns, type));
            if (t->kind() == TypeKind::Array)
                return registeredArray(static_cast<const ArrayInfo&>(*t), where);
            const QString text = elementText();
            if (t->kind() == TypeKind::Enum && static_cast<const EnumInfo&>(*t).ordinalOf(detail::xsTrimmed(text)) < 0)
                fail(QStringLiteral("%1 is not a valid %2 value for %3").arg(quoted(text), t->name(), where));
            return QVariant(t->kind() == TypeKind::Enum ? detail::xsTrimmed(text).toString() : text);
        }
        return QVariant(elementText());
    }

    // <x xsi:type="soapenc:Array" soapenc:arrayType="xsd:int[3]"><item>1</item>...</x>
    QVariant encodedArray(const QString& where)
    {
        QString itemType;
        QStringView arrayType = r_.attributes().value(soapEncodingNS, QStringLiteral("arrayType"));
        if (arrayType.isEmpty())
            arrayType = r_.attributes().value(soap12EncodingNS, QStringLiteral("itemType"));
        const QStringView declared = detail::xsTrimmed(arrayType);
        const qsizetype colon = declared.indexOf(QLatin1Char(':'));
        if (colon > 0 && namespaceOfPrefix(declared.left(colon)) == XMLSchemaNS) {
            QStringView name = declared.mid(colon + 1);
            if (const qsizetype bracket = name.indexOf(QLatin1Char('[')); bracket >= 0)
                name = name.left(bracket);
            if (name != QLatin1String("anyType"))
                itemType = name.toString();
        }
        QVariantList items;
        while (nextChild()) {
            const QString itemWhere = QStringLiteral("item %1 of %2").arg(items.size() + 1).arg(where);
            if (isNil()) {
                skip();
                items << QVariant();
            } else {
                items << variantValue(itemWhere, itemType);
            }
        }
        return QVariant(items);
    }

    QVariant registeredArray(const ArrayInfo& a, const QString& where)
    {
        if (!a.item())
            fail(QStringLiteral("%1: the array type %2 has no item type").arg(where, a.name()));
        if (a.holdsObjects())
            fail(QStringLiteral("%1: a variant cannot hold objects (array type %2)").arg(where, a.name()));
        if (a.holdsBytes()) {
            if (auto bytes = xsdVariant(QStringLiteral("base64Binary"), elementText(), where))
                return *bytes;
        }
        QVariantList items;
        while (nextChild())
            items << scalarItem(*a.item(), QStringLiteral("item %1 of %2").arg(items.size() + 1).arg(where));
        return QVariant(items);
    }

    // The element the reader stands on, with everything in it, as a document of its own: prefixes
    // (and a default namespace) that it uses but that the message declares further out are declared
    // on its root, so that it reads the same on its own and when written into another message.
    QString captureElement()
    {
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
                Token t{QXmlStreamReader::StartElement, r_.qualifiedName().toString(), {}, r_.namespaceDeclarations(), r_.attributes()};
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
                tokens.push_back(Token{
                    QXmlStreamReader::ProcessingInstruction, r_.processingInstructionTarget().toString(), r_.processingInstructionData().toString(), {}, {}});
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
                case '&':
                    out += QLatin1String("&amp;");
                    break;
                case '<':
                    out += QLatin1String("&lt;");
                    break;
                case '>':
                    out += QLatin1String("&gt;");
                    break;
                case '"':
                    out += attribute ? QLatin1String("&quot;") : QLatin1String("\"");
                    break;
                case '\r':
                    out += QLatin1String("&#13;");
                    break;
                case '\n':
                    out += attribute ? QLatin1String("&#10;") : QLatin1String("\n");
                    break;
                case '\t':
                    out += attribute ? QLatin1String("&#9;") : QLatin1String("\t");
                    break;
                default:
                    out += c;
                }
            }
            return out;
        };
        auto declaration = [&](const QString& prefix, const QString& ns) {
            return (prefix.isEmpty() ? QStringLiteral(" xmlns=\"") : QStringLiteral(" xmlns:") + prefix + QStringLiteral("=\"")) + escaped(ns, true)
                + QLatin1Char('"');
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
                    out += QLatin1Char(' ') + a.qualifiedName().toString() + QStringLiteral("=\"") + escaped(a.value().toString(), true) + QLatin1Char('"');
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
                out += QStringLiteral("<?") + t.name + (t.text.isEmpty() ? QString() : QLatin1Char(' ') + t.text) + QStringLiteral("?>");
                break;
            default:
                break;
            }
        }
        return out;
    }

    void property(TDataObject& obj, const PropInfo& p)
    {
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
                    items.push_back(object(static_cast<const ClassInfo*>(a.item()), false));
                (void)obj.setObjects(p.name, std::move(items));
            } else {
                QVariantList values;
                while (nextChild())
                    values << scalarItem(*a.item(), itemWhere(p, values.size()));
                obj.setValue(p.name, values);
            }
            return;
        }
        if (t.scalar() == ScalarKind::Variant) {
            if (isNil()) {
                skip();
                obj.setValue(p.name, QVariant());
            } else {
                obj.setValue(p.name, variantValue(where));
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
    QXmlStreamNamespaceDeclarations outer_; // in scope around the element read, outermost first
    std::vector<QXmlStreamNamespaceDeclarations> scopes_;
};

} // namespace

namespace {

// Text as a writer puts it out, a carriage return as a reference (a plain one would be read back as a
// line feed).
void copyCharacters(QXmlStreamWriter& w, QStringView text)
{
    qsizetype from = 0;
    for (qsizetype cr = text.indexOf(QLatin1Char('\r')); cr >= 0; cr = text.indexOf(QLatin1Char('\r'), from)) {
        if (cr > from)
            w.writeCharacters(text.mid(from, cr - from).toString());
        w.writeEntityReference(QStringLiteral("#13"));
        from = cr + 1;
    }
    w.writeCharacters(text.mid(from).toString());
}

// The caller's writer may stand inside elements that declare a default namespace or bind our
// prefixes to other namespaces; QXmlStreamWriter cannot see that an inner declaration shadows an
// outer one. So the object is written as a document of its own, where nothing is declared around it,
// and copied in with every name as written there and every declaration on the element that made it;
// unqualified elements get `xmlns=""` on the object's element, so that no default namespace of the
// caller's reaches them.
void writeInto(QXmlStreamWriter& writer, const TDataObject& obj, const QString& ns, const QString& name, const TRemotableTypeRegistry& registry)
{
    QString xml;
    {
        QXmlStreamWriter own(&xml);
        Writer(own, registry).root(obj, ns, name);
    }
    bool unqualified = false;
    {
        QXmlStreamReader r(xml);
        while (!r.atEnd() && !unqualified)
            if (r.readNext() == QXmlStreamReader::StartElement && r.namespaceUri().isEmpty())
                unqualified = true;
    }
    const bool formatting = writer.autoFormatting();
    writer.setAutoFormatting(false); // the copy is exact: no blanks added inside embedded documents
    QXmlStreamReader r(xml);
    bool first = true;
    while (!r.atEnd()) {
        switch (r.readNext()) {
        case QXmlStreamReader::StartElement:
            writer.writeStartElement(r.qualifiedName().toString());
            for (const QXmlStreamNamespaceDeclaration& d : r.namespaceDeclarations())
                writer.writeAttribute(
                    d.prefix().isEmpty() ? QStringLiteral("xmlns") : QStringLiteral("xmlns:") + d.prefix().toString(), d.namespaceUri().toString());
            if (first && unqualified) {
                bool declaresDefault = false;
                for (const QXmlStreamNamespaceDeclaration& d : r.namespaceDeclarations())
                    declaresDefault = declaresDefault || d.prefix().isEmpty();
                if (!declaresDefault)
                    writer.writeAttribute(QStringLiteral("xmlns"), QString());
            }
            first = false;
            for (const QXmlStreamAttribute& a : r.attributes())
                writer.writeAttribute(a.qualifiedName().toString(), a.value().toString());
            break;
        case QXmlStreamReader::EndElement:
            writer.writeEndElement();
            break;
        case QXmlStreamReader::Characters:
            copyCharacters(writer, r.text());
            break;
        case QXmlStreamReader::Comment:
            writer.writeComment(r.text().toString());
            break;
        case QXmlStreamReader::ProcessingInstruction:
            writer.writeProcessingInstruction(r.processingInstructionTarget().toString(), r.processingInstructionData().toString());
            break;
        default:
            break;
        }
    }
    writer.setAutoFormatting(formatting);
    if (r.hasError())
        fail(QStringLiteral("the object's XML cannot be copied: %1").arg(r.errorString()));
}

} // namespace

void writeDataObject(QXmlStreamWriter& writer, const TDataObject& obj, const TRemotableTypeRegistry& registry)
{
    const auto xml = registry.typeToXml(obj.classInfo());
    if (!xml)
        fail(QStringLiteral("class %1 is not registered").arg(obj.classInfo().name()));
    writeInto(writer, obj, xml->first, xml->second, registry);
}

void writeDataObject(
    QXmlStreamWriter& writer, const TDataObject& obj, const QString& elementNamespace, const QString& elementName, const TRemotableTypeRegistry& registry)
{
    writeInto(writer, obj, elementNamespace, elementName, registry);
}

std::unique_ptr<TDataObject> readDataObject(
    QXmlStreamReader& reader, const TRemotableTypeRegistry& registry, const ClassInfo* cls, const QXmlStreamNamespaceDeclarations& inScope)
{
    return Reader(reader, registry, inScope).root(cls);
}

QString dataObjectToXml(const TDataObject& obj, const TRemotableTypeRegistry& registry)
{
    QString out;
    QXmlStreamWriter w(&out);
    w.setAutoFormatting(true);
    w.writeStartDocument();
    const auto xml = registry.typeToXml(obj.classInfo());
    if (!xml)
        fail(QStringLiteral("class %1 is not registered").arg(obj.classInfo().name()));
    Writer(w, registry).root(obj, xml->first, xml->second);
    w.writeEndDocument();
    return out;
}

namespace {

void checkedReadNext(QXmlStreamReader& r)
{
    r.readNext();
    if (r.hasError())
        fail(QStringLiteral("malformed XML at line %1: %2").arg(r.lineNumber()).arg(r.errorString()));
}

// Moves to the next start element among the current element's children; false at its end.
bool nextChildElement(QXmlStreamReader& r)
{
    for (;;) {
        checkedReadNext(r);
        if (r.isStartElement())
            return true;
        if (r.isEndElement() || r.atEnd())
            return false;
    }
}

void checkElement(const QXmlStreamReader& r)
{
    const QString problem = detail::namespaceProblem(r);
    if (!problem.isEmpty())
        fail(QStringLiteral("malformed XML at line %1: %2").arg(r.lineNumber()).arg(problem));
}

const QString soap11EnvelopeNS = QStringLiteral("http://schemas.xmlsoap.org/soap/envelope/");
const QString soap12EnvelopeNS = QStringLiteral("http://www.w3.org/2003/05/soap-envelope");

std::unique_ptr<TDataObject> readWholeDocument(QXmlStreamReader& r, const TRemotableTypeRegistry& registry, const ClassInfo* cls, bool envelopes)
{
    while (!r.atEnd() && !r.isStartElement())
        r.readNext();
    if (r.hasError() || !r.isStartElement())
        fail(QStringLiteral("no XML element to read%1").arg(r.hasError() ? QStringLiteral(": ") + r.errorString() : QString()));
    QXmlStreamNamespaceDeclarations inScope;
    const QString envNs = r.namespaceUri().toString();
    if (envelopes && r.name() == QLatin1String("Envelope") && (envNs == soap11EnvelopeNS || envNs == soap12EnvelopeNS)) {
        // The body's first element, read with what the envelope and the body declare in scope.
        checkElement(r);
        inScope += r.namespaceDeclarations();
        bool inBody = false;
        while (nextChildElement(r)) {
            checkElement(r);
            if (r.namespaceUri() == envNs && r.name() == QLatin1String("Body")) {
                inBody = true;
                break;
            }
            r.skipCurrentElement(); // a Header
        }
        if (!inBody)
            fail(QStringLiteral("the SOAP envelope has no Body"));
        inScope += r.namespaceDeclarations();
        if (!nextChildElement(r))
            fail(QStringLiteral("the SOAP body holds no element"));
        if (r.namespaceUri() == envNs && r.name() == QLatin1String("Fault"))
            fail(QStringLiteral("the message is a SOAP fault"));
    }
    auto obj = readDataObject(r, registry, cls, inScope);
    while (!r.atEnd())
        r.readNext();
    if (r.hasError())
        fail(QStringLiteral("malformed XML at line %1: %2").arg(r.lineNumber()).arg(r.errorString()));
    return obj;
}

} // namespace

std::unique_ptr<TDataObject> dataObjectFromXml(const QString& xml, const TRemotableTypeRegistry& registry, const ClassInfo* cls)
{
    QXmlStreamReader r(xml);
    return readWholeDocument(r, registry, cls, false);
}

std::unique_ptr<TDataObject> dataObjectFromXml(const QByteArray& xml, const TRemotableTypeRegistry& registry, const ClassInfo* cls)
{
    QXmlStreamReader r(xml);
    return readWholeDocument(r, registry, cls, false);
}

std::unique_ptr<TDataObject> dataObjectFromMessage(const QByteArray& xml, const TRemotableTypeRegistry& registry, const ClassInfo* cls)
{
    QXmlStreamReader r(xml);
    return readWholeDocument(r, registry, cls, true);
}

} // namespace soap

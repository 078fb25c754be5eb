// soap-registry: loads the service declarations, registers them, and prints what the registries
// hold: as JSON (default), as one line of totals (--counts), per unit (--counts --by-unit), or only
// the catalogue's problems (--check). --convert FILE reads one XML element as the registered class
// it names, or a SOAP 1.1 or 1.2 envelope's first body element with the envelope's declarations in
// scope, and writes it back alone, as the runtime would send it.
#include "services/Catalog.h"
#include "services/Services.h"

#include <soap/InvRegistry.h>
#include <soap/TypeRegistry.h>
#include <soap/XmlConv.h>

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>

#include <map>

namespace {

QString kindName(const soap::TypeInfo& t)
{
    switch (t.kind()) {
    case soap::TypeKind::Class:
        return QStringLiteral("class");
    case soap::TypeKind::Array:
        return QStringLiteral("array");
    case soap::TypeKind::Enum:
        return QStringLiteral("enum");
    case soap::TypeKind::Alias:
        return QStringLiteral("string");
    case soap::TypeKind::Scalar:
        return QStringLiteral("scalar");
    }
    // Reached only by a kind outside the enumeration; the switch has no default, so a compiler can
    // warn when a new kind is not handled.
    return {};
}

// An unset option becomes JSON null, which a reader can tell from a set value of 0.
QJsonValue optionsValue(const std::optional<int>& o) { return o ? QJsonValue(*o) : QJsonValue(); }

// Shows an interface twice: "operations" comes from its declaration, with parameter modes and
// types, and "methods" from what was registered for it, with external names and options. An entry
// without a declaration still gets "operations", as an empty array, so the keys are the same for
// every interface.
QJsonObject interfaceJson(const soap::InterfaceEntry& e)
{
    QJsonObject o;
    o[QStringLiteral("name")] = e.name;
    o[QStringLiteral("unit")] = e.unit;
    o[QStringLiteral("guid")] = e.guid.toString();
    o[QStringLiteral("namespace")] = e.namespaceURI;
    o[QStringLiteral("encoding")] = e.wsdlEncoding;
    o[QStringLiteral("soapAction")] = e.soapAction;
    o[QStringLiteral("options")] = QJsonArray::fromStringList(soap::invokeOptionNames(e.options));
    QJsonArray ops;
    if (e.decl)
        for (const soap::OperationDecl& op : e.decl->operations) {
            QJsonObject jo;
            jo[QStringLiteral("name")] = op.name;
            // An operation that returns nothing has a null result, while a parameter without a
            // type gets an empty string.
            jo[QStringLiteral("result")] = op.result ? QJsonValue(op.result->name()) : QJsonValue();
            QJsonArray params;
            for (const soap::ParamDecl& p : op.params)
                params.append(QJsonObject{{QStringLiteral("name"), p.name}, {QStringLiteral("mode"), soap::paramModeName(p.mode)},
                    {QStringLiteral("type"), p.type ? p.type->name() : QString()}});
            jo[QStringLiteral("params")] = params;
            ops.append(jo);
        }
    o[QStringLiteral("operations")] = ops;
    QJsonArray methods;
    for (const soap::MethodEntry& m : e.methods) {
        QJsonArray params;
        for (const soap::ParamEntry& p : m.params)
            params.append(QJsonObject{{QStringLiteral("name"), p.name}, {QStringLiteral("externalName"), p.externalName},
                {QStringLiteral("namespace"), p.namespaceText}, {QStringLiteral("options"), p.options}});
        methods.append(QJsonObject{{QStringLiteral("name"), m.name}, {QStringLiteral("externalName"), m.externalName},
            {QStringLiteral("returnName"), m.returnNameText}, {QStringLiteral("options"), m.options}, {QStringLiteral("params"), params}});
    }
    o[QStringLiteral("methods")] = methods;
    return o;
}

// Describes one registered type. The common keys come first, then one part chosen by kind:
// properties for a class, values for an enumeration, item for an array. Each static_cast relies on
// the kind() test before it, so a new kind needs its own test before its details are read.
QJsonObject typeJson(const soap::TypeEntry& e)
{
    const soap::TypeInfo& t = *e.type;
    QJsonObject o;
    o[QStringLiteral("unit")] = t.unit();
    o[QStringLiteral("kind")] = kindName(t);
    o[QStringLiteral("class")] = t.name();
    // Stays null for a class without a parent and for arrays, enumerations and scalars. For an
    // alias it holds the base type's name instead.
    QJsonValue parent;
    if (t.kind() == soap::TypeKind::Class)
        if (const soap::ClassInfo* p = static_cast<const soap::ClassInfo&>(t).parent())
            parent = p->name();
    if (t.kind() == soap::TypeKind::Alias)
        parent = static_cast<const soap::AliasInfo&>(t).base().name();
    o[QStringLiteral("parent")] = parent;
    o[QStringLiteral("namespace")] = e.namespaceURI;
    o[QStringLiteral("internalName")] = e.internalName;
    o[QStringLiteral("externalName")] = e.externalName;
    QJsonArray propNames;
    for (const auto& [prop, text] : e.propNames)
        propNames.append(QJsonObject{{QStringLiteral("property"), prop}, {QStringLiteral("text"), text}});
    o[QStringLiteral("propNames")] = propNames;
    if (t.kind() == soap::TypeKind::Class) {
        const auto& cls = static_cast<const soap::ClassInfo&>(t);
        QJsonArray props;
        // Only the properties the class itself declares; inherited ones are found by following
        // "parent".
        for (const soap::PropInfo* p : cls.ownProperties()) {
            // The item name is taken from the ArrayItemName attribute in the text registered for
            // this property. Without such a text it stays null; if several texts name the
            // property, the last one counts.
            QJsonValue item;
            for (const auto& [prop, text] : e.propNames)
                if (prop == p->name)
                    item = soap::attributeTextValue(text, QStringLiteral("ArrayItemName"));
            props.append(QJsonObject{{QStringLiteral("name"), p->name}, {QStringLiteral("type"), p->type->name()},
                {QStringLiteral("options"), optionsValue(p->options)}, {QStringLiteral("itemName"), item}});
        }
        o[QStringLiteral("properties")] = props;
    } else if (t.kind() == soap::TypeKind::Enum) {
        o[QStringLiteral("values")] = QJsonArray::fromStringList(static_cast<const soap::EnumInfo&>(t).values());
    } else if (t.kind() == soap::TypeKind::Array) {
        const soap::TypeInfo* item = static_cast<const soap::ArrayInfo&>(t).item();
        o[QStringLiteral("item")] = item ? QJsonValue(item->name()) : QJsonValue();
    }
    return o;
}

// One set of totals, used for the whole catalogue and for each unit. count() fills in all but
// interfaces, which main() counts from the other registry.
struct Figures {
    int interfaces = 0, classes = 0, arrays = 0, enums = 0, strings = 0, propNames = 0;
};

void count(Figures& f, const soap::TypeEntry& e)
{
    switch (e.type->kind()) {
    case soap::TypeKind::Class:
        ++f.classes;
        break;
    case soap::TypeKind::Array:
        ++f.arrays;
        break;
    case soap::TypeKind::Enum:
        ++f.enums;
        break;
    case soap::TypeKind::Alias:
        ++f.strings;
        break;
    case soap::TypeKind::Scalar:
        break;
    }
    // Added for every kind, scalars included, though a scalar raises no other figure.
    f.propNames += int(e.propNames.size());
}

// An error as one line: whatever the input put into the message (line breaks, control characters)
// must not break the line an integrator or a script reads.
QString oneLine(const QString& text)
{
    QString out;
    out.reserve(text.size());
    // Control characters such as ESC are not white space, so simplified() alone would keep them.
    // Turned into blanks first, they collapse with the rest: "a", CR, LF, tab, "b" becomes "a b".
    for (const QChar c : text)
        out += c.isSpace() || c.category() == QChar::Other_Control ? QLatin1Char(' ') : c;
    return out.simplified();
}

// Messages of these services are a few kilobytes, a dataset a few megabytes; the file is read whole,
// so anything far larger is refused before it is read.
constexpr qint64 maxConvertBytes = 64 * 1024 * 1024;

// Returns the exit code: 0 with the XML on `out`, or 1 with a single line on `err`. The XML is
// written only after the whole conversion has succeeded, so a failure leaves nothing on `out`.
int convert(const QString& path, QTextStream& out, QTextStream& err)
{
    auto failed = [&](const QString& message) {
        err << "soap-registry: " << oneLine(path) << ": " << oneLine(message) << '\n';
        return 1;
    };
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return failed(file.errorString());
    // A file of exactly 64 MiB still passes.
    if (file.size() > maxConvertBytes)
        return failed(QStringLiteral("the file is larger than %1 MiB").arg(maxConvertBytes / (1024 * 1024)));
    const QByteArray bytes = file.readAll();
    // readAll() returns whatever it got before a read failed, so only the file's error state tells
    // a partial content from a whole one.
    if (file.error() != QFileDevice::NoError)
        return failed(file.errorString());
    // Stricter than the listing modes, which print in spite of catalogue errors: a conversion with
    // incomplete declarations could give a wrong message that looks right.
    const QStringList errors = services::catalogErrors();
    if (!errors.isEmpty())
        return failed(QStringLiteral("the service catalogue has errors (see --check)"));
    // The element is looked up among the registered classes, so the units must be registered
    // before the message is read.
    services::servicesInitialize();
    QString xml;
    try {
        const auto obj = soap::dataObjectFromMessage(bytes);
        // A nil element yields no object, and so there is nothing to write back.
        if (!obj)
            return failed(QStringLiteral("the element is nil"));
        xml = soap::dataObjectToXml(*obj);
    } catch (const sys::Exception& e) {
        return failed(e.Message());
    } catch (const std::bad_alloc&) {
        return failed(QStringLiteral("out of memory"));
    }
    out << xml;
    // The output ends with a line break in either case, without adding a second one.
    if (!xml.endsWith(QLatin1Char('\n')))
        out << '\n';
    out.flush();
    return 0;
}

} // namespace

// Exit codes: 0 for success, 1 for catalogue errors or a failed conversion, 2 for wrong arguments.
// The listing modes print their result even when they end with 1.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    QTextStream out(stdout);
    QTextStream err(stderr);
    const QString usage = QStringLiteral("usage: soap-registry [--check | --counts [--by-unit] | --convert FILE]\n");
    // --convert is taken only as the first argument and with exactly one file after it. Anywhere
    // else, as in "--counts --convert x.xml", it fails the test below and gives the usage text.
    if (!args.isEmpty() && args.first() == QLatin1String("--convert")) {
        if (args.size() != 2) {
            err << usage;
            return 2;
        }
        return convert(args[1], out, err);
    }
    for (const QString& a : args)
        if (a != QLatin1String("--counts") && a != QLatin1String("--by-unit") && a != QLatin1String("--check")) {
            err << usage;
            return 2;
        }

    // Problems go to the error stream, so the JSON or the totals on standard output can still be
    // parsed.
    const QStringList errors = services::catalogErrors();
    for (const QString& e : errors)
        err << e << '\n';
    // Answered before anything is registered, and ahead of --counts when both are given.
    if (args.contains(QLatin1String("--check"))) {
        if (errors.isEmpty())
            out << "catalogue OK\n";
        return errors.isEmpty() ? 0 : 1;
    }

    // Must come before the registries are read, since it is what puts the catalogue's interfaces
    // and types into them.
    services::servicesInitialize();
    const auto interfaces = soap::InvRegistry().interfaces();
    const auto types = soap::RemTypeRegistry().entries();

    if (args.contains(QLatin1String("--counts"))) {
        Figures total;
        std::map<QString, Figures> perUnit;
        total.interfaces = int(interfaces.size());
        for (const auto& i : interfaces)
            ++perUnit[i.unit].interfaces;
        for (const auto& e : types) {
            // Built-in types belong to the platform, not to the catalogue; the JSON listing leaves
            // them out too, so both modes speak of the same types.
            if (e.builtin)
                continue;
            count(total, e);
            count(perUnit[e.type->unit()], e);
        }
        out << "interfaces " << total.interfaces << ", classes " << total.classes << ", arrays " << total.arrays << ", enumerations " << total.enums
            << ", strings " << total.strings << ", propNames " << total.propNames << '\n';
        if (args.contains(QLatin1String("--by-unit")))
            for (const QString& unit : services::serviceUnits()) {
                // The units come in catalogue order, not in the map's. A unit that registered
                // nothing gets a new entry here and is printed with zeros.
                const Figures& f = perUnit[unit];
                out << unit << ": interfaces " << f.interfaces << ", classes " << f.classes << ", arrays " << f.arrays << ", enumerations " << f.enums
                    << ", strings " << f.strings << ", item names " << f.propNames << '\n';
            }
        return errors.isEmpty() ? 0 : 1;
    }

    QJsonArray jsonInterfaces, jsonTypes;
    for (const auto& i : interfaces)
        jsonInterfaces.append(interfaceJson(i));
    for (const auto& e : types)
        if (!e.builtin)
            jsonTypes.append(typeJson(e));
    const QJsonObject root{{QStringLiteral("interfaces"), jsonInterfaces}, {QStringLiteral("types"), jsonTypes}};
    out << QJsonDocument(root).toJson(QJsonDocument::Indented);
    return errors.isEmpty() ? 0 : 1;
}

/*
 * Looks up declarations by name, loads the catalogue compiled into the library and replays a
 * unit's registration steps. builtinCatalog() reads the unit order, the unit files and the freight
 * files from Qt resources and hands them to parseCatalog(); registerUnit() then turns the steps of
 * a resulting unit into registry calls. The resources must be available before the first
 * builtinCatalog() call, because its result, read errors included, is kept for the rest of the
 * process.
 */
#include "services/Catalog.h"

#include <QDir>
#include <QFile>

namespace services {

const soap::TypeInfo* UnitDecl::type(QStringView className) const
{
    for (const auto& t : types)
        if (t->name() == className)
            return t.get();
    return nullptr;
}

const soap::ClassInfo* UnitDecl::classInfo(QStringView className) const
{
    const soap::TypeInfo* t = type(className);
    // The kind check makes the cast valid; an array, enum or alias of that name gives null, just
    // like an unknown name.
    return t && t->kind() == soap::TypeKind::Class ? static_cast<const soap::ClassInfo*>(t) : nullptr;
}

const soap::InterfaceDecl* UnitDecl::interface(QStringView name) const
{
    for (const auto& i : interfaces)
        if (i->name == name)
            return i.get();
    return nullptr;
}

const UnitDecl* Catalog::unit(QStringView name) const
{
    for (const auto& u : units)
        if (u->name == name)
            return u.get();
    return nullptr;
}

namespace {

QString readResource(const QString& path, QStringList& errors)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        // The empty text returned after this error turns an unreadable units.txt into an empty
        // unit order, so parseCatalog() then reports each unit file as not listed.
        errors << QStringLiteral("%1: cannot read").arg(path);
        return {};
    }
    return QString::fromUtf8(f.readAll());
}

} // namespace

const Catalog& builtinCatalog()
{
    // Deliberately never freed: the registries hold pointers to these declarations and live in the
    // shared SOAP library, which may stay loaded after the module that registered them is unloaded.
    static const Catalog* catalog = new Catalog([] {
        QStringList errors;
        const QString root = QStringLiteral(":/services/catalog/");
        QStringList order;
        for (const QString& line : readResource(root + QStringLiteral("units.txt"), errors).split(QLatin1Char('\n'))) {
            // Text from # onwards is dropped: "Abc # note" gives Abc, and a line with only a note
            // gives nothing.
            const QString name = line.section(QLatin1Char('#'), 0, 0).trimmed();
            if (!name.isEmpty())
                order << name;
        }
        std::vector<CatalogSource> units, catalogue;
        for (const QString& f : QDir(root).entryList({QStringLiteral("*.svc")}, QDir::Files, QDir::Name))
            units.push_back({f, readResource(root + f, errors)});
        const QString freight = root + QStringLiteral("freight/");
        // Sorting by name fixes the order of the catalogue entries, and with it the order in which
        // units declare and register them.
        for (const QString& f : QDir(freight).entryList({QStringLiteral("*.cat")}, QDir::Files, QDir::Name))
            catalogue.push_back({QStringLiteral("freight/") + f, readResource(freight + f, errors)});
        Catalog c = parseCatalog(order, units, catalogue, NamespaceRoots::fromEnvironment());
        c.errors = errors + c.errors;
        return c;
    }());
    return *catalog;
}

void registerUnit(const UnitDecl& unit, soap::TInvokableClassRegistry& interfaces, soap::TRemotableTypeRegistry& types)
{
    // The stored order matters: UnitResolver::steps() puts an interface before its methods and a
    // class before its property names.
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
            // The cast relies on steps() writing XSClass only for class, element and complex
            // declarations.
            types.RegisterXSClass(static_cast<const soap::ClassInfo&>(*s.type), s.namespaceURI, s.internalName, s.externalName);
            break;
        case RegistrationStep::ExternalPropName:
            types.RegisterExternalPropName(*s.type, s.param, s.text);
            break;
        }
    }
}

} // namespace services

// The service catalogue reader (services/FORMAT.md) on arbitrary text. The input is one unit file,
// optionally followed by a line "%%" and the text of a freight catalogue file. The unit is read,
// resolved and registered into registries of this input's own (the module-wide ones are never
// touched, so nothing carries over from one input to the next); when the catalogue reads without
// errors, every class it declares is written as an empty object and read back.
#include <services/Catalog.h>
#include <services/NamespaceRoots.h>
#include <soap/InvRegistry.h>
#include <soap/TypeRegistry.h>
#include <soap/XmlConv.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

[[noreturn]] void finding(const char* what, const QString& detail)
{
    std::fprintf(stderr, "%s\n%s\n", what, detail.toUtf8().constData());
    std::abort();
}

// The unit's name as its first statement gives it, so that a real unit file reads as itself.
QString unitName(const QString& text)
{
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        const QString statement = line.section(QLatin1Char('#'), 0, 0).trimmed();
        if (statement.isEmpty())
            continue;
        const QStringList words = statement.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (words.size() >= 2 && words[0] == QLatin1String("unit") && !words[1].contains(QLatin1Char('/')))
            return words[1];
        break;
    }
    return QStringLiteral("U");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 64 * 1024)
        return 0;
    const QString input = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const qsizetype cut = input.indexOf(QLatin1String("\n%%\n"));
    const QString unitText = cut < 0 ? input : input.left(cut + 1);
    const QString catalogueText = cut < 0 ? QString() : input.mid(cut + 4);
    const QString name = unitName(unitText);

    static const services::NamespaceRoots roots = services::NamespaceRoots::defaults();
    const services::Catalog catalog
        = services::parseCatalog({name}, {{name + QStringLiteral(".svc"), unitText}}, {{QStringLiteral("freight/fuzz.cat"), catalogueText}}, roots);
    // Declared before the registries, so that the types they point at outlive them.
    soap::TInvokableClassRegistry interfaces;
    soap::TRemotableTypeRegistry types;
    for (const auto& unit : catalog.units)
        services::registerUnit(*unit, interfaces, types);
    if (!catalog.errors.isEmpty())
        return 0;

    for (const auto& unit : catalog.units)
        for (const auto& t : unit->types) {
            if (t->kind() != soap::TypeKind::Class)
                continue;
            const auto& cls = static_cast<const soap::ClassInfo&>(*t);
            const auto obj = soap::TDataObject::create(cls);
            QString xml;
            try {
                xml = soap::dataObjectToXml(*obj, types);
            } catch (const soap::ESOAPError&) {
                continue; // a class registered under no XML name cannot be written on its own
            }
            try {
                const auto back = soap::dataObjectFromXml(xml, types, &cls);
                if (!back || soap::dataObjectToXml(*back, types) != xml)
                    finding("an empty object does not read back as itself:", xml);
            } catch (const soap::ESOAPError& e) {
                finding("an empty object does not read back:", e.Message() + QStringLiteral("\n") + xml);
            }
        }
    return 0;
}

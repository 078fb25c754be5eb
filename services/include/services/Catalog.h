// The service catalogue: the declaring units read from their data files (services/FORMAT.md), each
// with its types, its service interfaces and the registration calls its initialisation makes.
#pragma once

#include "services/NamespaceRoots.h"

#include <soap/Intf.h>
#include <soap/InvRegistry.h>
#include <soap/TypeRegistry.h>
#include <soap/Types.h>

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace services {

// One call into a registry, as a unit's initialisation makes it.
struct RegistrationStep {
    enum Kind {
        Interface, // RegisterInterface(intf, namespaceURI, encoding)
        DefaultSOAPAction, // RegisterDefaultSOAPAction(intf, text)
        InvokeOptions, // RegisterInvokeOptions(intf, option)
        MethodInfo, // RegisterMethodInfo(intf, method, externalName, text, options)
        ParamInfo, // RegisterParamInfo(intf, method, param, externalName, text, options)
        XSInfo, // RegisterXSInfo(type, namespaceURI, internalName, externalName)
        XSClass, // RegisterXSClass(type, namespaceURI, internalName, externalName)
        ExternalPropName, // RegisterExternalPropName(type, param, text)
    };
    Kind kind = Interface;
    const soap::InterfaceDecl* intf = nullptr;
    const soap::TypeInfo* type = nullptr;
    QString namespaceURI;
    QString encoding;
    QString method;
    QString param; // parameter name, or property name for ExternalPropName
    QString internalName;
    QString externalName;
    QString text; // SOAPAction template, return-name text, namespace text, property external text
    soap::TIntfInvokeOption option = soap::ioDefault;
    int options = 0;
};

struct UnitDecl {
    QString name;
    std::vector<std::unique_ptr<soap::TypeInfo>> types; // declaration order
    std::vector<std::unique_ptr<soap::InterfaceDecl>> interfaces;
    std::vector<RegistrationStep> steps;

    const soap::TypeInfo* type(QStringView className) const;
    const soap::ClassInfo* classInfo(QStringView className) const;
    const soap::InterfaceDecl* interface(QStringView name) const;
};

struct Catalog {
    std::vector<std::unique_ptr<UnitDecl>> units; // unit order
    QStringList errors; // "file:line: message"

    const UnitDecl* unit(QStringView name) const;
};

struct CatalogSource {
    QString name; // file name, used in messages; unit files are matched to units by base name
    QString text;
};

// Reads unit files (one per unit of unitOrder) and catalogue files (in the given order). Problems are
// collected in Catalog::errors; what can be read is still returned.
Catalog parseCatalog(
    const QStringList& unitOrder, const std::vector<CatalogSource>& unitFiles, const std::vector<CatalogSource>& catalogueFiles, const NamespaceRoots& roots);

// The catalogue compiled into the library, read on first use with the roots from the environment.
const Catalog& builtinCatalog();

// Replays a unit's registration steps against the given registries.
void registerUnit(const UnitDecl& unit, soap::TInvokableClassRegistry& interfaces, soap::TRemotableTypeRegistry& types);

} // namespace services

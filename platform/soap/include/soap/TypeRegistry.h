// The type registry: per data type its namespace and XML name, and per data class the external
// texts of its properties (array item names). The XML converter finds names and classes through it.
#pragma once

#include "soap/Types.h"

#include <QString>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace soap {

enum class TObjMultiOptions { ocDefault, ocMultiRef, ocNoMultiRef };

struct TypeEntry {
    const TypeInfo* type = nullptr;
    QString namespaceURI;
    QString internalName;
    QString externalName;
    bool isScalar = false;
    TObjMultiOptions multiRef = TObjMultiOptions::ocDefault;
    std::vector<std::pair<QString, QString>> propNames; // internal property name -> external text, in order
    bool builtin = false; // one of the XML Schema types the registry starts with

    // The XML type name: the external name when there is one, else the internal name.
    QString xmlName() const { return externalName.isEmpty() ? internalName : externalName; }
};

// Each operation holds the registry's lock for its duration; lookups return copies. Registration
// never fails visibly: a second registration of a type under the same internal name is ignored, a
// property name for an unregistered type is dropped, and so is one the type already holds with the
// same text (registering a unit again adds nothing).
class TRemotableTypeRegistry {
public:
    // Starts with the built-in XML Schema types registered.
    TRemotableTypeRegistry();
    ~TRemotableTypeRegistry();
    TRemotableTypeRegistry(const TRemotableTypeRegistry&) = delete;
    TRemotableTypeRegistry& operator=(const TRemotableTypeRegistry&) = delete;

    void RegisterXSClass(const ClassInfo& cls, const QString& namespaceURI, const QString& internalName, const QString& externalName = {},
        bool isScalar = false, TObjMultiOptions multiRef = TObjMultiOptions::ocDefault);
    void RegisterXSInfo(const TypeInfo& type, const QString& namespaceURI, const QString& internalName, const QString& externalName = {});
    void RegisterExternalPropName(const TypeInfo& type, const QString& internalName, const QString& externalText);

    std::vector<TypeEntry> entries() const; // registration order, built-ins first

    // Class (or type) to XML: the first entry for the type gives namespace and XML type name.
    std::optional<std::pair<QString, QString>> typeToXml(const TypeInfo& type) const;
    // XML to type: the first entry, in registration order, whose namespace and XML name both match
    // exactly. classForXml considers data classes only.
    const TypeInfo* typeForXml(const QString& namespaceURI, const QString& xmlName) const;
    const ClassInfo* classForXml(const QString& namespaceURI, const QString& xmlName) const;
    // The same within a declared class: where several units register their own class for one XML
    // type, the declared class stands for its own XML type, and a subclass named by XML type must
    // derive from it. Null when no class of that XML type fits.
    const ClassInfo* classForXml(const QString& namespaceURI, const QString& xmlName, const ClassInfo& within) const;
    // The external text registered for a property: the class's own map first, then its parents',
    // up to but not including TRemotable.
    std::optional<QString> externalPropName(const ClassInfo& cls, const QString& propName) const;
    // The array item name registered for a property through externalPropName, or empty.
    QString arrayItemName(const ClassInfo& cls, const QString& propName) const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// The module-wide type registry, created with the built-in types on first use.
TRemotableTypeRegistry& RemTypeRegistry();

} // namespace soap

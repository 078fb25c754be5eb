/*
 * Keeps a table that ties type descriptions to their XML names and answers lookups in both
 * directions. Entries stay in the order of registration with the built-in types in front, and
 * lookups take the first match, so an earlier registration wins over a later one. The public
 * methods take the lock and then use unlocked helpers on the table, which lets one registry be
 * filled and read from several threads.
 */
#include "soap/TypeRegistry.h"
#include "soap/InvRegistry.h"

#include <QMutex>
#include <QMutexLocker>

namespace soap {

// The helpers do not lock; their caller must hold the lock already. QMutex is not recursive, so a
// method that holds it must not call another public method that locks.
struct TRemotableTypeRegistry::Impl {
    mutable QMutex lock;
    std::vector<TypeEntry> entries;

    // Types are matched by address, not by name. The pointer is good only while the lock is held,
    // because a later push_back may move the entries.
    const TypeEntry* first(const TypeInfo& type) const
    {
        for (const TypeEntry& e : entries)
            if (e.type == &type)
                return &e;
        return nullptr;
    }

    // A type may be entered again under another internal name, but a repeat of the same pair is
    // dropped, even if its namespace or options differ. Registering one class as "Foo" in two
    // namespaces therefore keeps the first.
    bool add(TypeEntry e)
    {
        for (const TypeEntry& existing : entries)
            if (existing.type == e.type && existing.internalName == e.internalName)
                return false;
        entries.push_back(std::move(e));
        return true;
    }
};

// No lock is needed here, as no other thread can know the object yet. String and WideString share
// the XML name "string"; String is listed first, so a search from the front meets it first.
TRemotableTypeRegistry::TRemotableTypeRegistry() : d(std::make_unique<Impl>())
{
    for (const ScalarType* t : builtinTypes()) {
        TypeEntry e;
        e.type = t;
        e.namespaceURI = XMLSchemaNS;
        e.internalName = t->xmlName();
        e.isScalar = true;
        e.builtin = true;
        d->add(std::move(e));
    }
}

TRemotableTypeRegistry::~TRemotableTypeRegistry() = default;

void TRemotableTypeRegistry::RegisterXSClass(
    const ClassInfo& cls, const QString& namespaceURI, const QString& internalName, const QString& externalName, bool isScalar, TObjMultiOptions multiRef)
{
    TypeEntry e;
    e.type = &cls;
    e.namespaceURI = namespaceURI;
    e.internalName = internalName;
    e.externalName = externalName;
    e.isScalar = isScalar;
    e.multiRef = multiRef;
    // The entry is filled in before locking, so the lock covers just the insertion.
    QMutexLocker locker(&d->lock);
    d->add(std::move(e));
}

void TRemotableTypeRegistry::RegisterXSInfo(const TypeInfo& type, const QString& namespaceURI, const QString& internalName, const QString& externalName)
{
    TypeEntry e;
    e.type = &type;
    e.namespaceURI = namespaceURI;
    e.internalName = internalName;
    e.externalName = externalName;
    QMutexLocker locker(&d->lock);
    d->add(std::move(e));
}

// The text is attached to the first entry of the type, which is also where externalPropName()
// looks. The type has to be registered beforehand, since the call has no effect on an unknown one.
void TRemotableTypeRegistry::RegisterExternalPropName(const TypeInfo& type, const QString& internalName, const QString& externalText)
{
    QMutexLocker locker(&d->lock);
    for (TypeEntry& e : d->entries)
        if (e.type == &type) {
            // An exact repeat is dropped. A second, different text for the same name is appended,
            // but lookups keep returning the first.
            for (const auto& [name, text] : e.propNames)
                if (name == internalName && text == externalText)
                    return;
            e.propNames.emplace_back(internalName, externalText);
            return;
        }
}

// Returns a copy, so the caller can walk it without the lock while others go on registering.
std::vector<TypeEntry> TRemotableTypeRegistry::entries() const
{
    QMutexLocker locker(&d->lock);
    return d->entries;
}

// A type with several entries is written under the name it was first registered with.
std::optional<std::pair<QString, QString>> TRemotableTypeRegistry::typeToXml(const TypeInfo& type) const
{
    QMutexLocker locker(&d->lock);
    if (const TypeEntry* e = d->first(type))
        return std::make_pair(e->namespaceURI, e->xmlName());
    return std::nullopt;
}

const TypeInfo* TRemotableTypeRegistry::typeForXml(const QString& namespaceURI, const QString& xmlName) const
{
    QMutexLocker locker(&d->lock);
    for (const TypeEntry& e : d->entries)
        if (e.namespaceURI == namespaceURI && e.xmlName() == xmlName)
            return e.type;
    return nullptr;
}

// Passes over entries of other kinds, so an enumeration with the same XML name does not hide the
// class.
const ClassInfo* TRemotableTypeRegistry::classForXml(const QString& namespaceURI, const QString& xmlName) const
{
    QMutexLocker locker(&d->lock);
    for (const TypeEntry& e : d->entries)
        if (e.type->kind() == TypeKind::Class && e.namespaceURI == namespaceURI && e.xmlName() == xmlName)
            return static_cast<const ClassInfo*>(e.type);
    return nullptr;
}

// Finds the class for an XML name where a value of class `within` is expected. For an expected
// Base, the name of a registered Derived gives Derived, and the name of an unrelated class gives
// null.
const ClassInfo* TRemotableTypeRegistry::classForXml(const QString& namespaceURI, const QString& xmlName, const ClassInfo& within) const
{
    QMutexLocker locker(&d->lock);
    // The expected class is tried first, so it wins over a descendant that shares its XML name,
    // even one registered earlier.
    if (const TypeEntry* own = d->first(within))
        if (own->namespaceURI == namespaceURI && own->xmlName() == xmlName)
            return &within;
    for (const TypeEntry& e : d->entries)
        if (e.type->kind() == TypeKind::Class && e.namespaceURI == namespaceURI && e.xmlName() == xmlName
            && static_cast<const ClassInfo*>(e.type)->inheritsFrom(within))
            return static_cast<const ClassInfo*>(e.type);
    return nullptr;
}

std::optional<QString> TRemotableTypeRegistry::externalPropName(const ClassInfo& cls, const QString& propName) const
{
    QMutexLocker locker(&d->lock);
    // Goes from the class up to its ancestors and stops short of the TRemotable root, so the
    // nearest text wins and inherited properties are found under the class that registered them.
    // Ancestors without an entry are skipped.
    for (const ClassInfo* c = &cls; c && c != &ClassInfo::remotable(); c = c->parent()) {
        if (const TypeEntry* e = d->first(*c))
            for (const auto& [name, text] : e->propNames)
                if (name == propName)
                    return text;
    }
    return std::nullopt;
}

// Takes no lock itself, because externalPropName() does. The result is empty when the property has
// no registered text.
QString TRemotableTypeRegistry::arrayItemName(const ClassInfo& cls, const QString& propName) const
{
    const auto text = externalPropName(cls, propName);
    return text ? attributeTextValue(*text, QStringLiteral("ArrayItemName")) : QString();
}

// One registry serves the whole process. As a function-local static it is built on first use, so
// static initialisers in other files can register types with it.
TRemotableTypeRegistry& RemTypeRegistry()
{
    static TRemotableTypeRegistry registry;
    return registry;
}

} // namespace soap

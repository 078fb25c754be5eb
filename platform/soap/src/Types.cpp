/*
 * Implements the run-time descriptions of types: the built-in scalars, classes with their
 * properties, arrays, enumerations and aliases. A type is identified by the address of its
 * description, so descriptions refer to each other by plain pointers and must outlive their users.
 * A class has two phases: properties are added first, and the first read of the list merges in the
 * inherited ones, numbers them and closes the class to additions. The built-in scalars sit in one
 * table that is built on first use.
 */
#include "soap/Types.h"

#include <algorithm>
#include <memory>
#include <stdexcept>

namespace soap {

TypeInfo::TypeInfo(TypeKind kind, QString name, QString unit) : kind_(kind), name_(std::move(name)), unit_(std::move(unit)) { }

TypeInfo::~TypeInfo() = default;

ScalarType::ScalarType(ScalarKind kind, QString name, QString xmlName)
    : TypeInfo(TypeKind::Scalar, std::move(name), QString()), scalar_(kind), xmlName_(std::move(xmlName))
{
}

namespace {

// Owns the built-in types; the other two lists just point into `owned`. Each type is allocated on
// its own, so its address stays the same while the vector grows.
struct BuiltinTable {
    std::vector<std::unique_ptr<ScalarType>> owned;
    std::vector<const ScalarType*> ordered;
    std::vector<std::pair<QString, const ScalarType*>> aliases;

    BuiltinTable()
    {
        struct Row {
            ScalarKind kind;
            const char* name;
            const char* xml;
            std::initializer_list<const char*> alias;
        };
        // The order of the rows becomes the order of builtinTypes(), which matters where two rows
        // share an XML name, as String and WideString do.
        const Row rows[] = {
            {ScalarKind::String, "string", "string", {}},
            {ScalarKind::WideString, "WideString", "string", {"widestring"}},
            {ScalarKind::Integer, "Integer", "int", {"int", "integer"}},
            {ScalarKind::SmallInt, "SmallInt", "short", {"short"}},
            {ScalarKind::Byte, "Byte", "unsignedByte", {"byte", "unsignedByte"}},
            {ScalarKind::Int64, "Int64", "long", {"long"}},
            {ScalarKind::Double, "Double", "double", {"double"}},
            {ScalarKind::Boolean, "Boolean", "boolean", {"boolean"}},
            {ScalarKind::Variant, "Variant", "anyType", {"anyType", "variant"}},
            {ScalarKind::DateTime, "TXSDateTime", "dateTime", {"dateTime"}},
            {ScalarKind::Decimal, "TXSDecimal", "decimal", {"decimal"}},
            {ScalarKind::XmlDocument, "IXMLDocument", "schema", {}},
        };
        for (const Row& r : rows) {
            owned.push_back(std::make_unique<ScalarType>(r.kind, QString::fromLatin1(r.name), QString::fromLatin1(r.xml)));
            const ScalarType* t = owned.back().get();
            ordered.push_back(t);
            // A type can be found by its own name and by the aliases of its row. The XML name is
            // not added by itself: "int" finds Integer because it is listed, while "schema" finds
            // nothing.
            aliases.emplace_back(t->name(), t);
            for (const char* a : r.alias)
                aliases.emplace_back(QString::fromLatin1(a), t);
        }
    }
};

const BuiltinTable& builtinTable()
{
    static const BuiltinTable table;
    return table;
}

} // namespace

const std::vector<const ScalarType*>& builtinTypes() { return builtinTable().ordered; }

// Asking for a kind that has no row is a programming error, hence logic_error rather than a null
// result.
const ScalarType& builtinType(ScalarKind kind)
{
    for (const ScalarType* t : builtinTable().ordered)
        if (t->scalar() == kind)
            return *t;
    throw std::logic_error("no built-in type of that kind");
}

// Matches exact case: "int" and "Integer" both give Integer, "INT" gives null.
const ScalarType* findBuiltinType(QStringView name)
{
    for (const auto& [alias, t] : builtinTable().aliases)
        if (alias == name)
            return t;
    return nullptr;
}

ClassInfo::ClassInfo(QString name, QString unit, const ClassInfo* parent) : TypeInfo(TypeKind::Class, std::move(name), std::move(unit)), parent_(parent) { }

// The address of this single root marks the end of an ancestor chain, so code can compare against
// it while walking up.
const ClassInfo& ClassInfo::remotable()
{
    static const ClassInfo root(QStringLiteral("TRemotable"), QString(), nullptr);
    return root;
}

// A class inherits from itself too. Two classes of the same name remain different types.
bool ClassInfo::inheritsFrom(const ClassInfo& other) const
{
    for (const ClassInfo* c = this; c; c = c->parent_)
        if (c == &other)
            return true;
    return false;
}

// Properties must be added before the first call of properties(), since existing objects size and
// index their slots by that list. Only a repeat within this class is caught here; a clash with an
// ancestor shows when the lists are merged.
void ClassInfo::addProperty(const QString& name, const TypeInfo& type, std::optional<int> options)
{
    if (isSealed_)
        throw std::logic_error(("properties of " + this->name() + " are already in use").toStdString());
    for (const PropInfo& p : own_)
        if (p.name == name)
            throw std::logic_error(("property declared twice: " + this->name() + "." + name).toStdString());
    PropInfo p;
    p.name = name;
    p.type = &type;
    p.options = options;
    p.owner = this;
    own_.push_back(std::move(p));
}

const std::vector<PropInfo>& ClassInfo::properties() const
{
    // call_once makes the merge happen once even if several threads ask at the same time. Should
    // it throw, the flag stays unset and the next call starts over from the parent's list.
    std::call_once(sealed_, [this] {
        // Inherited properties come first, so they keep their index in every descendant: with two
        // in the parent, this class numbers its own from 2. Reading the parent's list seals the
        // parent as well.
        if (parent_)
            all_ = parent_->properties();
        for (const PropInfo& p : own_) {
            if (std::any_of(all_.begin(), all_.end(), [&](const PropInfo& q) { return q.name == p.name; }))
                throw std::logic_error(("property hides an inherited one: " + name() + "." + p.name).toStdString());
            all_.push_back(p);
        }
        // The entries of own_ carry no index of their own, so positions are assigned once the
        // merged list is complete.
        for (size_t i = 0; i < all_.size(); ++i)
            all_[i].index = int(i);
        isSealed_ = true;
    });
    return all_;
}

std::vector<const PropInfo*> ClassInfo::ownProperties() const
{
    std::vector<const PropInfo*> out;
    // Goes through the merged list rather than own_, so the pointers lead to entries with their
    // final index. Inherited copies still name the ancestor as owner and drop out.
    for (const PropInfo& p : properties())
        if (p.owner == this)
            out.push_back(&p);
    return out;
}

// Finds inherited properties as well; the match is case-sensitive and gives null when there is
// none.
const PropInfo* ClassInfo::property(QStringView name) const
{
    for (const PropInfo& p : properties())
        if (p.name == name)
            return &p;
    return nullptr;
}

ArrayInfo::ArrayInfo(QString name, QString unit, const TypeInfo* item) : TypeInfo(TypeKind::Array, std::move(name), std::move(unit)), item_(item) { }

EnumInfo::EnumInfo(QString name, QString unit, QStringList values) : TypeInfo(TypeKind::Enum, std::move(name), std::move(unit)), values_(std::move(values)) { }

// Positions count from 0, and -1 means that the value is unknown. If a name occurs twice, the
// first position is given.
int EnumInfo::ordinalOf(QStringView value) const
{
    for (int i = 0; i < values_.size(); ++i)
        if (values_[i] == value)
            return i;
    return -1;
}

// The base is a ScalarType, so an alias cannot name another alias or a class.
AliasInfo::AliasInfo(QString name, QString unit, const ScalarType& base) : TypeInfo(TypeKind::Alias, std::move(name), std::move(unit)), base_(&base) { }

} // namespace soap

// Type descriptions of the SOAP runtime: built-in XML Schema scalars, data classes with their
// properties, dynamic arrays, enumerations and string types. Data objects and the XML converter are
// driven by these descriptions and by what the type registry records for them.
#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace soap {

// XML option bits of data-class properties, method entries and parameter entries.
inline constexpr int IS_OPTN = 0x01; // optional: the element may be absent
inline constexpr int IS_UNBD = 0x02; // unbounded: the element repeats (an array written inline)
inline constexpr int IS_NLBL = 0x04; // nillable: the element may be present and nil
inline constexpr int IS_UNQL = 0x08; // unqualified: written without a namespace
inline constexpr int IS_REF = 0x80; // reference to a global element of another schema

enum class TypeKind { Scalar, Class, Array, Enum, Alias };

enum class ScalarKind { None, String, WideString, Integer, SmallInt, Byte, Int64, Double, Boolean, Variant, DateTime, Decimal, XmlDocument };

class TypeInfo {
public:
    TypeInfo(const TypeInfo&) = delete;
    TypeInfo& operator=(const TypeInfo&) = delete;
    virtual ~TypeInfo();

    TypeKind kind() const { return kind_; }
    // Our name of the type: the class name, or the built-in's canonical name.
    const QString& name() const { return name_; }
    // Declaring unit; empty for the built-ins.
    const QString& unit() const { return unit_; }
    // Scalar kind of a built-in, the base kind of a string type, None otherwise.
    virtual ScalarKind scalar() const { return ScalarKind::None; }

protected:
    TypeInfo(TypeKind kind, QString name, QString unit);

private:
    TypeKind kind_;
    QString name_;
    QString unit_;
};

class ScalarType final : public TypeInfo {
public:
    ScalarType(ScalarKind kind, QString name, QString xmlName);
    ScalarKind scalar() const override { return scalar_; }
    // Type name in the XML Schema namespace ("int", "string", "dateTime", ...).
    const QString& xmlName() const { return xmlName_; }

private:
    ScalarKind scalar_;
    QString xmlName_;
};

inline const QString XMLSchemaNS = QStringLiteral("http://www.w3.org/2001/XMLSchema");
inline const QString XMLSchemaInstNS = QStringLiteral("http://www.w3.org/2001/XMLSchema-instance");

// The built-in scalars, in the order the type registry registers them.
const std::vector<const ScalarType*>& builtinTypes();
const ScalarType& builtinType(ScalarKind kind);
// By canonical name ("Integer") or by one of the aliases the catalogue uses ("int").
const ScalarType* findBuiltinType(QStringView name);

class ClassInfo;

struct PropInfo {
    QString name;
    const TypeInfo* type = nullptr;
    std::optional<int> options; // no value: no options at all (required, not nillable)
    const ClassInfo* owner = nullptr; // the class that declares the property
    int index = 0; // position among all properties of the class, inherited first

    int opts() const { return options.value_or(0); }
    // Optional properties carry a specified flag and are written only when it is raised.
    bool isOptional() const { return (opts() & IS_OPTN) != 0; }
};

// A data class: `TRemotable` itself, a type class deriving from it, or an element class deriving from
// a type class. The property list is fixed the first time it is read (properties(), property(), or
// a data object of the class being made); adding a property after that is an error.
class ClassInfo final : public TypeInfo {
public:
    ClassInfo(QString name, QString unit, const ClassInfo* parent);

    // The root of every data class, "TRemotable", with no properties.
    static const ClassInfo& remotable();

    const ClassInfo* parent() const { return parent_; }
    bool inheritsFrom(const ClassInfo& other) const;

    // Appends a property. Throws std::logic_error on a repeated name or once the list is fixed.
    void addProperty(const QString& name, const TypeInfo& type, std::optional<int> options);

    // All properties, inherited ones first, in declaration order.
    const std::vector<PropInfo>& properties() const;
    // The class's own properties (none for an element class).
    std::vector<const PropInfo*> ownProperties() const;
    const PropInfo* property(QStringView name) const;

private:
    const ClassInfo* parent_;
    std::vector<PropInfo> own_;
    mutable std::vector<PropInfo> all_;
    mutable std::once_flag sealed_;
    mutable bool isSealed_ = false;
};

class ArrayInfo final : public TypeInfo {
public:
    ArrayInfo(QString name, QString unit, const TypeInfo* item = nullptr);
    const TypeInfo* item() const { return item_; }
    void setItem(const TypeInfo& item) { item_ = &item; }
    bool holdsObjects() const { return item_ && item_->kind() == TypeKind::Class; }
    bool holdsBytes() const { return item_ && item_->scalar() == ScalarKind::Byte; }

private:
    const TypeInfo* item_;
};

class EnumInfo final : public TypeInfo {
public:
    EnumInfo(QString name, QString unit, QStringList values);
    // Value names in declaration order; the ordinal of a value is its position.
    const QStringList& values() const { return values_; }
    int ordinalOf(QStringView value) const; // -1 when unknown (case-sensitive)

private:
    QStringList values_;
};

// A string type: a named alias of string or wide string with an XML name of its own.
class AliasInfo final : public TypeInfo {
public:
    AliasInfo(QString name, QString unit, const ScalarType& base);
    ScalarKind scalar() const override { return base_->scalar(); }
    const ScalarType& base() const { return *base_; }

private:
    const ScalarType* base_;
};

} // namespace soap

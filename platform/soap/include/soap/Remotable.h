// Remotable objects: the value classes for date-times and decimals, XML document references, and the
// data objects of every registered data class, whose members are described by a ClassInfo rather
// than written out class by class.
#pragma once

#include "soap/Types.h"

#include <sysutils/SysUtils.h>

#include <QByteArray>
#include <QDate>
#include <QString>
#include <QTime>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace soap {

// Raised for misuse of a data object (unknown property, value of the wrong type) and for XML text
// that does not fit the registered types.
class ESOAPError : public sys::Exception {
public:
    using sys::Exception::Exception;
    QString ClassName() const override { return QStringLiteral("ESOAPError"); }
};

// Base of every object a data object may own through a class-typed property.
class TRemotable {
public:
    TRemotable();
    TRemotable(const TRemotable&) = delete;
    TRemotable& operator=(const TRemotable&) = delete;
    virtual ~TRemotable();

    // Diagnostics: the number of remotable objects alive, and a hook called as each one is destroyed
    // (tests use them to see what a destructor frees, and in which order). Not for concurrent use.
    static int liveInstances();
    static void setDestroyObserver(std::function<void(const TRemotable*)> observer);
};

// An XML Schema dateTime: date, time to the millisecond and an optional UTC offset.
class TXSDateTime final : public TRemotable {
public:
    TXSDateTime() = default;
    TXSDateTime(QDate date, QTime time, std::optional<int> utcOffsetSeconds = std::nullopt);

    QDate date() const { return date_; }
    QTime time() const { return time_; }
    std::optional<int> utcOffsetSeconds() const { return offset_; }

    // The platform's date-time (days since 1899-12-30), the offset ignored.
    sys::TDateTime AsDateTime() const;
    void setAsDateTime(sys::TDateTime value);

    // "2024-03-05T14:30:00", with ".123" when there are milliseconds and "Z" or "-03:00" for an offset.
    QString NativeToXS() const;
    // Reads the XML Schema lexical form; throws ESOAPError for anything else.
    void XSToNative(const QString& text);
    static std::unique_ptr<TXSDateTime> fromXS(const QString& text);

    bool operator==(const TXSDateTime& other) const;

private:
    QDate date_{1899, 12, 30};
    QTime time_{0, 0};
    std::optional<int> offset_;
};

// An XML Schema decimal held as its exact decimal text (no binary rounding).
class TXSDecimal final : public TRemotable {
public:
    TXSDecimal() = default;
    explicit TXSDecimal(const QString& text) { XSToNative(text); }

    // Canonical text: no plus sign, no leading zeros, no trailing fraction zeros ("-12.5", "0").
    QString DecimalString() const { return text_; }
    QString NativeToXS() const { return text_; }
    void XSToNative(const QString& text); // throws ESOAPError unless [+-]digits[.digits]
    double AsDouble() const { return text_.toDouble(); }

    bool operator==(const TXSDecimal& other) const { return text_ == other.text_; }

private:
    QString text_ = QStringLiteral("0");
};

// A decimal as a variant holds one (an xsd:decimal value of a variant property): its canonical
// XML Schema text, exact, as TXSDecimal keeps it.
struct XSDecimalValue {
    QString text;
    friend bool operator==(const XSDecimalValue&, const XSDecimalValue&) = default;
};

// A parsed XML document held by counted reference (the `schema` members): shared, never owned by
// the data object that refers to it.
class TXMLDocument {
public:
    // Throws ESOAPError unless the text is one well-formed element.
    explicit TXMLDocument(const QString& xml);
    const QString& xml() const { return xml_; }
    const QString& rootName() const { return root_; }
    const QString& rootNamespace() const { return rootNs_; }

private:
    QString xml_;
    QString root_;
    QString rootNs_;
};
using IXMLDocument = std::shared_ptr<const TXMLDocument>;

// A data object of a registered data class. A freshly made object has empty strings, zero numbers,
// false flags, null references and empty arrays. Writing an optional property raises its specified
// flag, whatever the value; the stored test of a property is its flag, or always true when it has none.
//
// Ownership: the object owns every object held in its class-typed properties and every element of
// its arrays of data classes. Setting such a property hands the replaced object (or array) back to
// the caller, who decides its fate; nothing replaced is freed behind the caller's back.
class TDataObject final : public TRemotable {
public:
    explicit TDataObject(const ClassInfo& cls);
    // Frees, in this order: the elements of each array-of-data-class property (in property order),
    // then each object-valued property (in property order); then drops the document references.
    ~TDataObject() override;

    static std::unique_ptr<TDataObject> create(const ClassInfo& cls) { return std::make_unique<TDataObject>(cls); }

    const ClassInfo& classInfo() const { return *cls_; }
    // The property's description; throws ESOAPError when the class has no such property.
    const PropInfo& prop(QStringView name) const;

    // Scalars and enumerations (as ordinals; a value name is accepted when setting), variants, arrays
    // of scalars (QVariantList) and byte arrays (QByteArray).
    QVariant value(QStringView name) const;
    void setValue(QStringView name, const QVariant& value);
    QString enumName(QStringView name) const; // the value name of an enumeration property

    // Class-typed properties: data classes, TXSDateTime, TXSDecimal.
    TRemotable* object(QStringView name) const;
    template <class T>
    T* objectAs(QStringView name) const
    {
        return dynamic_cast<T*>(object(name));
    }
    TDataObject* dataObject(QStringView name) const { return objectAs<TDataObject>(name); }
    [[nodiscard]] std::unique_ptr<TRemotable> setObject(QStringView name, std::unique_ptr<TRemotable> value);

    // Arrays of data classes. An item may be null (a nil item of a message keeps its place).
    const std::vector<std::unique_ptr<TDataObject>>& objects(QStringView name) const;
    [[nodiscard]] std::vector<std::unique_ptr<TDataObject>> setObjects(QStringView name, std::vector<std::unique_ptr<TDataObject>> items);

    // XML document references (options 128).
    IXMLDocument document(QStringView name) const;
    void setDocument(QStringView name, IXMLDocument doc);

    bool hasSpecifiedFlag(QStringView name) const { return prop(name).isOptional(); }
    bool stored(QStringView name) const;

    // Index-based access for code that walks the properties in order.
    const QVariant& valueAt(int index) const { return slots_[size_t(index)].scalar; }
    TRemotable* objectAt(int index) const { return slots_[size_t(index)].object.get(); }
    const std::vector<std::unique_ptr<TDataObject>>& objectsAt(int index) const { return slots_[size_t(index)].items; }
    const IXMLDocument& documentAt(int index) const { return slots_[size_t(index)].doc; }
    bool storedAt(int index) const;

private:
    struct Slot {
        QVariant scalar;
        std::unique_ptr<TRemotable> object;
        std::vector<std::unique_ptr<TDataObject>> items;
        IXMLDocument doc;
        bool specified = false;
    };
    void written(const PropInfo& p) { slots_[size_t(p.index)].specified = true; }
    QVariant coerce(const PropInfo& p, const QVariant& value) const;

    const ClassInfo* cls_;
    std::vector<Slot> slots_;
};

// The value class a property of this type holds, when it is class-typed (data class, date-time or
// decimal); arrays of data classes and documents are not "object-valued" in this sense.
bool isObjectValued(const TypeInfo& type);
// A fresh, empty value of the given scalar, enumeration or array type (as value() returns it).
QVariant emptyValue(const TypeInfo& type);

} // namespace soap

Q_DECLARE_METATYPE(soap::XSDecimalValue)

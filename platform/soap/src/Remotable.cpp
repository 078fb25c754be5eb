/*
 * Holds the run-time property store for data objects whose layout comes from a ClassInfo rather
 * than from C++ members. Each property has one slot, found through its PropInfo index, and its
 * type decides which part of the slot is used: scalar, object, items or doc. Accessors look the
 * property up by name and refuse one of the wrong kind. Setters then convert or check the new
 * value before they touch the slot, so a refused value leaves the old one in place, and finish
 * with written(). A process-wide instance count and an optional destroy observer follow the life
 * of the objects.
 */
#include "soap/Remotable.h"

#include <atomic>
#include <limits>

namespace soap {

namespace {

// Atomic because objects may be created and destroyed on several threads at once.
std::atomic<int> liveCount{0};
// A function-local static is built on first use, so it is ready even for an object created while
// other globals are still being initialised. It is returned by reference so that the setter can
// assign through it; an empty function means nobody observes.
std::function<void(const TRemotable*)>& destroyObserver()
{
    static std::function<void(const TRemotable*)> observer;
    return observer;
}

// Being noreturn lets functions such as prop() end in a failure without a return value.
[[noreturn]] void fail(const QString& message) { throw ESOAPError(message); }

// The owner is the class that declared the property, so an inherited property is reported under
// its ancestor's name, not under the class of the object at hand.
QString describe(const PropInfo& p) { return QStringLiteral("%1.%2").arg(p.owner ? p.owner->name() : QString(), p.name); }

// Tells whether a property lives in the scalar part of its slot. An array of scalars counts as
// well, because its whole list is kept in one QVariant; an array of objects is kept in items
// instead.
bool isScalarValued(const TypeInfo& t)
{
    switch (t.kind()) {
    case TypeKind::Scalar:
        return t.scalar() != ScalarKind::DateTime && t.scalar() != ScalarKind::Decimal && t.scalar() != ScalarKind::XmlDocument;
    case TypeKind::Alias:
    case TypeKind::Enum:
        return true;
    case TypeKind::Array:
        return !static_cast<const ArrayInfo&>(t).holdsObjects();
    case TypeKind::Class:
        return false;
    }
    return false;
}

// One scalar value converted to the property's scalar kind; std::nullopt when it does not fit.
std::optional<QVariant> coerceScalar(const TypeInfo& t, const QVariant& v)
{
    // Numbers only: text and Booleans are no numbers, whatever QVariant would make of them.
    auto number = [&] {
        switch (v.typeId()) {
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Short:
        case QMetaType::UShort:
        case QMetaType::Char:
        case QMetaType::SChar:
        case QMetaType::UChar:
        case QMetaType::Long:
        case QMetaType::ULong:
        case QMetaType::Double:
        case QMetaType::Float:
            return true;
        default:
            return false;
        }
    };
    // Shared by the integer kinds: gives the value as a 64-bit integer if it is a whole number
    // within lo..hi. The checks before toLongLong() keep out values that the conversion would wrap
    // or could not represent.
    auto integral = [&](qint64 lo, qint64 hi) -> std::optional<QVariant> {
        if (!number())
            return std::nullopt;
        // An unsigned value above the signed maximum would turn negative in toLongLong() and could
        // then pass a range check.
        if (v.typeId() == QMetaType::ULongLong && v.toULongLong() > quint64(std::numeric_limits<qint64>::max()))
            return std::nullopt;
        // The upper bound is exclusive because 2^63 is a double but 2^63-1 is not. The condition
        // is written as a negation so that NaN, for which both comparisons are false, is refused
        // too.
        if ((v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float)
            && !(v.toDouble() >= -9223372036854775808.0 && v.toDouble() < 9223372036854775808.0))
            return std::nullopt;
        bool ok = false;
        const qlonglong n = v.toLongLong(&ok);
        if (!ok || n < lo || n > hi)
            return std::nullopt;
        // toLongLong() rounds a floating-point value, so comparing back finds a lost fraction: 2.5
        // becomes 3, which differs and is refused, while 2.0 becomes 2 and passes.
        if ((v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float) && double(n) != v.toDouble())
            return std::nullopt;
        return QVariant::fromValue(n);
    };
    // An enumeration is stored as its ordinal. Text must be one of the value names; anything else
    // must convert to an index into them, so with three values 0 to 2 are accepted and 3 is not.
    if (t.kind() == TypeKind::Enum) {
        const auto& e = static_cast<const EnumInfo&>(t);
        if (v.typeId() == QMetaType::QString) {
            const int ord = e.ordinalOf(v.toString());
            return ord < 0 ? std::nullopt : std::optional<QVariant>(QVariant(ord));
        }
        bool ok = false;
        const int ord = v.toInt(&ok);
        if (!ok || ord < 0 || ord >= e.values().size())
            return std::nullopt;
        return QVariant(ord);
    }
    switch (t.scalar()) {
    case ScalarKind::String:
    case ScalarKind::WideString:
        // An invalid QVariant stands for "no text" and becomes a null string. A number is refused
        // here rather than turned into text.
        if (!v.isValid())
            return QVariant(QString());
        if (v.typeId() != QMetaType::QString)
            return std::nullopt;
        return QVariant(v.toString());
    case ScalarKind::Integer:
        // The result is narrowed so that the stored QVariant has the same type as the one
        // emptyValue() starts with. The range check comes first, so narrowing loses nothing.
        if (auto r = integral(std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max()))
            return QVariant(qint32(r->toLongLong()));
        return std::nullopt;
    case ScalarKind::SmallInt:
        if (auto r = integral(std::numeric_limits<qint16>::min(), std::numeric_limits<qint16>::max()))
            return QVariant::fromValue(qint16(r->toLongLong()));
        return std::nullopt;
    case ScalarKind::Byte:
        // 255 is stored as a quint8, whereas 256 and -1 are refused instead of being cut to eight
        // bits.
        if (auto r = integral(0, 255))
            return QVariant::fromValue(quint8(r->toLongLong()));
        return std::nullopt;
    case ScalarKind::Int64:
        if (auto r = integral(std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max()))
            return r;
        return std::nullopt;
    // Integers are welcome here as well: 3 is stored as 3.0. Text that looks like a number is not.
    case ScalarKind::Double: {
        if (!number())
            return std::nullopt;
        bool ok = false;
        const double d = v.toDouble(&ok);
        return ok ? std::optional<QVariant>(QVariant(d)) : std::nullopt;
    }
    case ScalarKind::Boolean:
        if (v.typeId() != QMetaType::Bool)
            return std::nullopt;
        return v;
    // Taken as it comes, an invalid QVariant included.
    case ScalarKind::Variant:
        return v;
    // The kinds kept as objects or documents have no scalar form.
    default:
        return std::nullopt;
    }
}

} // namespace

TRemotable::TRemotable() { ++liveCount; }

// The observer runs after the count has gone down, so liveInstances() no longer includes this
// object. By then the derived parts are already destroyed; an observer can use the pointer to
// identify the object but must not cast it down and read from it.
TRemotable::~TRemotable()
{
    --liveCount;
    if (const auto& observer = destroyObserver())
        observer(this);
}

int TRemotable::liveInstances() { return liveCount.load(); }

// Replaces the earlier observer; an empty function switches observing off.
void TRemotable::setDestroyObserver(std::function<void(const TRemotable*)> observer) { destroyObserver() = std::move(observer); }

// True for the types kept in the object part of a slot. It is not the opposite of
// isScalarValued(): arrays of objects and XML documents are neither.
bool isObjectValued(const TypeInfo& type)
{
    return type.kind() == TypeKind::Class
        || (type.kind() == TypeKind::Scalar && (type.scalar() == ScalarKind::DateTime || type.scalar() == ScalarKind::Decimal));
}

// The value a scalar property has before anything is written to it. Its QVariant type matches what
// coerceScalar() yields, so readers meet the same type before and after the first write.
QVariant emptyValue(const TypeInfo& type)
{
    // Ordinal 0, the first value of the enumeration.
    if (type.kind() == TypeKind::Enum)
        return QVariant(0);
    if (type.kind() == TypeKind::Array) {
        const auto& a = static_cast<const ArrayInfo&>(type);
        return a.holdsBytes() ? QVariant(QByteArray()) : QVariant(QVariantList());
    }
    switch (type.scalar()) {
    case ScalarKind::String:
    case ScalarKind::WideString:
        return QVariant(QString());
    case ScalarKind::Integer:
        return QVariant(qint32(0));
    case ScalarKind::SmallInt:
        return QVariant::fromValue(qint16(0));
    case ScalarKind::Byte:
        return QVariant::fromValue(quint8(0));
    case ScalarKind::Int64:
        return QVariant::fromValue(qint64(0));
    case ScalarKind::Double:
        return QVariant(0.0);
    case ScalarKind::Boolean:
        return QVariant(false);
    default:
        return QVariant();
    }
}

// Reading properties() seals the class, so the slot count and the indexes cannot change during the
// life of the object. The ClassInfo is kept by address and must outlive the object, whose
// destructor still reads it.
TDataObject::TDataObject(const ClassInfo& cls) : cls_(&cls), slots_(cls.properties().size())
{
    for (const PropInfo& p : cls.properties())
        if (isScalarValued(*p.type))
            slots_[size_t(p.index)].scalar = emptyValue(*p.type);
}

// Releases the contents in a fixed order: array items first, then single objects, then documents,
// each group in property order. The order can be seen through the destroy observer.
TDataObject::~TDataObject()
{
    const auto& props = cls_->properties();
    for (const PropInfo& p : props) {
        Slot& s = slots_[size_t(p.index)];
        // Items are reset one by one from first to last, because the standard library does not say
        // in which order clear() destroys elements.
        for (auto& item : s.items)
            item.reset();
        s.items.clear();
    }
    for (const PropInfo& p : props)
        slots_[size_t(p.index)].object.reset();
    for (const PropInfo& p : props)
        slots_[size_t(p.index)].doc.reset();
}

// Turns an unknown name into an ESOAPError, so callers can use the result without a check. The
// reference points into the sealed property list and stays valid as long as the class does.
const PropInfo& TDataObject::prop(QStringView name) const
{
    if (const PropInfo* p = cls_->property(name))
        return *p;
    fail(QStringLiteral("%1 has no property %2").arg(cls_->name(), name.toString()));
}

// Converts a value to what the property stores, or throws. An invalid QVariant gives an empty byte
// array or an empty list for an array property.
QVariant TDataObject::coerce(const PropInfo& p, const QVariant& value) const
{
    const TypeInfo& t = *p.type;
    if (t.kind() == TypeKind::Array) {
        const auto& a = static_cast<const ArrayInfo&>(t);
        if (a.holdsBytes()) {
            if (value.typeId() != QMetaType::QByteArray && value.isValid())
                fail(QStringLiteral("%1 takes a byte array").arg(describe(p)));
            return QVariant(value.toByteArray());
        }
        if (value.isValid() && !value.canConvert<QVariantList>())
            fail(QStringLiteral("%1 takes a list of %2").arg(describe(p), a.item() ? a.item()->name() : QString()));
        QVariantList out;
        // All or nothing: for a list of Integer, [1, 2.5] throws at the second item and the partly
        // built list is dropped.
        for (const QVariant& item : value.toList()) {
            auto c = coerceScalar(*a.item(), item);
            if (!c)
                fail(QStringLiteral("%1: item '%2' is not a %3").arg(describe(p), item.toString(), a.item()->name()));
            out << *c;
        }
        return QVariant(out);
    }
    auto c = coerceScalar(t, value);
    if (!c)
        fail(QStringLiteral("%1: '%2' is not a %3").arg(describe(p), value.toString(), t.name()));
    return *c;
}

QVariant TDataObject::value(QStringView name) const
{
    const PropInfo& p = prop(name);
    if (!isScalarValued(*p.type))
        fail(QStringLiteral("%1 is not a scalar property").arg(describe(p)));
    return slots_[size_t(p.index)].scalar;
}

// coerce() may throw, so it runs before the assignment takes effect and before written().
void TDataObject::setValue(QStringView name, const QVariant& value)
{
    const PropInfo& p = prop(name);
    if (!isScalarValued(*p.type))
        fail(QStringLiteral("%1 is not a scalar property").arg(describe(p)));
    slots_[size_t(p.index)].scalar = coerce(p, value);
    written(p);
}

QString TDataObject::enumName(QStringView name) const
{
    const PropInfo& p = prop(name);
    if (p.type->kind() != TypeKind::Enum)
        fail(QStringLiteral("%1 is not an enumeration").arg(describe(p)));
    // QStringList::value() gives an empty string for an ordinal out of range, which covers an
    // enumeration without values.
    return static_cast<const EnumInfo*>(p.type)->values().value(slots_[size_t(p.index)].scalar.toInt());
}

// The slot keeps ownership. The pointer is null when nothing is set, and it must not be used after
// its object is replaced and the returned owner is gone.
TRemotable* TDataObject::object(QStringView name) const
{
    const PropInfo& p = prop(name);
    if (!isObjectValued(*p.type))
        fail(QStringLiteral("%1 is not an object-valued property").arg(describe(p)));
    return slots_[size_t(p.index)].object.get();
}

// Takes ownership of the new object and hands the old one to the caller, so pointers to the old
// one stay good for as long as the caller keeps it; ignoring the result deletes it. A null value
// empties the slot. If the check fails, the passed object is destroyed with the parameter.
std::unique_ptr<TRemotable> TDataObject::setObject(QStringView name, std::unique_ptr<TRemotable> value)
{
    const PropInfo& p = prop(name);
    const TypeInfo& t = *p.type;
    if (!isObjectValued(t))
        fail(QStringLiteral("%1 is not an object-valued property").arg(describe(p)));
    if (value) {
        bool fits = false;
        if (t.kind() == TypeKind::Class) {
            const auto* obj = dynamic_cast<const TDataObject*>(value.get());
            // An object of the declared class or of one derived from it fits. A TRemotable that is
            // no TDataObject fails the cast and is refused.
            fits = obj && obj->classInfo().inheritsFrom(static_cast<const ClassInfo&>(t));
        } else if (t.scalar() == ScalarKind::DateTime) {
            fits = dynamic_cast<const TXSDateTime*>(value.get()) != nullptr;
        } else {
            fits = dynamic_cast<const TXSDecimal*>(value.get()) != nullptr;
        }
        if (!fits)
            fail(QStringLiteral("%1 takes a %2").arg(describe(p), t.name()));
    }
    // Moved out first, because assigning over the slot would delete the old object.
    std::unique_ptr<TRemotable> previous = std::move(slots_[size_t(p.index)].object);
    slots_[size_t(p.index)].object = std::move(value);
    written(p);
    return previous;
}

// Gives the live list, not a copy, so a later setObjects() changes what the reference shows.
const std::vector<std::unique_ptr<TDataObject>>& TDataObject::objects(QStringView name) const
{
    const PropInfo& p = prop(name);
    if (p.type->kind() != TypeKind::Array || !static_cast<const ArrayInfo*>(p.type)->holdsObjects())
        fail(QStringLiteral("%1 is not an array of data objects").arg(describe(p)));
    return slots_[size_t(p.index)].items;
}

// The ownership rules are those of setObject(), applied to the whole list. One item of a foreign
// class refuses the list before the slot is touched; null items are let through.
std::vector<std::unique_ptr<TDataObject>> TDataObject::setObjects(QStringView name, std::vector<std::unique_ptr<TDataObject>> items)
{
    const PropInfo& p = prop(name);
    if (p.type->kind() != TypeKind::Array || !static_cast<const ArrayInfo*>(p.type)->holdsObjects())
        fail(QStringLiteral("%1 is not an array of data objects").arg(describe(p)));
    const auto& itemClass = static_cast<const ClassInfo&>(*static_cast<const ArrayInfo*>(p.type)->item());
    for (const auto& item : items)
        if (item && !item->classInfo().inheritsFrom(itemClass))
            fail(QStringLiteral("%1 holds %2 items only").arg(describe(p), itemClass.name()));
    std::vector<std::unique_ptr<TDataObject>> previous = std::move(slots_[size_t(p.index)].items);
    slots_[size_t(p.index)].items = std::move(items);
    written(p);
    return previous;
}

IXMLDocument TDataObject::document(QStringView name) const
{
    const PropInfo& p = prop(name);
    if (p.type->scalar() != ScalarKind::XmlDocument)
        fail(QStringLiteral("%1 is not an XML document property").arg(describe(p)));
    return slots_[size_t(p.index)].doc;
}

// Unlike setObject(), this hands nothing back: the slot lets go of the former document here.
void TDataObject::setDocument(QStringView name, IXMLDocument doc)
{
    const PropInfo& p = prop(name);
    if (p.type->scalar() != ScalarKind::XmlDocument)
        fail(QStringLiteral("%1 is not an XML document property").arg(describe(p)));
    slots_[size_t(p.index)].doc = std::move(doc);
    written(p);
}

bool TDataObject::stored(QStringView name) const { return storedAt(prop(name).index); }

// A property that is not optional counts as stored even if it was never written; an optional one
// counts once its slot is marked as specified. The index must be a valid position in properties(),
// as it is not checked.
bool TDataObject::storedAt(int index) const
{
    const PropInfo& p = cls_->properties()[size_t(index)];
    return !p.isOptional() || slots_[size_t(index)].specified;
}

} // namespace soap

// Data objects with every member written, each with an awkward value of its type (accented and
// padded texts, carriage returns, numbers at their type's limits or past 32 bits, decimals with more
// digits than a double holds, date-times with offsets, an embedded XML document), nested a given
// number of levels, so that one object meets the writer with every kind of member at once.
#pragma once

#include <soap/Remotable.h>

#include <QByteArray>
#include <QDate>
#include <QStringList>
#include <QTime>
#include <QVariant>

#include <limits>
#include <memory>
#include <vector>

namespace soaptest {

// Fills every property of a class by walking its descriptor, so a new property is covered without
// any change here. make() creates the object and calls fill() for each property, which takes the
// value from scalar() or valueObject(), and valueObject() calls make() again for a nested class
// with one level less. A counter shared by the whole Sampler picks the values, so results depend
// on the order of calls, but a new Sampler given the same calls gives the same objects.
class Sampler {
public:
    // levels: how many levels of objects below this one are made (0: class members written as null).
    std::unique_ptr<soap::TDataObject> make(const soap::ClassInfo& cls, int levels)
    {
        auto o = soap::TDataObject::create(cls);
        for (const soap::PropInfo& p : cls.properties())
            fill(*o, p, levels);
        return o;
    }

    static inline const QString schemaDocument
        = QStringLiteral("<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" xmlns:msdata=\"urn:schemas-microsoft-com:xml-msdata\" "
                         "id=\"NewDataSet\"><xs:element name=\"NewDataSet\" msdata:IsDataSet=\"true\" msdata:Locale=\"pt-BR\">"
                         "<xs:complexType><xs:choice minOccurs=\"0\" maxOccurs=\"unbounded\"/></xs:complexType></xs:element></xs:schema>");

private:
    int n_ = 0; // turns through the values of each kind

    QVariant scalar(const soap::TypeInfo& t)
    {
        using soap::ScalarKind;
        // The counter also advances in valueObject(), so adding a property to a class shifts the
        // values of the members filled after it.
        const int k = n_++;
        // Alternates between the first and the last value: with three values, even turns give
        // index 0 and odd turns index 2. The enumeration needs at least one value for these
        // indexes to exist.
        if (t.kind() == soap::TypeKind::Enum)
            return QVariant(k % 2 ? int(static_cast<const soap::EnumInfo&>(t).values().size()) - 1 : 0);
        switch (t.scalar()) {
        case ScalarKind::String:
        case ScalarKind::WideString: {
            // The remainder picks the text: with seven entries, turn 9 gives index 2, the one with
            // carriage returns.
            static const QStringList texts{QStringLiteral("Frigorífico São João Ltda."), QStringLiteral("  brancos nas pontas\t"),
                QStringLiteral("linha 1\r\nlinha 2\rlinha 3"), QStringLiteral("<&>\"' ]]>"), QString(), QStringLiteral("Açougue 🐂 Boi Gordo"),
                QStringLiteral("\n")};
            return texts[k % texts.size()];
        }
        case ScalarKind::Integer: {
            const qint32 v[] = {std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max(), -7, 0};
            return QVariant(v[k % 4]);
        }
        case ScalarKind::SmallInt:
            return QVariant::fromValue(qint16(k % 2 ? -32768 : 32767));
        case ScalarKind::Byte:
            return QVariant::fromValue(quint8(k % 2 ? 0 : 255));
        case ScalarKind::Int64: {
            // The first number is 2^53 + 1, which a double would round to its neighbour, so a
            // detour through floating point shows up.
            const qint64 v[] = {9007199254740993LL, std::numeric_limits<qint64>::min(), 5000000000LL};
            return QVariant::fromValue(v[k % 3]);
        }
        case ScalarKind::Double: {
            const double v[] = {0.1, 1.7976931348623157e308, -2.5e-300, 123456789.125};
            return QVariant(v[k % 4]);
        }
        case ScalarKind::Boolean:
            return QVariant(k % 2 == 0);
        case ScalarKind::Variant: {
            // The stored type changes along with the value, so a reader must recover the type of a
            // Variant as well as its text.
            const QVariant v[]
                = {QVariant::fromValue(qint64(5000000000LL)), QVariant(QStringLiteral("Açougue\r")), QVariant(-0.125), QVariant(true), QVariant(qint32(-1))};
            return v[k % 5];
        }
        default:
            return {};
        }
    }

    std::unique_ptr<soap::TRemotable> valueObject(const soap::TypeInfo& t, int levels)
    {
        // The turn is taken before the kind is looked at, so a class member uses one up even when
        // it ends as null.
        const int k = n_++;
        if (t.scalar() == soap::ScalarKind::DateTime) {
            // Milliseconds alternate while the offsets go round in threes, so the pairs repeat
            // after six turns: turn 1 gives 999 ms with offset 0, turn 5 gives 999 ms with no
            // offset.
            const std::optional<int> offsets[] = {-10800, 0, std::nullopt};
            return std::make_unique<soap::TXSDateTime>(QDate(2024, 2, 29), QTime(23, 59, 59, k % 2 ? 999 : 0), offsets[k % 3]);
        }
        if (t.scalar() == soap::ScalarKind::Decimal) {
            const char* v[] = {"12345678901234567890.000000001", "-0.5", "0", "2147483648"};
            return std::make_unique<soap::TXSDecimal>(QString::fromLatin1(v[k % 4]));
        }
        // Ends the recursion, which a class that reaches itself through its members would
        // otherwise never leave.
        if (levels <= 0)
            return nullptr;
        return make(static_cast<const soap::ClassInfo&>(t), levels - 1);
    }

    void fill(soap::TDataObject& o, const soap::PropInfo& p, int levels)
    {
        const soap::TypeInfo& t = *p.type;
        if (t.scalar() == soap::ScalarKind::XmlDocument) {
            o.setDocument(p.name, std::make_shared<const soap::TXMLDocument>(schemaDocument));
        } else if (soap::isObjectValued(t)) {
            (void)o.setObject(p.name, valueObject(t, levels));
        } else if (t.kind() == soap::TypeKind::Array) {
            const auto& a = static_cast<const soap::ArrayInfo&>(t);
            if (a.holdsBytes()) {
                QByteArray bytes;
                // Each byte value once, zero included, so neither text handling nor a stop at a
                // null byte goes unnoticed.
                for (int b = 0; b < 256; ++b)
                    bytes += char(b);
                o.setValue(p.name, bytes);
            } else if (a.holdsObjects()) {
                // At level 0 the list is stored empty, where a single class member is stored as
                // null.
                std::vector<std::unique_ptr<soap::TDataObject>> items;
                if (levels > 0)
                    for (int i = 0; i < 2; ++i)
                        items.push_back(make(static_cast<const soap::ClassInfo&>(*a.item()), levels - 1));
                (void)o.setObjects(p.name, std::move(items));
            } else {
                // Braces evaluate from left to right, so the two items take consecutive turns and
                // differ for enumerations of more than one value.
                o.setValue(p.name, QVariantList{scalar(*a.item()), scalar(*a.item())});
            }
        } else {
            o.setValue(p.name, scalar(t));
        }
    }
};

} // namespace soaptest

// Data objects: empty state, specified flags and the stored test, typed access, ownership and the
// order in which a destroyed object frees what it holds; the date-time and decimal value classes.
#include "Fixture.h"

#include <gtest/gtest.h>

using namespace soap;

TEST(DataObject, FreshObjectIsEmptyAndOnlyRequiredPropertiesAreStored)
{
    // The fixture has to outlive every object made from it, since the objects refer to its class
    // descriptions.
    SoapFixture f;
    auto c = TDataObject::create(f.carga);
    // Reading a property nobody wrote does not throw: it gives the empty value of the property's
    // type, so text is empty, numbers are 0, lists have no items and object properties are null.
    // An enumeration reads as ordinal 0, here Domingo.
    EXPECT_EQ(c->value(u"Nome"), QVariant(QString()));
    EXPECT_EQ(c->value(u"Numero").toInt(), 0);
    EXPECT_EQ(c->value(u"Ativo"), QVariant(false));
    EXPECT_EQ(c->value(u"Dias").toList().size(), 0);
    EXPECT_EQ(c->object(u"Data"), nullptr);
    EXPECT_TRUE(c->objects(u"Itens").empty());
    EXPECT_EQ(c->enumName(u"Dia"), QStringLiteral("Domingo"));
    // No write has happened yet, so what is stored depends on the declaration alone: an optional
    // property starts unstored, any other counts as stored with its empty value.
    for (const PropInfo& p : f.carga.properties())
        EXPECT_EQ(c->storedAt(p.index), !p.isOptional()) << p.name.toStdString();
}

TEST(DataObject, WritingAnOptionalPropertyRaisesItsFlagWhateverTheValue)
{
    SoapFixture f;
    auto c = TDataObject::create(f.carga);
    // An empty string, a null object and an empty list are all values a fresh object already
    // reads, so the flag must come from the act of writing, not from a comparison with the empty
    // value.
    c->setValue(u"Nome", QString());
    EXPECT_TRUE(c->stored(u"Nome"));
    (void)c->setObject(u"Filho", nullptr);
    EXPECT_TRUE(c->stored(u"Filho"));
    (void)c->setObjects(u"Outros", {});
    EXPECT_TRUE(c->stored(u"Outros"));
    EXPECT_FALSE(c->stored(u"Numero"));
    EXPECT_TRUE(c->hasSpecifiedFlag(u"Numero"));
    EXPECT_FALSE(c->hasSpecifiedFlag(u"Obrigatorio"));
    EXPECT_FALSE(c->hasSpecifiedFlag(u"Valor")); // nillable alone has no flag
    EXPECT_TRUE(c->stored(u"Valor"));
}

TEST(DataObject, ValuesAreCheckedAgainstThePropertyType)
{
    SoapFixture f;
    auto c = TDataObject::create(f.carga);
    // Names become ordinals on the way in: with Domingo at 0 and Segunda at 1, Terca reads back as
    // 2.
    c->setValue(u"Dia", QStringLiteral("Terca"));
    EXPECT_EQ(c->value(u"Dia").toInt(), 2);
    // The lowest 16-bit value is accepted, while 40000 in the table below lies above the highest,
    // 32767.
    c->setValue(u"Sequencia", -32768);
    // A list may mix names and ordinals, and each item is converted by itself.
    c->setValue(u"Dias", QVariantList{QStringLiteral("Segunda"), 0});
    EXPECT_EQ(c->value(u"Dias").toList(), (QVariantList{1, 0}));

    struct Bad {
        const char16_t* prop;
        QVariant value;
    };
    // There is no silent conversion: 1 is no Boolean, 12 is no text, 1.5 is not rounded, and 2 to
    // the power 40 does not fit 32 bits. Dia refuses ordinal 3, one past Terca.
    const Bad cases[] = {
        {u"Numero", QVariant(QStringLiteral("doze"))}, {u"Numero", QVariant(qint64(1) << 40)}, {u"Sequencia", QVariant(40000)}, {u"Numero", QVariant(1.5)},
        {u"Ativo", QVariant(1)}, {u"Nome", QVariant(12)}, {u"Dia", QVariant(QStringLiteral("Sexta"))}, {u"Dia", QVariant(3)},
        {u"Dias", QVariant(QVariantList{QStringLiteral("Feriado")})}, {u"Arquivo", QVariant(QStringLiteral("texto"))}, {u"Inexistente", QVariant(1)},
        {u"Data", QVariant(1)}, // an object-valued property takes objects only
    };
    for (const Bad& b : cases)
        EXPECT_THROW(c->setValue(QStringView(b.prop), b.value), ESOAPError) << QStringView(b.prop).toString().toStdString();
    // Objects are checked by class as well: a decimal does not fit a date-time property, nor a
    // Carga object one that takes items.
    EXPECT_THROW((void)c->setObject(u"Data", std::make_unique<TXSDecimal>(QStringLiteral("1"))), ESOAPError);
    EXPECT_THROW((void)c->setObject(u"Filho", TDataObject::create(f.carga)), ESOAPError);
    EXPECT_FALSE(c->stored(u"Numero")); // a rejected value does not count as written
}

TEST(DataObject, ElementClassBehavesAsItsTypeClass)
{
    SoapFixture f;
    auto c = TDataObject::create(f.carga);
    auto element = TDataObject::create(f.itemElement);
    element->setValue(u"Codigo", QStringLiteral("A1"));
    EXPECT_EQ(element->classInfo().ownProperties().size(), 0u);
    EXPECT_EQ(element->classInfo().properties().size(), f.item.properties().size());
    EXPECT_TRUE(element->stored(u"Codigo"));
    (void)c->setObject(u"Filho", std::move(element)); // an element object fits a property of its type class
    EXPECT_EQ(c->dataObject(u"Filho")->value(u"Codigo"), QVariant(QStringLiteral("A1")));
}

TEST(DataObject, ReplacingAnObjectHandsTheOldOneBack)
{
    SoapFixture f;
    // Taken before the inner scope opens, so the comparison at the end covers the parent, its
    // members and the objects handed back.
    const int before = TRemotable::liveInstances();
    {
        auto c = TDataObject::create(f.carga);
        (void)c->setObject(u"Filho", f.newItem(QStringLiteral("A"), QStringLiteral("1")));
        // This raw pointer stays valid after the replacement only because the caller receives
        // ownership of the old object.
        TRemotable* first = c->object(u"Filho");
        std::unique_ptr<TRemotable> old = c->setObject(u"Filho", f.newItem(QStringLiteral("B"), QStringLiteral("2")));
        EXPECT_EQ(old.get(), first); // not freed: the caller holds it now
        EXPECT_EQ(static_cast<TDataObject*>(old.get())->value(u"Codigo"), QVariant(QStringLiteral("A")));

        std::vector<std::unique_ptr<TDataObject>> list;
        list.push_back(f.newItem(QStringLiteral("C"), QStringLiteral("3")));
        (void)c->setObjects(u"Itens", std::move(list));
        // Writing an empty list clears the property and moves the former items out to the caller.
        auto oldItems = c->setObjects(u"Itens", {});
        ASSERT_EQ(oldItems.size(), 1u);
        EXPECT_EQ(oldItems[0]->value(u"Codigo"), QVariant(QStringLiteral("C")));
    }
    EXPECT_EQ(TRemotable::liveInstances(), before);
}

TEST(DataObject, DestructionFreesArraysFirstThenObjectsEachInPropertyOrder)
{
    SoapFixture f;
    auto c = TDataObject::create(f.carga);
    // Addresses only: once the parent is reset these pointers dangle, so they may be compared but
    // never dereferenced.
    std::vector<const TRemotable*> expected;
    auto keep = [&](const TRemotable* r) { expected.push_back(r); };

    (void)c->setObject(u"Data", std::make_unique<TXSDateTime>(QDate(2024, 3, 5), QTime(8, 0)));
    (void)c->setObject(u"Valor", std::make_unique<TXSDecimal>(QStringLiteral("10.5")));
    (void)c->setObject(u"Filho", f.newItem(QStringLiteral("F"), QStringLiteral("1")));
    // The arrays are written after the single objects, yet they are expected to go first, so an
    // implementation that freed members in the order of writing would fail here.
    std::vector<std::unique_ptr<TDataObject>> itens, outros;
    itens.push_back(f.newItem(QStringLiteral("I1"), QStringLiteral("1")));
    itens.push_back(f.newItem(QStringLiteral("I2"), QStringLiteral("2")));
    outros.push_back(f.newItem(QStringLiteral("O1"), QStringLiteral("3")));
    (void)c->setObjects(u"Itens", std::move(itens));
    (void)c->setObjects(u"Outros", std::move(outros));

    // Each item frees its own Quantidade after itself is being destroyed; track the top-level order.
    for (const auto& i : c->objects(u"Itens"))
        keep(i.get());
    for (const auto& i : c->objects(u"Outros"))
        keep(i.get());
    keep(c->object(u"Data"));
    keep(c->object(u"Valor"));
    keep(c->object(u"Filho"));

    std::vector<const TRemotable*> seen;
    // The observer hears of every destroyed object, including the parent and each item's
    // Quantidade, so anything not listed in expected is dropped.
    TRemotable::setDestroyObserver([&](const TRemotable* r) {
        if (std::find(expected.begin(), expected.end(), r) != expected.end())
            seen.push_back(r);
    });
    c.reset();
    // The observer refers to locals of this test and must be removed before they go out of scope.
    TRemotable::setDestroyObserver({});
    EXPECT_EQ(seen, expected);
}

TEST(XSValues, DateTimeText)
{
    struct Case {
        const char* in;
        const char* out;
    };
    // Surrounding blanks are ignored, fractions are cut or padded to three digits, and an offset
    // is kept as given. Hour 24 means midnight of the next day, which here also moves the year.
    const Case ok[] = {
        {"2024-03-05T14:30:00", "2024-03-05T14:30:00"},
        {"2024-03-05T14:30:00.5", "2024-03-05T14:30:00.500"},
        {"2024-03-05T14:30:00.1234Z", "2024-03-05T14:30:00.123Z"},
        {"2024-03-05T14:30:00-03:00", "2024-03-05T14:30:00-03:00"},
        {" 2024-12-31T24:00:00 ", "2025-01-01T00:00:00"},
    };
    for (const Case& c : ok)
        EXPECT_EQ(TXSDateTime::fromXS(QString::fromLatin1(c.in))->NativeToXS(), QString::fromLatin1(c.out)) << c.in;
    // 2024 is a leap year, but 30 February still does not exist. A date without a time is refused,
    // as is an offset of 15 hours.
    for (const char* bad : {"2024-02-30T00:00:00", "2024-03-05", "05/03/2024 14:30", "2024-03-05T25:00:00", "2024-03-05T10:00:00+15:00", ""})
        EXPECT_THROW(TXSDateTime::fromXS(QString::fromLatin1(bad)), ESOAPError) << bad;

    TXSDateTime dt;
    dt.setAsDateTime(sys::toDateTime(QDateTime(QDate(2024, 1, 2), QTime(12, 0))));
    EXPECT_EQ(dt.NativeToXS(), QStringLiteral("2024-01-02T12:00:00"));
    EXPECT_DOUBLE_EQ(dt.AsDateTime(), sys::toDateTime(QDateTime(QDate(2024, 1, 2), QTime(12, 0))));
}

TEST(XSValues, DecimalTextIsExactAndCanonical)
{
    struct Case {
        const char* in;
        const char* out;
    };
    // Plus signs, leading zeros, trailing fraction zeros and the sign of zero disappear. The last
    // number has 29 digits, more than a double can hold, so it survives only if the digits are
    // kept as such.
    const Case ok[] = {
        {"12.50", "12.5"}, {"+007", "7"}, {"-0.000", "0"}, {".5", "0.5"}, {"-3.", "-3"}, {"12345678901234567890.123456789", "12345678901234567890.123456789"}};
    for (const Case& c : ok)
        EXPECT_EQ(TXSDecimal(QString::fromLatin1(c.in)).DecimalString(), QString::fromLatin1(c.out)) << c.in;
    for (const char* bad : {"", ".", "1,5", "1e3", "abc", "--1"})
        EXPECT_THROW(TXSDecimal(QString::fromLatin1(bad)), ESOAPError) << bad;
}

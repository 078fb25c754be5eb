// A small set of data classes covering every kind of property, with registrations of their own.
#pragma once

#include <soap/Remotable.h>
#include <soap/TypeRegistry.h>

// Builds type descriptors for an enumeration, arrays and classes, gives the classes their
// properties and enters them all in a registry of its own, so a test needs no service unit. The
// members point at one another (dias at dia, items and itemElement at item), so they are declared
// in order of dependence and a fixture must stay where it was built. reg comes last and is
// therefore destroyed first, while the descriptors it was given still exist. Objects made from the
// classes refer to these descriptors and must not outlive the fixture.
struct SoapFixture {
    const QString unit = QStringLiteral("UTest");
    const QString ns = QStringLiteral("urn:test:carga");
    soap::EnumInfo dia{QStringLiteral("DiaSemana"), unit, {QStringLiteral("Domingo"), QStringLiteral("Segunda"), QStringLiteral("Terca")}};
    soap::ArrayInfo dias{QStringLiteral("ArrayOfDiaSemana"), unit, &dia};
    soap::ArrayInfo codigos{QStringLiteral("ArrayOfint"), unit, &soap::builtinType(soap::ScalarKind::Integer)};
    soap::ArrayInfo bytes{QStringLiteral("StreamBody"), unit, &soap::builtinType(soap::ScalarKind::Byte)};
    soap::ClassInfo item{QStringLiteral("Item2"), unit, &soap::ClassInfo::remotable()};
    // The element class beside its type class: it derives from item and gets no property of its
    // own.
    soap::ClassInfo itemElement{QStringLiteral("Item"), unit, &item};
    soap::ArrayInfo items{QStringLiteral("ArrayOfItem"), unit, &item};
    soap::ClassInfo carga{QStringLiteral("Carga2"), unit, &soap::ClassInfo::remotable()};
    soap::TRemotableTypeRegistry reg;

    SoapFixture()
    {
        using soap::builtinType;
        using soap::ScalarKind;
        item.addProperty(QStringLiteral("Codigo"), builtinType(ScalarKind::String), 5);
        item.addProperty(QStringLiteral("Quantidade"), builtinType(ScalarKind::Decimal), 4);
        // Objects and arrays interleaved, to see the order in which a destructor frees them.
        carga.addProperty(QStringLiteral("Data"), builtinType(ScalarKind::DateTime), 1);
        carga.addProperty(QStringLiteral("Itens"), items, 5);
        carga.addProperty(QStringLiteral("Valor"), builtinType(ScalarKind::Decimal), 4);
        // Same array type as Itens, but no item name is registered for it below: an item name
        // belongs to the property, not to the array type.
        carga.addProperty(QStringLiteral("Outros"), items, 1);
        carga.addProperty(QStringLiteral("Filho"), item, 5);
        carga.addProperty(QStringLiteral("Nome"), builtinType(ScalarKind::String), 5);
        // std::nullopt leaves the property with no options value at all, which is not the same as
        // options of 0.
        carga.addProperty(QStringLiteral("Obrigatorio"), builtinType(ScalarKind::String), std::nullopt);
        carga.addProperty(QStringLiteral("Numero"), builtinType(ScalarKind::Integer), 1);
        carga.addProperty(QStringLiteral("Sequencia"), builtinType(ScalarKind::SmallInt), std::nullopt);
        carga.addProperty(QStringLiteral("Grande"), builtinType(ScalarKind::Int64), 1);
        carga.addProperty(QStringLiteral("Peso"), builtinType(ScalarKind::Double), 1);
        carga.addProperty(QStringLiteral("Ativo"), builtinType(ScalarKind::Boolean), std::nullopt);
        carga.addProperty(QStringLiteral("Dia"), dia, 1);
        carga.addProperty(QStringLiteral("Dias"), dias, 5);
        carga.addProperty(QStringLiteral("Codigos"), codigos, 5);
        carga.addProperty(QStringLiteral("Livre"), builtinType(ScalarKind::Variant), 5);
        carga.addProperty(QStringLiteral("Arquivo"), bytes, 1);
        carga.addProperty(QStringLiteral("Linhas"), items, 15); // inline: repeated, unqualified elements

        reg.RegisterXSInfo(dia, ns, QStringLiteral("DiaSemana"));
        reg.RegisterXSInfo(dias, ns, QStringLiteral("ArrayOfDiaSemana"));
        reg.RegisterXSInfo(codigos, QStringLiteral("urn:test:arrays"), QStringLiteral("ArrayOfint"));
        reg.RegisterXSInfo(bytes, QStringLiteral("urn:test:message"), QStringLiteral("StreamBody"));
        reg.RegisterXSInfo(items, ns, QStringLiteral("ArrayOfItem"));
        // item and itemElement both carry the XML name Item in ns. A lookup by XML name gives the
        // class registered first, so item has to stay ahead of itemElement.
        reg.RegisterXSClass(item, ns, QStringLiteral("Item2"), QStringLiteral("Item"));
        reg.RegisterXSClass(itemElement, ns, QStringLiteral("Item"));
        reg.RegisterXSClass(carga, ns, QStringLiteral("Carga2"), QStringLiteral("Carga"));
        reg.RegisterExternalPropName(carga, QStringLiteral("Itens"), QStringLiteral("[ArrayItemName=\"Item\"]"));
        reg.RegisterExternalPropName(carga, QStringLiteral("Codigos"), QStringLiteral("[ArrayItemName=\"int\"]"));
        reg.RegisterExternalPropName(carga, QStringLiteral("Linhas"), QStringLiteral("[ArrayItemName=\"linha\"]"));
    }

    std::unique_ptr<soap::TDataObject> newItem(const QString& codigo, const QString& quantidade)
    {
        // The quantity is handed over as text and never passes through a double, so a test can use
        // more digits than a double holds.
        auto i = soap::TDataObject::create(item);
        i->setValue(QStringLiteral("Codigo"), codigo);
        (void)i->setObject(QStringLiteral("Quantidade"), std::make_unique<soap::TXSDecimal>(quantidade));
        return i;
    }
};

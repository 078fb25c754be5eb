// The four freight management units as registered at load: method and parameter entries of their
// operations, type and element classes, XML types shared between units, and the load record
// CargaIntegracao2 destroyed and carried through XML with every member set.
#include "Compare.h"

#include <services/Catalog.h>
#include <services/NamespaceRoots.h>
#include <services/Services.h>
#include <soap/InvRegistry.h>
#include <soap/TypeRegistry.h>
#include <soap/XmlConv.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

using namespace soap;

namespace {

// Both arrays follow the same order: each interface belongs to the unit at the same index.
const char* const freightUnits[] = {"WSCargas", "WSNFe", "WSCTe", "WSMDFe"};
const char* const freightInterfaces[] = {"ICargas", "INFe", "ICTe", "IMDFe"};

class Freight : public ::testing::Test {
protected:
    // Runs once before the first test of the suite; the lookups below depend on the registries it
    // fills.
    static void SetUpTestSuite() { services::servicesInitialize(); }

    // Throws instead of returning null, so tests can bind a reference directly and a misspelt name
    // fails the test with that name in the message.
    static const services::UnitDecl& unit(const char* name)
    {
        const services::UnitDecl* u = services::builtinCatalog().unit(QString::fromLatin1(name));
        if (!u)
            throw std::runtime_error(std::string("no unit ") + name);
        return *u;
    }
    static const ClassInfo& cls(const char* unitName, const char* className)
    {
        const ClassInfo* c = unit(unitName).classInfo(QString::fromLatin1(className));
        if (!c)
            throw std::runtime_error(std::string("no class ") + className);
        return *c;
    }
    // Returns a copy of the entry. Method pointers obtained from it point into that copy, so
    // callers keep it in a local for as long as they use them.
    static InterfaceEntry intf(const char* name)
    {
        for (const InterfaceEntry& e : InvRegistry().interfaces())
            if (e.name == QLatin1String(name))
                return e;
        throw std::runtime_error(std::string("no interface ") + name);
    }
    // "${Root}rest" with the roots in force.
    static QString expand(QString text)
    {
        // Roots can come from the environment, so expected namespaces are built from the same
        // source as the registered ones rather than written out. Text without a placeholder comes
        // back unchanged.
        const services::NamespaceRoots roots = services::NamespaceRoots::fromEnvironment();
        for (const QString& root : services::NamespaceRoots::names())
            text.replace("${" + root + "}", *roots.value(root));
        return text;
    }
    // Builds the namespace text in the exact form the parameter entries hold, so that it can be
    // compared as a plain string.
    static QString ns(const char* text) { return QStringLiteral("[Namespace=\"%1\"]").arg(expand(QString::fromLatin1(text))); }
    static QString nsItem(const char* text, const char* item)
    {
        return QStringLiteral("[Namespace=\"%1\", ArrayItemName=\"%2\"]").arg(expand(QString::fromLatin1(text)), QLatin1String(item));
    }
    // A type as the wire sees it: kind with namespace and XML name, or the built-in's name.
    static QString wireName(const TypeInfo& t)
    {
        if (t.kind() == TypeKind::Scalar)
            return t.name();
        // A type without an XML name gives a readable marker, so a missing registration shows up
        // as a text difference in the comparing test.
        const auto xml = RemTypeRegistry().typeToXml(t);
        return xml ? QStringLiteral("{%1}%2").arg(xml->first, xml->second) : QStringLiteral("unregistered ") + t.name();
    }
};

// Flattens the entries to "name|namespace text|options" in their registered order. A parameter
// with no namespace text and options 4 becomes, for example, "descricao||4".
QStringList paramEntries(const MethodEntry& m)
{
    QStringList out;
    for (const ParamEntry& p : m.params)
        out << QStringLiteral("%1|%2|%3").arg(p.name, p.namespaceText).arg(p.options);
    return out;
}

} // namespace

TEST_F(Freight, MethodAndParameterEntriesOfTellingOperations)
{
    struct Case {
        const char* intf;
        const char* op;
        QStringList params;
    };
    // The result entry has the same namespace in all cases, so the table leaves it out and the
    // loop appends it.
    const QString result = ns("${DataContractRoot}RUD.WebService");
    // An empty list means that the operation has no entry besides its result. In these rows
    // enumerations and the stream carry options 0, while strings, arrays and data classes carry 4.
    const Case cases[] = {
        {"ICargas", "GerarCarregamento", {"carregamento|" + ns("${DataContractRoot}Dominio.ObjetosDeValor.Embarcador.Carga") + "|4"}},
        {"ICargas", "BuscarCargasPorTransportador", {}},
        {"ICargas", "InformarSeparacaoMercadoria", {}}, // two integers and a Boolean: nothing to qualify
        {"ICargas", "CriarFaixaTemperatura", {"codigoIntegracao||4", "descricao||4"}},
        {"ICargas", "AtualizarFaixaTemperatura", {"codigoIntegracao||4", "descricao||4", "faixaInicial||4", "faixaFinal||4"}},
        {"ICargas", "AgruparCargas", {"ProtocoloCargas|" + nsItem("${SerializationArraysNs}", "int") + "|4"}},
        {"ICargas", "VincularCargas", {"protocolos|" + nsItem("${DataContractRoot}Dominio.ObjetosDeValor.WebService.Carga", "Protocolos") + "|4"}},
        {"ICargas", "AverbarCarga", {"numeroBooking||4", "numeroOrgemServico||4", "forma|" + ns("${DataContractRoot}Dominio.Enumeradores") + "|0"}},
        {"ICargas", "BuscarCargasPorTransportadorV2", {"naoRetornarCargasComplementares||4"}},
        {"ICTe", "BuscarCTes",
            {"protocolo|" + ns("${DataContractRoot}Dominio.ObjetosDeValor.WebService.Carga") + "|4",
                "tipoDocumentoRetorno|" + ns("${DataContractRoot}Dominio.ObjetosDeValor.Embarcador.Enumeradores") + "|0"}},
        {"ICTe", "IntegrarDadosCTesAnteriores",
            {"protocolo|" + ns("${DataContractRoot}Dominio.ObjetosDeValor.WebService.Carga") + "|4",
                "Ctes|" + nsItem("${DataContractRoot}Dominio.ObjetosDeValor.Embarcador.CTe", "CTe") + "|4"}},
        {"INFe", "EnviarStreamImagemCanhoto", {"imagem|" + ns("${MessageNs}") + "|0"}},
        {"INFe", "EnvioNFeColeta",
            {"numeroOS||4", "numeroContainer||4", "listaLacres|" + nsItem("${SerializationArraysNs}", "string") + "|4",
                "listaChaves|" + nsItem("${SerializationArraysNs}", "string") + "|4"}},
        {"INFe", "IntegrarNotasFiscaisComAverbacaoeValePedagio",
            {"protocolo|" + ns("${DataContractRoot}Dominio.ObjetosDeValor.WebService.Carga") + "|4",
                "TokensXMLNotasFiscais|" + nsItem("${DataContractRoot}Dominio.ObjetosDeValor.Embarcador.NFe", "TokenNF") + "|4",
                "Averbacao|" + ns("${DataContractRoot}Dominio.ObjetosDeValor.Embarcador.Carga") + "|4",
                "ValePedagio|" + ns("${DataContractRoot}Dominio.ObjetosDeValor.MDFe") + "|4"}},
        {"INFe", "EnviarImagemCanhoto", {"latitude||4", "longitude||4", "tokenImagem||4", "dataEntregaNotaCliente||4", "chaveNFe||4", "cnpjCpfEmissor||4"}},
        {"IMDFe", "AtualizarSituacaoMDFeAquaviario",
            {"chaveMDFe||4", "statusMDFe|" + ns("${DataContractRoot}Dominio.Enumeradores") + "|0", "protocolo||4", "mensagemRetornoSefaz||4", "motivo||4"}},
    };
    for (const Case& c : cases) {
        // The copy must stay alive through the iteration because m points into it.
        const InterfaceEntry e = intf(c.intf);
        const MethodEntry* m = e.method(QString::fromLatin1(c.op));
        // Stops the whole test at the first missing operation, since the checks below dereference
        // m.
        ASSERT_NE(m, nullptr) << c.op;
        const QString op = QString::fromLatin1(c.op);
        EXPECT_EQ(m->externalName, QString()) << c.op;
        EXPECT_EQ(m->returnNameText, QStringLiteral("[ReturnName=\"%1Result\"]").arg(op)) << c.op;
        EXPECT_EQ(m->options, IS_OPTN | IS_NLBL) << c.op;
        // Whole lists are compared, so the order counts, the result must come last, and an entry
        // for a parameter that needs none, such as an integer, fails the case.
        EXPECT_EQ(paramEntries(*m), c.params + QStringList{op + "Result|" + result + "|4"}) << c.op;
    }
}

// Applies to all operations the rules that the test above samples, by walking the declared
// operations and the registered entries side by side.
TEST_F(Freight, RegistrationRulesHoldForEveryOperation)
{
    const QString message = ns("${MessageNs}");
    const QString result = ns("${DataContractRoot}RUD.WebService");
    int operations = 0;
    std::set<QString> streamParams;
    for (const char* name : freightInterfaces) {
        const InterfaceEntry e = intf(name);
        // Equal sizes are required first because both lists are indexed with the same i.
        ASSERT_EQ(e.methods.size(), e.decl->operations.size()) << name;
        for (size_t i = 0; i < e.methods.size(); ++i) {
            const OperationDecl& op = e.decl->operations[i];
            const MethodEntry& m = e.methods[i];
            ++operations;
            ASSERT_EQ(m.name, op.name) << name; // entries in declaration order
            EXPECT_EQ(m.returnNameText, QStringLiteral("[ReturnName=\"%1Result\"]").arg(op.name));
            // The number is the value of IS_OPTN | IS_NLBL, which the test above checks by name.
            EXPECT_EQ(m.options, 5) << op.name.toStdString();
            // Guards the call of last() below, which needs at least one entry.
            ASSERT_FALSE(m.params.empty());
            EXPECT_EQ(paramEntries(m).last(), op.name + "Result|" + result + "|4");
            ASSERT_NE(op.result, nullptr);
            EXPECT_TRUE(op.result->name().startsWith(QLatin1String("RetornoOf")));
            for (const ParamDecl& p : op.params) {
                // Null means that the parameter has no entry. That is acceptable for other types,
                // but enumerations and stream bodies must have one.
                const ParamEntry* pe = m.param(p.name);
                if (p.type->kind() == TypeKind::Enum) {
                    ASSERT_NE(pe, nullptr) << op.name.toStdString() << "." << p.name.toStdString();
                    EXPECT_EQ(pe->options, 0) << op.name.toStdString() << "." << p.name.toStdString();
                }
                if (p.type->name() == QLatin1String("StreamBody")) {
                    ASSERT_NE(pe, nullptr);
                    EXPECT_EQ(pe->namespaceText, message);
                    EXPECT_EQ(pe->options, 0);
                }
                // Collects every parameter in the message namespace whatever its type, so the
                // check after the loop also covers the reverse rule: nothing but a stream body may
                // be there.
                if (pe && pe->namespaceText == message)
                    streamParams.insert(QStringLiteral("%1.%2:%3").arg(op.name, p.name, p.type->name()));
            }
        }
    }
    // The total over the four interfaces; it has to change whenever an operation is added or
    // removed.
    EXPECT_EQ(operations, 188);
    // The only parameters in the message namespace are the stream bodies named imagem and arquivo.
    for (const QString& s : streamParams)
        EXPECT_TRUE(s.endsWith(QLatin1String(".imagem:StreamBody")) || s.endsWith(QLatin1String(".arquivo:StreamBody"))) << s.toStdString();
    // Keeps the loop above from passing on an empty set.
    EXPECT_EQ(streamParams.size(), 6u);
}

TEST_F(Freight, XmlToClassGivesTheTypeClassAndElementsInheritItemNames)
{
    const QString carga = expand("${DataContractRoot}Dominio.ObjetosDeValor.WebService.Carga");
    // Two classes share one XML name. The one ending in 2 holds the members, and the other derives
    // from it and adds none.
    const ClassInfo& type = cls("WSCargas", "BookingPortage2");
    const ClassInfo& element = cls("WSCargas", "BookingPortage");
    EXPECT_EQ(element.parent(), &type);
    EXPECT_TRUE(element.ownProperties().empty());
    // The two directions are not symmetric: the XML name leads to the type class, although the
    // element class maps to that same name.
    EXPECT_EQ(RemTypeRegistry().classForXml(carga, QStringLiteral("BookingPortage")), &type);
    EXPECT_EQ(RemTypeRegistry().typeToXml(element), (std::pair{carga, QStringLiteral("BookingPortage")}));

    auto obj = TDataObject::create(element);
    const QString xml = dataObjectToXml(*obj);
    EXPECT_EQ(elementNames(xml).first(), QStringLiteral("{%1}BookingPortage").arg(carga));
    // A round trip therefore changes the class from element to type. Only the address of the class
    // description is compared, as the object read is destroyed at the end of this statement.
    EXPECT_EQ(&dataObjectFromXml(xml)->classInfo(), &type);

    // An element class finds the item names registered for its type class.
    const ClassInfo& grupo = cls("WSCargas", "GrupoPessoa");
    EXPECT_EQ(grupo.parent(), &cls("WSCargas", "GrupoPessoa2"));
    EXPECT_EQ(RemTypeRegistry().arrayItemName(grupo, QStringLiteral("ModelosVeiculares")), QStringLiteral("ModeloVeicular"));
    EXPECT_EQ(RemTypeRegistry().arrayItemName(grupo, QStringLiteral("TiposOperacaoes")), QStringLiteral("TipoOperacao"));
}

TEST_F(Freight, AnXmlTypeIsTheSameInEveryUnitThatDeclaresIt)
{
    // Signature of an entry: members with wire types, options and item names; values; item type.
    auto signature = [&](const TypeEntry& t) {
        // The signature is an ordered list, so two units differ even when they declare the same
        // members or values in another order.
        QStringList out;
        switch (t.type->kind()) {
        case TypeKind::Class: {
            const auto& c = static_cast<const ClassInfo&>(*t.type);
            // One line per member, inherited ones included. Options that are not set print as
            // "none", which keeps them apart from options of 0.
            for (const PropInfo& p : c.properties())
                out << QStringLiteral("%1 %2 %3 %4")
                           .arg(p.name, wireName(*p.type), p.options ? QString::number(*p.options) : QStringLiteral("none"),
                               RemTypeRegistry().arrayItemName(c, p.name));
            break;
        }
        case TypeKind::Enum:
            out = static_cast<const EnumInfo&>(*t.type).values();
            break;
        case TypeKind::Array:
            // The item is given by its wire name, because each unit has its own type object and
            // addresses would differ.
            out << wireName(*static_cast<const ArrayInfo&>(*t.type).item());
            break;
        default:
            break;
        }
        return out;
    };
    const std::set<QString> freight(std::begin(freightUnits), std::end(freightUnits));
    // Type classes only: the element classes are checked through their parents above.
    std::map<QString, std::map<QString, QStringList>> byXmlType; // {ns}name -> unit -> signature
    for (const TypeEntry& t : RemTypeRegistry().entries()) {
        if (t.builtin || !freight.count(t.type->unit()))
            continue;
        // A type class derives directly from the remotable base. An element class such as
        // BookingPortage has its type class as parent and shares its XML name, so letting it in
        // would trip the duplicate check below.
        if (t.type->kind() == TypeKind::Class && static_cast<const ClassInfo*>(t.type)->parent() != &ClassInfo::remotable())
            continue;
        // The kind is part of the key so that, say, a class and an enumeration with the same XML
        // name are not compared with each other.
        const QString key = QStringLiteral("%1 {%2}%3").arg(int(t.type->kind())).arg(t.namespaceURI, t.xmlName());
        // Must come before the assignment, which would overwrite the first signature and hide the
        // duplicate.
        EXPECT_EQ(byXmlType[key].count(t.type->unit()), 0u) << "twice in " << t.type->unit().toStdString() << ": " << key.toStdString();
        byXmlType[key][t.type->unit()] = signature(t);
    }
    // 509 distinct keys; a type declared in several units counts once.
    EXPECT_EQ(byXmlType.size(), 295u + 109u + 105u);
    int shared = 0;
    for (const auto& [key, units] : byXmlType) {
        // Adds 1 for each type that more than one unit declares.
        shared += units.size() > 1;
        // Every unit is compared with the first one in the map, which is enough to make them all
        // equal.
        for (const auto& [unitName, sig] : units)
            EXPECT_EQ(sig, units.begin()->second) << key.toStdString() << " differs in " << unitName.toStdString();
    }
    // Types found in a single unit are compared only with themselves, so this makes sure that the
    // loop had real pairs to compare.
    EXPECT_GT(shared, 100);
    const QString terminal
        = QStringLiteral("%1 {%2}TerminalPorto").arg(int(TypeKind::Class)).arg(expand("${DataContractRoot}Dominio.ObjetosDeValor.Embarcador.Carga"));
    // Indexing with an absent key inserts an empty map; the size check then stops the test before
    // begin() is dereferenced.
    ASSERT_EQ(byXmlType[terminal].size(), 4u);
    EXPECT_EQ(byXmlType[terminal].begin()->second.size(), 12);
}

TEST_F(Freight, ValuesPrintedWithABrokenEncodingAreRegisteredInUtf8)
{
    for (const char* u : freightUnits) {
        // Each unit has its own enumeration objects, so the accented values are looked up in all
        // four. The match is on the whole value, not on a part of it.
        auto values = [&](const char* e) { return static_cast<const EnumInfo*>(unit(u).type(QString::fromLatin1(e)))->values(); };
        EXPECT_TRUE(values("TipoContaBanco").contains(QStringLiteral(u"Poupança")) && values("TipoEmbarcacao").contains(QStringLiteral(u"LançamentoDeLinhas")))
            << u;
    }
}

namespace {

// Gives every property of the object a value of its type, different from the empty one; data objects
// nested `depth` levels more are filled too, deeper ones left unwritten.
void fillAll(TDataObject& obj, int depth, int& seq)
{
    // seq runs on through nested objects, so the numbers keep growing over the whole tree and
    // members of one type mostly get different values. A value read into the wrong member then
    // shows up.
    for (const PropInfo& p : obj.classInfo().properties()) {
        const TypeInfo& t = *p.type;
        const int n = ++seq;
        switch (t.kind()) {
        case TypeKind::Class:
            // With depth 1 the members of the top object and the plain members of its children are
            // filled, but data objects inside those children stay unwritten. This is also what
            // ends the recursion for classes that contain themselves.
            if (depth > 0) {
                auto child = TDataObject::create(static_cast<const ClassInfo&>(t));
                fillAll(*child, depth - 1, seq);
                (void)obj.setObject(p.name, std::move(child));
            }
            break;
        case TypeKind::Enum:
            // The last ordinal, for example 2 with three values. It differs from the 0 of a fresh
            // object as soon as the enumeration has more than one value.
            obj.setValue(p.name, int(static_cast<const EnumInfo&>(t).values().size()) - 1);
            break;
        case TypeKind::Array: {
            const auto& a = static_cast<const ArrayInfo&>(t);
            if (a.holdsObjects()) {
                if (depth > 0) {
                    std::vector<std::unique_ptr<TDataObject>> items;
                    // Two items, so that a lost item or a changed order can be noticed.
                    for (int i = 0; i < 2; ++i) {
                        items.push_back(TDataObject::create(static_cast<const ClassInfo&>(*a.item())));
                        fillAll(*items.back(), depth - 1, seq);
                    }
                    (void)obj.setObjects(p.name, std::move(items));
                }
            } else if (a.holdsBytes()) {
                // The length is passed because the data begins with a zero byte, where a plain C
                // string would end.
                obj.setValue(p.name, QByteArray("\x00\x01\xfe\xff", 4));
            } else if (a.item()->kind() == TypeKind::Enum) {
                // Needs an enumeration with at least three values, as an ordinal out of range
                // makes setValue throw.
                obj.setValue(p.name, QVariantList{1, 0, 2});
            } else if (a.item()->scalar() == ScalarKind::Integer) {
                obj.setValue(p.name, QVariantList{n, -n});
            } else {
                // The second text holds an accented letter, a blank and markup characters, so it
                // comes back intact only if the writer escapes it properly.
                obj.setValue(p.name, QVariantList{QStringLiteral("a%1").arg(n), QStringLiteral(u"ç <&>")});
            }
            break;
        }
        default:
            // Date-times and decimals are objects too, but their kind is not Class. They land here
            // and are set at any depth.
            switch (t.scalar()) {
            case ScalarKind::String:
            case ScalarKind::WideString:
            case ScalarKind::Variant:
                obj.setValue(p.name, QStringLiteral(u"%1 ção %2").arg(p.name).arg(n));
                break;
            case ScalarKind::Integer:
                obj.setValue(p.name, n);
                break;
            case ScalarKind::SmallInt:
                // The remainder keeps the number within 16 bits however far seq has run.
                obj.setValue(p.name, QVariant::fromValue(qint16(n % 30000)));
                break;
            case ScalarKind::Byte:
                // Gives 1 to 250: n = 249 becomes 250 and n = 250 becomes 1. Zero, the empty
                // value, cannot occur.
                obj.setValue(p.name, QVariant::fromValue(quint8(n % 250 + 1)));
                break;
            case ScalarKind::Int64:
                // Lies above the 32-bit range, so a cut to 32 bits anywhere on the way would
                // change it.
                obj.setValue(p.name, QVariant::fromValue((qint64(1) << 40) + n));
                break;
            case ScalarKind::Double:
                // A quarter is exact in binary, so the value itself brings no rounding into the
                // comparison.
                obj.setValue(p.name, n + 0.25);
                break;
            case ScalarKind::Boolean:
                obj.setValue(p.name, true);
                break;
            // For n = 400 this is 35 days after 1 January, so 5 February, at 16:30:15.125 with an
            // offset of three hours behind UTC.
            case ScalarKind::DateTime:
                (void)obj.setObject(p.name, std::make_unique<TXSDateTime>(QDate(2024, 1, 1).addDays(n % 365), QTime(n % 24, 30, 15, 125), -3 * 3600));
                break;
            // The fraction ends in a digit other than zero, so the canonical form of the decimal
            // is the same text.
            case ScalarKind::Decimal:
                (void)obj.setObject(p.name, std::make_unique<TXSDecimal>(QStringLiteral("%1.0625").arg(n)));
                break;
            default:
                break;
            }
        }
    }
}

} // namespace

TEST_F(Freight, CargaIntegracaoFreesItsArraysThenItsObjectsInPropertyOrder)
{
    const ClassInfo& ci = cls("WSCargas", "CargaIntegracao2");
    ASSERT_EQ(ci.properties().size(), 269u);
    // Has to precede the creation of obj for the final count to be meaningful.
    const int before = TRemotable::liveInstances();
    auto obj = TDataObject::create(ci);
    int seq = 0;
    // Depth 1 gives each object property and each object array of the record something to free,
    // with date-times and decimals inside the children as well.
    fillAll(*obj, 1, seq);

    std::vector<const TRemotable*> expected;
    int arrays = 0, objects = 0;
    // Two passes over the same properties build the expected order: first the items of all object
    // arrays, then the single objects, each pass in property order.
    for (const PropInfo& p : ci.properties())
        if (p.type->kind() == TypeKind::Array && static_cast<const ArrayInfo*>(p.type)->holdsObjects()) {
            ++arrays;
            for (const auto& item : obj->objectsAt(p.index))
                expected.push_back(item.get());
        }
    for (const PropInfo& p : ci.properties())
        if (isObjectValued(*p.type)) {
            ++objects;
            expected.push_back(obj->objectAt(p.index));
        }
    EXPECT_EQ(arrays, 7);
    EXPECT_EQ(objects, 61 + 24); // data classes and decimals
    // A null would mean a property that fillAll left empty. It is ruled out here because no
    // destruction could ever match it.
    ASSERT_EQ(std::count(expected.begin(), expected.end(), nullptr), 0);

    std::vector<const TRemotable*> seen;
    // Nested objects are reported as well, and the search leaves them out; only direct members are
    // compared for order.
    TRemotable::setDestroyObserver([&](const TRemotable* r) {
        if (std::find(expected.begin(), expected.end(), r) != expected.end())
            seen.push_back(r);
    });
    obj.reset();
    // Removed before seen leaves scope, because the observer writes to it by reference.
    TRemotable::setDestroyObserver({});
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(TRemotable::liveInstances(), before); // nested members freed too
}

TEST_F(Freight, CargaIntegracaoRoundTripKeepsEveryMember)
{
    const ClassInfo& ci = cls("WSCargas", "CargaIntegracao2");
    auto obj = TDataObject::create(ci);
    int seq = 0;
    // Depth 2 also fills the objects held by the record's children, so nesting below the first
    // level is carried through XML too.
    fillAll(*obj, 2, seq);
    // An unstored property could be missing on both sides without any difference showing, so each
    // one must be written before the comparison means anything.
    for (const PropInfo& p : ci.properties())
        ASSERT_TRUE(obj->storedAt(p.index)) << p.name.toStdString();

    const QString xml = dataObjectToXml(*obj);
    auto back = dataObjectFromXml(xml);
    ASSERT_NE(back, nullptr);
    expectSame(*obj, *back);

    // Each array member: a wrapper element holding its items under the registered item name, in
    // the array type's namespace.
    std::map<QString, QStringList> children; // member -> "{ns}name" of each element inside it
    QXmlStreamReader r(xml);
    QString member;
    // The record is at depth 1, its members at depth 2 and their direct children at depth 3.
    // Anything deeper is only counted, to keep the depth right.
    for (int depth = 0; !r.atEnd();) {
        const auto token = r.readNext();
        if (token == QXmlStreamReader::StartElement) {
            ++depth;
            // The member's name stays in force until the next element at depth 2, so all children
            // in between are listed under it.
            if (depth == 2)
                member = r.name().toString();
            else if (depth == 3)
                children[member] << QStringLiteral("{%1}%2").arg(r.namespaceUri().toString(), r.name().toString());
        } else if (token == QXmlStreamReader::EndElement) {
            // An empty element also produces an end token, so the count stays balanced.
            --depth;
        }
    }
    // The loop also ends on a parse error, in which case the collected children would be
    // incomplete.
    ASSERT_FALSE(r.hasError()) << r.errorString().toStdString();
    int arrays = 0;
    for (const PropInfo& p : ci.properties()) {
        if (p.type->kind() != TypeKind::Array)
            continue;
        ++arrays;
        const auto& a = static_cast<const ArrayInfo&>(*p.type);
        const QString item = RemTypeRegistry().arrayItemName(ci, p.name);
        const TypeInfo& itemType = *a.item();
        // The registered item name must equal the XML name of the item type itself, whether that
        // is a built-in or a registered type.
        EXPECT_EQ(
            item, itemType.kind() == TypeKind::Scalar ? static_cast<const ScalarType&>(itemType).xmlName() : RemTypeRegistry().typeToXml(itemType)->second)
            << p.name.toStdString();
        // Matches what fillAll writes: three ordinals for an enumeration array, two items for the
        // other lists.
        const int count = itemType.kind() == TypeKind::Enum ? 3 : 2;
        // The namespace comes from the array type, not from the item type, which may be registered
        // in a different one.
        const QString itemElement = QStringLiteral("{%1}%2").arg(RemTypeRegistry().typeToXml(a)->first, item);
        EXPECT_EQ(children[p.name], QStringList(count, itemElement)) << p.name.toStdString();
    }
    // Seven of these hold data objects, as the destruction test counts; the other four hold plain
    // values.
    EXPECT_EQ(arrays, 11);
}

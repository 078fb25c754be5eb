// The service catalogue: the units as registered at load (interfaces, type figures, the smaller
// services in detail), the unit initialisation counters, and the catalogue format itself (freight
// catalogue expansion, renames, autoregister and the errors a transcriber gets).
#include <services/Catalog.h>
#include <services/NamespaceRoots.h>
#include <services/Services.h>
#include <soap/InvRegistry.h>
#include <soap/TypeRegistry.h>

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string_view>

using namespace soap;
using services::builtinCatalog;

namespace {

// Checks the service catalogue from two sides. The Loaded tests read the process-wide registries
// that servicesInitialize() fills from the built-in catalogue, and compare them with figures and
// names written out here. The CatalogFormat tests hand small texts to parse(), look at the errors
// or the declarations of the resulting Catalog, and pass a unit through registerUnit() into
// registries of their own. The Loaded tests share the registries and the initialisation counts, so
// a test that changes a count has to bring it back before it ends.
class Loaded : public ::testing::Test {
protected:
    // Runs once before the first test of the suite and has no matching servicesFinalize(), so the
    // registrations last for the rest of the process. When the suite is repeated in one process
    // the counts grow, and tests must not expect a count of exactly 1.
    static void SetUpTestSuite() { services::servicesInitialize(); }

    // Gives a copy of the entry, found by a plain search in registration order. ADD_FAILURE does
    // not stop the test, so an unknown name is reported here and the caller goes on with a default
    // entry.
    static InterfaceEntry intf(const char* name)
    {
        for (const InterfaceEntry& e : InvRegistry().interfaces())
            if (e.name == QLatin1String(name))
                return e;
        ADD_FAILURE() << "no interface " << name;
        return {};
    }
    // The reference leads into the declaration behind e.decl and not into e itself, so a caller
    // may pass a temporary entry, as op(intf(...), ...) does, and keep the result.
    static const OperationDecl& op(const InterfaceEntry& e, const char* name)
    {
        const OperationDecl* o = e.decl->operation(QString::fromLatin1(name));
        EXPECT_NE(o, nullptr) << name;
        return *o;
    }
    static QStringList paramNames(const OperationDecl& o)
    {
        QStringList out;
        for (const ParamDecl& p : o.params)
            out << p.name;
        return out;
    }
};

} // namespace

TEST_F(Loaded, CatalogueIsSoundAndUnitsKeepTheirOrder)
{
    EXPECT_TRUE(services::catalogErrors().isEmpty()) << services::catalogErrors().join('\n').toStdString();
    // List equality covers order as well as content, so a new unit has to be entered here at its
    // place in the initialisation order and not just at the end.
    EXPECT_EQ(services::serviceUnits(),
        (QStringList{"WS_CEP", "WSIntegracaoRavex", "WSIntegracaoSafeTrace", "WSCargas", "WSNFe", "WSCTe", "WSMDFe", "InvoiceCareServices1", "WS_MDE",
            "U_RoterizacaoVisilogWS", "WS_PamCard", "U_AverbacaoSeguroATM"}));
}

TEST_F(Loaded, InterfacesInRegistrationOrder)
{
    // Namespaces and SOAPAction templates written as the catalogue writes them, roots expanded here.
    struct Row {
        const char* name;
        const char* unit;
        // ns and action may hold ${...} roots, which expand() replaces; %operationName% stays in
        // the template, since the registry stores it that way.
        const char* ns;
        const char* enc;
        const char* action;
        // True where ioDocument is expected among the options of the interface; the other two
        // flags are expected on every row.
        bool document;
        int ops;
    };
    // Rows are matched to entries by index, so they must stand in registration order: the units in
    // the order of serviceUnits(), and within a unit the interfaces as they are registered.
    const Row rows[] = {
        {"ISDMCep", "WS_CEP", "urn:U_SDM-ISDMCep", "utf-8", "urn:U_SDM-ISDMCep#%operationName%", false, 9},
        {"SiviraFullWebServiceSoap", "WSIntegracaoRavex", "${RavexServiceNs}", "utf-8", "${RavexServiceNs}/%operationName%", true, 27},
        {"SiviraFullWebServiceHttpGet", "WSIntegracaoRavex", "${RavexServiceNs}", "utf-8", "", false, 11},
        {"SiviraFullWebServiceHttpPost", "WSIntegracaoRavex", "${RavexServiceNs}", "utf-8", "", false, 11},
        {"LeitorCarnesWS", "WSIntegracaoSafeTrace", "${MeatReaderNs}", "UTF-8", "", true, 1},
        {"ICargas", "WSCargas", "${ServiceRoot}", "utf-8", "${ServiceRoot}ICargas/%operationName%", true, 101},
        {"INFe", "WSNFe", "${ServiceRoot}", "utf-8", "${ServiceRoot}INFe/%operationName%", true, 34},
        {"ICTe", "WSCTe", "${ServiceRoot}", "utf-8", "${ServiceRoot}ICTe/%operationName%", true, 42},
        {"IMDFe", "WSMDFe", "${ServiceRoot}", "utf-8", "${ServiceRoot}IMDFe/%operationName%", true, 11},
        {"InvoiceCareServicesSoap", "InvoiceCareServices1", "${ServiceRoot}", "utf-8", "${ServiceRoot}%operationName%", true, 2},
        {"ISDM", "WS_MDE", "urn:U_SDM-ISDM", "utf-8", "urn:U_SDM-ISDM#%operationName%", false, 9},
        {"VisiLog_Rotas_PRO_WSSoap", "U_RoterizacaoVisilogWS", "${ServiceRoot}", "utf-8", "${ServiceRoot}%operationName%", true, 3},
        {"WSTransacional", "WS_PamCard", "${PamCardNs}", "", "", true, 1},
        {"ATMWebSvrPortType", "U_AverbacaoSeguroATM", "urn:ATMWebSvr", "ISO-8859-1", "urn:ATMWebSvr#%operationName%", false, 7},
    };
    // The roots are read from the environment and not taken from defaults(), so the expected texts
    // follow a host that is set there for the run.
    const services::NamespaceRoots roots = services::NamespaceRoots::fromEnvironment();
    // Tries every known root on the text, so a row can use any of them. A text without a
    // placeholder, such as "urn:ATMWebSvr", comes back unchanged.
    auto expand = [&](const char* text) {
        QString s = QString::fromLatin1(text);
        for (const QString& root : services::NamespaceRoots::names())
            s.replace("${" + root + "}", *roots.value(root));
        return s;
    };
    // The interfaces that must have method entries. The check in the loop compares two truth
    // values, so it also fails when an interface outside this set gains an entry.
    const std::set<QString> withMethodEntries{"ICargas", "INFe", "ICTe", "IMDFe", "WSTransacional"};
    const auto all = InvRegistry().interfaces();
    // Stops the test on a different count, because the loop indexes rows by the size of the
    // registry's list.
    ASSERT_EQ(all.size(), std::size(rows));
    for (size_t i = 0; i < all.size(); ++i) {
        const Row& r = rows[i];
        const InterfaceEntry& e = all[i];
        EXPECT_EQ(e.name, QLatin1String(r.name));
        EXPECT_EQ(e.unit, QLatin1String(r.unit)) << r.name;
        EXPECT_EQ(e.namespaceURI, expand(r.ns)) << r.name;
        EXPECT_EQ(e.wsdlEncoding, QLatin1String(r.enc)) << r.name;
        EXPECT_EQ(e.soapAction, expand(r.action)) << r.name;
        // The default SOAPAction flag is expected even where the action is empty, as for
        // LeitorCarnesWS: the flag tells that an action was registered, not that it has text.
        // ISDMCep, with document false, must have exactly the other two flags.
        EXPECT_EQ(e.options, (r.document ? unsigned(ioDocument) : 0u) | ioHasNamespace | ioHasDefaultSOAPAction) << r.name;
        EXPECT_EQ(int(e.decl->operations.size()), r.ops) << r.name;
        // The guid is derived from unit and interface name, so renaming either one changes the key
        // under which soapAction() finds the interface.
        EXPECT_EQ(e.guid, InterfaceDecl::guidFor(e.unit, e.name));
        EXPECT_EQ(!e.methods.empty(), withMethodEntries.count(e.name) == 1) << r.name;
        EXPECT_TRUE(e.documentation.isEmpty() && e.externalName.isEmpty()) << r.name;
    }
    // soapAction() puts the operation's name into the template:
    // "urn:U_SDM-ISDMCep#%operationName%" with ConsultaCep gives "urn:U_SDM-ISDMCep#ConsultaCep".
    // An empty template gives an empty action whatever the operation, as the last two checks show.
    const QString service = *roots.value("ServiceRoot");
    EXPECT_EQ(InvRegistry().soapAction(intf("ICargas").guid, "GerarCarregamento"), service + "ICargas/GerarCarregamento");
    EXPECT_EQ(InvRegistry().soapAction(intf("ISDMCep").guid, "ConsultaCep"), QStringLiteral("urn:U_SDM-ISDMCep#ConsultaCep"));
    EXPECT_EQ(InvRegistry().soapAction(intf("VisiLog_Rotas_PRO_WSSoap").guid, "getRotas"), service + "getRotas");
    EXPECT_EQ(InvRegistry().soapAction(intf("WSTransacional").guid, "execute"), QString());
    EXPECT_EQ(InvRegistry().soapAction(intf("SiviraFullWebServiceHttpGet").guid, "Autenticar"), QString());
}

TEST_F(Loaded, ApplicationServerOperations)
{
    // Both interfaces must declare AS_GetRecords alike: four parameters that only go in, two that
    // go both ways and RecsOut, which only comes out.
    for (const char* name : {"ISDMCep", "ISDM"}) {
        const InterfaceEntry e = intf(name);
        const OperationDecl& get = op(e, "AS_GetRecords");
        std::vector<ParamMode> modes;
        for (const ParamDecl& p : get.params)
            modes.push_back(p.mode);
        EXPECT_EQ(modes, (std::vector<ParamMode>{ParamMode::In, ParamMode::In, ParamMode::In, ParamMode::In, ParamMode::Var, ParamMode::Var, ParamMode::Out}));
        EXPECT_EQ(get.params[6].name, QStringLiteral("RecsOut"));
        // Comparing the two conditions checks both directions: AS_Execute must have no result, and
        // every other operation of the interface must have one.
        for (const OperationDecl& o : e.decl->operations)
            EXPECT_EQ(o.result == nullptr, o.name == QLatin1String("AS_Execute")) << o.name.toStdString();
    }
    // Compared by address with the built-in descriptor, so the result has to be the single Byte
    // itself; an array of bytes would be another descriptor and fail.
    EXPECT_EQ(op(intf("ISDM"), "XmlArmazenado").result, &builtinType(ScalarKind::Byte));
    EXPECT_EQ(paramNames(op(intf("ISDMCep"), "ConsultaEndereco")), (QStringList{"pHashAut", "endereco", "bairro", "nome_munic", "uf", "limit", "pInfo"}));
    EXPECT_EQ(op(intf("ISDMCep"), "ConsultaCep").result->name(), QStringLiteral("CepStructArray"));
}

TEST_F(Loaded, AverbaATMHasItsFortyNineParametersInOrder)
{
    // Parameter order is part of the contract, so the names are compared as one list and a swap of
    // two neighbours fails.
    const OperationDecl& o = op(intf("ATMWebSvrPortType"), "averbaATM");
    const QStringList expected = QStringLiteral("usuario senha codatm Serie Numero UFOrigem UFDestino Urbano TipoMercadoria ValorMercadoria Placa "
                                                "CodigoLiberacao CPFMotorista CNPJEmissor OCD IC RI TranspProprio DataEmissao TipoDocto TipoTransporte "
                                                "TipoMovimento TaxaRCFDC PercursoComplementar PercursoComplementarTransporte PercursoComplementarUFOrigem "
                                                "PercursoComplementarUFDestino RGMotorista Ramo Filial Rastreado Escolta Observacoes ValorContainner "
                                                "ValorAcessorios MeiosProprios DataEmbarque ValorFrete ValorDespesas ValorImpostos ValorLucrosEsperados "
                                                "ValorAvarias CodigoDaMercadoria HoraEmbarque CEPOrigem CEPDestino CNPJDDR MercadoriaNova TipoDeViagem")
                                     .split(' ');
    // Guards the list above and not the catalogue: the literal is glued together from pieces, and
    // a piece without its closing space would join two names, Placa and CodigoLiberacao for
    // example, and leave 48.
    ASSERT_EQ(expected.size(), 49);
    EXPECT_EQ(paramNames(o), expected);
    for (const ParamDecl& p : o.params)
        EXPECT_EQ(p.type, &builtinType(ScalarKind::WideString));
}

TEST_F(Loaded, HttpBindingsPassStringsWhereTheSoapBindingDoesNot)
{
    const InterfaceEntry soapBinding = intf("SiviraFullWebServiceSoap");
    // One parameter of one operation, with the type it has in the SOAP binding; in both HTTP
    // bindings the same parameter must be a String.
    struct Case {
        const char* op;
        const char* param;
        ScalarKind soapKind;
    };
    const Case cases[] = {
        {"sgrCancelaProgramacao", "IdUnidade", ScalarKind::Integer},
        {"CancelarViagem", "IdViagem", ScalarKind::Integer},
        {"RetornarViagemDevolucao", "periodoHoras", ScalarKind::Integer},
        {"RetornarAnomalias", "viagemFechadas", ScalarKind::Boolean},
        {"RetornarAnomalias", "viagensCanceladas", ScalarKind::Boolean},
        {"sgrRetornaReservasCliente", "dtInicial", ScalarKind::DateTime},
    };
    for (const char* binding : {"SiviraFullWebServiceHttpGet", "SiviraFullWebServiceHttpPost"}) {
        const InterfaceEntry http = intf(binding);
        for (const Case& c : cases) {
            // Gives null when the operation has no such parameter, so a renamed one shows as a
            // failed comparison. The cast on null is needed because all returns of a lambda with a
            // deduced type must have the same type.
            auto find = [&](const OperationDecl& o) {
                for (const ParamDecl& p : o.params)
                    if (p.name == QLatin1String(c.param))
                        return p.type;
                return static_cast<const TypeInfo*>(nullptr);
            };
            EXPECT_EQ(find(op(http, c.op)), &builtinType(ScalarKind::String)) << binding << " " << c.op << "." << c.param;
            EXPECT_EQ(find(op(soapBinding, c.op)), &builtinType(c.soapKind)) << c.op << "." << c.param;
        }
        // The HTTP bindings return the names without the 2. For Retorno that is the element class,
        // which derives from the type class Retorno2 that the SOAP binding returns.
        EXPECT_EQ(op(http, "Autenticar").result->name(), QStringLiteral("Retorno"));
        EXPECT_EQ(op(http, "RetornarAnomalias").result->name(), QStringLiteral("ArrayOfAnomalia"));
        // An operation that returns nothing has a null result type, so code that walks operations
        // must test for it before asking for a name.
        EXPECT_EQ(op(http, "GravarLog").result, nullptr);
    }
    EXPECT_EQ(op(soapBinding, "Autenticar").result->name(), QStringLiteral("Retorno2"));
    EXPECT_EQ(op(soapBinding, "RetornarAnomalias").result->name(), QStringLiteral("ArrayOfAnomalia2"));
}

TEST_F(Loaded, WSTransacionalMethodParameterAndResultEntries)
{
    const InterfaceEntry e = intf("WSTransacional");
    // The sizes here and for the parameters are asserted because the lines after them index into
    // the lists.
    ASSERT_EQ(e.methods.size(), 1u);
    const MethodEntry& m = e.methods[0];
    EXPECT_EQ(m.name, QStringLiteral("execute"));
    EXPECT_EQ(m.externalName, QString());
    // The return name is kept as an attribute text in square brackets, the same notation that the
    // parameter entries use for namespaces and item names.
    EXPECT_EQ(m.returnNameText, QStringLiteral("[ReturnName=\"return\"]"));
    EXPECT_EQ(m.options, IS_OPTN | IS_UNQL);
    // Two entries for an operation with one argument: the second one describes the result. Its
    // name is the one given by ReturnName, and it carries the item name of the returned array.
    ASSERT_EQ(m.params.size(), 2u);
    EXPECT_EQ(m.params[0].name, QStringLiteral("arg0"));
    EXPECT_EQ(m.params[0].namespaceText, QString());
    EXPECT_EQ(m.params[0].options, IS_UNQL);
    EXPECT_EQ(m.params[1].name, QStringLiteral("return"));
    EXPECT_EQ(m.params[1].namespaceText, QStringLiteral("[ArrayItemName=\"fields\"]"));
    EXPECT_EQ(m.params[1].options, IS_UNQL);
    EXPECT_EQ(op(e, "execute").result->name(), QStringLiteral("responseTO"));
}

TEST_F(Loaded, TypesPerUnitAndTotals)
{
    // Element classes are the classes that derive from another data class.
    struct Figures {
        // elements is a part of classes and not an addition to it: 468 classes with 234 elements
        // means 234 type classes and as many element classes. items counts the property names
        // registered with a type, which are the ones that need more than their own name.
        int classes = 0, elements = 0, arrays = 0, enums = 0, strings = 0, items = 0;
    };
    // Indexing creates a row of zeros for a unit not met before, both while counting and in the
    // comparison below, so a unit that registered no types is compared as zeros.
    std::map<QString, Figures> seen;
    Figures total;
    for (const TypeEntry& t : RemTypeRegistry().entries()) {
        // Built-in types belong to no service unit and would distort the total.
        if (t.builtin)
            continue;
        // One pass feeds both the row of the type's unit and the total, so the two cannot come to
        // count by different rules.
        for (Figures* f : {&seen[t.type->unit()], &total}) {
            const bool isClass = t.type->kind() == TypeKind::Class;
            f->classes += isClass;
            // An element class derives from another data class, a type class directly from
            // remotable(). Retorno, whose parent is Retorno2, adds to classes and to elements;
            // Retorno2 adds to classes alone.
            f->elements += isClass && static_cast<const ClassInfo*>(t.type)->parent() != &ClassInfo::remotable();
            f->arrays += t.type->kind() == TypeKind::Array;
            f->enums += t.type->kind() == TypeKind::Enum;
            f->strings += t.type->kind() == TypeKind::Alias;
            f->items += int(t.propNames.size());
        }
    }
    struct Row {
        const char* unit;
        Figures f;
    };
    // Figures in the order of the struct's members. The last row is the sum of the others, for
    // classes 468 + 174 + 238 + 94 + 35 + 1 + 1 + 2 = 1013, so it also catches types registered by
    // a unit that has no row here. A change to one unit's types needs its row and the total
    // changed together.
    const Row rows[] = {{"WSCargas", {468, 234, 89, 91, 0, 117}}, {"WSNFe", {174, 87, 30, 50, 0, 32}}, {"WSCTe", {238, 119, 49, 62, 0, 53}},
        {"WSMDFe", {94, 47, 17, 32, 0, 21}}, {"WSIntegracaoRavex", {35, 4, 16, 0, 0, 6}}, {"WS_CEP", {1, 0, 1, 0, 0, 0}}, {"WS_MDE", {1, 0, 1, 0, 0, 0}},
        {"WS_PamCard", {2, 0, 1, 0, 0, 1}}, {"InvoiceCareServices1", {0, 0, 0, 0, 2, 0}}, {"total", {1013, 491, 204, 235, 2, 230}}};
    for (const Row& r : rows) {
        // The string_view makes this a comparison of text; two plain char pointers would be
        // compared by address.
        const Figures& f = r.unit == std::string_view("total") ? total : seen[QLatin1String(r.unit)];
        EXPECT_EQ(f.classes, r.f.classes) << r.unit;
        EXPECT_EQ(f.elements, r.f.elements) << r.unit;
        EXPECT_EQ(f.arrays, r.f.arrays) << r.unit;
        EXPECT_EQ(f.enums, r.f.enums) << r.unit;
        EXPECT_EQ(f.strings, r.f.strings) << r.unit;
        EXPECT_EQ(f.items, r.f.items) << r.unit;
    }
    EXPECT_EQ(InvRegistry().interfaces().size(), 14u);

    const services::UnitDecl& ravex = *builtinCatalog().unit(u"WSIntegracaoRavex");
    // For each of these the XML name is the element class and the same name with a 2 is its
    // parent. The element class declares nothing itself, so all its properties must come through
    // the parent.
    for (const char* element : {"Retorno", "StatusVeiculo", "sgrCancelaProgramacaoResult", "sgrRetornaReservasClienteResult"}) {
        const ClassInfo* c = ravex.classInfo(QString::fromLatin1(element));
        ASSERT_NE(c, nullptr) << element;
        EXPECT_EQ(c->parent(), ravex.classInfo(QString::fromLatin1(element) + '2')) << element;
        EXPECT_TRUE(c->ownProperties().empty());
    }
    EXPECT_EQ(ravex.classInfo(u"ReturnDataset2")->parent(), &ClassInfo::remotable());
    EXPECT_EQ(ravex.classInfo(u"Table1")->properties().size(), 24u);
    // This property was declared without options, and that must stay visible as an empty optional
    // and not turn into a value of 0.
    const PropInfo* orderm = ravex.classInfo(u"CoordenadaRoteiro")->property(u"Orderm");
    ASSERT_NE(orderm, nullptr);
    EXPECT_FALSE(orderm->options);
    EXPECT_EQ(ravex.classInfo(u"ReturnDataset")->property(u"schema")->opts(), IS_REF);
    // The same member name has different types in two classes, SmallInt here and Byte in Item, so
    // the two declarations must not be made alike.
    EXPECT_EQ(ravex.classInfo(u"Entrega")->property(u"Sequencia")->type, &builtinType(ScalarKind::SmallInt));
    EXPECT_EQ(ravex.classInfo(u"Item")->property(u"Sequencia")->type, &builtinType(ScalarKind::Byte));

    const services::UnitDecl& pam = *builtinCatalog().unit(u"WS_PamCard");
    const ClassInfo* req = pam.classInfo(u"requestTO");
    EXPECT_EQ(req->property(u"context")->opts(), IS_OPTN | IS_UNQL);
    // The property is a repeated one, and the name of its items is found by class and property,
    // not by the array type.
    EXPECT_EQ(req->property(u"fields")->opts(), IS_OPTN | IS_UNBD | IS_NLBL | IS_UNQL);
    EXPECT_EQ(RemTypeRegistry().arrayItemName(*req, "fields"), QStringLiteral("fields"));

    const services::UnitDecl& care = *builtinCatalog().unit(u"InvoiceCareServices1");
    const auto xml = RemTypeRegistry().typeToXml(*care.type(u"ObterDadosNFeResult"));
    // typeToXml() gives namespace and name as a pair, or nothing for an unknown type, so it is
    // asserted before use. The type is one of the two string aliases counted above.
    ASSERT_TRUE(xml);
    EXPECT_EQ(xml->first, *services::NamespaceRoots::fromEnvironment().value("ServiceRoot"));
    EXPECT_EQ(xml->second, QStringLiteral("ObterDadosNFeResult"));
}

TEST_F(Loaded, SecondInitialisationAddsNothing)
{
    // The sizes are taken before anything is changed and serve as the reference both after the
    // second initialisation and after the unit has been closed and entered again.
    const size_t types = RemTypeRegistry().entries().size();
    const size_t interfaces = InvRegistry().interfaces().size();
    const int count = services::unitInitCount("WS_CEP");
    // At least one and not exactly one, since the suite's set-up may have run more than once in
    // this process.
    ASSERT_GE(count, 1);
    services::servicesInitialize();
    EXPECT_EQ(services::unitInitCount("WS_CEP"), count + 1);
    EXPECT_EQ(RemTypeRegistry().entries().size(), types);
    EXPECT_EQ(InvRegistry().interfaces().size(), interfaces);
    // Pairs with the call above: each servicesInitialize() adds one to the unit's count and each
    // servicesFinalize() takes one away.
    services::servicesFinalize();
    EXPECT_EQ(services::unitInitCount("WS_CEP"), count);
    // Runs count + 1 times, once more than there are initialisations to undo: with a count of 1 it
    // goes 1, 0, 0.
    for (int i = 0; i <= count; ++i)
        services::finalizeUnit("WS_CEP");
    EXPECT_EQ(services::unitInitCount("WS_CEP"), 0); // never below zero
    // Brings the count back to where the test found it, because the other tests of the suite read
    // the same registries and counts.
    for (int i = 0; i < count; ++i)
        services::initializeUnit("WS_CEP"); // entered again: registers again, duplicates ignored
    EXPECT_EQ(services::unitInitCount("WS_CEP"), count);
    EXPECT_EQ(RemTypeRegistry().entries().size(), types);
    // An unknown unit gives -1, which keeps it apart from a known unit that is not initialised at
    // the moment and gives 0.
    EXPECT_EQ(services::unitInitCount("Nada"), -1);
}

// --- The format, on sources of the test's own ------------------------------------------------

namespace {

// A small catalogue with the cases that need care. The letters in brackets after a name limit an
// entry to units with a matching uses line, and an entry without them goes to every unit.
// "Protocolos" exists in two namespaces, so the member Outra names the one it means in square
// brackets. A closing full stop is optional, and a member name may stand between backquotes.
const char* freightCatalogue = R"(
namespace "${DataContractRoot}RUD.WebService"
complex "RetornoOfboolean": CodigoMensagem int (1); DataRetorno string (5); Mensagem string (5); Objeto boolean (1); Status boolean (1).
complex "PaginacaoOfint" (C, T): Itens ArrayOfint, item "int" (5); NumeroTotalDeRegistro int (1)
namespace "${DataContractRoot}Dominio.ObjetosDeValor.WebService.Carga"
complex "Protocolos" (C, N): `protocoloIntegracaoCarga` int (1); Destinatario Pessoa (5)
array "ArrayOfProtocolos" (C)
namespace "${DataContractRoot}Dominio.ObjetosDeValor.Embarcador.Documentos"
complex "Protocolos" (C): Protocolo long (1)
namespace "${DataContractRoot}Dominio.ObjetosDeValor.Embarcador.Pessoas"
complex "Pessoa": Nome string (5); Tipo TipoPessoa (1); Outra Protocolos [Dominio.ObjetosDeValor.Embarcador.Documentos] (5)
namespace "${DataContractRoot}Dominio.Enumeradores"
enum "TipoPessoa": Fisica, Juridica.
enum "TipoDocumentoRetorno" (C): Nenhum, PDF, XML, Todos
namespace "${SerializationArraysNs}"
array "ArrayOfint" (C, T)
namespace "${MessageNs}"
array "StreamBody" (C) of byte
)";

// The unit statement must be the first line, since parse() reads the unit's name from it. A rename
// gives the type class and then the element class, as in Protocolos4 / Protocolos2, and is needed
// because both entries named "Protocolos" are selected by uses C. The operations have no method
// lines: autoregister makes their entries from the declared types.
const char* cargasUnit = R"(unit WSCargas
uses C
rename complex "Protocolos" [Dominio.ObjetosDeValor.Embarcador.Documentos] Protocolos3 / Protocolos
rename complex "Protocolos" [Dominio.ObjetosDeValor.WebService.Carga] Protocolos4 / Protocolos2
rename array "ArrayOfProtocolos" [Dominio.ObjetosDeValor.WebService.Carga] ArrayOfProtocolos2
interface ICargas namespace "${ServiceRoot}" encoding "utf-8" soapaction "${ServiceRoot}ICargas/%operationName%" style document
autoregister "${DataContractRoot}RUD.WebService"
op GerarCarregamento(protocolo: Protocolos4): RetornoOfboolean2
op AgruparCargas(ProtocoloCargas: ArrayOfint): RetornoOfboolean2
op VincularCargas(protocolos: ArrayOfProtocolos2): RetornoOfboolean2
op BuscarCargasPorTransportador(): RetornoOfboolean2
op InformarSeparacaoMercadoria(protocolo: Integer, percentualSeparacao: Integer, separacaoMercadoriaConfirmada: Boolean): RetornoOfboolean2
op AtualizarFaixaTemperatura(codigoIntegracao: string, faixaInicial: TXSDecimal (nillable), faixaFinal: TXSDecimal): RetornoOfboolean2
op BuscarCTes(tipoDocumentoRetorno: TipoDocumentoRetorno, imagem: StreamBody, dados: Protocolos3): RetornoOfboolean2
)";

// Takes the second word of the first line as the unit's name, so "unit WSCargas" is parsed as the
// file WSCargas.svc, the name that then appears in errors. Roots come from defaults() unless
// given, so a setting in the environment cannot change what these tests expect.
services::Catalog parse(const QString& unitText, const QString& catalogue = QString::fromUtf8(freightCatalogue),
    const services::NamespaceRoots& roots = services::NamespaceRoots::defaults())
{
    const QString unitName = unitText.section(QLatin1Char('\n'), 0, 0).section(QLatin1Char(' '), 1, 1).trimmed();
    return services::parseCatalog({unitName}, {{unitName + ".svc", unitText}}, {{"freight/test.cat", catalogue}}, roots);
}

} // namespace

TEST(CatalogFormat, FreightExpansionNamingAndAutoregister)
{
    const services::Catalog cat = parse(QString::fromUtf8(cargasUnit));
    // Stops here on errors, because the next lines take the unit and its classes for granted.
    ASSERT_TRUE(cat.errors.isEmpty()) << cat.errors.join('\n').toStdString();
    const services::UnitDecl& u = *cat.unit(u"WSCargas");
    // Registries of the test's own, so nothing leaks into the process-wide ones. They refer to
    // types owned by cat and are declared after it, so that they are destroyed before it.
    TInvokableClassRegistry intfs;
    TRemotableTypeRegistry types;
    services::registerUnit(u, intfs, types);

    const QString dc = QStringLiteral("http://schemas.datacontract.org/2004/07/");
    const QString carga = dc + "Dominio.ObjetosDeValor.WebService.Carga";
    // Type class first, under the XML name as external name; the lookup finds it, not the element class.
    EXPECT_EQ(types.classForXml(carga, "Protocolos"), u.classInfo(u"Protocolos4"));
    // A case where the ending 2 does not mark the type class: through the rename, Protocolos2 is
    // the element class and Protocolos4 the type class. Which one a class is must be told from its
    // parent and not from its name.
    EXPECT_EQ(u.classInfo(u"Protocolos2")->parent(), u.classInfo(u"Protocolos4"));
    EXPECT_EQ(types.classForXml(dc + "Dominio.ObjetosDeValor.Embarcador.Documentos", "Protocolos"), u.classInfo(u"Protocolos3"));
    EXPECT_NE(u.classInfo(u"RetornoOfboolean2"), nullptr);
    EXPECT_NE(u.classInfo(u"Pessoa2"), nullptr); // untagged: every unit
    EXPECT_EQ(u.type(u"ArrayOfProtocolos2")->kind(), TypeKind::Array);
    // The array entry has no "of", so its item comes from the name after ArrayOf. Of the two
    // "Protocolos" it must be the one in the array's own namespace, hence Protocolos4. In the same
    // way ArrayOfint leads to the built-in Integer.
    EXPECT_EQ(static_cast<const ArrayInfo*>(u.type(u"ArrayOfProtocolos2"))->item(), u.classInfo(u"Protocolos4"));
    EXPECT_EQ(static_cast<const ArrayInfo*>(u.type(u"ArrayOfint"))->item(), &builtinType(ScalarKind::Integer));
    // Follows the namespace written in brackets after the member's type, which leads to
    // Protocolos3.
    EXPECT_EQ(u.classInfo(u"Pessoa2")->property(u"Outra")->type, u.classInfo(u"Protocolos3"));
    EXPECT_EQ(u.classInfo(u"Pessoa2")->property(u"Tipo")->type, u.type(u"TipoPessoa"));
    // The full stop that ends the entry must not become part of the last value.
    EXPECT_EQ(static_cast<const EnumInfo*>(u.type(u"TipoPessoa"))->values(), (QStringList{"Fisica", "Juridica"}));
    EXPECT_EQ(types.arrayItemName(*u.classInfo(u"PaginacaoOfint"), "Itens"), QStringLiteral("int"));
    // Arrays and enumerations are registered before the classes.
    const auto entries = types.entries();
    // Starting firstClass at the end of the list and lowering it, while lastOther simply takes
    // each later index, finds both in one pass. If the last array or enumeration stands before the
    // first class, all of them do.
    size_t firstClass = entries.size(), lastOther = 0;
    for (size_t i = 0; i < entries.size(); ++i)
        if (!entries[i].builtin) {
            if (entries[i].type->kind() == TypeKind::Class)
                firstClass = std::min(firstClass, i);
            else
                lastOther = i;
        }
    EXPECT_LT(lastOther, firstClass);

    const InterfaceDecl& intf = *u.interface(u"ICargas");
    EXPECT_EQ(intfs.soapAction(intf.guid, "GerarCarregamento"), QStringLiteral("http://tempuri.org/ICargas/GerarCarregamento"));
    const InterfaceEntry e = *intfs.entry(intf);
    // Autoregister must leave one method entry per operation, those without parameters included.
    ASSERT_EQ(e.methods.size(), intf.operations.size());
    // Puts each entry into one text as name|namespace|options so that a whole method is compared
    // at once; an empty middle part means the entry has no namespace text.
    auto params = [&](const char* m) {
        QStringList out;
        for (const ParamEntry& p : e.method(QString::fromLatin1(m))->params)
            out << QStringLiteral("%1|%2|%3").arg(p.name, p.namespaceText).arg(p.options);
        return out;
    };
    // The ending shared by all result entries here, since every operation returns the same type.
    // The operation's name and "Result" go in front of it.
    const QString result = QStringLiteral("|[Namespace=\"%1RUD.WebService\"]|4").arg(dc);
    EXPECT_EQ(e.method(u"GerarCarregamento")->returnNameText, QStringLiteral("[ReturnName=\"GerarCarregamentoResult\"]"));
    EXPECT_EQ(e.method(u"GerarCarregamento")->options, 5);
    EXPECT_EQ(params("GerarCarregamento"), (QStringList{QStringLiteral("protocolo|[Namespace=\"%1\"]|4").arg(carga), "GerarCarregamentoResult" + result}));
    // Arrays carry an item name next to the namespace. It is the XML name of the item, so the
    // array of Protocolos4 below still says "Protocolos".
    EXPECT_EQ(params("AgruparCargas"),
        (QStringList{"ProtocoloCargas|[Namespace=\"http://schemas.microsoft.com/2003/10/Serialization/Arrays\", ArrayItemName=\"int\"]|4",
            "AgruparCargasResult" + result}));
    EXPECT_EQ(params("VincularCargas").first(), QStringLiteral("protocolos|[Namespace=\"%1\", ArrayItemName=\"Protocolos\"]|4").arg(carga));
    EXPECT_EQ(params("BuscarCargasPorTransportador"), QStringList{"BuscarCargasPorTransportadorResult" + result});
    // Only some types get an entry. The two Integers and the Boolean get none, so the result
    // stands alone. In the next check the string and the nillable decimal are entered, without a
    // namespace, while faixaFinal, a decimal that is not nillable, is left out.
    EXPECT_EQ(params("InformarSeparacaoMercadoria"), QStringList{"InformarSeparacaoMercadoriaResult" + result});
    EXPECT_EQ(params("AtualizarFaixaTemperatura"), (QStringList{"codigoIntegracao||4", "faixaInicial||4", "AtualizarFaixaTemperaturaResult" + result}));
    // Options follow the kind of type: the enumeration and the byte array are entered with a
    // namespace and options 0, the class with 4.
    EXPECT_EQ(params("BuscarCTes"),
        (QStringList{QStringLiteral("tipoDocumentoRetorno|[Namespace=\"%1Dominio.Enumeradores\"]|0").arg(dc),
            "imagem|[Namespace=\"http://schemas.microsoft.com/Message\"]|0",
            QStringLiteral("dados|[Namespace=\"%1Dominio.ObjetosDeValor.Embarcador.Documentos\"]|4").arg(dc), "BuscarCTesResult" + result}));
}

TEST(CatalogFormat, ErrorsNameTheFileLineAndProblem)
{
    struct Case {
        const char* unit;
        // A null catalogue stands for freightCatalogue, while an empty text means no entries at
        // all. A null fragment means that any error will do.
        const char* catalogue;
        const char* fragment;
    };
    const QString cat = QString::fromUtf8(freightCatalogue);
    // In the second case uses N selects the "Protocolos" of Carga, which leads to Pessoa and
    // through Outra to the one in Documentos, an entry for C only. Lines are counted from 1 with
    // the unit statement as the first, hence "WSNFe.svc:2". A \x escape takes in every hex digit
    // after it, so "b\x01c" holds the single character 0x1C after the b, and the last case splits
    // its literal to keep the e of "ext" out of the escape.
    const Case cases[] = {
        // Without the renames the two "Protocolos" take the same class names.
        {"unit WSCargas\nuses C\n", nullptr, "class name Protocolos2 already taken in unit WSCargas"},
        {"unit WSNFe\nuses N\n", nullptr, "unit WSNFe uses \"Protocolos\""},
        {"unit WSNFe\nuses N\n", "namespace \"${DataContractRoot}A\"\ncomplex \"X\" (N): Y Z (1)\n", "no catalogue entry \"Z\""},
        {"unit WSNFe\nuses N\n",
            "namespace \"${DataContractRoot}A\"\ncomplex \"P\" (N): a int\nnamespace \"${DataContractRoot}B\"\n"
            "complex \"P\" (T): b int\ncomplex \"Q\" (N): p P (5)\n",
            "\"P\" is ambiguous"},
        {"unit WSNFe\nnamespace \"${Nowhere}x\"\n", "", "WSNFe.svc:2: unknown namespace root ${Nowhere}"},
        {"unit WSNFe\nnamespace \"urn:x\nclass A: b string\n", "", "unterminated string"},
        {"unit WSNFe\nnamespace \"urn:x\"\nclass A: b Nada (1)\n", "", "unknown type Nada in unit WSNFe"},
        {"unit WSNFe\nnamespace \"urn:x\"\nclass A: b string; b int\n", "", "A.b declared twice"},
        {"unit WSNFe\nnamespace \"urn:x\"\nclass A: b int, item \"x\"\n", "", "item name is for array members only"},
        {"unit WSNFe\nfrobnicate\n", "", "WSNFe.svc:2: unknown statement 'frobnicate'"},
        {"unit WSNFe\nop X()\n", "", "op before any interface"},
        {"unit WSNFe\ninterface I style rest\n", "", "style is document, rpc or none"},
        {"unit WSNFe\ninterface I\nmethod Y options 1\n", "", "I has no operation Y"},
        {"unit WSNFe\nuses N\nrename complex \"Nada\" N2 / N\n", nullptr, "rename of complex \"Nada\" matches no entry"},
        {"unit Outra\n", "", "Outra in the file of unit"},
        {"unit WSNFe\nnamespace \"urn:x\"\n  indented\n", "", nullptr},
        // Names that become element names must be XML names; texts written as they are must be writable.
        {"unit WSNFe\nnamespace \"urn:x\"\nclass A: b\x01c string\n", "", "member name \"b\x01c\" is not an XML name"},
        {"unit WSNFe\nnamespace \"urn:x\"\nclass A: nº string (1)\n", "", "member name \"nº\" is not an XML name"},
        {"unit WSNFe\nnamespace \"urn:x\"\nclass A \"Um Nome\": b string\n", "", "XML name \"Um Nome\" is not an XML name"},
        {"unit WSNFe\nnamespace \"urn:x\"\nclass A: b ArrayOfA, item \"p:A\"\narray ArrayOfA of A\n", "", "item name \"p:A\" is not an XML name"},
        {"unit WSNFe\nnamespace \"urn:x\"\nenum E: Um, Do\x02is\n", "", "value Do\x02is holds a character XML cannot carry"},
        {"unit WSNFe\nnamespace \"urn:\x03x\"\n", "", "holds a character XML cannot carry"},
        {"unit WSNFe\nnamespace \"http://x/?a=1&b=2\"\n", "", "holds '&', which no URI holds"},
        {"unit WSNFe\nnamespace \"urn:a b\"\n", "", "holds ' ', which no URI holds"},
        {"unit WSNFe\nuses N\n", "namespace \"urn:a\"\ncomplex \"1X\" (N): a int\n", "XML name \"1X\" is not an XML name"},
        {"unit WSNFe\nnamespace \"urn:x\"\nclass A: co\xEF\xBF\xBD"
         "ext string\n",
            "",
            "member name \"co\xEF\xBF\xBD"
            "ext\" is not an XML name"},
    };
    for (const Case& c : cases) {
        QString unitText = QString::fromUtf8(c.unit);
        // This case needs a file name that differs from the unit inside it. parse() takes both
        // from the text and so could never produce the mismatch.
        services::Catalog result = unitText.startsWith("unit Outra")
            ? services::parseCatalog({"WSNFe"}, {{"WSNFe.svc", unitText}}, {}, services::NamespaceRoots::defaults())
            : parse(unitText, c.catalogue ? QString::fromUtf8(c.catalogue) : cat);
        if (!c.fragment) {
            EXPECT_FALSE(result.errors.isEmpty()) << c.unit;
            continue;
        }
        // The fragment may stand in any of the errors, since one mistake can lead to further ones
        // and their number is not part of the check.
        const QString all = result.errors.join('\n');
        EXPECT_TRUE(all.contains(QString::fromUtf8(c.fragment))) << "expected: " << c.fragment << "\ngot: " << all.toStdString();
    }
}

TEST(CatalogFormat, NamespaceRootsAreSettings)
{
    services::NamespaceRoots roots = services::NamespaceRoots::defaults();
    EXPECT_EQ(*roots.value("DataContractRoot"), QStringLiteral("http://schemas.datacontract.org/2004/07/"));
    EXPECT_EQ(*roots.value("PamCardNs"), QStringLiteral("http://tempuri.org"));
    // An unknown root gives an empty optional, so a caller has to test the result before using it.
    EXPECT_FALSE(roots.value("Outro"));
    roots.setHost("ServiceRoot", "https://fretes.example.com.br/");
    EXPECT_EQ(*roots.value("ServiceRoot"), QStringLiteral("https://fretes.example.com.br/"));
    // Uses the changed roots for the whole path from text to registry, to show that the setting
    // reaches the registered SOAPAction template and not just value().
    const services::Catalog cat = parse(QString::fromUtf8(cargasUnit), QString::fromUtf8(freightCatalogue), roots);
    TInvokableClassRegistry intfs;
    TRemotableTypeRegistry types;
    services::registerUnit(*cat.unit(u"WSCargas"), intfs, types);
    EXPECT_EQ(intfs.interfaces().front().soapAction, QStringLiteral("https://fretes.example.com.br/ICargas/%operationName%"));

    // The variable's name is the fixed prefix FRETES_SOAP_ followed by the root's name in
    // capitals.
    EXPECT_EQ(services::NamespaceRoots::environmentVariable("RavexServiceNs"), QStringLiteral("FRETES_SOAP_RAVEXSERVICENS"));
    // The variable replaces the host and keeps the path that belongs to the root, which is why the
    // expected value is longer than the one set here. It must be removed again, because other
    // tests in this process call fromEnvironment() to work out what they expect.
    qputenv("FRETES_SOAP_RAVEXSERVICENS", "http://ravex.local");
    EXPECT_EQ(*services::NamespaceRoots::fromEnvironment().value("RavexServiceNs"), QStringLiteral("http://ravex.local/sivirafull/Service.asmx"));
    qunsetenv("FRETES_SOAP_RAVEXSERVICENS");
}

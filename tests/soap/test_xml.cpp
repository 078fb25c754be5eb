// XML writing by the registrations and reading back: element names and namespaces, specified flags,
// nil, item names, inline arrays, value texts, and round trips of nested objects.
#include "Compare.h"
#include "Fixture.h"

#include <services/Catalog.h>
#include <services/Services.h>
#include <soap/InvRegistry.h>
#include <soap/XmlConv.h>

#include <gtest/gtest.h>

#include <QRegularExpression>

#include <cmath>

using namespace soap;

namespace {

// Takes the registry explicitly because the tests use two: the fixture's own f.reg and the global
// RemTypeRegistry().
QString toXml(const TDataObject& obj, const TRemotableTypeRegistry& reg) { return dataObjectToXml(obj, reg); }

// Shared ground for the tests on the real service classes. They look classes up in the built-in
// catalog and convert them with the global registry.
class ServicesXml : public ::testing::Test {
protected:
    // Runs once before the first test of the suite, so the tests share one set of registrations
    // instead of repeating them.
    static void SetUpTestSuite() { services::servicesInitialize(); }
    const services::UnitDecl& ravex() { return *services::builtinCatalog().unit(u"WSIntegracaoRavex"); }
    // Creates an empty object of the named catalog class and hands its ownership to the caller. A
    // wrong class name is reported by that name.
    std::unique_ptr<TDataObject> make(const services::UnitDecl& u, const char* cls)
    {
        const ClassInfo* c = u.classInfo(QString::fromLatin1(cls));
        EXPECT_NE(c, nullptr) << cls;
        return TDataObject::create(*c);
    }
    static std::unique_ptr<TXSDecimal> dec(const char* t) { return std::make_unique<TXSDecimal>(QString::fromLatin1(t)); }
    static std::unique_ptr<TXSDateTime> when(const char* t) { return TXSDateTime::fromXS(QString::fromLatin1(t)); }
    // Reads the namespace from the registration of Viagem, so the expected names follow the
    // registry instead of repeating a literal.
    const QString ravexNs() { return RemTypeRegistry().typeToXml(*ravex().classInfo(u"Viagem"))->first; }
};

} // namespace

// Sets members of many kinds, checks the text each one produces, then reads the document back and
// compares the objects.
TEST(Xml, ElementsNamespacesAndValueTexts)
{
    SoapFixture f;
    auto c = TDataObject::create(f.carga);
    c->setValue(u"Nome", QStringLiteral("Carga <1> & \"2\""));
    c->setValue(u"Numero", -7);
    // This is 2^53 + 1, which a double cannot hold; a detour through double would end in 2 instead
    // of 3.
    c->setValue(u"Grande", QVariant::fromValue(qint64(9007199254740993LL)));
    c->setValue(u"Peso", 0.1);
    c->setValue(u"Dia", QStringLiteral("Segunda"));
    c->setValue(u"Codigos", QVariantList{1, 2});
    // The length is given because the data starts with a zero byte, which would otherwise end the
    // string. The bytes 00 01 FF become AAH/ in base64.
    c->setValue(u"Arquivo", QByteArray("\x00\x01\xff", 3));
    (void)c->setObject(u"Data", std::make_unique<TXSDateTime>(QDate(2024, 3, 5), QTime(14, 30, 0, 250), -10800));
    (void)c->setObject(u"Valor", std::make_unique<TXSDecimal>(QStringLiteral("1234567.890")));
    // The offset of -10800 seconds is written as -03:00 and the 250 milliseconds as .250, while
    // the decimal 1234567.890 loses its trailing zero.
    const QString xml = toXml(*c, f.reg);

    const QString ns = f.ns;
    // elementNames gives each element as {namespace}name in document order, so the root comes
    // first. The root uses the XML name Carga, although error messages call the class Carga2.
    EXPECT_EQ(elementNames(xml).first(), QStringLiteral("{%1}Carga").arg(ns));
    for (const char* expected : {">Carga &lt;1&gt; &amp; &quot;2&quot;</", ">-7</", ">9007199254740993</", ">0.1</", ">Segunda</", ">AAH/</",
             ">2024-03-05T14:30:00.250-03:00</", ">1234567.89</"})
        EXPECT_TRUE(xml.contains(QString::fromLatin1(expected))) << expected << "\n" << xml.toStdString();
    // Items of an integer array are named by the registered item name, in the array type's namespace.
    EXPECT_TRUE(elementNames(xml).contains(QStringLiteral("{urn:test:arrays}int")));
    // Required members are written even when empty, optional ones only when written.
    EXPECT_TRUE(elementNames(xml).contains(QStringLiteral("{%1}Obrigatorio").arg(ns)));
    // Ativo was never set; being required, it is written with its default, which the check for
    // false below relies on.
    EXPECT_TRUE(elementNames(xml).contains(QStringLiteral("{%1}Ativo").arg(ns)));
    EXPECT_FALSE(elementNames(xml).contains(QStringLiteral("{%1}Filho").arg(ns)));
    EXPECT_FALSE(elementNames(xml).contains(QStringLiteral("{%1}Livre").arg(ns)));
    EXPECT_TRUE(xml.contains(QStringLiteral(">false</")));

    auto back = dataObjectFromXml(xml, f.reg);
    expectSame(*c, *back);
}

// Separates a member written as null from one never written. The first leaves a nil element; the
// second leaves one only if the member is required.
TEST(Xml, StoredNullsAreWrittenAsNilUnwrittenOptionalsNotAtAll)
{
    SoapFixture f;
    auto c = TDataObject::create(f.carga);
    (void)c->setObject(u"Filho", nullptr); // optional + nillable, written null
    // An invalid QVariant is the null of a variant member. Setting it still counts as writing.
    c->setValue(u"Livre", QVariant()); // variant, written null
    (void)c->setObjects(u"Itens", {}); // nillable array, written empty
    const QString xml = toXml(*c, f.reg);
    // The pattern accepts any prefix but wants a self-closing element, so a nil element with
    // content would not match.
    for (const char* name : {"Filho", "Valor" /* required, never written */, "Livre", "Itens"})
        EXPECT_TRUE(xml.contains(QRegularExpression(QStringLiteral("<\\w+:%1 [^>]*nil=\"true\"/>").arg(QLatin1String(name))))) << name << "\n"
                                                                                                                               << xml.toStdString();
    // The colon ties the match to a prefixed element name.
    EXPECT_FALSE(xml.contains(QStringLiteral(":Data"))); // optional, never written
    EXPECT_FALSE(xml.contains(QRegularExpression(QStringLiteral("<\\w+:Outros"))));
    auto back = dataObjectFromXml(xml, f.reg);
    expectSame(*c, *back);

    (void)c->setObject(u"Data", nullptr); // optional, not nillable, written null: present all the same
    // Data was missing from the first document and appears now only because null was assigned to
    // it.
    EXPECT_TRUE(toXml(*c, f.reg).contains(QRegularExpression(QStringLiteral("<\\w+:Data [^>]*nil=\"true\"/>"))));
    // The comparison runs again because Data has gone from unwritten to written null.
    expectSame(*c, *dataObjectFromXml(toXml(*c, f.reg), f.reg));
}

// Fills three object arrays to compare their layouts: Itens and Outros give elements named Item,
// while Linhas puts its entries straight into the parent.
TEST(Xml, ArraysByItemNameAndInlineArraysUnqualified)
{
    SoapFixture f;
    auto c = TDataObject::create(f.carga);
    std::vector<std::unique_ptr<TDataObject>> itens, linhas, outros;
    itens.push_back(f.newItem(QStringLiteral("I1"), QStringLiteral("1")));
    outros.push_back(f.newItem(QStringLiteral("O1"), QStringLiteral("2")));
    linhas.push_back(f.newItem(QStringLiteral("L1"), QStringLiteral("3")));
    linhas.push_back(f.newItem(QStringLiteral("L2"), QStringLiteral("4")));
    (void)c->setObjects(u"Itens", std::move(itens));
    (void)c->setObjects(u"Outros", std::move(outros));
    (void)c->setObjects(u"Linhas", std::move(linhas));
    // Enumeration values may be set by ordinal as well as by name; ordinal 2 is written as Terca.
    c->setValue(u"Dias", QVariantList{2, 0});
    c->setValue(u"Livre", 42);
    const QString xml = toXml(*c, f.reg);
    const QStringList names = elementNames(xml);
    const QString ns = f.ns;
    // Registered item name, else the item type's XML name; inline items repeat, without a wrapper.
    EXPECT_EQ(names.count(QStringLiteral("{%1}Item").arg(ns)), 2) << xml.toStdString();
    // The empty braces mean no namespace: inline items are unqualified, though their parent is
    // qualified.
    EXPECT_EQ(names.count(QStringLiteral("{}linha")), 2);
    EXPECT_EQ(names.count(QStringLiteral("{%1}DiaSemana").arg(ns)), 2);
    // Looks for the wrapper both with and without the namespace, so neither form can slip through.
    EXPECT_FALSE(names.contains(QStringLiteral("{}Linhas")) || names.contains(QStringLiteral("{%1}Linhas").arg(ns)));
    EXPECT_TRUE(xml.contains(QStringLiteral(">Terca</")));
    // A variant has no fixed type, so the writer records xsd:int on the element. The reader needs
    // that to return the integer 42 rather than text.
    EXPECT_TRUE(xml.contains(QStringLiteral("type=\"xsd:int\">42<")));
    auto back = dataObjectFromXml(xml, f.reg);
    expectSame(*c, *back);
    EXPECT_EQ(back->value(u"Livre"), QVariant(42));
}

// Each faulty body must raise an ESOAPError whose message points to the cause; for a bad value
// that is class and property, such as Carga2.Numero.
TEST(Xml, BadTextIsReportedWithTheProperty)
{
    SoapFixture f;
    // Holds the open root and the required members with valid values, so that the body added to it
    // is the only thing at fault.
    const QString head = QStringLiteral("<c:Carga xmlns:c=\"%1\"><c:Obrigatorio/><c:Sequencia>0</c:Sequencia><c:Ativo>false</c:Ativo>").arg(f.ns);
    struct Case {
        QString body;
        const char* fragment;
    };
    // The first four hold text their property cannot parse, such as a comma as decimal separator.
    // The fifth names a type that Filho cannot take, and the last leaves Numero open, so the
    // closing root tag does not match.
    const Case cases[] = {
        {QStringLiteral("<c:Numero>doze</c:Numero>"), "Carga2.Numero"},
        {QStringLiteral("<c:Dia>Feriado</c:Dia>"), "Carga2.Dia"},
        {QStringLiteral("<c:Data>ontem</c:Data>"), "Carga2.Data"},
        {QStringLiteral("<c:Valor>1,5</c:Valor>"), "Carga2.Valor"},
        {QStringLiteral("<c:Filho xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xsi:type=\"c:Carga\"/>"), "does not fit"},
        {QStringLiteral("<c:Numero>1"), "malformed"},
    };
    for (const Case& k : cases) {
        // Catching inside the loop lets the remaining cases run after a failure. ADD_FAILURE is
        // reached only if the reader accepted the text.
        try {
            dataObjectFromXml(head + k.body + QStringLiteral("</c:Carga>"), f.reg);
            ADD_FAILURE() << "accepted: " << k.body.toStdString();
        } catch (const ESOAPError& e) {
            EXPECT_TRUE(e.Message().contains(QString::fromLatin1(k.fragment))) << e.Message().toStdString();
        }
    }
    // No class is registered for this root name, so there is nothing to create.
    EXPECT_THROW(dataObjectFromXml(QStringLiteral("<Desconhecido/>"), f.reg), ESOAPError);
    // Unknown elements are passed over.
    auto c = dataObjectFromXml(head + QStringLiteral("<c:Extra><c:x/></c:Extra><c:Numero>5</c:Numero></c:Carga>"), f.reg);
    // The unknown element is skipped together with its child, and reading goes on with the member
    // after it.
    EXPECT_EQ(c->value(u"Numero"), QVariant(5));
}

// Only cep is set, yet all six members appear. Such a class has no optional members, so nothing
// may be left out.
TEST_F(ServicesXml, CepStructWritesEveryMemberAlways)
{
    const auto& cep = *services::builtinCatalog().unit(u"WS_CEP");
    auto c = make(cep, "CepStruct");
    c->setValue(u"cep", QStringLiteral("01001-000"));
    const QStringList names = elementNames(toXml(*c, RemTypeRegistry()));
    const QString ns = QStringLiteral("urn:ActionWebService");
    // Comparing whole lists also fixes the order: cod_munic comes first although only cep was
    // assigned.
    EXPECT_EQ(names,
        (QStringList{"{urn:ActionWebService}CepStruct"}
            + QStringList{QStringLiteral("{%1}cod_munic").arg(ns), QStringLiteral("{%1}cep").arg(ns), QStringLiteral("{%1}endereco").arg(ns),
                QStringLiteral("{%1}uf").arg(ns), QStringLiteral("{%1}nome_munic").arg(ns), QStringLiteral("{%1}bairro").arg(ns)}));
    // Without a specified flag, a property has no way to be marked as unwritten.
    for (const PropInfo& p : c->classInfo().properties())
        EXPECT_FALSE(c->hasSpecifiedFlag(p.name));
    const auto& mde = *services::builtinCatalog().unit(u"WS_MDE");
    auto n = make(mde, "NFeStruct");
    EXPECT_EQ(elementNames(toXml(*n, RemTypeRegistry())).size(), 15); // root and fourteen members
}

// Builds the request up step by step: empty it is just the root, then each member appears once it
// is set. The root is qualified, its members are not.
TEST_F(ServicesXml, RequestTOFieldsAreUnqualifiedRepeatedElements)
{
    const auto& pam = *services::builtinCatalog().unit(u"WS_PamCard");
    auto req = make(pam, "requestTO");
    const QString ns = RemTypeRegistry().typeToXml(req->classInfo())->first;
    EXPECT_EQ(elementNames(toXml(*req, RemTypeRegistry())), QStringList{QStringLiteral("{%1}requestTO").arg(ns)});

    req->setValue(u"context", QStringLiteral("viagem"));
    // Assigning a value is what turns stored on; fields was not touched and stays off.
    EXPECT_TRUE(req->stored(u"context"));
    EXPECT_FALSE(req->stored(u"fields"));
    EXPECT_EQ(elementNames(toXml(*req, RemTypeRegistry())), (QStringList{QStringLiteral("{%1}requestTO").arg(ns), QStringLiteral("{}context")}));

    std::vector<std::unique_ptr<TDataObject>> fields;
    for (const char* k : {"viagem.id", "viagem.placa"}) {
        auto fld = make(pam, "fieldTO");
        fld->setValue(u"key", QString::fromLatin1(k));
        fld->setValue(u"value", QStringLiteral("1"));
        fields.push_back(std::move(fld));
    }
    (void)req->setObjects(u"fields", std::move(fields));
    const QString xml = toXml(*req, RemTypeRegistry());
    // Each array item becomes its own fields element with key and value inside. No wrapper
    // surrounds the two, and the item type's name fieldTO does not appear.
    EXPECT_EQ(
        elementNames(xml), (QStringList{QStringLiteral("{%1}requestTO").arg(ns), "{}context", "{}fields", "{}key", "{}value", "{}fields", "{}key", "{}value"}));
    expectSame(*req, *dataObjectFromXml(xml));
}

// Retorno and Retorno2 share one XML name. Reading resolves it to Retorno2, so an object written
// as Retorno comes back as the other class with its values intact.
TEST_F(ServicesXml, XmlToClassFindsTheTypeClass)
{
    const QString ns = ravexNs();
    EXPECT_EQ(RemTypeRegistry().classForXml(ns, QStringLiteral("Retorno")), ravex().classInfo(u"Retorno2"));
    EXPECT_EQ(RemTypeRegistry().classForXml(ns, QStringLiteral("ReturnDataset")), ravex().classInfo(u"ReturnDataset"));
    auto element = make(ravex(), "Retorno");
    element->setValue(u"Id", 3);
    const QString xml = toXml(*element, RemTypeRegistry());
    EXPECT_EQ(elementNames(xml).first(), QStringLiteral("{%1}Retorno").arg(ns));
    auto back = dataObjectFromXml(xml);
    // Compares addresses, which shows that the reader used the very descriptor held in the
    // catalog.
    EXPECT_EQ(&back->classInfo(), ravex().classInfo(u"Retorno2"));
    EXPECT_EQ(back->value(u"Id"), QVariant(3));
}

// Round trips three shapes: a trip nested down to invoice items, a result whose rows have a
// registered item name, and a dataset carrying a schema document.
TEST_F(ServicesXml, NestedRavexObjectsRoundTrip)
{
    const services::UnitDecl& u = ravex();
    auto viagem = make(u, "Viagem");
    viagem->setValue(u"Identificador", QStringLiteral("V-0001"));
    (void)viagem->setObject(u"EstimativaInicio", when("2024-05-01T06:00:00-03:00"));
    (void)viagem->setObject(u"EstimativaFim", when("2024-05-01T18:30:00.125-03:00"));
    viagem->setValue(u"IdCliente", 17);
    viagem->setValue(u"Placa", QString()); // written empty: kept as written
    (void)viagem->setObject(u"Peso", dec("12500.750"));
    (void)viagem->setObject(u"Valor", nullptr); // nillable: written as nil
    viagem->setValue(u"PossuiOrdemEspecial", true);
    std::vector<std::unique_ptr<TDataObject>> entregas;
    // Makes two deliveries with one invoice each and one item per invoice, which is why each of
    // these names is counted twice below.
    for (int e = 1; e <= 2; ++e) {
        auto entrega = make(u, "Entrega");
        entrega->setValue(u"Sequencia", e);
        entrega->setValue(u"Codigo", QStringLiteral("C%1").arg(e));
        (void)entrega->setObject(u"Latitude", dec("-23.5505199"));
        std::vector<std::unique_ptr<TDataObject>> notas;
        auto nf = make(u, "NotaFiscal");
        nf->setValue(u"Numero", QStringLiteral("000123"));
        nf->setValue(u"Serie", 1);
        // False for the first delivery and true for the second, so both values make the trip.
        nf->setValue(u"OrdemEspecial", e == 2);
        std::vector<std::unique_ptr<TDataObject>> itens;
        auto item = make(u, "Item");
        item->setValue(u"Sequencia", 255);
        item->setValue(u"Descricao", QStringLiteral("Traseiro bovino ç"));
        (void)item->setObject(u"Quantidade", dec("10"));
        (void)item->setObject(u"ValidoAte", when("2024-06-01T00:00:00Z"));
        // Objects are built from the inside out, because each one is moved into its parent's list
        // and its local pointer is empty afterwards.
        itens.push_back(std::move(item));
        (void)nf->setObjects(u"Itens", std::move(itens));
        notas.push_back(std::move(nf));
        (void)entrega->setObjects(u"NotasFiscais", std::move(notas));
        entregas.push_back(std::move(entrega));
    }
    (void)viagem->setObjects(u"Entregas", std::move(entregas));

    const QString xml = toXml(*viagem, RemTypeRegistry());
    const QStringList names = elementNames(xml);
    const QString ns = ravexNs();
    // No registered item names here: items take their type's XML name.
    EXPECT_EQ(names.count(QStringLiteral("{%1}Entrega").arg(ns)), 2);
    EXPECT_EQ(names.count(QStringLiteral("{%1}NotaFiscal").arg(ns)), 2);
    EXPECT_EQ(names.count(QStringLiteral("{%1}Item").arg(ns)), 2);
    EXPECT_FALSE(names.contains(QStringLiteral("{%1}Origem").arg(ns))); // never written
    EXPECT_TRUE(names.contains(QStringLiteral("{%1}ViagemPrioritaria").arg(ns))); // required
    // Valor was set to null, so it must be present as nil rather than missing like Origem.
    EXPECT_TRUE(xml.contains(QRegularExpression(QStringLiteral("<\\w+:Valor [^>]*nil=\"true\"/>"))));
    expectSame(*viagem, *dataObjectFromXml(xml));

    // Registered item names, a result nested three deep, and the schema reference.
    auto result = make(u, "sgrRetornaReservasClienteResult2");
    auto reservas = make(u, "sgrRetornaReservasCliente");
    std::vector<std::unique_ptr<TDataObject>> rows;
    // Table1 is the class of the rows, and the element carries that name too, although the
    // property holding them is called Table.
    auto row = make(u, "Table1");
    row->setValue(u"CDMONIT", QStringLiteral("M1"));
    (void)row->setObject(u"DTINCL", when("2024-05-02T10:00:00"));
    rows.push_back(std::move(row));
    (void)reservas->setObjects(u"Table", std::move(rows));
    (void)result->setObject(u"sgrRetornaReservasCliente", std::move(reservas));
    const QString xml2 = toXml(*result, RemTypeRegistry());
    EXPECT_TRUE(elementNames(xml2).contains(QStringLiteral("{%1}Table1").arg(ns))) << xml2.toStdString();
    expectSame(*result, *dataObjectFromXml(xml2));

    auto prog = make(u, "sgrAdicionarProgramacaoResult");
    auto ds = make(u, "ReturnDataset");
    // The schema is stored as a parsed, shared, read-only document instead of a plain value.
    ds->setDocument(u"schema",
        std::make_shared<const TXMLDocument>(
            QStringLiteral("<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" id=\"NewDataSet\"><xs:element name=\"Table\"/></xs:schema>")));
    (void)prog->setObject(u"ReturnDataset", std::move(ds));
    prog->setValue(u"ReturnID", 9);
    const QString xml3 = toXml(*prog, RemTypeRegistry());
    // The schema element is written under its own XML Schema namespace. The next check makes sure
    // no element of that name appears in the service namespace.
    EXPECT_TRUE(elementNames(xml3).contains(QStringLiteral("{http://www.w3.org/2001/XMLSchema}schema"))) << xml3.toStdString();
    EXPECT_FALSE(elementNames(xml3).contains(QStringLiteral("{%1}schema").arg(ns)));
    expectSame(*prog, *dataObjectFromXml(xml3));
}

TEST_F(ServicesXml, RegisteredItemNamesOfRavex)
{
    auto prog = make(ravex(), "programacao");
    std::vector<std::unique_ptr<TDataObject>> dest;
    // The item is left empty on purpose of the check: its element name must appear even with no
    // member set.
    dest.push_back(make(ravex(), "DestinatarioProgramacao"));
    (void)prog->setObjects(u"destinatarios", std::move(dest));
    auto rota = make(ravex(), "RoteiroViagem");
    std::vector<std::unique_ptr<TDataObject>> coords;
    auto coord = make(ravex(), "CoordenadaRoteiro");
    // The property is spelled Orderm, and the element takes exactly that spelling, so changing it
    // here would change the XML.
    coord->setValue(u"Orderm", 1);
    coords.push_back(std::move(coord));
    (void)rota->setObjects(u"Coordenadas", std::move(coords));
    const QString ns = ravexNs();
    EXPECT_TRUE(elementNames(toXml(*prog, RemTypeRegistry())).contains(QStringLiteral("{%1}DestinatarioProgramacao").arg(ns)));
    const QStringList names = elementNames(toXml(*rota, RemTypeRegistry()));
    EXPECT_TRUE(names.contains(QStringLiteral("{%1}CoordenadaRoteiro").arg(ns)));
    EXPECT_TRUE(names.contains(QStringLiteral("{%1}Orderm").arg(ns)));
}

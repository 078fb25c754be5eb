// Messages shaped as the services send them: .NET data-contract responses (prefixes declared on the
// envelope, i:type on members typed as anyType or redundantly on objects) and RPC-encoded responses
// (xsi:type on every value, unqualified members), read from their envelopes into the registered
// classes, written back, checked with xmllint and read again to the same object.
#include "Compare.h"
#include "Xmllint.h"

#include <services/Catalog.h>
#include <services/NamespaceRoots.h>
#include <services/Services.h>
#include <soap/TypeRegistry.h>
#include <soap/XmlConv.h>

#include <gtest/gtest.h>

#include <functional>

using namespace soap;
using namespace soaptest;

namespace {

class Messages : public ::testing::Test {
protected:
    // Fills the registries once before the first test; without it neither the class lookups nor
    // the reading by element name would find anything.
    static void SetUpTestSuite() { services::servicesInitialize(); }

    static const ClassInfo& cls(const char* unit, const char* name)
    {
        // An unknown unit and an unknown class end in the same exception, which names both, so
        // callers can bind the result without a null check.
        const services::UnitDecl* u = services::builtinCatalog().unit(QString::fromLatin1(unit));
        const ClassInfo* c = u ? u->classInfo(QString::fromLatin1(name)) : nullptr;
        if (!c)
            throw std::runtime_error(std::string("no class ") + unit + "." + name);
        return *c;
    }
    // "${Root}rest" with the roots in force.
    static QString expand(QString text)
    {
        // The messages are built with the roots in force at run time, because the reader matches
        // elements by their full namespace.
        const services::NamespaceRoots roots = services::NamespaceRoots::fromEnvironment();
        for (const QString& root : services::NamespaceRoots::names())
            text.replace("${" + root + "}", *roots.value(root));
        return text;
    }
};

// One message with its expectations. The check runs on the object as first read, before anything
// is written back.
struct Message {
    const char* name;
    QString xml;
    const ClassInfo* declared; // null: the class comes from the element's name
    // A failed ASSERT inside the check leaves only the check; roundTrip still goes on to write and
    // compare.
    std::function<void(const TDataObject&)> check;
};

// Reads the message, checks it, writes it back, has xmllint read what we wrote, reads that again to
// the same object, and writes that to the same text.
void roundTrip(const Message& m)
{
    // Puts the message's name on every failure below, including those reported from within the
    // check.
    SCOPED_TRACE(m.name);
    std::unique_ptr<TDataObject> obj;
    // Caught here so that the reader's own message appears in the report. FAIL leaves this
    // function only, and the caller goes on with the next message.
    try {
        obj = dataObjectFromMessage(m.xml.toUtf8(), RemTypeRegistry(), m.declared);
    } catch (const ESOAPError& e) {
        FAIL() << e.Message().toStdString();
    }
    ASSERT_TRUE(obj);
    m.check(*obj);
    // What is written is the object's element without an envelope, which is why the second read
    // uses dataObjectFromXml.
    const QString xml = dataObjectToXml(*obj);
    EXPECT_EQ(xmllintProblem(xml), "") << xml.toStdString();
    // The declared class is passed again, since an element name that needed it in the envelope
    // needs it here too.
    const auto back = dataObjectFromXml(xml, RemTypeRegistry(), m.declared);
    ASSERT_TRUE(back);
    expectSame(*obj, *back);
    // Compares text as well as objects, so the writer must be stable: the same object gives the
    // same prefixes, order and number forms.
    EXPECT_EQ(dataObjectToXml(*back), xml);
}

} // namespace

TEST_F(Messages, DotNetResponsesReadWithThePrefixesOfTheEnvelope)
{
    const QString frete = expand("${DataContractRoot}Dominio.ObjetosDeValor.Embarcador.Frete");
    const QString valor = expand("${DataContractRoot}Dominio.ObjetosDeValor");
    const QString local = expand("${DataContractRoot}Dominio.ObjetosDeValor.Embarcador.Localidade");
    const QString arrays = expand("${SerializationArraysNs}");
    // The prefixes are declared on the envelope, far from where i:type values use them, so the
    // reader has to resolve them in the scope of the element. The header entry marked
    // mustUnderstand must not get in the way of finding the body.
    const QString envelope11
        = QStringLiteral("<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" xmlns:i=\"%1\" xmlns:d2p1=\"%2\" xmlns:tns=\"%3\">"
                         "<s:Header><Action s:mustUnderstand=\"1\" xmlns=\"http://schemas.microsoft.com/ws/2005/05/addressing/none\">x</Action></s:Header>"
                         "<s:Body>%4</s:Body></s:Envelope>");
    // All four texts go in with a single arg call, so a percent sequence inside the body or a
    // namespace is not taken for another placeholder.
    auto dotNet = [&](const QString& ns, const QString& body) { return envelope11.arg(XMLSchemaInstNS, XMLSchemaNS, ns, body); };

    const Message messages[] = {
        {"FreteRota with anyType members",
            dotNet(frete,
                QStringLiteral("<tns:FreteRota>"
                               "<tns:Codigo>Rota São Paulo → Goiânia</tns:Codigo>"
                               "<tns:Destino i:nil=\"true\"/>"
                               "<tns:ValorFrete>12345678901234567.89</tns:ValorFrete>"
                               "<tns:ValorPedagio>0.005</tns:ValorPedagio>"
                               "<tns:rotaSemFrete i:type=\"d2p1:decimal\">12.50</tns:rotaSemFrete>"
                               "<tns:situacao>MaisQueUmaTabelaParaRota</tns:situacao>"
                               "<tns:tabelas i:type=\"d2p1:dateTime\">2024-02-29T23:59:59.999-03:00</tns:tabelas>"
                               "</tns:FreteRota>")),
            nullptr,
            [&](const TDataObject& o) {
                // No class was declared, so the element name FreteRota decides, and it leads to
                // the type class.
                EXPECT_EQ(o.classInfo().name(), QStringLiteral("FreteRota2"));
                EXPECT_EQ(o.value(u"Codigo").toString(), QStringLiteral("Rota São Paulo → Goiânia"));
                // A member sent as nil still counts as stored, which separates it from one that
                // was not sent.
                EXPECT_TRUE(o.stored(u"Destino"));
                // 19 digits, more than a double keeps, so the value may not pass through one.
                EXPECT_EQ(o.objectAs<TXSDecimal>(u"ValorFrete")->DecimalString(), QStringLiteral("12345678901234567.89"));
                EXPECT_EQ(o.objectAs<TXSDecimal>(u"ValorPedagio")->DecimalString(), QStringLiteral("0.005"));
                // A member of type anyType takes its value's type from i:type. A decimal arrives
                // as XSDecimalValue with canonical text, so 12.50 becomes 12.5, and can be written
                // as a decimal again.
                const QVariant rota = o.value(u"rotaSemFrete");
                ASSERT_EQ(rota.typeId(), qMetaTypeId<XSDecimalValue>());
                EXPECT_EQ(rota.value<XSDecimalValue>().text, QStringLiteral("12.5"));
                EXPECT_EQ(o.enumName(u"situacao"), QStringLiteral("MaisQueUmaTabelaParaRota"));
                const QVariant tabelas = o.value(u"tabelas");
                ASSERT_EQ(tabelas.typeId(), QMetaType::QDateTime);
                EXPECT_EQ(tabelas.toDateTime().date(), QDate(2024, 2, 29));
                EXPECT_EQ(tabelas.toDateTime().time(), QTime(23, 59, 59, 999));
                // The offset is kept in seconds, here -10800, and the clock time is not shifted to
                // UTC or to the local zone.
                EXPECT_EQ(tabelas.toDateTime().offsetFromUtc(), -3 * 3600);
            }},
        {"Cliente with an anyType array, its prefixes on the body",
            dotNet(valor,
                QStringLiteral("<tns:Cliente xmlns:arr=\"%1\">"
                               "<tns:Cidade>Chapecó</tns:Cidade>"
                               "<tns:Cidades>"
                               "<arr:anyType i:type=\"d2p1:string\"> Xanxerê </arr:anyType>"
                               "<arr:anyType i:type=\"d2p1:int\">4204202</arr:anyType>"
                               "<arr:anyType i:nil=\"true\"/>"
                               "<arr:anyType i:type=\"d2p1:float\">1.1</arr:anyType>"
                               "<arr:anyType i:type=\"d2p1:base64Binary\">AAEC/w==</arr:anyType>"
                               "<arr:anyType i:type=\"d2p1:long\">9007199254740993</arr:anyType>"
                               "<arr:anyType i:type=\"d2p1:unsignedInt\">4294967295</arr:anyType>"
                               "<arr:anyType i:type=\"d2p1:date\">-0044-03-15</arr:anyType>"
                               "<arr:anyType i:type=\"arr:ArrayOfstring\"><arr:string>a</arr:string><arr:string>b</arr:string></arr:anyType>"
                               "</tns:Cidades>"
                               "<tns:Codigo>4294967296</tns:Codigo>"
                               "<tns:CodigoAtividade>-2147483648</tns:CodigoAtividade>"
                               "</tns:Cliente>")
                    .arg(arrays)),
            nullptr,
            [&](const TDataObject& o) {
                EXPECT_EQ(o.classInfo().name(), QStringLiteral("Cliente2"));
                const QVariantList cidades = o.value(u"Cidades").toList();
                // Nine elements were sent; the nil one keeps its place, so the indexes below match
                // the order in the message.
                ASSERT_EQ(cidades.size(), 9);
                // The blanks around the text belong to the string and must survive.
                EXPECT_EQ(cidades[0], QVariant(QStringLiteral(" Xanxerê ")));
                EXPECT_EQ(cidades[1], QVariant(4204202));
                // An invalid QVariant stands for nil inside a list, unlike an empty string or a
                // zero.
                EXPECT_FALSE(cidades[2].isValid());
                // The type is checked before the value, because 1.1 as a float and 1.1 as a double
                // are different numbers and would be written differently.
                EXPECT_EQ(cidades[3].typeId(), QMetaType::Float);
                EXPECT_EQ(cidades[3].toFloat(), 1.1f);
                EXPECT_EQ(cidades[4], QVariant(QByteArray("\x00\x01\x02\xff", 4)));
                EXPECT_EQ(cidades[5], QVariant::fromValue(qlonglong(9007199254740993LL))); // one past a double's exact integers
                // The highest unsigned 32-bit value; a signed int could not hold it.
                EXPECT_EQ(cidades[6], QVariant::fromValue(uint(4294967295U)));
                EXPECT_EQ(cidades[7], QVariant(QDate(-44, 3, 15)));
                // An array inside an anyType item becomes a list within the list. Its type name
                // uses the arr prefix, which is declared on the message element rather than on the
                // envelope.
                EXPECT_EQ(cidades[8], QVariant(QVariantList{QStringLiteral("a"), QStringLiteral("b")}));
                // One past the unsigned 32-bit range, which this property can hold because its
                // value is a double.
                EXPECT_EQ(o.value(u"Codigo"), QVariant(4294967296.0));
                // Written as a subtraction because 2147483648 does not fit an int, so negating it
                // would not give an int constant.
                EXPECT_EQ(o.value(u"CodigoAtividade"), QVariant(qint32(-2147483647 - 1)));
            }},
        {"Localidade of the invoice unit with redundant i:type on itself and its country",
            dotNet(valor,
                QStringLiteral("<tns:Localidade i:type=\"tns:Localidade\" xmlns:b=\"%1\">"
                               "<tns:Descricao>Foz do Iguaçu</tns:Descricao>"
                               "<tns:IBGE>4108304</tns:IBGE>"
                               "<tns:Pais i:type=\"b:Pais\"><b:CodigoPais>1058</b:CodigoPais><b:NomePais>Brasil</b:NomePais></tns:Pais>"
                               "</tns:Localidade>")
                    .arg(local)),
            &cls("WSNFe", "Localidade2"),
            [&](const TDataObject& o) {
                // The declared class decides here: the element's name alone could lead to a class
                // of the same XML name in another unit.
                EXPECT_EQ(&o.classInfo(), &cls("WSNFe", "Localidade2"));
                const TDataObject* pais = o.dataObject(u"Pais");
                ASSERT_TRUE(pais);
                EXPECT_EQ(&pais->classInfo(), &cls("WSNFe", "Pais2")); // not the freight unit's, registered first
                EXPECT_EQ(pais->value(u"CodigoPais"), QVariant(1058));
                EXPECT_EQ(pais->value(u"NomePais"), QVariant(QStringLiteral("Brasil")));
            }},
    };
    // An ASSERT that fails in roundTrip returns from that call only, so the remaining messages are
    // still tried.
    for (const Message& m : messages)
        roundTrip(m);
}

TEST_F(Messages, RpcEncodedResponsesWithXsiTypeOnEveryValue)
{
    // The members have no namespace while the element around them does. NS2 is declared on the
    // body and xsd on the envelope, so the type names draw on two levels of declarations.
    const QString encoded11
        = QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>"
                         "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" xmlns:xsd=\"%1\" xmlns:xsi=\"%2\""
                         " xmlns:SOAP-ENC=\"http://schemas.xmlsoap.org/soap/encoding/\">"
                         "<SOAP-ENV:Body SOAP-ENV:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\" xmlns:NS2=\"urn:ActionWebService\">"
                         "<NS2:CepStruct xsi:type=\"NS2:CepStruct\">"
                         "<cod_munic xsi:type=\"xsd:string\">3550308</cod_munic>"
                         "<cep xsi:type=\"xsd:string\">01310-200</cep>"
                         "<endereco xsi:type=\"xsd:string\">Avenida Paulista, 1578 &amp; anexo &lt;térreo&gt;</endereco>"
                         "<uf xsi:type=\"xsd:string\">SP</uf>"
                         "<nome_munic xsi:type=\"xsd:string\">São Paulo</nome_munic>"
                         "<bairro xsi:type=\"xsd:string\"></bairro>"
                         "</NS2:CepStruct></SOAP-ENV:Body></SOAP-ENV:Envelope>")
              .arg(XMLSchemaNS, XMLSchemaInstNS);
    // The SOAP 1.2 envelope is recognised by its own namespace. The prefix m is declared on the
    // same element whose xsi:type uses it, so declarations must be taken in before the type is
    // resolved.
    const QString encoded12
        = QStringLiteral("<env:Envelope xmlns:env=\"http://www.w3.org/2003/05/soap-envelope\">"
                         "<env:Body xmlns:xsd=\"%1\" xmlns:xsi=\"%2\">"
                         "<m:NFeStruct xmlns:m=\"urn:U_SDM\" xsi:type=\"m:NFeStruct\" env:encodingStyle=\"http://www.w3.org/2003/05/soap-encoding\">"
                         "<chave xsi:type=\"xsd:string\">35240612345678000190550010000001231000001234</chave>"
                         "<nnf xsi:type=\"xsd:int\">000123</nnf>"
                         "<codnf xsi:type=\"xsd:int\">+2147483647</codnf>"
                         "<xmldestinatario xsi:type=\"xsd:string\">&lt;nfeProc versao=\"4.00\"/&gt;&#13;\n</xmldestinatario>"
                         "<eventos xsi:type=\"xsd:int\">-0</eventos>"
                         "<email xsi:type=\"xsd:string\">compras@frigorífico.com.br</email>"
                         "</m:NFeStruct></env:Body></env:Envelope>")
              .arg(XMLSchemaNS, XMLSchemaInstNS);
    const Message messages[] = {
        {"CepStruct, SOAP 1.1", encoded11, nullptr,
            [](const TDataObject& o) {
                EXPECT_EQ(o.classInfo().name(), QStringLiteral("CepStruct"));
                EXPECT_EQ(o.value(u"endereco"), QVariant(QStringLiteral("Avenida Paulista, 1578 & anexo <térreo>")));
                EXPECT_EQ(o.value(u"nome_munic"), QVariant(QStringLiteral("São Paulo")));
                // An empty element typed as a string gives an empty string, not nil.
                EXPECT_EQ(o.value(u"bairro"), QVariant(QString()));
            }},
        {"NFeStruct, SOAP 1.2", encoded12, nullptr,
            [](const TDataObject& o) {
                EXPECT_EQ(o.classInfo().name(), QStringLiteral("NFeStruct"));
                // Leading zeros are dropped: 000123 reads as 123.
                EXPECT_EQ(o.value(u"nnf"), QVariant(123));
                // The explicit plus sign is accepted, and the number is the highest a signed
                // 32-bit integer holds.
                EXPECT_EQ(o.value(u"codnf"), QVariant(2147483647));
                EXPECT_EQ(o.value(u"eventos"), QVariant(0));
                // An XML parser turns a raw carriage return into a line feed, so the sender wrote
                // it as a character reference. The second read in roundTrip finds it again only if
                // the writer does the same.
                EXPECT_EQ(o.value(u"xmldestinatario"), QVariant(QStringLiteral("<nfeProc versao=\"4.00\"/>\r\n")));
            }},
    };
    for (const Message& m : messages)
        roundTrip(m);
}

TEST_F(Messages, EnvelopesThatHoldNoObjectAreRefusedPlainly)
{
    struct Case {
        const char* what;
        QString xml;
        // A fragment that the exception's text must contain, so the rest of the wording is free to
        // change.
        const char* error;
    };
    const QString env = QStringLiteral("http://schemas.xmlsoap.org/soap/envelope/");
    // A body holding nothing but a blank counts as empty. In the last case the prefix i is
    // declared but x, used inside the attribute's value, is not; an XML parser does not check
    // values, so the reader itself has to notice.
    const Case cases[] = {
        {"no body", QStringLiteral("<s:Envelope xmlns:s=\"%1\"><s:Header/></s:Envelope>").arg(env), "has no Body"},
        {"empty body", QStringLiteral("<s:Envelope xmlns:s=\"%1\"><s:Body> </s:Body></s:Envelope>").arg(env), "holds no element"},
        {"fault", QStringLiteral("<s:Envelope xmlns:s=\"%1\"><s:Body><s:Fault><faultcode>s:Client</faultcode></s:Fault></s:Body></s:Envelope>").arg(env),
            "SOAP fault"},
        {"undeclared prefix",
            QStringLiteral("<s:Envelope xmlns:s=\"%1\"><s:Body><Cliente xmlns=\"%2\"><Cidades><anyType i:type=\"x:int\" "
                           "xmlns:i=\"%3\">1</anyType></Cidades></Cliente></s:Body></s:Envelope>")
                .arg(env, expand("${DataContractRoot}Dominio.ObjetosDeValor"), XMLSchemaInstNS),
            "undeclared prefix in xsi:type 'x:int'"},
    };
    // Reaching the line after the call means that the message was accepted, which is recorded as a
    // failure without ending the loop. An exception of another type is not caught here and fails
    // the test.
    for (const Case& c : cases) {
        try {
            dataObjectFromMessage(c.xml.toUtf8());
            ADD_FAILURE() << c.what << ": read";
        } catch (const ESOAPError& e) {
            EXPECT_TRUE(e.Message().contains(QLatin1String(c.error))) << c.what << ": " << e.Message().toStdString();
        }
    }
}

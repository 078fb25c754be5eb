// Deep XML: the reader and the writer stop at their depth limit with an error, wherever the depth
// comes from (objects containing themselves, elements passed over, an embedded document), and
// `soap-registry --convert` turns any input into the runtime's own XML or one clear line and status 1.
#include "Compare.h"
#include "Xmllint.h"

#include <services/Catalog.h>
#include <services/Services.h>
#include <soap/XmlConv.h>

#include <gtest/gtest.h>

#include <QTemporaryDir>

using namespace soap;
using namespace soaptest;

namespace {

const QString pessoas = QStringLiteral("http://schemas.datacontract.org/2004/07/Dominio.ObjetosDeValor.Embarcador.Pessoas");

// A party whose bank details name the account's holder, a party again, `depth` elements deep in all.
QString nestedParties(int depth, const QString& innermost = {})
{
    QString xml = QStringLiteral("<Pessoa xmlns=\"%1\">").arg(pessoas);
    for (int level = 2; level <= depth; ++level)
        xml += level % 2 == 0 ? QStringLiteral("<DadosBancarios>") : QStringLiteral("<PortadorConta>");
    xml += innermost;
    for (int level = depth; level >= 2; --level)
        xml += level % 2 == 0 ? QStringLiteral("</DadosBancarios>") : QStringLiteral("</PortadorConta>");
    return xml + QStringLiteral("</Pessoa>");
}

// An element the class does not know, `depth` elements deep in all: the reader passes over it.
QString nestedUnknown(int depth)
{
    return QStringLiteral("<Pessoa xmlns=\"%1\">").arg(pessoas) + QStringLiteral("<Extra>").repeated(depth - 1) + QStringLiteral("</Extra>").repeated(depth - 1)
        + QStringLiteral("</Pessoa>");
}

// A result whose embedded schema document goes on down to `depth` elements in all.
QString nestedDocument(int depth)
{
    const QString ravex = QStringLiteral("http://tempuri.org/sivirafull/Service.asmx");
    const int inside = depth - 3; // result, ReturnDataset, schema
    return QStringLiteral("<sgrAdicionarProgramacaoResult xmlns=\"%1\"><ReturnID>1</ReturnID><ReturnDataset>"
                          "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\">")
               .arg(ravex)
        + QStringLiteral("<xs:element>").repeated(inside) + QStringLiteral("</xs:element>").repeated(inside)
        + QStringLiteral("</xs:schema></ReturnDataset></sgrAdicionarProgramacaoResult>");
}

class Deep : public ::testing::Test {
protected:
    static void SetUpTestSuite() { services::servicesInitialize(); }
};

} // namespace

TEST_F(Deep, ReadingStopsAtTheLimitWithAnError)
{
    struct Case {
        const char* what;
        std::function<QString(int)> make;
    };
    const Case cases[] = {
        {"objects containing themselves", [](int d) { return nestedParties(d); }},
        {"elements passed over", nestedUnknown},
        {"an embedded document", nestedDocument},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // At the limit: read, written back as deep, and every parser takes it.
        const QString atLimit = k.make(MaxXmlDepth);
        auto obj = dataObjectFromXml(atLimit);
        ASSERT_TRUE(obj);
        const QString xml = dataObjectToXml(*obj);
        EXPECT_EQ(xmllintProblem(xml), "");
        EXPECT_EQ(dataObjectToXml(*dataObjectFromXml(xml)), xml);
        // One more, and far more: an error, never a crash.
        for (const int depth : {MaxXmlDepth + 1, 20000, 100000}) {
            try {
                dataObjectFromXml(k.make(depth));
                ADD_FAILURE() << "read " << depth << " levels";
            } catch (const ESOAPError& e) {
                EXPECT_TRUE(e.Message().contains(QStringLiteral("nested deeper than %1").arg(MaxXmlDepth))) << e.Message().toStdString();
            }
        }
    }
    // What the parties read at the limit really is that deep: the innermost holder is there.
    auto obj = dataObjectFromXml(nestedParties(MaxXmlDepth - 1, QStringLiteral("<Codigo>fundo</Codigo>")));
    int depth = 1;
    const TDataObject* p = obj.get();
    while (const TDataObject* next = p->dataObject(depth % 2 ? u"DadosBancarios" : u"PortadorConta")) {
        p = next;
        ++depth;
    }
    EXPECT_EQ(depth, MaxXmlDepth - 1);
    EXPECT_EQ(p->value(u"Codigo"), QVariant(QStringLiteral("fundo")));
}

TEST_F(Deep, WritingADeeperGraphFailsInsteadOfOverflowing)
{
    const auto& cargas = *services::builtinCatalog().unit(u"WSCargas");
    auto chain = [&](int depth) {
        auto root = TDataObject::create(*cargas.classInfo(u"Pessoa2"));
        TDataObject* p = root.get();
        for (int level = 2; level <= depth; ++level) {
            const bool bank = level % 2 == 0;
            auto next = TDataObject::create(*cargas.classInfo(bank ? u"DadosBancarios2" : u"Pessoa2"));
            TDataObject* raw = next.get();
            (void)p->setObject(bank ? u"DadosBancarios" : u"PortadorConta", std::move(next));
            p = raw;
        }
        return root;
    };
    const QString xml = dataObjectToXml(*chain(MaxXmlDepth));
    EXPECT_EQ(xml.count(QStringLiteral("<n1:PortadorConta>")), (MaxXmlDepth - 1) / 2);
    try {
        dataObjectToXml(*chain(MaxXmlDepth + 1));
        ADD_FAILURE() << "written";
    } catch (const ESOAPError& e) {
        EXPECT_TRUE(e.Message().contains(QStringLiteral("nested deeper than %1").arg(MaxXmlDepth))) << e.Message().toStdString();
    }
}

TEST(SoapRegistryConvert, WritesWhatItReadsOrOneLineAndStatusOne)
{
    const QString binDir = qEnvironmentVariable("FRETES_BINARY_DIR");
    ASSERT_FALSE(binDir.isEmpty()) << "FRETES_BINARY_DIR is not set";
    const QString tool = binDir + QStringLiteral("/bin/soap-registry");
    ASSERT_TRUE(QFileInfo(tool).isExecutable()) << tool.toStdString();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());

    const QByteArray latin1 = QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<Pessoa xmlns=\"") + pessoas.toLatin1()
        + QByteArrayLiteral("\"><RazaoSocial>Frigor\xED"
                            "fico S\xE3"
                            "o Jo\xE3"
                            "o</RazaoSocial></Pessoa>");
    // A .NET response: the prefixes of the anyType member's xsi:type are declared on the envelope.
    const QByteArray dotNet = QStringLiteral("<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" xmlns:i=\"%1\" xmlns:d2p1=\"%2\">"
                                             "<s:Header><To xmlns=\"urn:x\">y</To></s:Header><s:Body>"
                                             "<FreteRota xmlns=\"http://schemas.datacontract.org/2004/07/Dominio.ObjetosDeValor.Embarcador.Frete\">"
                                             "<Codigo>R1</Codigo><rotaSemFrete i:type=\"d2p1:decimal\">12.50</rotaSemFrete></FreteRota></s:Body></s:Envelope>")
                                  .arg(XMLSchemaInstNS, XMLSchemaNS)
                                  .toUtf8();
    // An RPC-encoded response in a SOAP 1.2 envelope.
    const QByteArray encoded
        = QStringLiteral("<env:Envelope xmlns:env=\"http://www.w3.org/2003/05/soap-envelope\" xmlns:xsd=\"%1\" xmlns:xsi=\"%2\"><env:Body>"
                         "<NS1:NFeStruct xmlns:NS1=\"urn:U_SDM\" xsi:type=\"NS1:NFeStruct\"><nnf xsi:type=\"xsd:int\">0042</nnf></NS1:NFeStruct>"
                         "</env:Body></env:Envelope>")
              .arg(XMLSchemaNS, XMLSchemaInstNS)
              .toUtf8();
    struct Case {
        const char* name;
        QByteArray content; // written to the file; a null array: no file at all
        int status;
        QString found; // in the output (status 0) or the error line
    };
    const Case cases[] = {
        {"deep.xml", nestedParties(20000).toUtf8(), 1, QStringLiteral("nested deeper than %1").arg(MaxXmlDepth)},
        {"shallow.xml", nestedParties(21, QStringLiteral("<RazaoSocial> Açougue\r&#13;&#9;</RazaoSocial>")).toUtf8(), 0,
            QStringLiteral("<n1:RazaoSocial> Açougue\n&#13;\t</n1:RazaoSocial>")},
        {"latin1.xml", latin1, 0, QStringLiteral(">Frigorífico São João<")},
        {"document.xml", nestedDocument(12).toUtf8(), 0, QStringLiteral("<xs:schema xmlns:xs=")},
        {"malformed.xml", QStringLiteral("<Pessoa xmlns=\"%1\"><Codigo>1</Pessoa>").arg(pessoas).toUtf8(), 1, QStringLiteral("malformed")},
        {"unknown.xml", QByteArrayLiteral("<Desconhecido xmlns=\"urn:x\"/>"), 1, QStringLiteral("no class registered for XML type {urn:x}Desconhecido")},
        {"value.xml", nestedParties(3, QStringLiteral("<CodigoAtividade>12\r\n34</CodigoAtividade>")).toUtf8(), 1,
            QStringLiteral("'12 34' is not a valid Integer value for Pessoa2.CodigoAtividade")},
        {"control.xml", nestedParties(1, QStringLiteral("<Codigo>&#1;</Codigo>")).toUtf8(), 1, QStringLiteral("malformed")},
        {"empty.xml", QByteArray(""), 1, QStringLiteral("no XML element")},
        {"dotnet.xml", dotNet, 0, QStringLiteral("xsi:type=\"xsd:decimal\">12.5</")},
        {"encoded.xml", encoded, 0, QStringLiteral(":nnf>42</")},
        {"fault.xml", QByteArrayLiteral("<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body><s:Fault/></s:Body></s:Envelope>"), 1,
            QStringLiteral("SOAP fault")},
        {"missing.xml", QByteArray(), 1, QStringLiteral("missing.xml")},
        {"huge.xml", QByteArray(), 1, QStringLiteral("the file is larger than 64 MiB")},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const QString path = dir.filePath(QString::fromLatin1(k.name));
        if (QByteArray(k.name) == "huge.xml") {
            QFile f(path); // sparse: its size, not its bytes, is what the tool looks at first
            ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.write(nestedParties(1).toUtf8()) > 0 && f.resize(65 * 1024 * 1024));
        } else if (!k.content.isNull()) {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            ASSERT_EQ(f.write(k.content), k.content.size());
        }
        const ProgramRun run = runProgram(tool, {QStringLiteral("--convert"), path});
        EXPECT_EQ(run.status, k.status) << run.err.toStdString();
        if (k.status == 0) {
            const QString out = QString::fromUtf8(run.out);
            EXPECT_TRUE(out.contains(k.found)) << out.toStdString();
            EXPECT_EQ(run.err, QString());
            EXPECT_EQ(xmllintProblem(out), "") << out.toStdString();
            // The tool's own output converts to itself.
            QFile again(path + QStringLiteral(".out"));
            ASSERT_TRUE(again.open(QIODevice::WriteOnly));
            again.write(run.out);
            again.close();
            const ProgramRun second = runProgram(tool, {QStringLiteral("--convert"), again.fileName()});
            EXPECT_EQ(second.status, 0) << second.err.toStdString();
            EXPECT_EQ(second.out, run.out);
        } else {
            EXPECT_TRUE(run.out.isEmpty()) << run.out.toStdString();
            EXPECT_TRUE(run.err.startsWith(QStringLiteral("soap-registry: "))) << run.err.toStdString();
            EXPECT_TRUE(run.err.endsWith(QLatin1Char('\n')) && run.err.count(QLatin1Char('\n')) == 1) << run.err.toStdString();
            EXPECT_TRUE(run.err.contains(k.found)) << run.err.toStdString();
        }
    }
}

// What the XML writer sends is what the caller gave, as XML any parser takes: text character for
// character (or an error naming the property), embedded XML documents written once with their own
// prefixes, and a second round trip giving the same bytes as the first. Every written text is also
// read by xmllint, not only by our own reader.
#include "Compare.h"
#include "Fixture.h"
#include "Sample.h"
#include "Xmllint.h"

#include <services/Catalog.h>
#include <services/Services.h>
#include <soap/XmlConv.h>

#include <gtest/gtest.h>

using namespace soap;
using namespace soaptest;

namespace {

// Tests on the registered service classes share this fixture. Registration runs once, before the
// first test of the suite, so a test can take classes from the catalog and use the global registry
// without further setup.
class ServicesText : public ::testing::Test {
protected:
    static void SetUpTestSuite() { services::servicesInitialize(); }
    static const ClassInfo& cls(const char* unit, const char* name)
    {
        const ClassInfo* c = services::builtinCatalog().unit(QString::fromLatin1(unit))->classInfo(QString::fromLatin1(name));
        EXPECT_NE(c, nullptr) << name;
        return *c;
    }
    // The namespace under which the registry writes Viagem, taken from the first half of the pair
    // typeToXml returns. Messages spelled out by hand in the tests below use it for their
    // ReturnDataset root, so that the reader finds the registered class from the root element.
    static QString ravexNs() { return RemTypeRegistry().typeToXml(cls("WSIntegracaoRavex", "Viagem"))->first; }
};

const QString xsd = QStringLiteral("http://www.w3.org/2001/XMLSchema");

} // namespace

TEST(XmlText, TextComesBackCharacterForCharacter)
{
    SoapFixture f;
    // A parser turns a literal carriage return, alone or before a line feed, into a line feed, so
    // it survives only as a character reference. Outer blanks and the single space would be lost
    // to a reader that trims, and the sequence that closes a CDATA section may not stand raw in
    // element text. The last entry is a null string; Qt compares null and empty strings as equal,
    // so either may come back.
    const QString texts[] = {
        QStringLiteral("a\rb"),
        QStringLiteral("\r\n"),
        QStringLiteral("\r"),
        QStringLiteral("fim\r"),
        QStringLiteral("  brancos nas pontas  "),
        QStringLiteral("\ttabulação\t"),
        QStringLiteral("duas\nlinhas"),
        QStringLiteral(" "),
        QStringLiteral("Frigorífico São João 🐂"),
        QStringLiteral("]]> <&>\"'"),
        QString(),
    };
    for (const QString& text : texts) {
        SCOPED_TRACE(text.toStdString());
        auto c = TDataObject::create(f.carga);
        // The same text goes through three members at once because each is written along its own
        // path.
        c->setValue(u"Nome", text); // element text of a string member
        c->setValue(u"Obrigatorio", text); // a required one
        c->setValue(u"Livre", text); // a variant holding a string (xsi:type)
        const QString xml = dataObjectToXml(*c, f.reg);
        EXPECT_EQ(xmllintProblem(xml), "") << xml.toStdString();
        auto back = dataObjectFromXml(xml, f.reg);
        EXPECT_EQ(back->value(u"Nome").toString(), text);
        EXPECT_EQ(back->value(u"Obrigatorio").toString(), text);
        EXPECT_EQ(back->value(u"Livre").toString(), text);
        // Comparing the bytes shows what the value checks cannot, such as an escape or an xsi:type
        // that changes after one trip.
        EXPECT_EQ(dataObjectToXml(*back, f.reg), xml);
    }
    // Another parser sees the carriage return too (canonical XML shows it as a reference), and the
    // line feed that follows it stays a line feed.
    auto c = TDataObject::create(f.carga);
    // Written raw, this text would be read by another parser as a, one line feed, b. With the
    // carriage return as a reference, the canonical form shows the reference, then a real line
    // feed, then b.
    c->setValue(u"Nome", QStringLiteral("a\r\nb"));
    const std::string c14n = canonical(dataObjectToXml(*c, f.reg));
    EXPECT_NE(c14n.find(">a&#xD;\nb<"), std::string::npos) << c14n;
}

TEST_F(ServicesText, TextXmlCannotCarryIsRefusedNamingTheProperty)
{
    SoapFixture f;
    const QString e = QStringLiteral("ok");
    struct Case {
        QString text;
        const char* code;
    };
    // The code is the one the message must name. Where two units are wrong, the first counts: in
    // U+DC00 followed by U+D800 neither has its partner, and U+DC00 is expected.
    const Case cases[] = {
        {QStringLiteral("a") + QChar(0x01) + e, "U+0001"},
        {QString(QChar(0x00)), "U+0000"},
        {QStringLiteral("x") + QChar(0x0B), "U+000B"},
        {QChar(0x1F) + e, "U+001F"},
        {e + QChar(0xD800), "U+D800"}, // high surrogate at the end
        {QChar(0xD800) + e, "U+D800"}, // high surrogate before a letter
        {e + QChar(0xDC00) + QChar(0xD800), "U+DC00"}, // a pair the wrong way round
        {QString(QChar(0xFFFE)), "U+FFFE"},
        {QStringLiteral("fim") + QChar(0xFFFF), "U+FFFF"},
    };
    // Passes only when the write throws ESOAPError with both the property and the character code
    // in its message, so an error raised for some other reason does not count. Text that comes
    // back is itself the failure, and another kind of exception leaves the lambda and fails the
    // test.
    auto expectRefused = [](const std::function<QString()>& write, const char* property, const char* code) {
        try {
            const QString xml = write();
            ADD_FAILURE() << "written: " << xml.toStdString();
        } catch (const ESOAPError& err) {
            EXPECT_TRUE(err.Message().contains(QString::fromLatin1(property))) << err.Message().toStdString();
            EXPECT_TRUE(err.Message().contains(QString::fromLatin1(code))) << err.Message().toStdString();
        }
    };
    // Its Objeto member takes a list of strings, which covers the check on items. The class comes
    // from the global registry, so its objects are written with RemTypeRegistry() and not with the
    // fixture's own registry.
    const ClassInfo& strings = cls("WSCargas", "RetornoOfArrayOfstringuHEDJ7Dj2");
    for (const Case& k : cases) {
        SCOPED_TRACE(k.code);
        auto c = TDataObject::create(f.carga);
        c->setValue(u"Nome", k.text);
        expectRefused([&] { return dataObjectToXml(*c, f.reg); }, "Carga2.Nome", k.code);
        // A fresh object for each member: with both set on one object, the first refusal would
        // hide whether the second member is checked at all.
        auto v = TDataObject::create(f.carga);
        v->setValue(u"Livre", k.text);
        expectRefused([&] { return dataObjectToXml(*v, f.reg); }, "Carga2.Livre", k.code);
        auto list = TDataObject::create(strings);
        // The bad text is the second item, so a check that looked at the first item alone would
        // let it through.
        list->setValue(u"Objeto", QVariantList{QStringLiteral("primeiro"), k.text});
        expectRefused([&] { return dataObjectToXml(*list, RemTypeRegistry()); }, ".Objeto", k.code);
    }
    // A pair in the right order is one character from beyond the first plane, and is written.
    auto ok = TDataObject::create(f.carga);
    // U+1F402 is held as the two units D83D and DC02, so the refusal of lone surrogates has to
    // look at pairs and not at single units.
    ok->setValue(u"Nome", QString::fromUcs4(U"\U0001F402"));
    EXPECT_EQ(dataObjectFromXml(dataObjectToXml(*ok, f.reg), f.reg)->value(u"Nome").toString(), QString::fromUcs4(U"\U0001F402"));
}

// Inside a quoted attribute value a raw ampersand or less-than sign is not well-formed, a double
// quote ends the value early, and a tab is read back as a space. The first three would break the
// message and the last would change the namespace without a sign.
TEST(XmlText, NamespacesTheWriterCannotDeclareAreRefused)
{
    // The XML writer puts a namespace it declares out as it is, unescaped.
    for (const char* ns : {"urn:a&b", "urn:a<b", "urn:\"a\"", "urn:a\tb"}) {
        SCOPED_TRACE(ns);
        // The class and the registry live for one round, so no namespace tried earlier is still
        // registered. No member is set on the object either: the declaration for its root element
        // is enough to bring the refusal.
        soap::ClassInfo cls(QStringLiteral("Coisa"), QStringLiteral("UTest"), &soap::ClassInfo::remotable());
        cls.addProperty(QStringLiteral("Nome"), soap::builtinType(soap::ScalarKind::String), std::nullopt);
        soap::TRemotableTypeRegistry reg;
        reg.RegisterXSClass(cls, QString::fromLatin1(ns), QStringLiteral("Coisa"));
        auto obj = TDataObject::create(cls);
        try {
            const QString xml = dataObjectToXml(*obj, reg);
            ADD_FAILURE() << "written: " << xml.toStdString();
        } catch (const ESOAPError& e) {
            EXPECT_TRUE(e.Message().contains(QStringLiteral("cannot be declared"))) << e.Message().toStdString();
        }
    }
}

TEST_F(ServicesText, EmbeddedDocumentsAreWrittenOnceAndKeepTheirOwnPrefixes)
{
    // The document sits one object deep: the result holds a ReturnDataset, whose schema member is
    // the document. Its prefixes therefore meet those already bound by the elements around it.
    const ClassInfo& result = cls("WSIntegracaoRavex", "sgrAdicionarProgramacaoResult");
    const ClassInfo& dataset = cls("WSIntegracaoRavex", "ReturnDataset");
    struct Case {
        const char* what;
        QString doc;
    };
    // In each text %1 is the XML Schema namespace. The third binds xsi to urn:outro, so its
    // xsi:nil is an ordinary attribute and must not be moved to the schema instance namespace. The
    // fourth has a tab, a line feed and a carriage return as references inside an attribute, where
    // raw ones would be read as spaces. In the last, the ampersands of the namespaces have to be
    // escaped again on writing.
    const Case cases[] = {
        {"a DataSet schema, two prefixes, indented",
            QStringLiteral("<xs:schema xmlns:xs=\"%1\" xmlns:msdata=\"urn:schemas-microsoft-com:xml-msdata\" id=\"NewDataSet\">\n"
                           "  <xs:element name=\"NewDataSet\" msdata:IsDataSet=\"true\">\n    <xs:complexType/>\n  </xs:element>\n"
                           "</xs:schema>")
                .arg(xsd)},
        {"a default namespace", QStringLiteral("<schema xmlns=\"%1\"><element name=\"Table\"><complexType/></element></schema>").arg(xsd)},
        {"the message's own prefixes bound otherwise",
            QStringLiteral("<n1:schema xmlns:n1=\"%1\" xmlns:xsi=\"urn:outro\"><n1:element xsi:nil=\"sim\" n1:x=\"1\"/>"
                           "<n2:y xmlns:n2=\"urn:n2\"/></n1:schema>")
                .arg(xsd)},
        {"text, attributes, comments, instructions and CDATA kept as they are",
            QStringLiteral("<xs:schema xmlns:xs=\"%1\" xmlns=\"urn:padrao\" note=\"a&#9;b&#10;c&#13;d &amp; &lt;e&gt; &quot;\">"
                           "<!-- comentário --><?proc dados?><xs:annotation><documentation xmlns=\"\">linha&#13;\n"
                           "\ttab <![CDATA[<x> & ]]]></documentation><doc>São Paulo 🐂</doc></xs:annotation></xs:schema>")
                .arg(xsd)},
        {"namespaces that need escaping",
            QStringLiteral("<xs:schema xmlns:xs=\"%1\" xmlns=\"http://x.example/?a=1&amp;b=2\"><p:a xmlns:p=\"urn:x'y&amp;z\"/>"
                           "</xs:schema>")
                .arg(xsd)},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        auto ds = TDataObject::create(dataset);
        ds->setDocument(u"schema", std::make_shared<const TXMLDocument>(k.doc));
        auto obj = TDataObject::create(result);
        (void)obj->setObject(u"ReturnDataset", std::move(ds));
        obj->setValue(u"ReturnID", 9);
        const QString first = dataObjectToXml(*obj);
        ASSERT_EQ(xmllintProblem(first), "") << first.toStdString();
        auto back = dataObjectFromXml(first);
        const IXMLDocument doc = back->dataObject(u"ReturnDataset")->document(u"schema");
        ASSERT_TRUE(doc);
        // The canonical forms are compared because the same document may be spelled in several
        // ways, with CDATA or escaped text, or with an empty element in one tag or two. Prefixes
        // remain part of the canonical form, so a renamed prefix still fails.
        EXPECT_EQ(canonical(doc->xml()), canonical(k.doc)) << doc->xml().toStdString();
        const QString second = dataObjectToXml(*back);
        EXPECT_EQ(second, first);
        EXPECT_EQ(dataObjectToXml(*dataObjectFromXml(second)), first);
    }
    // Each declaration of the document appears once in the message.
    auto ds = TDataObject::create(dataset);
    ds->setDocument(u"schema", std::make_shared<const TXMLDocument>(cases[0].doc));
    // The document goes through a read before it is counted. A reader that gave it declarations it
    // already has, or a writer that repeated them, would show as a count of two.
    const QString xml = dataObjectToXml(*dataObjectFromXml(dataObjectToXml(*ds)));
    EXPECT_EQ(xml.count(QStringLiteral("xmlns:xs=")), 1) << xml.toStdString();
    EXPECT_EQ(xml.count(QStringLiteral("xmlns:msdata=")), 1) << xml.toStdString();
    // This counts the namespace whatever prefix it has, so binding it a second time under another
    // name fails too.
    EXPECT_EQ(xml.count(QStringLiteral("=\"%1\"").arg(xsd)), 1) << xml.toStdString();
}

TEST_F(ServicesText, DocumentsReadFromAMessageTakeAlongWhatTheyBorrow)
{
    const QString ns = ravexNs();
    struct Case {
        const char* what;
        QString message;
        QString standalone;
    };
    // The standalone text is what the document must be once taken out of the message. In the first
    // case xs and m are declared on the root outside it and have to move onto xs:schema, while r,
    // which the document does not use, is left out. In the third, p gets its outer binding,
    // urn:fora, on the document's root, and the inner p:a keeps urn:dentro.
    const Case cases[] = {
        {"a prefix declared on the message's root",
            QStringLiteral("<r:ReturnDataset xmlns:r=\"%1\" xmlns:xs=\"%2\" xmlns:m=\"urn:m\"><xs:schema m:a=\"1\"><xs:element/>"
                           "</xs:schema></r:ReturnDataset>")
                .arg(ns, xsd),
            QStringLiteral("<xs:schema xmlns:xs=\"%1\" xmlns:m=\"urn:m\" m:a=\"1\"><xs:element/></xs:schema>").arg(xsd)},
        {"the message's default namespace", QStringLiteral("<ReturnDataset xmlns=\"%1\"><schema><element name=\"T\"/></schema></ReturnDataset>").arg(ns),
            QStringLiteral("<schema xmlns=\"%1\"><element name=\"T\"/></schema>").arg(ns)},
        {"a prefix the document declares again inside",
            QStringLiteral("<ReturnDataset xmlns=\"%1\" xmlns:p=\"urn:fora\"><p:schema><p:a xmlns:p=\"urn:dentro\"/></p:schema>"
                           "</ReturnDataset>")
                .arg(ns),
            QStringLiteral("<p:schema xmlns:p=\"urn:fora\"><p:a xmlns:p=\"urn:dentro\"/></p:schema>")},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        ASSERT_EQ(xmllintProblem(k.message), "");
        auto obj = dataObjectFromXml(k.message);
        const IXMLDocument doc = obj->document(u"schema");
        ASSERT_TRUE(doc);
        EXPECT_EQ(canonical(doc->xml()), canonical(k.standalone)) << doc->xml().toStdString();
        const QString first = dataObjectToXml(*obj);
        EXPECT_EQ(xmllintProblem(first), "") << first.toStdString();
        // The second writing is compared with the first, not with the incoming message, whose
        // prefixes and layout the writer need not repeat.
        EXPECT_EQ(dataObjectToXml(*dataObjectFromXml(first)), first);
    }
}

TEST_F(ServicesText, XmlOtherParsersRejectIsRefusedNotCopied)
{
    const QString ns = ravexNs();
    // QXmlStreamReader passes all of these; xmllint does not, so neither may we.
    const QString bad[] = {
        QStringLiteral("<xs:schema xmlns:xs=\"%1\" xmlns:xs=\"%1\"/>").arg(xsd),
        QStringLiteral("<xs:schema xmlns:xs=\"%1\"><a xmlns:p=\"urn:p\" xmlns:q=\"urn:p\" p:x=\"1\" q:x=\"2\"/></xs:schema>").arg(xsd),
        QStringLiteral("<xs:schema xmlns:xs=\"%1\"><!-- termina com hífen ---></xs:schema>").arg(xsd),
        QStringLiteral("<xs:schema xmlns:xs=\"%1\"><xs:element ~ame=\"Tabela\"/></xs:schema>").arg(xsd),
        QStringLiteral("<xs:schema xmlns:xs=\"%1\" xmlns:1p=\"urn:p\"/>").arg(xsd),
        QStringLiteral("<xs:schema xmlns:xs=\"%1\"><?proc\x1d"
                       "dados?></xs:schema>")
            .arg(xsd),
        QStringLiteral("<xs:schema xmlns:xs=\"%1\"><?proc dados\x01?></xs:schema>").arg(xsd),
        QStringLiteral("<xs:schema xmlns:xs=\"%1\"><!-- com \x1d controle --></xs:schema>").arg(xsd),
    };
    for (const QString& doc : bad) {
        SCOPED_TRACE(doc.toStdString());
        // Checks the list itself: an entry xmllint accepted would prove nothing about ours.
        EXPECT_NE(xmllintProblem(doc), "");
        // Such text can come in by two ways, as a document built on its own and as part of a
        // message being read, and both have to refuse it.
        EXPECT_THROW(TXMLDocument{doc}, ESOAPError);
        const QString message = QStringLiteral("<ReturnDataset xmlns=\"%1\">%2</ReturnDataset>").arg(ns, doc);
        EXPECT_THROW(dataObjectFromXml(message), ESOAPError);
    }
}

// Every registered class, with every member written and nested objects two levels down: xmllint takes
// what we write, we read back the same object, and writing it again gives the same bytes.
TEST_F(ServicesText, EveryRegisteredClassWritesXmlThatReadsBackTheSame)
{
    Sampler sampler;
    QStringList written;
    int classes = 0;
    for (const TypeEntry& e : RemTypeRegistry().entries()) {
        // The cast below is unchecked, so it relies on this test having let only class types
        // through.
        if (e.builtin || e.type->kind() != TypeKind::Class)
            continue;
        const auto& c = static_cast<const ClassInfo&>(*e.type);
        SCOPED_TRACE(c.unit().toStdString() + " " + c.name().toStdString());
        auto obj = sampler.make(c, 2);
        const QString xml = dataObjectToXml(*obj);
        // The class is passed in, so the read does not depend on the root element leading back to
        // this very class.
        auto back = dataObjectFromXml(xml, RemTypeRegistry(), &c);
        expectSame(*obj, *back);
        EXPECT_EQ(dataObjectToXml(*back), xml);
        // The texts are kept for a single check at the end, which spares a call to the checker for
        // each class.
        written << xml;
        ++classes;
    }
    // With an empty or half-filled registry the loop would pass without proving much; the lower
    // bound makes that a failure.
    EXPECT_GT(classes, 1000);
    EXPECT_EQ(xmllintProblems(written), "");
}

// The XML forms of values: variants typed by xsi:type both ways, the XML Schema lexical forms of
// numbers and date-times (checked against xmllint's schema validation), nil items of arrays, the
// namespaces of nested typed objects and of unqualified members inside a caller's message, members
// in a foreign namespace, and the property names of registrations made twice.
#include "Compare.h"
#include "Fixture.h"
#include "Xmllint.h"

#include <services/Services.h>
#include <soap/XmlConv.h>

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <map>

using namespace soap;
using namespace soaptest;

namespace {

const QString xsi = XMLSchemaInstNS;

// The fixture's load with the given members, declaring xsi and xsd.
QString carga(const SoapFixture& f, const QString& members)
{
    // The members go in as markup, unescaped, and unprefixed ones fall into the load's namespace
    // through the default declaration. The four values are filled in with one call, so a percent
    // sign and digit inside the members are not taken for another placeholder.
    return QStringLiteral("<Carga xmlns=\"%1\" xmlns:xsi=\"%2\" xmlns:xsd=\"%3\">%4</Carga>").arg(f.ns, xsi, XMLSchemaNS, members);
}

// Gives the message of the ESOAPError that f throws, or a null string when f returns. A test for
// success compares with QString(), and a test for a refusal looks for part of the message, which
// an empty string cannot contain. Other exceptions pass through and fail the test.
QString errorOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const ESOAPError& e) {
        return e.Message();
    }
    return {};
}

// What xmllint's XPath makes of the expression over the text.
std::string xpath(const QString& xml, const QString& expr)
{
    // The final hyphen makes xmllint read the document from standard input. It ends its output
    // with a line break, so the result is trimmed before it is compared with a number or a name;
    // blanks at the ends of a value are lost with it.
    const ProgramRun r = runProgram(xmllint(), {QStringLiteral("--xpath"), expr, QStringLiteral("-")}, xml.toUtf8());
    EXPECT_EQ(r.status, 0) << r.err.toStdString() << "\n" << xml.toStdString();
    return QString::fromUtf8(r.out).trimmed().toStdString();
}

// Empty when xmllint, validating against a schema of one element of the given XML Schema type,
// takes every value; else its complaints.
std::string schemaProblems(const QString& type, const QStringList& values)
{
    // The directory and the files in it are removed when the function returns, on the early
    // returns too.
    QTemporaryDir dir;
    QFile xsd(dir.filePath(QStringLiteral("v.xsd")));
    if (!xsd.open(QIODevice::WriteOnly))
        return "cannot write the schema";
    xsd.write(QStringLiteral("<xs:schema xmlns:xs=\"%1\"><xs:element name=\"v\" type=\"xs:%2\"/></xs:schema>").arg(XMLSchemaNS, type).toUtf8());
    // Closing puts the schema on disk before xmllint opens it. The value files below are closed by
    // their destructor at the end of each round.
    xsd.close();
    QStringList files;
    for (qsizetype i = 0; i < values.size(); ++i) {
        QFile f(dir.filePath(QStringLiteral("%1.xml").arg(i)));
        if (!f.open(QIODevice::WriteOnly))
            return "cannot write a value";
        // The value is written without escaping, so callers must pass text free of ampersands and
        // less-than signs.
        f.write(QStringLiteral("<v>%1</v>").arg(values[i]).toUtf8());
        files << f.fileName();
    }
    // One run takes all the files and its status is non-zero if any of them fails. The status
    // decides, not the error output, since xmllint also reports there the files that validate.
    const ProgramRun r = runProgram(xmllint(), QStringList{QStringLiteral("--noout"), QStringLiteral("--schema"), xsd.fileName()} + files);
    return r.status == 0 ? std::string() : r.err.toStdString();
}

} // namespace

TEST(XmlForms, VariantsReadEveryXmlSchemaTypeWithItsValueType)
{
    SoapFixture f;
    struct Case {
        const char* type;
        const char* text;
        QVariant expected;
        const char* written;
    };
    // Each row has the text that arrives, the value with its exact C++ type, and the text written
    // back. 1999-12-31T24:00:00 is the midnight that ends the day, so it becomes
    // 2000-01-01T00:00:00. 1e-400 is too small for a double and reads as 0 instead of failing.
    // Blanks around the int are dropped, while those of the string are kept. The bytes are given
    // with their length because the first one is zero. The smallest int is spelled as a
    // subtraction because 2147483648 does not fit in an int.
    const Case cases[] = {
        {"decimal", "0012.50", QVariant::fromValue(XSDecimalValue{QStringLiteral("12.5")}), "12.5"},
        {"decimal", "-12345678901234567.8901230", QVariant::fromValue(XSDecimalValue{QStringLiteral("-12345678901234567.890123")}),
            "-12345678901234567.890123"}, // past a double's precision (and within the 24 digits libxml2 validates)
        {"dateTime", "2024-03-05T14:30:00Z", QVariant(QDateTime(QDate(2024, 3, 5), QTime(14, 30), Qt::UTC)), "2024-03-05T14:30:00Z"},
        {"dateTime", "1999-12-31T24:00:00", QVariant(QDateTime(QDate(2000, 1, 1), QTime(0, 0))), "2000-01-01T00:00:00"},
        {"date", "2024-02-29", QVariant(QDate(2024, 2, 29)), "2024-02-29"},
        {"time", "23:59:59.5", QVariant(QTime(23, 59, 59, 500)), "23:59:59.500"},
        {"float", "1.5E2", QVariant::fromValue(150.0f), "150"},
        {"float", "0.1", QVariant::fromValue(0.1f), "0.1"},
        {"double", "-INF", QVariant(-HUGE_VAL), "-INF"},
        {"double", "1e-400", QVariant(0.0), "0"},
        {"base64Binary", "AAEC\n/w==", QVariant(QByteArray("\x00\x01\x02\xff", 4)), "AAEC/w=="},
        {"boolean", "1", QVariant(true), "true"},
        {"int", " -2147483648 ", QVariant(int(-2147483647 - 1)), "-2147483648"},
        {"short", "+32767", QVariant::fromValue(short(32767)), "32767"},
        {"byte", "-128", QVariant::fromValue(static_cast<signed char>(-128)), "-128"},
        {"long", "-9223372036854775808", QVariant::fromValue(qlonglong(std::numeric_limits<qint64>::min())), "-9223372036854775808"},
        {"unsignedByte", "255", QVariant::fromValue(uchar(255)), "255"},
        {"unsignedShort", "65535", QVariant::fromValue(ushort(65535)), "65535"},
        {"unsignedInt", "4294967295", QVariant::fromValue(uint(4294967295U)), "4294967295"},
        {"unsignedLong", "18446744073709551615", QVariant::fromValue(qulonglong(18446744073709551615ULL)), "18446744073709551615"},
        {"string", " dois  espaços ", QVariant(QStringLiteral(" dois  espaços ")), " dois  espaços "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + c.text);
        const QString in = carga(f, QStringLiteral("<Livre xsi:type=\"xsd:%1\">%2</Livre>").arg(QLatin1String(c.type), QString::fromUtf8(c.text)));
        std::unique_ptr<TDataObject> obj;
        const QString error = errorOf([&] { obj = dataObjectFromXml(in, f.reg); });
        // Stops here on an error, since obj would still be null below.
        ASSERT_EQ(error, QString()) << error.toStdString();
        const QVariant v = obj->value(u"Livre");
        // QVariant's comparison converts between number types, so a short and an int of the same
        // value are equal to it. Only the type ids show that xsd:short gave a short.
        EXPECT_EQ(v.typeId(), c.expected.typeId()) << v.typeName();
        EXPECT_EQ(v, c.expected);
        // Written back with the same type, read back to the same value.
        const QString out = dataObjectToXml(*obj, f.reg);
        // The match runs from the type to the start of the closing tag, so it covers the whole
        // content: 12.50 would not pass for 12.5.
        EXPECT_TRUE(out.contains(QStringLiteral("xsi:type=\"xsd:%1\">%2</").arg(QLatin1String(c.type), QString::fromUtf8(c.written)))) << out.toStdString();
        EXPECT_EQ(dataObjectFromXml(out, f.reg)->value(u"Livre"), c.expected);
        // And the text is valid for that type as a validating reader sees it.
        EXPECT_EQ(schemaProblems(QLatin1String(c.type), {QString::fromUtf8(c.written)}), "");
    }
}

TEST(XmlForms, VariantsAreWrittenWithTheirTypeOrRefused)
{
    SoapFixture f;
    struct Case {
        const char* what;
        QVariant value;
        QString expected;
    };
    // The expected text is a fragment of the message. The offset of -3 * 3600 seconds comes out as
    // -03:00, and the bytes FF FE 00 as //4A, with their length given because of the zero. For the
    // list the fragment shows one item; the null item and the inner list are covered by the
    // comparison after reading back.
    const Case cases[] = {
        {"date-time with an offset", QVariant(QDateTime(QDate(2024, 3, 5), QTime(9, 0), Qt::OffsetFromUTC, -3 * 3600)),
            QStringLiteral("xsi:type=\"xsd:dateTime\">2024-03-05T09:00:00-03:00<")},
        {"date of a negative year", QVariant(QDate(-1, 12, 31)), QStringLiteral("xsi:type=\"xsd:date\">-0001-12-31<")},
        {"date of a five-digit year", QVariant(QDate(12345, 1, 2)), QStringLiteral("xsi:type=\"xsd:date\">12345-01-02<")},
        {"float", QVariant::fromValue(3.4028235e38f), QStringLiteral("xsi:type=\"xsd:float\">3.4028235e+38<")},
        {"unsigned integer", QVariant::fromValue(quint64(18446744073709551615ULL)), QStringLiteral("xsi:type=\"xsd:unsignedLong\">18446744073709551615<")},
        {"bytes", QVariant(QByteArray("\xff\xfe\x00", 3)), QStringLiteral("xsi:type=\"xsd:base64Binary\">//4A<")},
        {"list", QVariant(QVariantList{1, QStringLiteral("Açougue"), QVariant(), QVariantList{2.5, QDate(2024, 1, 1)}}),
            QStringLiteral("xsi:type=\"xsd:string\">Açougue</item>")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto obj = TDataObject::create(f.carga);
        obj->setValue(u"Livre", c.value);
        const QString xml = dataObjectToXml(*obj, f.reg);
        EXPECT_TRUE(xml.contains(c.expected)) << xml.toStdString();
        EXPECT_EQ(xmllintProblem(xml), "") << xml.toStdString();
        EXPECT_EQ(dataObjectFromXml(xml, f.reg)->value(u"Livre"), c.value) << xml.toStdString();
    }
    // What no XML type carries is refused, naming the property, rather than written as empty text.
    for (const QVariant& v : {QVariant(QVariantMap{{QStringLiteral("a"), 1}}), QVariant(QVariantList{QVariantMap{}}), QVariant(QDateTime())}) {
        // The map is tried alone and inside a list, so the items of a list are checked as well,
        // and the third value is a date-time that holds no date. Setting them has to succeed, as
        // it happens outside errorOf: the refusal belongs to the writing.
        auto obj = TDataObject::create(f.carga);
        obj->setValue(u"Livre", v);
        const QString error = errorOf([&] { dataObjectToXml(*obj, f.reg); });
        EXPECT_TRUE(error.contains(QLatin1String("Carga2.Livre")) && error.contains(QLatin1String("no XML type"))) << error.toStdString();
    }
}

TEST(XmlForms, NumbersAndDateTimesInTheirLexicalFormsOnly)
{
    SoapFixture f;
    struct Case {
        const char* member;
        const char* text;
        QVariant expected;
    };
    // Signs, leading zeros and outer blanks belong to the lexical forms, and the limits themselves
    // are still in range: -32768 for the 16-bit member, 9223372036854775807 for the 64-bit one.
    // Negative zero compares equal to zero, so that row shows that the text is accepted, not that
    // the sign is kept.
    const Case good[] = {
        {"Numero", " +0012 ", QVariant(12)},
        {"Numero", "-2147483648", QVariant(int(-2147483647 - 1))},
        {"Sequencia", "-32768", QVariant::fromValue(qint16(-32768))},
        {"Grande", "0009223372036854775807", QVariant::fromValue(qint64(std::numeric_limits<qint64>::max()))},
        {"Peso", "1e3", QVariant(1000.0)},
        {"Peso", ".5", QVariant(0.5)},
        {"Peso", "-0", QVariant(-0.0)},
        {"Ativo", "0", QVariant(false)},
    };
    for (const Case& c : good) {
        SCOPED_TRACE(std::string(c.member) + " '" + c.text + "'");
        const QString member = QString::fromLatin1(c.member);
        std::unique_ptr<TDataObject> obj;
        const QString error
            = errorOf([&] { obj = dataObjectFromXml(carga(f, QStringLiteral("<%1>%2</%1>").arg(member, QString::fromLatin1(c.text))), f.reg); });
        ASSERT_EQ(error, QString()) << error.toStdString();
        EXPECT_EQ(obj->value(member), c.expected);
    }
    // Several rows lie one step outside a limit: 2147483648, 32768 and 9223372036854775808. A
    // no-break space is not white space to XML, so it is not stripped. 24:00 is allowed in a
    // date-time only with zero seconds, a year takes no leading zero beyond four digits, and an
    // offset ends at 14:00. AAE is refused because base64 comes in groups of four characters. The
    // third column is not used here.
    const Case bad[] = {
        {"Numero", "1,000", {}},
        {"Numero", "1 000", {}},
        {"Numero", "12.0", {}},
        {"Numero", "0x1F", {}},
        {"Numero", "١٢", {}},
        {"Numero", "2147483648", {}},
        {"Numero", "", {}},
        {"Numero", "\u00a012", {}},
        {"Sequencia", "32768", {}},
        {"Grande", "9223372036854775808", {}},
        {"Peso", "1,5", {}},
        {"Peso", "1.000,5", {}},
        {"Peso", "inf", {}},
        {"Peso", "1e", {}},
        {"Peso", "+-1", {}},
        {"Ativo", "True", {}},
        {"Ativo", "yes", {}},
        {"Data", "2024-03-05T10:00:00+14:30", {}},
        {"Data", "2024-03-05T10:00:00-15:00", {}},
        {"Data", "0000-01-01T00:00:00", {}},
        {"Data", "02024-01-01T00:00:00", {}},
        {"Data", "2024-03-05T10:00:60", {}},
        {"Data", "2024-03-05T24:00:01", {}},
        {"Data", "2024-3-5T10:00:00", {}},
        {"Valor", "1,5", {}},
        {"Valor", "1e2", {}},
        // Variants: the text must fit the type the element names.
        {"Livre", "<Livre xsi:type=\"xsd:int\">1,000</Livre>", {}},
        {"Livre", "<Livre xsi:type=\"xsd:base64Binary\">AAE</Livre>", {}},
        {"Livre", "<Livre xsi:type=\"xsd:dateTime\">999999999-12-31T23:59:59</Livre>", {}},
        {"Livre", "<Livre xsi:type=\"xsd:time\">24:00:00</Livre>", {}},
        {"Livre", "<Livre xsi:type=\"xsd:unsignedInt\">-1</Livre>", {}},
    };
    for (const Case& c : bad) {
        const QString member = QString::fromLatin1(c.member);
        // Read as UTF-8, unlike the good rows, because of the Arabic digits and the no-break
        // space.
        const QString text = QString::fromUtf8(c.text);
        // A text starting with a less-than sign is already a whole element with its xsi:type and
        // goes in as it is; others are wrapped in an element named after the member.
        const QString error
            = errorOf([&] { dataObjectFromXml(carga(f, text.startsWith(QLatin1Char('<')) ? text : QStringLiteral("<%1>%2</%1>").arg(member, text)), f.reg); });
        EXPECT_TRUE(error.contains(QStringLiteral("Carga2.") + member)) << c.member << " '" << c.text << "': " << error.toStdString();
    }

    // Set from code: text and Booleans are no numbers.
    auto obj = TDataObject::create(f.carga);
    // QVariant by itself would turn these into 12 and 1 without complaint, so the refusal has to
    // come from setValue, whichever numeric member is set.
    for (const QVariant& v : {QVariant(QStringLiteral("12")), QVariant(true)})
        for (const char16_t* member : {u"Numero", u"Grande", u"Peso"})
            EXPECT_TRUE(errorOf([&] { obj->setValue(member, v); }).contains(QStringLiteral("Carga2."))) << v.toString().toStdString();
    // From code a double without a fraction is accepted for an integer member, although the text
    // 12.0 is refused for the same member when read.
    obj->setValue(u"Numero", 12.0); // a whole number is a number
    EXPECT_EQ(obj->value(u"Numero"), QVariant(12));

    // Date-times: years before 1 and past 9999 go out as XML Schema writes them and come back; an
    // offset past 14 hours has no XML form at all.
    struct Year {
        QDate date;
        const char* text;
    };
    // QDate has no year 0, so year -1 comes directly before year 1. The year is written with its
    // own number, padded to at least four digits after the sign: -44 becomes -0044, and 12345
    // keeps its five.
    const Year years[] = {{QDate(-44, 3, 15), "-0044-03-15T12:00:00"}, {QDate(-1, 1, 1), "-0001-01-01T12:00:00"}, {QDate(12345, 6, 7), "12345-06-07T12:00:00"},
        {QDate(1, 1, 1), "0001-01-01T12:00:00"}};
    QStringList written;
    for (const Year& y : years) {
        const TXSDateTime dt(y.date, QTime(12, 0));
        EXPECT_EQ(dt.NativeToXS(), QString::fromLatin1(y.text));
        EXPECT_TRUE(*TXSDateTime::fromXS(dt.NativeToXS()) == dt) << y.text;
        written << dt.NativeToXS();
    }
    // The two outermost offsets, +14:00 and -14:00, are still valid and join the list that xmllint
    // validates.
    written << TXSDateTime(QDate(2024, 1, 1), QTime(0, 0), 14 * 3600).NativeToXS() << TXSDateTime(QDate(2024, 1, 1), QTime(0, 0), -14 * 3600).NativeToXS();
    EXPECT_EQ(schemaProblems(QStringLiteral("dateTime"), written), "");
    // These are 14:01, -15:00 and half a minute; the last is small enough but cannot be written in
    // hours and minutes.
    for (const int offset : {14 * 3600 + 60, -15 * 3600, 30})
        EXPECT_THROW(TXSDateTime(QDate(2024, 1, 1), QTime(0, 0), offset), ESOAPError) << offset;
}

TEST(XmlForms, NilItemsOfArraysKeepTheirPlaceOrNameTheItem)
{
    SoapFixture f;
    // Three kinds of array in one load: Itens wraps its items in an element, the linha elements
    // stand directly in the load and in no namespace, and Livre is an encoded array inside a
    // variant. The Codigo inside a linha returns to the load's namespace, which is why %1 is
    // filled in here before carga adds the rest.
    auto obj = dataObjectFromXml(
        carga(f,
            QStringLiteral("<Itens><Item><Codigo>a</Codigo></Item><Item xsi:nil=\"true\"/><Item><Codigo>c</Codigo></Item></Itens>"
                           "<linha xmlns=\"\" xsi:nil=\"true\"/><linha xmlns=\"\"><Codigo xmlns=\"%1\">l2</Codigo></linha>"
                           "<Livre xsi:type=\"SOAP-ENC:Array\" xmlns:SOAP-ENC=\"http://schemas.xmlsoap.org/soap/encoding/\" SOAP-ENC:arrayType=\"xsd:int[2]\">"
                           "<item>7</item><item xsi:nil=\"true\"/></Livre>")
                .arg(f.ns)),
        f.reg);
    const auto& itens = obj->objects(u"Itens");
    // The nil item counts, so c stays at index 2. A reader that dropped it would give two items
    // and move c to index 1.
    ASSERT_EQ(itens.size(), 3u);
    EXPECT_EQ(itens[0]->value(u"Codigo"), QVariant(QStringLiteral("a")));
    EXPECT_EQ(itens[1], nullptr);
    EXPECT_EQ(itens[2]->value(u"Codigo"), QVariant(QStringLiteral("c")));
    const auto& linhas = obj->objects(u"Linhas");
    ASSERT_EQ(linhas.size(), 2u);
    // Here the nil item comes first, before any item with content has been read.
    EXPECT_EQ(linhas[0], nullptr);
    EXPECT_EQ(linhas[1]->value(u"Codigo"), QVariant(QStringLiteral("l2")));
    // In a variant's list a nil item becomes an empty QVariant, not a zero.
    EXPECT_EQ(obj->value(u"Livre"), QVariant(QVariantList{7, QVariant()}));
    const QString xml = dataObjectToXml(*obj, f.reg);
    EXPECT_EQ(xmllintProblem(xml), "") << xml.toStdString();
    // The path goes by local names because no prefix is bound for xmllint's XPath. The nil linha
    // has another name and is not counted; expectSame below covers it.
    EXPECT_EQ(xpath(xml, QStringLiteral("count(//*[local-name()='Item'][@*[local-name()='nil']='true'])")), "1");
    expectSame(*obj, *dataObjectFromXml(xml, f.reg));

    // An integer or enumeration has no nil: the read fails and says which item.
    struct Case {
        const char* items;
        const char* error;
    };
    // Items are counted from 1 in the messages: the nil after the first int is item 2. The middle
    // row fails on its text instead and shows that a bad value is reported with its position too.
    const Case cases[] = {
        {"<Codigos><int>1</int><int xsi:nil=\"true\"/></Codigos>", "item 2 of Carga2.Codigos is nil"},
        {"<Codigos><int>1</int><int>2</int><int>tres</int></Codigos>", "'tres' is not a valid Integer value for item 3 of Carga2.Codigos"},
        {"<Dias><DiaSemana xsi:nil=\"true\"/></Dias>", "item 1 of Carga2.Dias is nil"},
    };
    for (const Case& c : cases) {
        const QString error = errorOf([&] { dataObjectFromXml(carga(f, QString::fromLatin1(c.items)), f.reg); });
        EXPECT_TRUE(error.contains(QLatin1String(c.error))) << error.toStdString();
    }
}

TEST(XmlForms, NestedTypedObjectsKeepTheirNamespaces)
{
    // A node whose child is a node again, with subclasses registered in the node's namespace and in
    // two others: each element with an xsi:type binds a prefix, and no element may end up in the
    // namespace such a binding shadows.
    const QString unit = QStringLiteral("UNos");
    // No2 is the type of its own member Filho, so the member can be added only after the class
    // exists. The subclasses point to it and take both members from it, which lets each link of
    // the chain hold another.
    ClassInfo no(QStringLiteral("No2"), unit, &ClassInfo::remotable());
    ClassInfo noA(QStringLiteral("NoA"), unit, &no);
    ClassInfo noB(QStringLiteral("NoB"), unit, &no);
    ClassInfo noC(QStringLiteral("NoC"), unit, &no);
    no.addProperty(QStringLiteral("Filho"), no, 5);
    no.addProperty(QStringLiteral("Nome"), builtinType(ScalarKind::String), 5);
    TRemotableTypeRegistry reg;
    reg.RegisterXSClass(no, QStringLiteral("urn:a"), QStringLiteral("No2"), QStringLiteral("No"));
    reg.RegisterXSClass(noA, QStringLiteral("urn:a"), QStringLiteral("NoA"));
    reg.RegisterXSClass(noB, QStringLiteral("urn:b"), QStringLiteral("NoB"));
    reg.RegisterXSClass(noC, QStringLiteral("urn:c"), QStringLiteral("NoC"));

    // Each class is the child of the one before it, so the types' namespaces run a, a, b, a, c, a.
    // Coming back to urn:a beneath elements that have bound urn:b or urn:c is where a shadowed
    // prefix would do harm.
    const ClassInfo* chain[] = {&no, &noA, &noB, &noA, &noC, &no};
    auto root = TDataObject::create(no);
    TDataObject* at = root.get();
    at->setValue(u"Nome", QStringLiteral("0"));
    for (size_t i = 1; i < std::size(chain); ++i) {
        auto next = TDataObject::create(*chain[i]);
        next->setValue(u"Nome", QString::number(i));
        // The pointer is taken before the move, because the parent owns the object afterwards and
        // next is empty.
        TDataObject* raw = next.get();
        (void)at->setObject(u"Filho", std::move(next));
        at = raw;
    }
    const QString xml = dataObjectToXml(*root, reg);
    EXPECT_EQ(xmllintProblem(xml), "") << xml.toStdString();
    // Six objects give six elements for themselves and six for Nome, 12 in all. They are in urn:a
    // even where the object's type is from urn:b or urn:c, because Filho and Nome are declared by
    // No2; the type's namespace shows in xsi:type alone.
    EXPECT_EQ(xpath(xml, QStringLiteral("count(//*[namespace-uri()='urn:a'])")), "12") << xml.toStdString();
    // An element in no namespace has an empty URI, which also differs from urn:a, so it would be
    // counted here.
    EXPECT_EQ(xpath(xml, QStringLiteral("count(//*[namespace-uri()!='urn:a'])")), "0") << xml.toStdString();
    expectSame(*root, *dataObjectFromXml(xml, reg));
}

TEST(XmlForms, WrittenIntoACallersMessageEveryElementKeepsItsNamespace)
{
    SoapFixture f;
    // The load mixes what the envelope can disturb: a qualified member, a variant whose xsi:type
    // needs a prefix, and a linha in no namespace with a qualified Codigo inside.
    auto c = TDataObject::create(f.carga);
    c->setValue(u"Nome", QStringLiteral("qualificado"));
    c->setValue(u"Livre", 5);
    std::vector<std::unique_ptr<TDataObject>> linhas;
    linhas.push_back(f.newItem(QStringLiteral("L1"), QStringLiteral("1")));
    (void)c->setObjects(u"Linhas", std::move(linhas));

    // The caller's envelope declares a default namespace and binds prefixes we might use otherwise.
    QString xml;
    QXmlStreamWriter w(&xml);
    // Indentation puts white space between the elements, which the reader at the end has to pass
    // over.
    w.setAutoFormatting(true);
    w.writeStartDocument();
    w.writeStartElement(QStringLiteral("Envelope"));
    w.writeDefaultNamespace(QStringLiteral("urn:caller"));
    // With n1, xsd and xt1 all standing for urn:other, a writer that took any of them as its own
    // without declaring it again would move elements or types into that namespace.
    w.writeNamespace(QStringLiteral("urn:other"), QStringLiteral("n1"));
    w.writeNamespace(QStringLiteral("urn:other"), QStringLiteral("xsd"));
    w.writeNamespace(QStringLiteral("urn:other"), QStringLiteral("xt1"));
    w.writeStartElement(QStringLiteral("urn:caller"), QStringLiteral("Body"));
    // The object is written into the open Body and has to close each element it starts, or After
    // would end up inside it.
    writeDataObject(w, *c, f.reg);
    w.writeStartElement(QStringLiteral("urn:caller"), QStringLiteral("After"));
    w.writeEndElement();
    w.writeEndElement();
    w.writeEndElement();
    w.writeEndDocument();

    EXPECT_EQ(xmllintProblem(xml), "") << xml.toStdString();
    // An unprefixed linha would fall into the caller's default namespace, so the writer has to
    // cancel that default for it.
    EXPECT_EQ(xpath(xml, QStringLiteral("string(namespace-uri(//*[local-name()='linha']))")), "") << xml.toStdString();
    // Carga, Nome and Codigo make three; linha is in the list so that a qualified one would raise
    // the count to four.
    EXPECT_EQ(xpath(xml,
                  QStringLiteral("count(//*[local-name()='linha' or local-name()='Nome' or local-name()='Carga' or "
                                 "local-name()='Codigo'][namespace-uri()='urn:test:carga'])")),
        "3");
    // The declarations made for the object must end with it, leaving After in the caller's own
    // default namespace.
    EXPECT_EQ(xpath(xml, QStringLiteral("string(namespace-uri(//*[local-name()='After']))")), "urn:caller");
    // The object reads back from inside the caller's message.
    QXmlStreamReader r(xml);
    // readDataObject is given a reader standing on the object's start element. The loop also ends
    // at the end of the text or on a parse error, and the assertion after it tells the two
    // outcomes apart.
    while (!r.atEnd() && !(r.isStartElement() && r.name() == QLatin1String("Carga")))
        r.readNext();
    ASSERT_TRUE(r.isStartElement());
    auto back = readDataObject(r, f.reg);
    expectSame(*c, *back);
}

TEST(XmlForms, MembersInAForeignNamespaceArePassedOver)
{
    SoapFixture f;
    auto obj = dataObjectFromXml(carga(f,
                                     QStringLiteral("<o:Nome xmlns:o=\"urn:other\">estranho</o:Nome><Nome>certo</Nome>"
                                                    "<o:Numero xmlns:o=\"urn:other\">1</o:Numero>"
                                                    "<Sequencia xmlns=\"\">7</Sequencia>")),
        f.reg);
    EXPECT_EQ(obj->value(u"Nome"), QVariant(QStringLiteral("certo")));
    // Numero occurs only in the foreign namespace, so this shows it was skipped. The check on Nome
    // could not: a reader that went by local names would also end with certo, the later of the
    // two.
    EXPECT_FALSE(obj->stored(u"Numero"));
    EXPECT_EQ(obj->value(u"Sequencia"), QVariant::fromValue(qint16(7))); // unqualified, as encoded messages write it
}

TEST(XmlForms, RegisteringTheUnitsAgainAddsNoPropertyNames)
{
    services::servicesInitialize();
    // Sums the property names over all the entries of the global registry, so a name added twice
    // by any unit raises the total.
    auto propNames = [] {
        size_t n = 0;
        for (const TypeEntry& e : RemTypeRegistry().entries())
            n += e.propNames.size();
        return n;
    };
    const size_t before = propNames();
    // Pins the starting point: with nothing registered, comparing the totals before and after
    // would prove nothing. The number changes when a service gains or loses a registered property
    // name.
    EXPECT_EQ(before, 230u);
    // Counters back to zero: the next initialisation registers every unit again.
    std::map<QString, int> counts;
    // A unit may have been initialised more than once. Its count is saved first, then run down to
    // zero, so that the loop below can bring back the same number.
    for (const QString& u : services::serviceUnits()) {
        counts[u] = services::unitInitCount(u);
        while (services::unitInitCount(u) > 0)
            services::finalizeUnit(u);
    }
    // Tests running later in the same process find each unit with the count it had before.
    for (const auto& [u, n] : counts)
        for (int i = 0; i < n; ++i)
            services::initializeUnit(u);
    // The first initialisation from zero registers again; if it added to the names already held
    // instead of recognising them, the total would grow.
    EXPECT_EQ(propNames(), before);
}

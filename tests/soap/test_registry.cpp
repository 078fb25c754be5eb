// Merge rules and lookups of the interface and type registries, on registries of the test's own.
#include <soap/InvRegistry.h>
#include <soap/TypeRegistry.h>

#include <gtest/gtest.h>

using namespace soap;

namespace {

// Builds the declaration that the interface tests register. It holds a single operation, yet the
// tests also register or look up method names it lacks, such as A, B and execute, since the
// registry does not check names against it.
InterfaceDecl makeIntf(const QString& name)
{
    InterfaceDecl d;
    d.name = name;
    d.unit = QStringLiteral("UTest");
    // Unit and name must be set first, because the guid is computed from both. Lookups such as
    // soapAction take this guid, while the Register calls take the whole declaration.
    d.guid = InterfaceDecl::guidFor(d.unit, d.name);
    d.operations.push_back(OperationDecl{QStringLiteral("GerarCarregamento"), {}, &builtinType(ScalarKind::Integer)});
    return d;
}

} // namespace

// The second call differs in both namespace and encoding, and neither gets through: the first
// registration wins as a whole, not field by field.
TEST(InvRegistry, SecondRegistrationOfAnInterfaceChangesNothing)
{
    TInvokableClassRegistry reg;
    const InterfaceDecl intf = makeIntf(QStringLiteral("ICargas"));
    reg.RegisterInterface(intf, QStringLiteral("urn:first"), QStringLiteral("utf-8"));
    reg.RegisterInterface(intf, QStringLiteral("urn:second"), QStringLiteral("ISO-8859-1"));
    ASSERT_EQ(reg.interfaces().size(), 1u);
    const auto e = reg.entry(intf);
    // Ends the test if the lookup came back empty, because the lines below dereference e.
    ASSERT_TRUE(e);
    EXPECT_EQ(e->namespaceURI, QStringLiteral("urn:first"));
    EXPECT_EQ(e->wsdlEncoding, QStringLiteral("utf-8"));
    EXPECT_EQ(e->name, QStringLiteral("ICargas"));
    EXPECT_EQ(e->unit, QStringLiteral("UTest"));
    // The one flag comes from the non-empty namespace; giving an encoding sets none.
    EXPECT_EQ(e->options, unsigned(ioHasNamespace));
}

// Follows the option bits through three calls. RegisterInvokeOptions adds ioDocument to what is
// there, so the flag set by the action template survives it.
TEST(InvRegistry, NamespaceFlagOnlyForANamespaceButSOAPActionFlagAlsoForAnEmptyTemplate)
{
    TInvokableClassRegistry reg;
    const InterfaceDecl intf = makeIntf(QStringLiteral("WSTransacional"));
    reg.RegisterInterface(intf, QString(), QString());
    reg.RegisterDefaultSOAPAction(intf, QString());
    reg.RegisterInvokeOptions(intf, ioDocument);
    const auto e = reg.entry(intf);
    EXPECT_EQ(e->options, unsigned(ioHasDefaultSOAPAction | ioDocument));
    // The names come in an order of their own, not in call order: ioDocument was added last and is
    // listed first.
    EXPECT_EQ(invokeOptionNames(e->options), (QStringList{"ioDocument", "ioHasDefaultSOAPAction"}));
    // The flag records that a template was given, not that it has text, so the action can be empty
    // while the flag is set.
    EXPECT_EQ(reg.soapAction(intf.guid, QStringLiteral("execute")), QString());
}

// Names one method and one parameter twice, in different letter case and with different values, so
// that each field shows whether the second call adds to the first or overwrites it.
TEST(InvRegistry, ParamOptionsAreOredAndTextsReplacedMethodOptionsReplaced)
{
    TInvokableClassRegistry reg;
    const InterfaceDecl intf = makeIntf(QStringLiteral("ICargas"));
    reg.RegisterInterface(intf, QStringLiteral("urn:x"), QString());
    reg.RegisterParamInfo(intf, QStringLiteral("GerarCarregamento"), QStringLiteral("carregamento"), QString(), QStringLiteral("[Namespace=\"a\"]"), 4);
    // Reaches the parameter entry made above although both names differ in case. It supplies an
    // external name where the first call had none.
    reg.RegisterParamInfo(
        intf, QStringLiteral("gerarcarregamento"), QStringLiteral("CARREGAMENTO"), QStringLiteral("ext"), QStringLiteral("[Namespace=\"b\"]"), 1);
    reg.RegisterMethodInfo(intf, QStringLiteral("GerarCarregamento"), QString(), QStringLiteral("[ReturnName=\"R1\"]"), 5);
    reg.RegisterMethodInfo(intf, QStringLiteral("GERARCARREGAMENTO"), QString(), QStringLiteral("[ReturnName=\"R2\"]"), 8);

    const auto e = reg.entry(intf);
    ASSERT_EQ(e->methods.size(), 1u); // one entry, found case-insensitively
    const MethodEntry& m = e->methods[0];
    EXPECT_EQ(m.name, QStringLiteral("GerarCarregamento")); // keeps the name it was first given
    // Replaced, not combined: 5 OR 8 would give 13.
    EXPECT_EQ(m.options, 8);
    EXPECT_EQ(m.returnNameText, QStringLiteral("[ReturnName=\"R2\"]"));
    ASSERT_EQ(m.params.size(), 1u);
    // Combined, not replaced: 4 OR 1 gives 5.
    EXPECT_EQ(m.params[0].options, 5);
    EXPECT_EQ(m.params[0].namespaceText, QStringLiteral("[Namespace=\"b\"]"));
    EXPECT_EQ(m.params[0].externalName, QStringLiteral("ext"));
    EXPECT_EQ(reg.paramExternalName(intf.guid, QStringLiteral("GerarCarregamento"), QStringLiteral("carregamento")), QStringLiteral("ext"));
}

// The first call that names a method fixes its place, whether that call is about the method or one
// of its parameters. Nothing is sorted, so B stays ahead of A and p2 ahead of p1.
TEST(InvRegistry, EntriesKeepTheOrderInWhichTheyWereFirstNamed)
{
    TInvokableClassRegistry reg;
    const InterfaceDecl intf = makeIntf(QStringLiteral("ICargas"));
    reg.RegisterInterface(intf, QStringLiteral("urn:x"), QString());
    // Parameter info alone is enough to create the method entry for B.
    reg.RegisterParamInfo(intf, QStringLiteral("B"), QStringLiteral("p2"), {}, {}, 0);
    reg.RegisterMethodInfo(intf, QStringLiteral("A"), {}, {}, 5);
    reg.RegisterParamInfo(intf, QStringLiteral("B"), QStringLiteral("p1"), {}, {}, 0);
    // Matches B regardless of case and updates it where it stands; a case-sensitive match would
    // add a third entry.
    reg.RegisterMethodInfo(intf, QStringLiteral("b"), {}, {}, 1);
    const auto e = reg.entry(intf);
    ASSERT_EQ(e->methods.size(), 2u);
    EXPECT_EQ(e->methods[0].name, QStringLiteral("B"));
    EXPECT_EQ(e->methods[1].name, QStringLiteral("A"));
    ASSERT_EQ(e->methods[0].params.size(), 2u);
    EXPECT_EQ(e->methods[0].params[0].name, QStringLiteral("p2"));
    EXPECT_EQ(e->methods[0].params[1].name, QStringLiteral("p1"));
}

// RegisterInterface has to come before the other Register calls. Calls made too early raise no
// error and are not kept for later, and lookups by the guid then find nothing.
TEST(InvRegistry, RegistrationsForAnUnregisteredInterfaceAreDropped)
{
    TInvokableClassRegistry reg;
    const InterfaceDecl intf = makeIntf(QStringLiteral("ICargas"));
    reg.RegisterDefaultSOAPAction(intf, QStringLiteral("x"));
    reg.RegisterInvokeOptions(intf, ioDocument);
    reg.RegisterMethodInfo(intf, QStringLiteral("GerarCarregamento"), {}, {}, 5);
    reg.RegisterParamInfo(intf, QStringLiteral("GerarCarregamento"), QStringLiteral("p"), {}, {}, 4);
    EXPECT_TRUE(reg.interfaces().empty());
    EXPECT_FALSE(reg.methodEntry(intf.guid, QStringLiteral("GerarCarregamento")));
    EXPECT_EQ(reg.soapAction(intf.guid, QStringLiteral("GerarCarregamento")), QString());
    // Registering afterwards starts from a clean entry.
    reg.RegisterInterface(intf, QStringLiteral("urn:x"), QString());
    // The method and parameter info given before RegisterInterface does not reappear.
    EXPECT_TRUE(reg.entry(intf)->methods.empty());
}

// The action is worked out at lookup time: %operationName% is replaced by the method's external
// name, or by its own name when none is registered. That is why the result changes between the two
// lookups.
TEST(InvRegistry, SOAPActionFromTheTemplateWithTheExternalName)
{
    TInvokableClassRegistry reg;
    const InterfaceDecl intf = makeIntf(QStringLiteral("ICargas"));
    reg.RegisterInterface(intf, QStringLiteral("http://tempuri.org/"), QStringLiteral("utf-8"));
    reg.RegisterDefaultSOAPAction(intf, QStringLiteral("http://tempuri.org/ICargas/%operationName%"));
    EXPECT_EQ(reg.soapAction(intf.guid, QStringLiteral("GerarCarregamento")), QStringLiteral("http://tempuri.org/ICargas/GerarCarregamento"));
    reg.RegisterMethodInfo(intf, QStringLiteral("GerarCarregamento"), QStringLiteral("Gerar"), {}, 0);
    // The lookup ignores case, and the external name Gerar takes the place of GerarCarregamento in
    // the template.
    EXPECT_EQ(reg.soapAction(intf.guid, QStringLiteral("gerarcarregamento")), QStringLiteral("http://tempuri.org/ICargas/Gerar"));
    // An unregistered method keeps its own name.
    EXPECT_EQ(reg.methodExternalName(intf.guid, QStringLiteral("Outro")), QStringLiteral("Outro"));
}

// Covers writing attribute texts and reading single values back out of them.
TEST(InvRegistry, AttributeTexts)
{
    const QString both = makeAttributeText({{"Namespace", "http://x/a, b"}, {"ArrayItemName", "int"}});
    EXPECT_EQ(both, QStringLiteral("[Namespace=\"http://x/a, b\", ArrayItemName=\"int\"]"));
    // The comma inside the quotes belongs to the value; splitting the text at each comma would cut
    // it short.
    EXPECT_EQ(attributeTextValue(both, "Namespace"), QStringLiteral("http://x/a, b"));
    EXPECT_EQ(attributeTextValue(both, "ArrayItemName"), QStringLiteral("int"));
    EXPECT_EQ(attributeTextValue(both, "ReturnName"), QString());
    // A pair with an empty value is left out, and with no pair remaining the result is an empty
    // string rather than a pair of brackets.
    EXPECT_EQ(makeAttributeText({{"Namespace", ""}}), QString());
    // Text that is not in the bracketed form yields no value.
    EXPECT_EQ(attributeTextValue(QStringLiteral("Table1"), "ArrayItemName"), QString());
}

TEST(TypeRegistry, StartsWithTheXMLSchemaTypes)
{
    TRemotableTypeRegistry reg;
    const auto entries = reg.entries();
    ASSERT_FALSE(entries.empty());
    EXPECT_TRUE(entries.front().builtin);
    // Compares addresses: the registry hands out the shared descriptor that builtinType returns,
    // not a copy of it.
    EXPECT_EQ(reg.typeForXml(XMLSchemaNS, QStringLiteral("int")), &builtinType(ScalarKind::Integer));
    EXPECT_EQ(reg.typeForXml(XMLSchemaNS, QStringLiteral("string")), &builtinType(ScalarKind::String));
    EXPECT_EQ(reg.typeForXml(XMLSchemaNS, QStringLiteral("dateTime")), &builtinType(ScalarKind::DateTime));
}

TEST(TypeRegistry, DuplicatesIgnoredFirstEntryWinsBothWays)
{
    TRemotableTypeRegistry reg;
    // The registry starts with the built-in entries, so growth is measured from this count.
    const size_t start = reg.entries().size();
    ClassInfo typeClass(QStringLiteral("BookingPortage2"), QStringLiteral("UTest"), &ClassInfo::remotable());
    // Derives from typeClass and is registered below under the same XML name and namespace, which
    // makes two classes compete for BookingPortage.
    ClassInfo element(QStringLiteral("BookingPortage"), QStringLiteral("UTest"), &typeClass);
    const QString ns = QStringLiteral("urn:carga");
    reg.RegisterXSClass(typeClass, ns, QStringLiteral("BookingPortage2"), QStringLiteral("BookingPortage"));
    reg.RegisterXSClass(element, ns, QStringLiteral("BookingPortage"));
    // Ignored although namespace and external name are new, because typeClass is already
    // registered as BookingPortage2. The next call uses the name Alias and does add an entry, so
    // four calls add three.
    reg.RegisterXSClass(typeClass, QStringLiteral("urn:other"), QStringLiteral("BookingPortage2"), QStringLiteral("X"));
    reg.RegisterXSClass(typeClass, QStringLiteral("urn:other"), QStringLiteral("Alias"), QString());
    EXPECT_EQ(reg.entries().size(), start + 3); // the same type under the same internal name once only

    // Both classes answer to this XML name; typeClass was registered first and wins.
    EXPECT_EQ(reg.classForXml(ns, QStringLiteral("BookingPortage")), &typeClass);
    EXPECT_EQ(reg.classForXml(ns, QStringLiteral("bookingportage")), nullptr); // case-sensitive
    EXPECT_EQ(reg.classForXml(QStringLiteral("urn:other"), QStringLiteral("Alias")), &typeClass);
    // typeClass has two entries by now, and the earlier one decides its namespace and name.
    const auto xml = reg.typeToXml(typeClass);
    ASSERT_TRUE(xml);
    EXPECT_EQ(xml->first, ns);
    EXPECT_EQ(xml->second, QStringLiteral("BookingPortage"));
}

// Property names hang on a registered class, so the order of calls matters: the same call is
// dropped before RegisterXSClass and kept after it.
TEST(TypeRegistry, PropertyNamesSearchTheParentChainAndNeedARegisteredType)
{
    TRemotableTypeRegistry reg;
    ArrayInfo arr(QStringLiteral("ArrayOfModeloVeicular"), QStringLiteral("UTest"), &builtinType(ScalarKind::String));
    ClassInfo typeClass(QStringLiteral("GrupoPessoa2"), QStringLiteral("UTest"), &ClassInfo::remotable());
    typeClass.addProperty(QStringLiteral("ModelosVeiculares"), arr, 5);
    ClassInfo element(QStringLiteral("GrupoPessoa"), QStringLiteral("UTest"), &typeClass);
    ClassInfo unregistered(QStringLiteral("Solto"), QStringLiteral("UTest"), &ClassInfo::remotable());

    reg.RegisterExternalPropName(typeClass, QStringLiteral("ModelosVeiculares"), QStringLiteral("[ArrayItemName=\"early\"]"));
    EXPECT_FALSE(reg.externalPropName(typeClass, QStringLiteral("ModelosVeiculares"))); // dropped: not registered yet
    reg.RegisterXSClass(typeClass, QStringLiteral("urn:p"), QStringLiteral("GrupoPessoa2"), QStringLiteral("GrupoPessoa"));
    reg.RegisterExternalPropName(typeClass, QStringLiteral("ModelosVeiculares"), QStringLiteral("[ArrayItemName=\"ModeloVeicular\"]"));
    reg.RegisterXSClass(element, QStringLiteral("urn:p"), QStringLiteral("GrupoPessoa"));
    reg.RegisterExternalPropName(unregistered, QStringLiteral("x"), QStringLiteral("y"));

    // Nothing was registered for element itself. The lookup climbs to its parent typeClass and
    // takes the item name out of the attribute text stored there.
    EXPECT_EQ(reg.arrayItemName(element, QStringLiteral("ModelosVeiculares")), QStringLiteral("ModeloVeicular"));
    EXPECT_EQ(reg.arrayItemName(typeClass, QStringLiteral("ModelosVeiculares")), QStringLiteral("ModeloVeicular"));
    EXPECT_FALSE(reg.externalPropName(element, QStringLiteral("modelosveiculares"))); // exact match only
    // The name given for this class was dropped, since the class itself was never registered.
    EXPECT_FALSE(reg.externalPropName(unregistered, QStringLiteral("x")));
}

// Writing data objects as XML by their registrations, and reading them back.
//
// An object is one element; each stored property one child element, named after the property (or
// its registered external name), qualified with the namespace of the class that declares it unless
// the property is unqualified. Optional properties appear only when specified, the others always;
// a null object, document or variant is written as xsi:nil, and so is an empty nillable array (an
// empty dynamic array and a nil one are the same value). Array properties are a wrapper element
// holding one element per item, named by the registered array item name (else the item type's XML
// name), a null item as xsi:nil; unbounded arrays are written inline, one element per item.
// Enumerations are written as value names, numbers, date-times and decimals in their XML Schema
// lexical forms, byte arrays in base64. A variant carries its value's XML Schema type in xsi:type
// (a list as a SOAP-encoded array of typed items); a value no XML type carries fails the writing.
// The writer never declares a default namespace; every prefix it binds for an xsi:type is new in
// the message, so no element's namespace changes under a rebound prefix.
//
// Reading takes a member as its name in the namespace of the class that declares it, or unqualified
// (as section-5 encoded messages write members); the same name in another namespace is passed over,
// like any element the class does not know. Numbers, Booleans, date-times and decimals are read in
// their XML Schema lexical forms only; anything else fails naming the property.
//
// Text goes out exactly as given: a carriage return as the reference &#13; (written plainly, any XML
// reader would hand it back as a line feed), tabs and blanks as they are. A character XML 1.0 cannot
// carry (control characters, an unpaired surrogate, U+FFFE, U+FFFF) fails the writing with an
// ESOAPError that names the property, rather than sending other text than the caller gave.
// An XML document property (options 128) is written as its document's root element, with the
// document's own prefixes, declarations and text; the reader keeps it so, declaring on its root any
// prefix it borrows from the message around it.
#pragma once

#include "soap/Remotable.h"
#include "soap/TypeRegistry.h"

#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <memory>

namespace soap {

// How many elements deep the reader and the writer go, counting the object's own element as the
// first. The deepest chain of distinct classes in the service catalogue is some twenty elements
// (a load's orders, their transshipments, voyages, ports, companies, bank details, parties, ...);
// the limit is far above that, and well below what the stack holds, since reading and writing recurse once per nested
// object and several classes can contain themselves (a party's bank details name the account's
// holder, who is a party again). Anything deeper is refused with an ESOAPError.
inline constexpr int MaxXmlDepth = 256;

// Writes the object as an element named after its class's XML type, in that type's namespace. Into a
// caller's writer the object goes as written on its own, every declaration on the element that uses
// it, and `xmlns=""` on its element when it holds unqualified elements, so that whatever the
// caller declared around it changes no name inside it.
void writeDataObject(QXmlStreamWriter& writer, const TDataObject& obj, const TRemotableTypeRegistry& registry = RemTypeRegistry());
// Writes the object as the element {elementNamespace}elementName (empty namespace: unqualified).
void writeDataObject(QXmlStreamWriter& writer, const TDataObject& obj, const QString& elementNamespace, const QString& elementName,
    const TRemotableTypeRegistry& registry = RemTypeRegistry());

// Reads the element the reader stands on (a start element) into a new data object, and leaves the
// reader on its end element. `inScope` holds the namespace declarations of the elements around it
// (outermost first), which its xsi:type attributes may use. Fails on XML that other parsers reject and QXmlStreamReader lets
// pass (a prefix declared twice on one element, an attribute twice under two prefixes). The class comes from an xsi:type attribute when there is one, else from
// `cls`, else from the element's own name looked up as an XML type (first registration wins).
// Throws ESOAPError for XML that does not fit. A nil element yields a null pointer.
std::unique_ptr<TDataObject> readDataObject(QXmlStreamReader& reader, const TRemotableTypeRegistry& registry = RemTypeRegistry(),
    const ClassInfo* cls = nullptr, const QXmlStreamNamespaceDeclarations& inScope = {});

// Conveniences over a whole document.
QString dataObjectToXml(const TDataObject& obj, const TRemotableTypeRegistry& registry = RemTypeRegistry());
std::unique_ptr<TDataObject> dataObjectFromXml(const QString& xml, const TRemotableTypeRegistry& registry = RemTypeRegistry(), const ClassInfo* cls = nullptr);
// The same from encoded text (a file's bytes): the XML declaration or a byte-order mark names the
// encoding, UTF-8 otherwise.
std::unique_ptr<TDataObject> dataObjectFromXml(
    const QByteArray& xml, const TRemotableTypeRegistry& registry = RemTypeRegistry(), const ClassInfo* cls = nullptr);
// A message as a service sends it: a SOAP 1.1 or 1.2 envelope, whose body's first element is read
// with the declarations of the envelope and the body in scope; any other document is read as
// dataObjectFromXml reads it.
std::unique_ptr<TDataObject> dataObjectFromMessage(
    const QByteArray& xml, const TRemotableTypeRegistry& registry = RemTypeRegistry(), const ClassInfo* cls = nullptr);

} // namespace soap

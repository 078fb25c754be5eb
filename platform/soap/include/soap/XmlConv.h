// Writing data objects as XML by their registrations, and reading them back.
//
// An object is one element; each stored property one child element, named after the property (or
// its registered external name), qualified with the namespace of the class that declares it unless
// the property is unqualified. Optional properties appear only when specified, the others always;
// a null object, document or variant is written as xsi:nil, and so is an empty nillable array. Array properties are a wrapper element holding one element per item, named by
// the registered array item name (else the item type's XML name); unbounded arrays are written
// inline, one element per item. Enumerations are written as value names, date-times and decimals in
// XML Schema text, byte arrays in base64. The writer never declares a default namespace.
#pragma once

#include "soap/Remotable.h"
#include "soap/TypeRegistry.h"

#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <memory>

namespace soap {

// Writes the object as an element named after its class's XML type, in that type's namespace.
void writeDataObject(QXmlStreamWriter& writer, const TDataObject& obj,
                     const TRemotableTypeRegistry& registry = RemTypeRegistry());
// Writes the object as the element {elementNamespace}elementName (empty namespace: unqualified).
void writeDataObject(QXmlStreamWriter& writer, const TDataObject& obj, const QString& elementNamespace,
                     const QString& elementName, const TRemotableTypeRegistry& registry = RemTypeRegistry());

// Reads the element the reader stands on (a start element) into a new data object, and leaves the
// reader on its end element. The class comes from an xsi:type attribute when there is one, else from
// `cls`, else from the element's own name looked up as an XML type (first registration wins).
// Throws ESOAPError for XML that does not fit. A nil element yields a null pointer.
std::unique_ptr<TDataObject> readDataObject(QXmlStreamReader& reader,
                                            const TRemotableTypeRegistry& registry = RemTypeRegistry(),
                                            const ClassInfo* cls = nullptr);

// Conveniences over a whole document.
QString dataObjectToXml(const TDataObject& obj, const TRemotableTypeRegistry& registry = RemTypeRegistry());
std::unique_ptr<TDataObject> dataObjectFromXml(const QString& xml,
                                               const TRemotableTypeRegistry& registry = RemTypeRegistry(),
                                               const ClassInfo* cls = nullptr);

} // namespace soap

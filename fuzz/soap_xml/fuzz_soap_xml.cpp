// The SOAP XML reader and writer on arbitrary input. The input is read as the registered class its
// root element names (or, for a SOAP envelope, its body's first element, with the envelope's
// declarations in scope); when it reads, the object is written, the written text must be well-formed
// XML with well-formed namespaces by libxml2's judgement, it must read again, and writing that gives
// the same bytes.
#include <services/Services.h>
#include <soap/XmlConv.h>

#include <libxml/parser.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

[[noreturn]] void finding(const char* what, const QString& detail)
{
    std::fprintf(stderr, "%s\n%s\n", what, detail.toUtf8().constData());
    std::abort();
}

void silence(void*, const char*, ...) { }

// Any error of libxml2's, well-formedness and namespaces alike, except its complaint that a namespace
// name is no valid URI: xmllint reports that and still takes the document, and such a name can only
// come from the input's own declarations, which an embedded document keeps as they were.
void judge(void* verdict, xmlErrorPtr e)
{
    if (e->level < XML_ERR_ERROR)
        return;
    if (e->domain == XML_FROM_NAMESPACE && (e->code == XML_WAR_NS_URI || e->code == XML_WAR_NS_URI_RELATIVE))
        return;
    *static_cast<bool*>(verdict) = false;
}

// Well-formed with well-formed namespaces, within libxml2's default limits (depth 256 among them).
bool wellFormed(const QByteArray& xml)
{
    bool ok = true;
    xmlSetStructuredErrorFunc(&ok, judge);
    xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
    if (!ctxt)
        std::abort();
    xmlDocPtr doc = xmlCtxtReadMemory(ctxt, xml.constData(), int(xml.size()), "written.xml", "UTF-8", XML_PARSE_NONET);
    ok = ok && doc && ctxt->wellFormed;
    xmlFreeDoc(doc);
    xmlFreeParserCtxt(ctxt);
    xmlSetStructuredErrorFunc(nullptr, nullptr);
    return ok;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    xmlInitParser();
    xmlSetGenericErrorFunc(nullptr, silence);
    services::servicesInitialize();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 64 * 1024)
        return 0;
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    std::unique_ptr<soap::TDataObject> obj;
    try {
        obj = soap::dataObjectFromMessage(input);
    } catch (const soap::ESOAPError&) {
        return 0; // refused with an error: what the reader must do with input it cannot take
    }
    if (!obj)
        return 0; // a nil root element
    QString first;
    try {
        first = soap::dataObjectToXml(*obj);
    } catch (const soap::ESOAPError& e) {
        finding("read, but cannot be written:", e.Message());
    }
    const QByteArray utf8 = first.toUtf8();
    if (!wellFormed(utf8))
        finding("written text is not well-formed XML:", first);
    std::unique_ptr<soap::TDataObject> again;
    try {
        again = soap::dataObjectFromXml(first);
    } catch (const soap::ESOAPError& e) {
        finding("written text does not read back:", e.Message() + QStringLiteral("\n") + first);
    }
    if (!again)
        finding("written text reads back as nil:", first);
    const QString second = soap::dataObjectToXml(*again);
    if (second != first)
        finding("second round trip differs:", first + QStringLiteral("\n----\n") + second);
    return 0;
}

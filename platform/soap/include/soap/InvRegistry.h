// The interface registry: per service interface its namespace, encoding, SOAPAction template, invoke
// options and the method and parameter entries that qualify its operations on the wire.
#pragma once

#include "soap/Intf.h"

#include <QString>
#include <QStringList>
#include <QUuid>

#include <memory>
#include <optional>
#include <vector>

namespace soap {

enum TIntfInvokeOption : unsigned {
    ioDefault = 0x00,
    ioDocument = 0x01,
    ioLiteral = 0x02,
    ioHasDefaultSOAPAction = 0x04,
    ioHasReturnParamNames = 0x08,
    ioHasNamespace = 0x10,
    ioIsAppServerSOAP = 0x20,
};
using TIntfInvokeOptions = unsigned;
QStringList invokeOptionNames(TIntfInvokeOptions options);

struct ParamEntry {
    QString name; // matched case-insensitively
    QString externalName; // empty: same as name
    QString namespaceText; // attribute text, e.g. [Namespace="...", ArrayItemName="..."]
    int options = 0;
};

struct MethodEntry {
    QString name;
    QString externalName;
    QString returnNameText; // attribute text, e.g. [ReturnName="..."]
    int options = 0;
    std::vector<ParamEntry> params; // in the order first named

    const ParamEntry* param(QStringView name) const;
};

struct InterfaceEntry {
    QUuid guid;
    QString name;
    QString unit;
    QString namespaceURI;
    QString wsdlEncoding;
    QString documentation;
    QString externalName;
    QString soapAction; // the default SOAPAction template
    TIntfInvokeOptions options = ioDefault;
    std::vector<MethodEntry> methods; // in the order first named
    const InterfaceDecl* decl = nullptr;

    const MethodEntry* method(QStringView name) const;
};

// Every operation takes the registry's lock for its duration; lookups return copies, so a reader on
// another thread never sees a half-made entry. Registration never fails visibly: duplicates are
// ignored or merged, entries for unregistered interfaces are dropped.
class TInvokableClassRegistry {
public:
    TInvokableClassRegistry();
    ~TInvokableClassRegistry();
    TInvokableClassRegistry(const TInvokableClassRegistry&) = delete;
    TInvokableClassRegistry& operator=(const TInvokableClassRegistry&) = delete;

    void RegisterInterface(const InterfaceDecl& intf, const QString& namespaceURI, const QString& wsdlEncoding, const QString& documentation = {},
        const QString& externalName = {});
    void RegisterDefaultSOAPAction(const InterfaceDecl& intf, const QString& soapActionTemplate);
    void RegisterInvokeOptions(const InterfaceDecl& intf, TIntfInvokeOption option);
    void RegisterMethodInfo(const InterfaceDecl& intf, const QString& methodName, const QString& externalName, const QString& returnNameText, int options);
    void RegisterParamInfo(
        const InterfaceDecl& intf, const QString& methodName, const QString& paramName, const QString& externalName, const QString& namespaceText, int options);

    std::vector<InterfaceEntry> interfaces() const; // registration order
    std::optional<InterfaceEntry> entry(const QUuid& guid) const;
    std::optional<InterfaceEntry> entry(const InterfaceDecl& intf) const { return entry(intf.guid); }
    std::optional<MethodEntry> methodEntry(const QUuid& guid, const QString& methodName) const;
    std::optional<ParamEntry> paramEntry(const QUuid& guid, const QString& methodName, const QString& paramName) const;

    // External names: the registered one when not empty, else the given internal name.
    QString methodExternalName(const QUuid& guid, const QString& methodName) const;
    QString paramExternalName(const QUuid& guid, const QString& methodName, const QString& paramName) const;
    // The SOAPAction of a call: the template with "%operationName%" replaced by the operation's
    // external name; empty when the interface has no default SOAPAction or is not registered.
    QString soapAction(const QUuid& guid, const QString& operationName) const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// The module-wide interface registry, created on first use.
TInvokableClassRegistry& InvRegistry();

// The value of one attribute of an attribute text ("[Namespace=\"u\", ArrayItemName=\"x\"]"), or an
// empty string when the text does not carry it.
QString attributeTextValue(const QString& text, const QString& attribute);
// Builds an attribute text from name/value pairs, in the given order, skipping empty values.
QString makeAttributeText(const std::vector<std::pair<QString, QString>>& attributes);

} // namespace soap

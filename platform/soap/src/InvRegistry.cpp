/*
 * Keeps the interface entries in one vector behind a mutex and answers lookups from it by GUID,
 * then by method and parameter name ignoring case. An interface has to be registered first, since
 * the other Register calls look up its entry and do nothing when there is none; method and
 * parameter calls may then come in either order. The external-name and SOAPAction lookups build on
 * the copying lookups, and two free functions read and build the bracketed attribute texts.
 */
#include "soap/InvRegistry.h"

#include <QMutex>
#include <QMutexLocker>

namespace soap {

QStringList invokeOptionNames(TIntfInvokeOptions options)
{
    // The table fixes the order of the result, whatever order the bits were set in: 0x05 gives
    // ioDocument, ioHasDefaultSOAPAction. ioDefault has no bit and gives an empty list.
    static const std::pair<TIntfInvokeOption, const char*> names[] = {
        {ioDocument, "ioDocument"},
        {ioLiteral, "ioLiteral"},
        {ioHasDefaultSOAPAction, "ioHasDefaultSOAPAction"},
        {ioHasReturnParamNames, "ioHasReturnParamNames"},
        {ioHasNamespace, "ioHasNamespace"},
        {ioIsAppServerSOAP, "ioIsAppServerSOAP"},
    };
    QStringList out;
    for (const auto& [bit, name] : names)
        if (options & bit)
            out << QString::fromLatin1(name);
    return out;
}

// The result points into the vector, so it holds only until params is next changed.
const ParamEntry* MethodEntry::param(QStringView name) const
{
    for (const ParamEntry& p : params)
        if (p.name.compare(name, Qt::CaseInsensitive) == 0)
            return &p;
    return nullptr;
}

const MethodEntry* InterfaceEntry::method(QStringView name) const
{
    for (const MethodEntry& m : methods)
        if (m.name.compare(name, Qt::CaseInsensitive) == 0)
            return &m;
    return nullptr;
}

struct TInvokableClassRegistry::Impl {
    // Not recursive: a method holding it must not call another public method that locks, or the
    // thread blocks on itself.
    mutable QMutex lock;
    std::vector<InterfaceEntry> entries;

    InterfaceEntry* find(const QUuid& guid)
    {
        for (InterfaceEntry& e : entries)
            if (e.guid == guid)
                return &e;
        return nullptr;
    }
    const InterfaceEntry* find(const QUuid& guid) const { return const_cast<Impl*>(this)->find(guid); }

    // Finds the method or appends an entry holding just its name, in the spelling first used. The
    // reference is good only until the next append to e.methods, so callers fill it in at once
    // under the lock.
    static MethodEntry& methodOf(InterfaceEntry& e, const QString& name)
    {
        for (MethodEntry& m : e.methods)
            if (m.name.compare(name, Qt::CaseInsensitive) == 0)
                return m;
        MethodEntry m;
        m.name = name;
        e.methods.push_back(std::move(m));
        return e.methods.back();
    }
};

TInvokableClassRegistry::TInvokableClassRegistry() : d(std::make_unique<Impl>()) { }
// Defined here because unique_ptr needs the complete Impl to destroy it.
TInvokableClassRegistry::~TInvokableClassRegistry() = default;

void TInvokableClassRegistry::RegisterInterface(
    const InterfaceDecl& intf, const QString& namespaceURI, const QString& wsdlEncoding, const QString& documentation, const QString& externalName)
{
    QMutexLocker locker(&d->lock);
    // The first registration of a GUID wins; a later one changes nothing, even with another
    // namespace.
    if (d->find(intf.guid))
        return;
    InterfaceEntry e;
    e.guid = intf.guid;
    e.name = intf.name;
    e.unit = intf.unit;
    e.wsdlEncoding = wsdlEncoding;
    e.documentation = documentation;
    e.externalName = externalName;
    // Only the address is kept, so the declaration must outlive the registry and the entry copies
    // handed out.
    e.decl = &intf;
    if (!namespaceURI.isEmpty()) {
        e.namespaceURI = namespaceURI;
        e.options |= ioHasNamespace;
    }
    d->entries.push_back(std::move(e));
}

void TInvokableClassRegistry::RegisterDefaultSOAPAction(const InterfaceDecl& intf, const QString& soapActionTemplate)
{
    QMutexLocker locker(&d->lock);
    if (InterfaceEntry* e = d->find(intf.guid)) {
        // Unlike the interface itself, a repeated call replaces the template.
        e->soapAction = soapActionTemplate;
        e->options |= ioHasDefaultSOAPAction;
    }
}

void TInvokableClassRegistry::RegisterInvokeOptions(const InterfaceDecl& intf, TIntfInvokeOption option)
{
    QMutexLocker locker(&d->lock);
    if (InterfaceEntry* e = d->find(intf.guid))
        e->options |= option;
}

void TInvokableClassRegistry::RegisterMethodInfo(
    const InterfaceDecl& intf, const QString& methodName, const QString& externalName, const QString& returnNameText, int options)
{
    QMutexLocker locker(&d->lock);
    InterfaceEntry* e = d->find(intf.guid);
    if (!e)
        return;
    // The entry may already exist from RegisterParamInfo; its params stay and the other fields are
    // overwritten.
    MethodEntry& m = Impl::methodOf(*e, methodName);
    m.externalName = externalName;
    m.returnNameText = returnNameText;
    m.options = options;
}

void TInvokableClassRegistry::RegisterParamInfo(
    const InterfaceDecl& intf, const QString& methodName, const QString& paramName, const QString& externalName, const QString& namespaceText, int options)
{
    QMutexLocker locker(&d->lock);
    InterfaceEntry* e = d->find(intf.guid);
    if (!e)
        return;
    MethodEntry& m = Impl::methodOf(*e, methodName);
    ParamEntry* p = nullptr;
    for (ParamEntry& candidate : m.params)
        if (candidate.name.compare(paramName, Qt::CaseInsensitive) == 0)
            p = &candidate;
    if (!p) {
        m.params.push_back(ParamEntry{paramName, {}, {}, 0});
        p = &m.params.back();
    }
    // On a repeated registration the texts are replaced, even by empty ones, while option bits add
    // up: 0x01 and then 0x04 leaves 0x05.
    p->externalName = externalName;
    p->namespaceText = namespaceText;
    p->options |= options;
}

std::vector<InterfaceEntry> TInvokableClassRegistry::interfaces() const
{
    QMutexLocker locker(&d->lock);
    // The copy is made before the locker is destroyed, so it is complete when the lock is
    // released.
    return d->entries;
}

std::optional<InterfaceEntry> TInvokableClassRegistry::entry(const QUuid& guid) const
{
    QMutexLocker locker(&d->lock);
    if (const InterfaceEntry* e = d->find(guid))
        return *e;
    return std::nullopt;
}

std::optional<MethodEntry> TInvokableClassRegistry::methodEntry(const QUuid& guid, const QString& methodName) const
{
    QMutexLocker locker(&d->lock);
    if (const InterfaceEntry* e = d->find(guid))
        if (const MethodEntry* m = e->method(methodName))
            return *m;
    return std::nullopt;
}

std::optional<ParamEntry> TInvokableClassRegistry::paramEntry(const QUuid& guid, const QString& methodName, const QString& paramName) const
{
    QMutexLocker locker(&d->lock);
    if (const InterfaceEntry* e = d->find(guid))
        if (const MethodEntry* m = e->method(methodName))
            if (const ParamEntry* p = m->param(paramName))
                return *p;
    return std::nullopt;
}

QString TInvokableClassRegistry::methodExternalName(const QUuid& guid, const QString& methodName) const
{
    // No lock here, as methodEntry takes it. An unknown interface or method falls back to the
    // caller's own spelling.
    const auto m = methodEntry(guid, methodName);
    return m && !m->externalName.isEmpty() ? m->externalName : methodName;
}

QString TInvokableClassRegistry::paramExternalName(const QUuid& guid, const QString& methodName, const QString& paramName) const
{
    const auto p = paramEntry(guid, methodName, paramName);
    return p && !p->externalName.isEmpty() ? p->externalName : paramName;
}

QString TInvokableClassRegistry::soapAction(const QUuid& guid, const QString& operationName) const
{
    QString action;
    {
        QMutexLocker locker(&d->lock);
        const InterfaceEntry* e = d->find(guid);
        if (!e || !(e->options & ioHasDefaultSOAPAction))
            return {};
        action = e->soapAction;
    }
    return action.replace(QStringLiteral("%operationName%"), methodExternalName(guid, operationName));
}

TInvokableClassRegistry& InvRegistry()
{
    // Initialisation of a local static is thread-safe, so concurrent first calls get the same
    // registry.
    static TInvokableClassRegistry registry;
    return registry;
}

QString attributeTextValue(const QString& text, const QString& attribute)
{
    QStringView s(text);
    s = s.trimmed();
    if (!s.startsWith(QLatin1Char('[')) || !s.endsWith(QLatin1Char(']')))
        return {};
    s = s.mid(1, s.size() - 2);
    qsizetype i = 0;
    while (i < s.size()) {
        while (i < s.size() && (s[i] == QLatin1Char(' ') || s[i] == QLatin1Char(',')))
            ++i;
        const qsizetype eq = s.indexOf(QLatin1Char('='), i);
        // Malformed text ends the search with an empty result, even if a valid pair follows; no
        // blank may stand between the equals sign and the quote.
        if (eq < 0 || eq + 1 >= s.size() || s[eq + 1] != QLatin1Char('"'))
            return {};
        const qsizetype close = s.indexOf(QLatin1Char('"'), eq + 2);
        if (close < 0)
            return {};
        // Attribute names are compared with case. For [Namespace="u", ArrayItemName="x"] the first
        // pass has eq 9 and close 12, giving "u"; the next name starts at 15, after the comma and
        // blank.
        if (s.mid(i, eq - i).trimmed() == attribute)
            return s.mid(eq + 2, close - eq - 2).toString();
        // Jumping past the closing quote lets a value contain commas and equals signs.
        i = close + 1;
    }
    return {};
}

QString makeAttributeText(const std::vector<std::pair<QString, QString>>& attributes)
{
    QStringList parts;
    for (const auto& [name, value] : attributes)
        if (!value.isEmpty())
            parts << name + QStringLiteral("=\"") + value + QLatin1Char('"');
    // With every value empty the result is an empty string, not "[]".
    return parts.isEmpty() ? QString() : QLatin1Char('[') + parts.join(QStringLiteral(", ")) + QLatin1Char(']');
}

} // namespace soap

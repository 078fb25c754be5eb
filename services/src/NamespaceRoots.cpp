/*
 * Turns a root name such as MessageNs into a namespace URI by joining a replaceable host to a
 * fixed path, both found through one table. Hosts start from the table's defaults, and the
 * environment or setHost() may replace them; value() joins at each call, so a changed host shows
 * in later lookups. A name outside the table is ignored when set and has no value when read.
 */
#include "services/NamespaceRoots.h"

#include <QtGlobal>

namespace services {

namespace {

struct RootDef {
    const char* name;
    const char* path;
    const char* defaultHost;
};

// The paths are part of the services' contracts; only the hosts are ours to set.
const RootDef rootDefs[] = {
    {"ServiceRoot", "/", "http://tempuri.org"},
    {"DataContractRoot", "/2004/07/", "http://schemas.datacontract.org"},
    {"SerializationArraysNs", "/2003/10/Serialization/Arrays", "http://schemas.microsoft.com"},
    {"MessageNs", "/Message", "http://schemas.microsoft.com"},
    {"RavexServiceNs", "/sivirafull/Service.asmx", "http://tempuri.org"},
    {"MeatReaderNs", "/", "http://tempuri.org"},
    {"PamCardNs", "", "http://tempuri.org"},
};

const RootDef* findRoot(const QString& name)
{
    for (const RootDef& r : rootDefs)
        if (name == QLatin1String(r.name))
            return &r;
    return nullptr;
}

} // namespace

NamespaceRoots NamespaceRoots::defaults()
{
    NamespaceRoots roots;
    for (const RootDef& r : rootDefs)
        roots.hosts_[QString::fromLatin1(r.name)] = QString::fromLatin1(r.defaultHost);
    return roots;
}

NamespaceRoots NamespaceRoots::fromEnvironment()
{
    NamespaceRoots roots = defaults();
    for (const QString& name : names()) {
        // For ServiceRoot the variable is FRETES_SOAP_SERVICEROOT. Unset, empty or blank, it
        // leaves the default host standing.
        const QString value = qEnvironmentVariable(environmentVariable(name).toLatin1().constData()).trimmed();
        if (!value.isEmpty())
            roots.setHost(name, value);
    }
    return roots;
}

const QStringList& NamespaceRoots::names()
{
    static const QStringList list = [] {
        QStringList l;
        for (const RootDef& r : rootDefs)
            l << QString::fromLatin1(r.name);
        return l;
    }();
    return list;
}

QString NamespaceRoots::environmentVariable(const QString& root) { return QStringLiteral("FRETES_SOAP_") + root.toUpper(); }

QString NamespaceRoots::host(const QString& root) const
{
    const auto it = hosts_.find(root);
    return it == hosts_.end() ? QString() : it->second;
}

void NamespaceRoots::setHost(const QString& root, const QString& host)
{
    if (!findRoot(root))
        return;
    QString h = host.trimmed();
    while (h.endsWith(QLatin1Char('/')))
        h.chop(1);
    hosts_[root] = h;
}

std::optional<QString> NamespaceRoots::value(const QString& root) const
{
    const RootDef* def = findRoot(root);
    if (!def)
        return std::nullopt;
    return host(root) + QString::fromLatin1(def->path);
}

} // namespace services

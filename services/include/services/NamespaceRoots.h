// The namespace roots of the service declarations. The path after each root's host is fixed; the
// host is a setting (environment variable FRETES_SOAP_<ROOT>, e.g. FRETES_SOAP_SERVICEROOT).
#pragma once

#include <QString>
#include <QStringList>

#include <map>
#include <optional>

namespace services {

class NamespaceRoots {
public:
    // The seven roots with their default hosts.
    static NamespaceRoots defaults();
    // The defaults, each overridden by its environment variable when that is set and not empty.
    static NamespaceRoots fromEnvironment();

    static const QStringList& names(); // ServiceRoot, DataContractRoot, ...
    static QString environmentVariable(const QString& root); // FRETES_SOAP_SERVICEROOT, ...

    QString host(const QString& root) const;
    // Sets a root's host (scheme, host and port; a trailing slash is dropped). Unknown roots are ignored.
    void setHost(const QString& root, const QString& host);
    // Host followed by the root's fixed path; nothing for an unknown root.
    std::optional<QString> value(const QString& root) const;

private:
    std::map<QString, QString> hosts_;
};

} // namespace services

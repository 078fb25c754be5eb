/*
 * Looks one setting up in two sources in turn: an empty environment variable counts as unset, and
 * a value found in neither comes back empty.
 */
#include "Settings.h"

#include <QSettings>

namespace fretes {

QString setting(const char* envName, const char* iniKey)
{
    const QByteArray env = qgetenv(envName);
    if (!env.isEmpty())
        return QString::fromUtf8(env);
    const QByteArray file = qgetenv("FRETES_SETTINGS");
    if (file.isEmpty())
        return QString();
    QSettings ini(QString::fromLocal8Bit(file), QSettings::IniFormat);
    return ini.value(QStringLiteral("Database/") + QLatin1String(iniKey)).toString();
}

} // namespace fretes

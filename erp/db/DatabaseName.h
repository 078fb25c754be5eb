// How a database is named on the command lines and in the "SERVER NAME" connection parameter: a
// PostgreSQL connection URI, or else the folder of the SQLite stand-in.
#pragma once

#include <QDir>
#include <QString>

namespace erp {

inline bool isPostgresUri(const QString& name) { return name.startsWith(QLatin1String("postgresql://")) || name.startsWith(QLatin1String("postgres://")); }

// The value for "SERVER NAME": a URI as given, a folder made absolute (the process may change directory).
inline QString serverName(const QString& name) { return isPostgresUri(name) ? name : QDir(name).absolutePath(); }

} // namespace erp

// The ERP database stand-in: one SQLite file per schema in a folder, dates as ISO-8601 text.
#pragma once

#include <QString>
#include <QStringList>

namespace erp {

// Schema names in attach order, and the DDL of each (tables and indexes).
const QStringList& schemaNames();
QString schemaDdl(const QString& schema);

// Creates the seven schema files in dir (made if missing). Fails when a schema file already exists.
void createDatabase(const QString& dir);

} // namespace erp

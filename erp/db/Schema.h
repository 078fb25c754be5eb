// The ERP database stand-in: one SQLite file per schema in a folder, dates as ISO-8601 text; or the same
// schemas in one PostgreSQL database.
#pragma once

#include <QString>
#include <QStringList>

namespace erp {

// Schema names in attach order, and the DDL of each (tables and indexes).
const QStringList& schemaNames();
QString schemaDdl(const QString& schema);

// Creates the seven schema files in dir (made if missing). Fails when a schema file already exists.
void createDatabase(const QString& dir);

class Pg;

// Makes the ERP schemas, tables, indexes and routines in the existing PostgreSQL database that uri names
// (and the orafce extension there). Refuses a database that already holds tables unless force is given;
// then drops and remakes the ERP's own schemas and leaves the rest alone. rolePassword, when not empty, is
// the password that enables the role QORVA_USER (see setPostgresRolePassword).
void createPostgresDatabase(const QString& uri, bool force, const QString& rolePassword);
// Makes password the one that enables the role QORVA_USER; an empty one leaves the role no password, so
// that it cannot be enabled. The database keeps the SHA-256 of a PBKDF2-HMAC-SHA256 key of the password
// (600,000 iterations, a random salt), with the derivation's parameters; it all travels through COPY,
// which the server's statement log does not record.
void setPostgresRolePassword(Pg& db, const QString& password);

} // namespace erp

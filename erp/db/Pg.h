// A thin RAII layer over libpq for the ERP database tools. The connection takes its server, user and
// password from the URI and libpq's own environment (PGHOST, PGPORT, PGUSER, PGPASSWORD, ~/.pgpass): a
// password never comes from our command lines. Its limits (connect, lock and statement time-outs,
// keep-alives) are the engine's, set by the same environment variables.
#pragma once

#include "DatabaseName.h"

#include "bde/Postgres.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <libpq-fe.h>
#include <stdexcept>
#include <string>
#include <vector>

namespace erp {

// The URI as it may be shown: any password written into it replaced by "***".
QString displayUri(const QString& uri);
// Why a URI that carries a password is refused (the password goes in PGPASSWORD or ~/.pgpass); empty when
// it carries none.
QString uriPasswordProblem(const QString& uri);

using PgResult = bde::PgResult;

class Pg {
public:
    // Connects to uri; dbname, when given, replaces the URI's database.
    explicit Pg(const QString& uri, const QString& dbname = QString());
    ~Pg();
    Pg(const Pg&) = delete;
    Pg& operator=(const Pg&) = delete;

    // Runs sql (one or more statements without parameters); throws with the server's text on failure.
    PgResult exec(const QString& sql);
    // Runs one statement with $1.. bound as text (a null QString binds SQL NULL).
    PgResult exec(const QString& sql, const QStringList& params);
    // Loads rows in COPY text format into table (columns in table order).
    void copy(const QString& table, const QByteArray& data);
    QString database() const { return QString::fromUtf8(PQdb(conn_)); }
    PGconn* handle() const { return conn_; }

private:
    PgResult check(PGresult* r, const QString& what);
    // A tool interrupted (Ctrl+C) sends nothing more.
    void refuseWhenInterrupted() const;
    PGconn* conn_ = nullptr;
    int cancelKey_ = 0;
};

using bde::appendCopyText;

} // namespace erp

/*
 * Creates and drops a database through short-lived administrative connections, and runs a test's
 * SQL over one lazily opened connection of its own. connect() and exec() turn libpq failures into
 * exceptions, so callers hold a raw PGconn and must finish it on each path.
 */
#include "PgTestDatabase.h"

#include <QCoreApplication>
#include <QUuid>
#include <libpq-fe.h>
#include <stdexcept>

namespace {

PGconn* connect(const QByteArray& dbname)
{
    // A null dbname leaves the choice to libpq's defaults, which is how the administrative
    // connections are made.
    const char* keys[] = {"dbname", "client_encoding", nullptr};
    const char* values[] = {dbname.isEmpty() ? nullptr : dbname.constData(), "UTF8", nullptr};
    PGconn* c = PQconnectdbParams(keys, values, 0);
    if (PQstatus(c) != CONNECTION_OK) {
        // libpq returns an object even for a failed connection; its message must be copied before
        // PQfinish frees it.
        const std::string why = PQerrorMessage(c);
        PQfinish(c);
        throw std::runtime_error("no PostgreSQL server in the environment (run the tests under scripts/with-postgres): " + why);
    }
    PQsetNoticeProcessor(
        c, [](void*, const char*) {}, nullptr);
    return c;
}

void exec(PGconn* c, const QString& text)
{
    // Several statements in one string run as one transaction unless they contain their own BEGIN
    // or COMMIT, and only the last result comes back.
    PGresult* r = PQexec(c, text.toUtf8().constData());
    const ExecStatusType s = PQresultStatus(r);
    const std::string err = PQresultErrorMessage(r);
    PQclear(r);
    if (s != PGRES_COMMAND_OK && s != PGRES_TUPLES_OK)
        throw std::runtime_error(err + " in: " + text.toStdString());
}

} // namespace

// Twelve characters of prefix and 16 lowercase hex digits make 28, within PostgreSQL's 63-byte
// limit and usable without quotes.
PgTestDatabase::PgTestDatabase() : name_(QStringLiteral("fretes_test_") + QUuid::createUuid().toString(QUuid::Id128).left(16))
{
    PGconn* admin = connect(QByteArray());
    try {
        // template0 is the template that allows an encoding and locale different from its own.
        exec(admin, QStringLiteral("CREATE DATABASE %1 TEMPLATE template0 ENCODING 'UTF8' LC_COLLATE 'C.UTF-8' LC_CTYPE 'C.UTF-8'").arg(name_));
    } catch (...) {
        PQfinish(admin);
        throw;
    }
    PQfinish(admin);
}

PgTestDatabase::~PgTestDatabase()
{
    if (conn_)
        PQfinish(conn_);
    // A destructor must not throw, so a failed drop is ignored. FORCE ends sessions still
    // connected, which would otherwise block the drop.
    try {
        PGconn* admin = connect(QByteArray());
        exec(admin, QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(name_));
        PQfinish(admin);
    } catch (...) {
    }
}

pg_conn* PgTestDatabase::connection()
{
    // Opened on first use, so that it sees what was set on the database after it was made (a search path).
    if (!conn_)
        conn_ = connect(name_.toUtf8());
    return conn_;
}

void PgTestDatabase::sql(const QString& text) { exec(connection(), text); }

QString PgTestDatabase::value(const QString& text)
{
    PGresult* r = PQexec(connection(), text.toUtf8().constData());
    if (PQresultStatus(r) != PGRES_TUPLES_OK) {
        const std::string err = PQresultErrorMessage(r);
        PQclear(r);
        throw std::runtime_error(err + " in: " + text.toStdString());
    }
    QString v;
    // No row and an SQL null both leave v null; an empty text gives an empty but non-null QString.
    if (PQntuples(r) > 0 && !PQgetisnull(r, 0, 0))
        v = QString::fromUtf8(PQgetvalue(r, 0, 0));
    PQclear(r);
    return v;
}

bde::TParamList PgTestDatabase::loginParams(const QString& user) const
{
    return bde::TParamList({QStringLiteral("SERVER NAME=") + uri(), QStringLiteral("USER NAME=") + user});
}

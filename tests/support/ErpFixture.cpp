#include "ErpFixture.h"

#include "Pg.h"
#include "Schema.h"

#include <QDir>
#include <QUuid>
#include <libpq-fe.h>
#include <sqlite3.h>
#include <stdexcept>

namespace {

pg_conn* connectTo(const QByteArray& dbname)
{
    const char* keys[] = {"dbname", "client_encoding", nullptr};
    const char* values[] = {dbname.isEmpty() ? nullptr : dbname.constData(), "UTF8", nullptr};
    PGconn* c = PQconnectdbParams(keys, values, 0);
    if (PQstatus(c) != CONNECTION_OK) {
        const std::string why = PQerrorMessage(c);
        PQfinish(c);
        throw std::runtime_error("no PostgreSQL server in the environment (run the tests under scripts/with-postgres): " + why);
    }
    PQsetNoticeProcessor(
        c, [](void*, const char*) {}, nullptr);
    return c;
}

void pgExec(pg_conn* c, const QString& text)
{
    PGresult* r = PQexec(c, text.toUtf8().constData());
    const ExecStatusType s = PQresultStatus(r);
    const std::string err = PQresultErrorMessage(r);
    PQclear(r);
    if (s != PGRES_COMMAND_OK && s != PGRES_TUPLES_OK)
        throw std::runtime_error(err + " in: " + text.toStdString());
}

} // namespace

bool ErpFixture::postgresRequested() { return qEnvironmentVariable("FRETES_TEST_ENGINE").compare(QLatin1String("postgres"), Qt::CaseInsensitive) == 0; }

ErpFixture::ErpFixture()
{
    if (postgresRequested()) {
        name_ = QStringLiteral("fretes_erp_") + QUuid::createUuid().toString(QUuid::Id128).left(16);
        pg_conn* admin = connectTo(QByteArray());
        try {
            pgExec(admin, QStringLiteral("CREATE DATABASE %1 TEMPLATE template0 ENCODING 'UTF8' LC_COLLATE 'C.UTF-8' LC_CTYPE 'C.UTF-8'").arg(name_));
        } catch (...) {
            PQfinish(admin);
            throw;
        }
        PQfinish(admin);
        uri_ = QStringLiteral("postgresql:///") + name_;
        erp::createPostgresDatabase(uri_, false, QString());
        pg_ = connectTo(name_.toUtf8());
        return;
    }
    erp::createDatabase(tmp_.path());
    sqlite3_open(":memory:", &db_);
    for (const QString& s : erp::schemaNames()) {
        sql(QStringLiteral("ATTACH DATABASE '%1' AS %2").arg(QDir(tmp_.path()).filePath(s + QStringLiteral(".sqlite")), s));
        sql(QStringLiteral("PRAGMA %1.synchronous=OFF").arg(s));
    }
}

ErpFixture::~ErpFixture()
{
    sqlite3_close(db_);
    if (pg_) {
        PQfinish(pg_);
        try {
            pg_conn* admin = connectTo(QByteArray());
            pgExec(admin, QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(name_));
            PQfinish(admin);
        } catch (...) {
        }
    }
}

void ErpFixture::sql(const QString& text)
{
    if (pg_) {
        pgExec(pg_, text);
        return;
    }
    char* err = nullptr;
    if (sqlite3_exec(db_, text.toUtf8().constData(), nullptr, nullptr, &err) != SQLITE_OK) {
        const std::string msg = err ? err : "error";
        sqlite3_free(err);
        throw std::runtime_error(msg + " in: " + text.toStdString());
    }
}

bde::TParamList ErpFixture::loginParams(const QString& user) const
{
    // The server checks its own password (PGPASSWORD): none is handed to it here.
    if (pg_)
        return bde::TParamList({QStringLiteral("SERVER NAME=") + serverName(), QStringLiteral("USER NAME=") + user});
    return bde::TParamList({QStringLiteral("SERVER NAME=") + serverName(), QStringLiteral("USER NAME=") + user, QStringLiteral("PASSWORD=x")});
}

void ErpFixture::setRolePassword(const QString& password)
{
    if (pg_) {
        erp::Pg db(uri_);
        erp::setPostgresRolePassword(db, password);
        return;
    }
    if (password.isEmpty())
        qunsetenv("ERP_DB_ROLE_PASSWORD");
    else
        qputenv("ERP_DB_ROLE_PASSWORD", password.toUtf8());
}

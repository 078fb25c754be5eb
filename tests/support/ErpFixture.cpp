/*
 * Puts one fixture's schemas on one of two engines, chosen once in the constructor. From then on a
 * set pg_ means PostgreSQL and a null one means SQLite, and the other methods branch on it; db_ is
 * opened for SQLite only.
 */
#include "ErpFixture.h"

#include "Pg.h"
#include "PgTestDatabase.h"
#include "Schema.h"

#include <QDir>
#include <sqlite3.h>
#include <stdexcept>

bool ErpFixture::postgresRequested() { return qEnvironmentVariable("FRETES_TEST_ENGINE").compare(QLatin1String("postgres"), Qt::CaseInsensitive) == 0; }

ErpFixture::ErpFixture()
{
    if (postgresRequested()) {
        pg_ = std::make_unique<PgTestDatabase>();
        erp::createPostgresDatabase(pg_->uri(), false, QString());
        return;
    }
    // Must come before the ATTACH below, which would itself create an empty file for a missing
    // one.
    erp::createDatabase(tmp_.path());
    sqlite3_open(":memory:", &db_);
    for (const QString& s : erp::schemaNames()) {
        sql(QStringLiteral("ATTACH DATABASE '%1' AS %2").arg(QDir(tmp_.path()).filePath(s + QStringLiteral(".sqlite")), s));
        // Writes need not wait for the disk: the files go with the temporary folder.
        sql(QStringLiteral("PRAGMA %1.synchronous=OFF").arg(s));
    }
}

// On PostgreSQL db_ is still null, which sqlite3_close accepts as nothing to do. tmp_ is destroyed
// after this body, so the connection is closed before its folder goes.
ErpFixture::~ErpFixture() { sqlite3_close(db_); }

void ErpFixture::sql(const QString& text)
{
    if (pg_) {
        pg_->sql(text);
        return;
    }
    char* err = nullptr;
    if (sqlite3_exec(db_, text.toUtf8().constData(), nullptr, nullptr, &err) != SQLITE_OK) {
        // Copied first, as the text belongs to SQLite until sqlite3_free.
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
        erp::Pg db(pg_->uri());
        erp::setPostgresRolePassword(db, password);
        return;
    }
    if (password.isEmpty())
        qunsetenv("ERP_DB_ROLE_PASSWORD");
    else
        qputenv("ERP_DB_ROLE_PASSWORD", password.toUtf8());
}

QString ErpFixture::serverName() const { return pg_ ? pg_->uri() : tmp_.path(); }

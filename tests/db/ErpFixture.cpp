/*
 * Creates the ERP's SQLite files in the temporary folder and attaches each to one in-memory
 * connection under its schema's name, so that sql() can run schema-qualified statements. Logins
 * don't share that connection: loginParams() only hands them the folder.
 */
#include "ErpFixture.h"

#include "Schema.h"

#include <QDir>
#include <sqlite3.h>
#include <stdexcept>

ErpFixtureDb::ErpFixtureDb()
{
    erp::createDatabase(tmp_.path());
    sqlite3_open(":memory:", &db_);
    for (const QString& s : erp::schemaNames())
    {
        sql(QStringLiteral("ATTACH DATABASE '%1' AS %2").arg(QDir(tmp_.path()).filePath(s + QStringLiteral(".sqlite")), s));
        sql(QStringLiteral("PRAGMA %1.synchronous=OFF").arg(s));
    }
}

ErpFixtureDb::~ErpFixtureDb() { sqlite3_close(db_); }

void ErpFixtureDb::sql(const QString& text)
{
    char* err = nullptr;
    if (sqlite3_exec(db_, text.toUtf8().constData(), nullptr, nullptr, &err) != SQLITE_OK) {
        const std::string msg = err ? err : "error";
        // msg holds a copy by now; this releases the buffer it came from.
        sqlite3_free(err);
        throw std::runtime_error(msg + " in: " + text.toStdString());
    }
}

bde::TParamList ErpFixtureDb::loginParams(const QString& user) const
{
    return bde::TParamList({QStringLiteral("SERVER NAME=") + tmp_.path(), QStringLiteral("USER NAME=") + user,
                            QStringLiteral("PASSWORD=x")});
}

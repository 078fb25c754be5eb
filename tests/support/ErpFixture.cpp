#include "ErpFixture.h"

#include "Schema.h"

#include <QDir>
#include <sqlite3.h>
#include <stdexcept>

ErpFixture::ErpFixture()
{
    erp::createDatabase(tmp_.path());
    sqlite3_open(":memory:", &db_);
    for (const QString& s : erp::schemaNames())
    {
        sql(QStringLiteral("ATTACH DATABASE '%1' AS %2").arg(QDir(tmp_.path()).filePath(s + QStringLiteral(".sqlite")), s));
        sql(QStringLiteral("PRAGMA %1.synchronous=OFF").arg(s));
    }
}

ErpFixture::~ErpFixture() { sqlite3_close(db_); }

void ErpFixture::sql(const QString& text)
{
    char* err = nullptr;
    if (sqlite3_exec(db_, text.toUtf8().constData(), nullptr, nullptr, &err) != SQLITE_OK) {
        const std::string msg = err ? err : "error";
        sqlite3_free(err);
        throw std::runtime_error(msg + " in: " + text.toStdString());
    }
}

bde::TParamList ErpFixture::loginParams(const QString& user) const
{
    return bde::TParamList({QStringLiteral("SERVER NAME=") + serverName(), QStringLiteral("USER NAME=") + user,
                            QStringLiteral("PASSWORD=x")});
}

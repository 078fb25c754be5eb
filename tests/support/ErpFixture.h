// A fresh ERP database in a temporary folder, with a few helpers to fill it by plain SQL. Tests hand
// serverName() to a database component as its "SERVER NAME" (or take loginParams() whole).
// With FRETES_TEST_ENGINE=postgres in the environment the database is instead a throwaway one, with the
// same schemas, on the PostgreSQL server that PGHOST, PGPORT, PGUSER and PGPASSWORD name (made with a
// unique name, dropped at the end; no server is a failure), so that a test program runs on either engine.
#pragma once

#include "bde/Db.h"

#include <QTemporaryDir>
#include <memory>

struct sqlite3;
class PgTestDatabase;

class ErpFixture {
public:
    ErpFixture();
    ~ErpFixture();
    ErpFixture(const ErpFixture&) = delete;
    ErpFixture& operator=(const ErpFixture&) = delete;

    // True when FRETES_TEST_ENGINE names PostgreSQL.
    static bool postgresRequested();
    bool postgres() const { return pg_ != nullptr; }
    // What a login names as its server: the folder that holds the schemas' files, or the database's URI.
    QString serverName() const;
    QString dir() const { return tmp_.path(); }
    // Runs SQL with every schema attached under its name (setup of test data). Write it in the SQL both
    // engines read: quoted dates, no engine functions.
    void sql(const QString& text);
    // Parameters for a login of its own to this database.
    bde::TParamList loginParams(const QString& user = QStringLiteral("tester")) const;
    // The password that enables the ERP's role QORVA_USER; empty enables none.
    void setRolePassword(const QString& password);

private:
    QTemporaryDir tmp_;
    sqlite3* db_ = nullptr;
    std::unique_ptr<PgTestDatabase> pg_;
};

// The name the tests first knew it by.
using ErpFixtureDb = ErpFixture;

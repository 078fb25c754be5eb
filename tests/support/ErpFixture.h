// A fresh ERP database in a temporary folder, with a few helpers to fill it by plain SQL. Tests hand
// serverName() to a database component as its "SERVER NAME" (or take loginParams() whole).
#pragma once

#include "bde/Db.h"

#include <QTemporaryDir>

struct sqlite3;

class ErpFixture {
public:
    ErpFixture();
    ~ErpFixture();
    ErpFixture(const ErpFixture&) = delete;
    ErpFixture& operator=(const ErpFixture&) = delete;

    // What a login names as its server: the folder that holds the schemas' files.
    QString serverName() const { return tmp_.path(); }
    QString dir() const { return tmp_.path(); }
    // Runs SQL with every schema attached under its name (setup of test data).
    void sql(const QString& text);
    // Parameters for a login of its own to this database.
    bde::TParamList loginParams(const QString& user = QStringLiteral("tester")) const;

private:
    QTemporaryDir tmp_;
    sqlite3* db_ = nullptr;
};

// The name the tests first knew it by.
using ErpFixtureDb = ErpFixture;

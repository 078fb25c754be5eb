// A fresh ERP database in a temporary folder, with a few helpers to fill it by plain SQL.
#pragma once

#include "bde/Db.h"

#include <QTemporaryDir>
#include <memory>

struct sqlite3;

class ErpFixtureDb {
public:
    ErpFixtureDb();
    ~ErpFixtureDb();
    QString dir() const { return tmp_.path(); }
    // Runs SQL with every schema attached under its name (setup of test data).
    void sql(const QString& text);
    // Parameters for a login of its own to this database.
    bde::TParamList loginParams(const QString& user = QStringLiteral("tester")) const;

private:
    QTemporaryDir tmp_;
    sqlite3* db_ = nullptr;
};

// The ERP database on each engine, for tests that hold on both: the embedded one in a temporary folder, and
// the same schemas in a throwaway database of the PostgreSQL server of the environment.
#pragma once

#include "ErpFixture.h"
#include "Pg.h"
#include "PgTestDatabase.h"
#include "Schema.h"

#include <QRegularExpression>

struct SqliteErp {
    static constexpr bool postgres = false;
    ErpFixture fx;
    void sql(const QString& text) { fx.sql(text); }
    bde::TParamList loginParams(const QString& user = QStringLiteral("tester")) const { return fx.loginParams(user); }
    // The password that enables the ERP's role; a null one enables none.
    void setRolePassword(const QString& password)
    {
        if (password.isNull())
            qunsetenv("ERP_DB_ROLE_PASSWORD");
        else
            qputenv("ERP_DB_ROLE_PASSWORD", password.toUtf8());
    }
};

struct PostgresErp {
    static constexpr bool postgres = true;
    PgTestDatabase pg;
    PostgresErp() { erp::createPostgresDatabase(pg.uri(), false, QString()); }
    // Setup SQL written for the embedded database: its INTEGER holds 64 bits, its NUMBER is a decimal.
    void sql(const QString& text)
    {
        QString t = text;
        t.replace(QRegularExpression(QStringLiteral("\\bINTEGER\\b")), QStringLiteral("bigint"));
        t.replace(QRegularExpression(QStringLiteral("\\bNUMBER\\b")), QStringLiteral("numeric"));
        pg.sql(t);
    }
    bde::TParamList loginParams(const QString& user = QStringLiteral("tester")) const { return pg.loginParams(user); }
    void setRolePassword(const QString& password)
    {
        erp::Pg db(pg.uri());
        erp::setPostgresRolePassword(db, password);
    }
};

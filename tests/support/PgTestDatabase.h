// A throwaway database on the PostgreSQL server of the environment (PGHOST, PGPORT, PGUSER, PGPASSWORD,
// as scripts/with-postgres sets them): made with a unique name, dropped at the end. No server is a failure.
#pragma once

#include "bde/Db.h"

#include <QString>
#include <QStringList>

struct pg_conn;

class PgTestDatabase {
public:
    PgTestDatabase();
    ~PgTestDatabase();
    PgTestDatabase(const PgTestDatabase&) = delete;
    PgTestDatabase& operator=(const PgTestDatabase&) = delete;

    QString name() const { return name_; }
    QString uri() const { return QStringLiteral("postgresql:///") + name_; }
    // Runs SQL (several statements allowed) as the server's superuser, straight through libpq.
    void sql(const QString& text);
    // The first column of the first row, as the server writes it; Null as a null QString.
    QString value(const QString& text);
    // Parameters for a login of its own to this database.
    bde::TParamList loginParams(const QString& user = QStringLiteral("tester")) const;

private:
    pg_conn* connection();

    QString name_;
    pg_conn* conn_ = nullptr;
};

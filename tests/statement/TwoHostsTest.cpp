// Two hosts on one PostgreSQL ERP database at once, each on its own connection: the session parameter
// rows, the current company, the user and the application role of each are its own. And the role's
// password reaches neither the database's tables nor the server's log.
#include "PgTestDatabase.h"
#include "Schema.h"
#include "Seed.h"

#include "bde/Db.h"

#include <QUuid>
#include <gtest/gtest.h>

using namespace bde;

namespace {

class Host {
public:
    Host(const QString& name, const QString& uri, const QString& user) : name_(name)
    {
        db_.setDatabaseName(name);
        db_.Params().setValue(QStringLiteral("SERVER NAME"), uri);
        db_.Params().setValue(QStringLiteral("USER NAME"), user);
        db_.Open();
    }
    void exec(const QString& sql, const QVariantMap& params = {})
    {
        TQuery q;
        q.setDatabaseName(name_);
        q.setSQLText(sql);
        for (auto it = params.begin(); it != params.end(); ++it) {
            if (it.value().typeId() == QMetaType::Double)
                q.ParamByName(it.key()).setAsFloat(it.value().toDouble());
            else
                q.ParamByName(it.key()).setAsString(it.value().toString());
        }
        q.ExecSQL();
    }
    QStringList column(const QString& sql)
    {
        TQuery q;
        q.setDatabaseName(name_);
        q.setSQLText(sql);
        q.Open();
        QStringList out;
        for (q.First(); !q.Eof(); q.Next())
            out << (q.Fields(0).IsNull() ? QStringLiteral("<null>") : q.Fields(0).AsString());
        return out;
    }
    QString one(const QString& sql) { return column(sql).value(0); }
    void close() { db_.Close(); }

private:
    QString name_;
    TDatabase db_;
};

TEST(TwoHosts, EachSessionKeepsItsOwnRowsCompanyUserAndRole)
{
    PgTestDatabase pg;
    const QString password = QStringLiteral("Rôle-%1;'\"").arg(QUuid::createUuid().toString(QUuid::Id128));
    pg.sql(QStringLiteral("ALTER DATABASE %1 SET log_statement = 'all'").arg(pg.name()));
    erp::createPostgresDatabase(pg.uri(), false, password);
    erp::createPostgresDatabase(pg.uri(), true, password); // made again over itself, as erp-db create --force does
    erp::SeedOptions o;
    o.orders = 20;
    erp::seedDatabase(pg.uri(), o);
    pg.sql(QStringLiteral("INSERT INTO qorva.usuario_empresa VALUES ('só-três', 3)"));

    Host a(QStringLiteral("Host_A"), pg.uri(), QStringLiteral("demo"));
    Host b(QStringLiteral("Host_B"), pg.uri(), QStringLiteral("só-três"));
    a.exec(QStringLiteral("BEGIN QORVA.SET_NLS_PARAMETERS; QORVA.PKG_QORVA.SET_EMPRESA(:empresa); END;"), {{"empresa", 1.0}});
    b.exec(QStringLiteral("BEGIN QORVA.PKG_QORVA.SET_EMPRESA(:empresa); END;"), {{"empresa", 3.0}});
    const QString insert = QStringLiteral("insert into qorva.qorva_session (name, c_value, n_value) values (:n, :c, :v)");
    a.exec(insert, {{"n", "*BDE*LANGUAGE"}, {"c", "1"}, {"v", 1.0}});
    a.exec(insert, {{"n", "*BDE*USER NAME"}, {"c", "demo"}, {"v", 2.0}});
    b.exec(insert, {{"n", "*BDE*LANGUAGE"}, {"c", "3"}, {"v", 1.0}});
    a.exec(QStringLiteral("SET ROLE QORVA_USER IDENTIFIED BY :senha"), {{"senha", password}});
    EXPECT_THROW(b.exec(QStringLiteral("SET ROLE QORVA_USER IDENTIFIED BY :senha"), {{"senha", password.toUpper()}}), EDatabaseError);

    const QString rows = QStringLiteral("select name || '=' || c_value from qorva.qorva_session order by n_value");
    EXPECT_EQ(a.column(rows), QStringList({"*BDE*LANGUAGE=1", "*BDE*USER NAME=demo"}));
    EXPECT_EQ(b.column(rows), QStringList({"*BDE*LANGUAGE=3"}));
    EXPECT_EQ(a.one(QStringLiteral("select QORVA.PKG_QORVA.Get_Empresa EMPRESA from dual")), QStringLiteral("1"));
    EXPECT_EQ(b.one(QStringLiteral("select QORVA.PKG_QORVA.Get_Empresa EMPRESA from dual")), QStringLiteral("3"));
    EXPECT_EQ(a.one(QStringLiteral("select user from dual")), QStringLiteral("demo"));
    EXPECT_EQ(b.one(QStringLiteral("select user from dual")), QStringLiteral("só-três"));
    // What each may use follows its own user: demo has companies 1 and 2, the other only 3.
    const QString allowed = QStringLiteral("select codigo_empresa from qorva_fis.empresa where QORVA.PERMISSAO_EMPRESA(codigo_empresa) = 1 order by 1");
    EXPECT_EQ(a.column(allowed), QStringList({"1", "2"}));
    EXPECT_EQ(b.column(allowed), QStringList({"3"}));
    EXPECT_EQ(a.one(QStringLiteral("select session_role() from dual")), QStringLiteral("QORVA_USER"));
    EXPECT_EQ(b.one(QStringLiteral("select session_role() from dual")), QStringLiteral("<null>"));

    // One host takes its handed-over rows; the other's stay, unseen and untouched.
    b.exec(QStringLiteral("delete qorva.qorva_session where name like '*BDE*%'"));
    EXPECT_TRUE(b.column(rows).isEmpty());
    EXPECT_EQ(a.column(rows).size(), 2);
    // A host that ends takes its unread rows with it.
    a.close();
    EXPECT_EQ(pg.value(QStringLiteral("select count(*) from qorva.qorva_session_row")), QStringLiteral("0"));

    // The password is kept as the verifier of a slow key derivation, and no statement the server logged
    // carries it.
    const QString unique = password.mid(5, 32);
    EXPECT_EQ(pg.value(QStringLiteral("select count(*) from qorva.erp_secret where algorithm = 'pbkdf2-sha256' and iterations >= 600000"
                                      " and length(verifier) = 64 and strpos(salt || verifier, '%1') = 0")
                           .arg(unique)),
        QStringLiteral("1"));
    const QString logFile = pg.value(QStringLiteral("select pg_current_logfile()"));
    ASSERT_FALSE(logFile.isEmpty()) << "the server keeps no log file to read (start it with scripts/with-postgres)";
    const QString log = pg.value(QStringLiteral("select pg_read_file(pg_current_logfile())"));
    EXPECT_TRUE(log.contains(QStringLiteral("erp_secret"))) << "the server log holds none of the statements";
    EXPECT_FALSE(log.contains(unique)) << "the role's password reached the server log";
}

} // namespace

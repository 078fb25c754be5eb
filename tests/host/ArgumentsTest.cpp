// The command lines of erp-host, erp-db, statement-rows and bench-query: a bad argument is refused with a
// message and status 2 before anything is read or written; good ones at the edges still run.
#include "Programs.h"

#include <QDir>
#include <QUuid>
#include <gtest/gtest.h>
#include <algorithm>
#include <vector>

namespace {

struct ArgCase {
    const char* tool;
    // @ERP@: the seeded database; @NEW@: a new empty one; @NONE@: a folder that does not exist.
    std::vector<const char*> args;
    int status;
    const char* says; // part of what the tool writes on standard error (refusals) or output (runs)
};

QString describe(const ArgCase& c)
{
    QStringList a;
    for (const char* s : c.args)
        a << QString::fromUtf8(s);
    return QString::fromUtf8(c.tool) + QLatin1Char(' ') + a.join(QLatin1Char(' '));
}

const ArgCase kCases[] = {
    // statement-rows
    {"statement-rows", {"--erp", "@ERP@", "--line", "nan", "--from", "2024-03-01", "--to", "2024-03-31"}, 2, "bad value for --line: 'nan'"},
    {"statement-rows", {"--erp", "@ERP@", "--line", "inf", "--from", "2024-03-01", "--to", "2024-03-31"}, 2, "bad value for --line"},
    {"statement-rows", {"--erp", "@ERP@", "--line", "1.5", "--from", "2024-03-01", "--to", "2024-03-31"}, 2, "bad value for --line"},
    {"statement-rows", {"--erp", "@ERP@", "--line", "-1", "--from", "2024-03-01", "--to", "2024-03-31"}, 2, "bad value for --line"},
    {"statement-rows", {"--erp", "@ERP@", "--line", "1", "--from", "2024-03-01", "--to", "2024-03-31", "--supplier", "inf"}, 2,
        "bad value for --supplier: 'inf'"},
    {"statement-rows", {"--erp", "@ERP@", "--line", "1", "--from", "2024-03-01", "--to", "2024-03-31", "--supplier", "-nan"}, 2, "bad value for --supplier"},
    {"statement-rows", {"--erp", "@ERP@", "--line", "1", "--from", "2024-03-01", "--to", "2024-03-31", "--carrier", "12abc"}, 2,
        "bad value for --carrier: '12abc'"},
    {"statement-rows", {"--erp", "@ERP@", "--line", "1", "--from", "2024-03-01", "--to", "2024-03-31", "--city", "18446744073709551616"}, 2,
        "bad value for --city"},
    {"statement-rows", {"--erp", "@ERP@", "--line", "1", "--from", "2024-03-01", "--to", "2024-03-31", "--city", "9007199254740993"}, 2,
        "bad value for --city"},
    {"statement-rows", {"--erp", "@ERP@", "--line", "1", "--from", "2024-03-01", "--to", "2024-03-31", "--company", "0"}, 2, "bad value for --company"},
    {"statement-rows", {"--erp", "@ERP@", "--line", "1", "--from", "2024-03-01", "--to", "2024-03-31", "--company", "1e3"}, 2, "bad value for --company"},
    {"statement-rows", {"--erp", "@ERP@", "--line", "1", "--from", "2024-02-30", "--to", "2024-03-31"}, 2, "bad value for --from: '2024-02-30'"},
    {"statement-rows", {"--erp", "@ERP@", "--line", "1", "--from", "2024-3-1", "--to", "2024-03-31"}, 2, "bad value for --from"},
    {"statement-rows", {"--erp", "@ERP@", "--line", "1", "--from", "2024-03-01T00:00", "--to", "2024-03-31"}, 2, "bad value for --from"},
    {"statement-rows", {"--erp", "@ERP@", "--line", "1", "--from", "2024-03-01", "--to", "2024-13-01"}, 2, "bad value for --to"},
    {"statement-rows", {"--erp", "@ERP@", "--line", "1", "--from", "2024-03-31", "--to", "2024-03-01"}, 2,
        "the period ends (2024-03-01) before it starts (2024-03-31)"},
    {"statement-rows", {"--erp", "@ERP@", "--line", "1", "--from", "2024-03-01"}, 2, "are required"},
    {"statement-rows", {"--erp", "@ERP@", "--line", "1", "--from", "2024-03-01", "--to"}, 2, "--to needs a value"},
    {"statement-rows", {"--erp", "@ERP@", "--line", "1", "--from", "2024-03-01", "--to", "2024-03-31", "--bogus", "1"}, 2, "unknown argument '--bogus'"},
    {"statement-rows", {"--erp", "@ERP@", "--line", "1", "--from", "2024-03-01", "--to", "2024-03-31", "trailing"}, 2, "unknown argument 'trailing'"},
    {"statement-rows", {"--erp", "@ERP@", "--line", "1", "--from", "2024-03-01", "--to", "2024-03-31", "--user", ""}, 2, "bad value for --user"},
    {"statement-rows", {"--erp", "@NONE@", "--line", "1", "--from", "2024-03-01", "--to", "2024-03-31"}, 2, "no ERP database folder"},
    // ... and at the edges it runs: one day, codes past 32 bits and at 2^53 (no such supplier: the header only).
    {"statement-rows", {"--erp", "@ERP@", "--line", "1", "--from", "2024-03-05", "--to", "2024-03-05"}, 0, "id_ordem_compra_gado"},
    {"statement-rows", {"--erp", "@ERP@", "--line", "1", "--from", "2024-03-01", "--to", "2024-03-31", "--supplier", "4294967296"}, 0, "id_ordem_compra_gado"},
    {"statement-rows", {"--erp", "@ERP@", "--line", "0", "--from", "2024-03-01", "--to", "2024-03-31", "--carrier", "9007199254740992", "--sql"}, 0,
        ".parameter set"},

    // erp-db
    {"erp-db", {"seed", "@NEW@", "--from", "9999-12-25"}, 2, "past 9999-12-31"},
    {"erp-db", {"seed", "@NEW@", "--from", "9999-12-27", "--days", "1"}, 2, "past 9999-12-31"},
    {"erp-db", {"seed", "@NEW@", "--days", "2147483647"}, 2, "past 9999-12-31"},
    {"erp-db", {"seed", "@NEW@", "--from", "2024-02-30"}, 2, "bad value for --from: '2024-02-30'"},
    {"erp-db", {"seed", "@NEW@", "--from", "2024-03-01x"}, 2, "bad value for --from"},
    {"erp-db", {"seed", "@NEW@", "--orders", "12abc"}, 2, "bad value for --orders: '12abc'"},
    {"erp-db", {"seed", "@NEW@", "--orders", "-1"}, 2, "bad value for --orders"},
    {"erp-db", {"seed", "@NEW@", "--orders", "99999999999999999999"}, 2, "bad value for --orders"},
    {"erp-db", {"seed", "@NEW@", "--days", "0"}, 2, "bad value for --days"},
    {"erp-db", {"seed", "@NEW@", "--seed", "-1"}, 2, "bad value for --seed"},
    {"erp-db", {"seed", "@NEW@", "--seed", "4294967296"}, 2, "bad value for --seed"},
    {"erp-db", {"seed", "@NEW@", "--user", ""}, 2, "user name cannot be empty"},
    {"erp-db", {"seed", "@NEW@", "--user", "demo", "--user", "demo"}, 2, "the user demo is named twice"},
    {"erp-db", {"seed", "@NEW@", "--orders"}, 2, "--orders needs a value"},
    {"erp-db", {"seed", "@NEW@", "--bogus", "1"}, 2, "unknown argument '--bogus'"},
    {"erp-db", {"seed", "@NONE@", "--orders", "5"}, 2, "no ERP database folder"},
    {"erp-db", {"create", "@NONE@", "extra"}, 2, "usage"},
    {"erp-db", {"plant", "@NEW@"}, 2, "usage"},
    // ... and the last days that still fit.
    {"erp-db", {"seed", "@NEW@", "--orders", "5", "--from", "9999-12-26", "--days", "1"}, 0, "orders 5"},
    {"erp-db", {"seed", "@NEW@", "--orders", "5", "--from", "0001-01-01", "--days", "3", "--user", "José"}, 0, "orders 5"},

    // erp-host (refused before it opens the database)
    {"erp-host", {"--erp", "@ERP@", "--company", "12abc"}, 2, "bad value for --company: '12abc'"},
    {"erp-host", {"--erp", "@ERP@", "--company", "0"}, 2, "bad value for --company"},
    {"erp-host", {"--erp", "@ERP@", "--company", "99999999999999999999"}, 2, "bad value for --company"},
    {"erp-host", {"--erp", "@ERP@", "--language", "4"}, 2, "bad value for --language: '4'"},
    {"erp-host", {"--erp", "@ERP@", "--language", "0"}, 2, "bad value for --language"},
    {"erp-host", {"--erp", "@ERP@", "--language", "2x"}, 2, "bad value for --language"},
    {"erp-host", {"--erp", "@ERP@", "--user", ""}, 2, "bad value for --user"},
    {"erp-host", {"--erp", "@ERP@", "--language"}, 2, "--language needs a value"},
    {"erp-host", {"--erp", "@ERP@", "--bogus", "1"}, 2, "unknown argument '--bogus'"},
    {"erp-host", {"--erp", "@ERP@", "--script"}, 2, "--script needs a value"},
    {"erp-host", {"--erp", "@ERP@", "--script", "@NONE@"}, 2, "cannot read the script"},
    {"erp-host", {"--user", "demo"}, 2, "--erp is required"},
    {"erp-host", {"--erp", "@NONE@"}, 2, "no ERP database folder"},
    {"erp-host", {"--erp", "@ERP@", "--module", "@NONE@"}, 2, "no module file"},
};

TEST(Arguments, BadOnesAreRefusedWithStatusTwoAndGoodOnesAtTheEdgesRun)
{
    const QString seeded = seededErp();
    for (const ArgCase& c : kCases) {
        const bool needsNew = std::any_of(c.args.begin(), c.args.end(), [](const char* a) { return QString::fromUtf8(a).contains(QStringLiteral("@NEW@")); });
        FreshErp fresh(needsNew);
        QStringList args;
        for (const char* a : c.args) {
            QString s = QString::fromUtf8(a);
            s.replace(QStringLiteral("@ERP@"), seeded);
            s.replace(QStringLiteral("@NEW@"), fresh.dir());
            s.replace(QStringLiteral("@NONE@"), fresh.path(QStringLiteral("nowhere")));
            args << s;
        }
        // A host that took a bad line for a good one would wait for a user: it is not waited for long.
        const Outcome r = runTool(QString::fromUtf8(c.tool), args, testEnvironment(), 60000);
        const std::string what = describe(c).toStdString();
        EXPECT_EQ(c.status, r.status) << what << "\n" << r.err.toStdString();
        EXPECT_TRUE((c.status == 0 ? r.out : r.err).contains(QString::fromUtf8(c.says)))
            << what << "\nstdout: " << r.out.toStdString() << "\nstderr: " << r.err.toStdString();
        if (QString::fromUtf8(c.tool) == QLatin1String("erp-db") && QString::fromUtf8(c.args[0]) == QLatin1String("seed")
            && QDir(fresh.dir()).exists(QStringLiteral("qorva_pec.sqlite"))) {
            const QString pec = QDir(fresh.dir()).filePath(QStringLiteral("qorva_pec.sqlite"));
            const QString mat = QDir(fresh.dir()).filePath(QStringLiteral("qorva_mat.sqlite"));
            if (c.status != 0) {
                EXPECT_EQ(QStringLiteral("0"), sqliteShell(pec, QStringLiteral("select count(*) from ordem_compra_gado"))) << what;
            } else {
                // Every date written is a whole yyyy-mm-dd (a date past the format's range would be empty).
                EXPECT_EQ(QStringLiteral("0|0|0"),
                    sqliteShell(pec,
                        QStringLiteral("select (select count(*) from lote_abate where length(coalesce(data, '')) <> 10),"
                                       " (select count(*) from lote_abate where length(data_liberacao_fat) <> 10),"
                                       " (select count(*) from nota_fiscal_produtor where length(data_emissao) <> 10)")))
                    << what;
                EXPECT_EQ(QStringLiteral("0"), sqliteShell(mat, QStringLiteral("select count(*) from nota_entrada where length(data_entrada) <> 10"))) << what;
            }
        }
    }
}

// The latest date the seed writes is the last one a yyyy-mm-dd holds, and no later.
TEST(Arguments, SeedAtTheEndOfTheCalendarWritesItsLastDates)
{
    FreshErp fresh;
    const Outcome r = runTool(QStringLiteral("erp-db"),
        {QStringLiteral("seed"), fresh.dir(), QStringLiteral("--orders"), QStringLiteral("200"), QStringLiteral("--from"), QStringLiteral("9999-12-26"),
            QStringLiteral("--days"), QStringLiteral("1")});
    ASSERT_EQ(0, r.status) << r.err.toStdString();
    const QString pec = QDir(fresh.dir()).filePath(QStringLiteral("qorva_pec.sqlite"));
    const QString mat = QDir(fresh.dir()).filePath(QStringLiteral("qorva_mat.sqlite"));
    EXPECT_EQ(QStringLiteral("9999-12-26|9999-12-27"), sqliteShell(pec, QStringLiteral("select min(data), max(data) from lote_abate")));
    EXPECT_EQ(QStringLiteral("9999-12-31"), sqliteShell(mat, QStringLiteral("select max(data_entrada) from nota_entrada")));
}

// A database URI that carries a password is refused by every program that takes one, with status 2, saying
// where the password goes, and the password shows nowhere in what it writes.
TEST(Arguments, DatabaseUrisWithAPasswordAreRefusedByEveryProgram)
{
    const char* const kUris[] = {
        "postgresql://erp:S3cr3t-XYZ@localhost:5432/erp",
        "postgres://erp:S3cr3t%2DXYZ@/erp",
        "postgresql://localhost/erp?sslmode=disable&password=S3cr3t-XYZ",
        "postgresql:///erp?pass%77ord=S3cr3t-XYZ",
    };
    const std::vector<std::pair<const char*, QStringList>> kPrograms = {
        {"erp-db", {QStringLiteral("create"), QStringLiteral("@URI@")}},
        {"erp-db", {QStringLiteral("create"), QStringLiteral("@URI@"), QStringLiteral("--force")}},
        {"erp-db", {QStringLiteral("role-password"), QStringLiteral("@URI@")}},
        {"erp-db", {QStringLiteral("seed"), QStringLiteral("@URI@"), QStringLiteral("--orders"), QStringLiteral("5")}},
        {"erp-host", {QStringLiteral("--erp"), QStringLiteral("@URI@"), QStringLiteral("--user"), QStringLiteral("demo")}},
        {"statement-rows",
            {QStringLiteral("--erp"), QStringLiteral("@URI@"), QStringLiteral("--line"), QStringLiteral("1"), QStringLiteral("--from"),
                QStringLiteral("2024-03-01"), QStringLiteral("--to"), QStringLiteral("2024-03-31")}},
        {"bench-query", {QStringLiteral("--erp"), QStringLiteral("@URI@"), QStringLiteral("--orders"), QStringLiteral("5")}},
    };
    for (const auto& [tool, pattern] : kPrograms) {
        for (const char* uri : kUris) {
            QStringList args = pattern;
            args.replaceInStrings(QStringLiteral("@URI@"), QString::fromUtf8(uri));
            const Outcome r = runTool(QString::fromUtf8(tool), args, testEnvironment(), 60000);
            const std::string what = std::string(tool) + " " + args.join(QLatin1Char(' ')).toStdString();
            EXPECT_EQ(2, r.status) << what << "\n" << r.err.toStdString();
            for (const char* where : {"PGPASSWORD", "~/.pgpass", "settings file"})
                EXPECT_TRUE(r.err.contains(QLatin1String(where))) << what << "\n" << r.err.toStdString();
            for (const QString& text : {r.out, r.err}) {
                EXPECT_FALSE(text.contains(QLatin1String("S3cr3t")) || text.contains(QLatin1String("XYZ"))) << what << "\n" << text.toStdString();
            }
        }
    }
}

// erp-db sets the role's password on a real server through a URI without one (the login's password from
// PGPASSWORD): the database keeps a slow derivation's verifier, as psql reads it, and a new password
// replaces it.
TEST(Arguments, RolePasswordOnAServerKeepsASlowDerivation)
{
    const QString name = QStringLiteral("fretes_args_") + QUuid::createUuid().toString(QUuid::Id128).left(16);
    const QProcessEnvironment env = testEnvironment();
    const auto psql = [&](const QString& db, const QString& sql) {
        const Outcome r = runProgram(QStringLiteral("psql"), {QStringLiteral("-XAtq"), QStringLiteral("-d"), db, QStringLiteral("-c"), sql}, env, 60000);
        EXPECT_EQ(0, r.status) << sql.toStdString() << "\n" << r.err.toStdString();
        return r.out.trimmed();
    };
    psql(QStringLiteral("postgres"), QStringLiteral("CREATE DATABASE %1 TEMPLATE template0 ENCODING 'UTF8'").arg(name));
    const QString uri = QStringLiteral("postgresql:///") + name;
    const QString row = QStringLiteral("select algorithm, iterations >= 600000, length(salt), length(verifier), salt from qorva.erp_secret");

    const Outcome created = runTool(QStringLiteral("erp-db"), {QStringLiteral("create"), uri}, env, 120000);
    EXPECT_EQ(0, created.status) << created.err.toStdString();
    EXPECT_TRUE(created.out.contains(uri)) << created.out.toStdString();
    const QString first = psql(name, row);
    EXPECT_TRUE(first.startsWith(QLatin1String("pbkdf2-sha256|t|32|64|"))) << first.toStdString();

    QProcessEnvironment other = env;
    other.insert(QStringLiteral("ERP_DB_ROLE_PASSWORD"), QStringLiteral("Outra senha, ação"));
    const Outcome changed = runTool(QStringLiteral("erp-db"), {QStringLiteral("role-password"), uri}, other, 120000);
    EXPECT_EQ(0, changed.status) << changed.err.toStdString();
    EXPECT_EQ(QStringLiteral("role password set\n"), changed.out);
    const QString second = psql(name, row);
    EXPECT_TRUE(second.startsWith(QLatin1String("pbkdf2-sha256|t|32|64|"))) << second.toStdString();
    EXPECT_NE(first, second); // a new salt
    EXPECT_EQ(QStringLiteral("1"), psql(name, QStringLiteral("select count(*) from qorva.erp_secret")));

    other.insert(QStringLiteral("ERP_DB_ROLE_PASSWORD"), QString());
    const Outcome cleared = runTool(QStringLiteral("erp-db"), {QStringLiteral("role-password"), uri}, other, 120000);
    EXPECT_EQ(0, cleared.status) << cleared.err.toStdString();
    EXPECT_EQ(QStringLiteral("0"), psql(name, QStringLiteral("select count(*) from qorva.erp_secret")));

    psql(QStringLiteral("postgres"), QStringLiteral("DROP DATABASE %1 WITH (FORCE)").arg(name));
}

} // namespace

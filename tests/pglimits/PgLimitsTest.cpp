// The engine's limits against real faults of a PostgreSQL server that this program has to itself (it runs
// under scripts/with-postgres of its own): a frozen postmaster at login, a lock held on the session rows, a
// statement past its time limit, a backend that goes away, and the tools stopped by Ctrl+C. Every fault is
// undone by a guard, also when its test fails.
#include "PgTestDatabase.h"
#include "StoppedProcess.h"

#include "../../erp/db/Schema.h"
#include "../../erp/db/Seed.h"
#include "bde/Db.h"
#include "bde/Limits.h"
#include "session/U_Datamodule_Library.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <optional>
#include <sys/types.h>

namespace {

// A libpq connection of the test's own, beside the engine's: holds locks, watches pg_stat_activity.
class Side {
public:
    explicit Side(const QString& dbname)
    {
        const QByteArray name = dbname.toUtf8();
        const char* keys[] = {"dbname", nullptr};
        const char* values[] = {name.constData(), nullptr};
        conn_ = PQconnectdbParams(keys, values, 0);
        if (PQstatus(conn_) != CONNECTION_OK)
            throw std::runtime_error(PQerrorMessage(conn_));
        PQsetNoticeProcessor(
            conn_, [](void*, const char*) {}, nullptr);
    }
    ~Side() { PQfinish(conn_); }
    QString value(const QString& sql)
    {
        PGresult* r = PQexec(conn_, sql.toUtf8().constData());
        const ExecStatusType s = PQresultStatus(r);
        const QString v = s == PGRES_TUPLES_OK && PQntuples(r) > 0 ? QString::fromUtf8(PQgetvalue(r, 0, 0)) : QString();
        const std::string error = PQresultErrorMessage(r);
        PQclear(r);
        if (s != PGRES_TUPLES_OK && s != PGRES_COMMAND_OK)
            throw std::runtime_error(error + " in: " + sql.toStdString());
        return v;
    }
    int pid() const { return PQbackendPID(conn_); }

private:
    PGconn* conn_ = nullptr;
};

// The engine's login to `uri` with the limit lines given.
bde::TParamList loginTo(const QString& uri, const QStringList& limits = {})
{
    bde::TParamList p;
    p.setValue(QStringLiteral("SERVER NAME"), uri);
    p.setValue(QStringLiteral("USER NAME"), QStringLiteral("tester"));
    for (const QString& line : limits)
        p.setValue(line.section(QLatin1Char('='), 0, 0), line.section(QLatin1Char('='), 1));
    return p;
}

struct Database {
    explicit Database(const bde::TParamList& params, const QString& name = QStringLiteral("Limits_Base"))
    {
        db.setDatabaseName(name);
        db.setDriverName(QStringLiteral("ORACLE"));
        db.Params() = params;
    }
    QString value(const QString& sql)
    {
        bde::TQuery q;
        q.setDatabaseName(db.DatabaseName());
        q.setSQLText(sql);
        q.Open();
        return q.Fields(0).AsString();
    }
    bde::TDatabase db;
};

// The text key of the failure that `action` ends in, and how long it took; fails when it does not fail.
struct Failure {
    QString key;
    QString message;
    qint64 ms = 0;
};
template <typename F>
Failure failureOf(F action)
{
    QElapsedTimer t;
    t.start();
    try {
        action();
    } catch (const bde::EDatabaseError& e) {
        return {e.Translatable().text, e.Message(), t.elapsed()};
    }
    ADD_FAILURE() << "no failure";
    return {};
}

QString tcpUri(const QString& name) { return QStringLiteral("postgresql://localhost/") + name; }

QString binDir() { return QString::fromLocal8Bit(qgetenv("FRETES_BINARY_DIR")) + QStringLiteral("/bin"); }

// Waits up to `ms` for `sql` on `side` to give "t".
bool waitFor(Side& side, const QString& sql, int ms)
{
    QElapsedTimer t;
    t.start();
    while (side.value(sql) != QLatin1String("t")) {
        if (t.elapsed() > ms)
            return false;
        QThread::msleep(50);
    }
    return true;
}

TEST(PgLimits, EveryLimitFailureHasItsRowInTheMessageTable)
{
    QFile f(QString::fromLocal8Bit(qgetenv("FRETES_SOURCE_DIR")) + QStringLiteral("/resources/lang/Mensagens.lang"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString table = QString::fromUtf8(f.readAll());
    for (const sys::TranslatableText& t : {bde::connectTimeoutText(QStringLiteral("s"), 1), bde::lockTimeoutText(1), bde::queryTimeoutText(1),
             bde::queryCanceledText(), bde::connectionLostText()})
        EXPECT_TRUE(table.contains(QLatin1Char('@') + t.text + QLatin1Char('\t'))) << t.text.toStdString();
}

TEST(PgLimits, BadLimitValuesAreRefusedNamingTheSetting)
{
    PgTestDatabase pg;
    for (const char* line : {"LOCK TIMEOUT=abc", "QUERY TIMEOUT=-1", "CONNECT TIMEOUT=1.5", "KEEPALIVE COUNT=500", "CLIENT CHECK INTERVAL=99999999999",
             "KEEPALIVE INTERVAL=0", "LOCK TIMEOUT="}) {
        SCOPED_TRACE(line);
        Database d(loginTo(pg.uri(), {QString::fromLatin1(line)}));
        const Failure f = failureOf([&] { d.db.Open(); });
        EXPECT_TRUE(f.message.startsWith(QString::fromLatin1(line).section(QLatin1Char('='), 0, 0) + QStringLiteral(" must be a whole number")))
            << f.message.toStdString();
    }
}

// The limits reach the server's session: the defaults, lines that change them, the module's settings
// file and environment, and a URI whose options set one itself (it wins).
TEST(PgLimits, SettingsReachTheSession)
{
    PgTestDatabase pg;
    const char* const show = "select current_setting('%1') v from dual";
    {
        Database d(loginTo(tcpUri(pg.name())));
        EXPECT_EQ("5s", d.value(QString::fromLatin1(show).arg("client_connection_check_interval")));
        EXPECT_EQ("5s", d.value(QString::fromLatin1(show).arg("lock_timeout")));
        EXPECT_EQ("0", d.value(QString::fromLatin1(show).arg("statement_timeout")));
        EXPECT_EQ("30", d.value(QString::fromLatin1(show).arg("tcp_keepalives_idle")));
        EXPECT_EQ("10", d.value(QString::fromLatin1(show).arg("tcp_keepalives_interval")));
        EXPECT_EQ("3", d.value(QString::fromLatin1(show).arg("tcp_keepalives_count")));
        EXPECT_EQ("60000", d.value(QString::fromLatin1(show).arg("tcp_user_timeout")));
    }
    {
        Database d(loginTo(tcpUri(pg.name()),
            {"CLIENT CHECK INTERVAL=7", "LOCK TIMEOUT=0", "QUERY TIMEOUT=90", "KEEPALIVE IDLE=45", "KEEPALIVE INTERVAL=4", "KEEPALIVE COUNT=2",
                "TCP USER TIMEOUT=20"}));
        EXPECT_EQ("7s", d.value(QString::fromLatin1(show).arg("client_connection_check_interval")));
        EXPECT_EQ("0", d.value(QString::fromLatin1(show).arg("lock_timeout")));
        EXPECT_EQ("90s", d.value(QString::fromLatin1(show).arg("statement_timeout")));
        EXPECT_EQ("45", d.value(QString::fromLatin1(show).arg("tcp_keepalives_idle")));
        EXPECT_EQ("4", d.value(QString::fromLatin1(show).arg("tcp_keepalives_interval")));
        EXPECT_EQ("2", d.value(QString::fromLatin1(show).arg("tcp_keepalives_count")));
        EXPECT_EQ("20000", d.value(QString::fromLatin1(show).arg("tcp_user_timeout")));
    }
    {
        // The URI's options win over the line, and libpq takes the URI's keywords with the engine's.
        Database d(loginTo(tcpUri(pg.name()) + QStringLiteral("?connect_timeout=30&options=-c%20lock_timeout%3D1234"), {"LOCK TIMEOUT=9"}));
        EXPECT_EQ("1234ms", d.value(QString::fromLatin1(show).arg("lock_timeout")));
        EXPECT_EQ("5s", d.value(QString::fromLatin1(show).arg("client_connection_check_interval")));
    }
    {
        // The module's own login: a settings file, the environment winning over it.
        QTemporaryDir dir;
        const QString ini = dir.filePath(QStringLiteral("fretes.ini"));
        QFile f(ini);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[Database]\r\nLockTimeout=2\r\nQueryTimeout=\"7\"\r\nClientCheckInterval=3\r\n");
        f.close();
        qputenv("FRETES_SETTINGS", ini.toLocal8Bit());
        qputenv("FRETES_CLIENT_CHECK_INTERVAL", "11");
        const bde::TParamList shipped = TDataModule_Library::shippedParams();
        qunsetenv("FRETES_SETTINGS");
        qunsetenv("FRETES_CLIENT_CHECK_INTERVAL");
        EXPECT_EQ("2", shipped.value(QStringLiteral("LOCK TIMEOUT")));
        EXPECT_EQ("7", shipped.value(QStringLiteral("QUERY TIMEOUT")));
        EXPECT_EQ("11", shipped.value(QStringLiteral("CLIENT CHECK INTERVAL")));
        EXPECT_FALSE(shipped.contains(QStringLiteral("CONNECT TIMEOUT")));
        bde::TParamList params = loginTo(tcpUri(pg.name()));
        for (const char* name : {"LOCK TIMEOUT", "QUERY TIMEOUT", "CLIENT CHECK INTERVAL"})
            params.setValue(QString::fromLatin1(name), shipped.value(QString::fromLatin1(name)));
        Database d(params);
        EXPECT_EQ("2s", d.value(QString::fromLatin1(show).arg("lock_timeout")));
        EXPECT_EQ("7s", d.value(QString::fromLatin1(show).arg("statement_timeout")));
        EXPECT_EQ("11s", d.value(QString::fromLatin1(show).arg("client_connection_check_interval")));
    }
}

TEST(PgLimits, QueryTimeLimitStopsALongStatementAndTheConnectionGoesOn)
{
    PgTestDatabase pg;
    Database d(loginTo(pg.uri(), {"QUERY TIMEOUT=1"}));
    d.db.Open();
    const Failure f = failureOf([&] { d.value(QStringLiteral("select pg_sleep(30) v from dual")); });
    EXPECT_EQ("The query ran past its time limit of %1 seconds and was stopped.", f.key);
    EXPECT_EQ("The query ran past its time limit of 1 seconds and was stopped.", f.message);
    EXPECT_LT(f.ms, 1000 + 2000);
    EXPECT_EQ("1", d.value(QStringLiteral("select 1 v from dual")));
}

// A write the server never answered is not repeated on a new link (a read is: the reconnection tests): the
// user reads that the link was lost, with the driver's account of it.
TEST(PgLimits, ABackendThatGoesAwayIsALostConnection)
{
    PgTestDatabase pg;
    Database d(loginTo(pg.uri()));
    const QString pid = d.value(QStringLiteral("select pg_backend_pid() v from dual"));
    Side side(pg.name());
    side.value(QStringLiteral("SELECT pg_terminate_backend(%1)").arg(pid.toInt()));
    const Failure f = failureOf([&] {
        bde::TQuery q;
        q.setDatabaseName(d.db.DatabaseName());
        q.setSQLText(QStringLiteral("delete from qorva.qorva_session_row where name = 'nenhum'"));
        q.ExecSQL();
    });
    EXPECT_TRUE(f.key.startsWith(QLatin1String("The connection to the database was lost while the statement ran"))) << f.key.toStdString();
    EXPECT_TRUE(f.message.contains(QLatin1String("The connection to the database server was lost."))) << f.message.toStdString();
}

// The postmaster stopped (SIGSTOP) takes the connection into its queue and never answers the login.
TEST(PgLimits, FrozenPostmasterAtLoginEndsWithinTheConnectTimeout)
{
    PgTestDatabase pg;
    const QString dataDir = pg.value(QStringLiteral("SHOW data_directory"));
    QFile pidFile(dataDir + QStringLiteral("/postmaster.pid"));
    ASSERT_TRUE(pidFile.open(QIODevice::ReadOnly)) << dataDir.toStdString();
    const pid_t postmaster = pid_t(pidFile.readLine().trimmed().toInt());
    ASSERT_GT(postmaster, 1);
    StoppedProcess frozen(postmaster);
    ASSERT_TRUE(frozen.stopped());
    for (const QString& uri : {pg.uri(), tcpUri(pg.name())}) {
        SCOPED_TRACE(uri.toStdString());
        Database d(loginTo(uri, {"CONNECT TIMEOUT=3"}));
        const Failure f = failureOf([&] { d.db.Open(); });
        EXPECT_EQ("The database server %1 did not answer within %2 seconds; the connection was given up.", f.key);
        EXPECT_TRUE(f.message.contains(uri)) << f.message.toStdString();
        EXPECT_LT(f.ms, 3000 + 2000);
    }
    frozen.resume();
    Database d(loginTo(pg.uri(), {"CONNECT TIMEOUT=3"}));
    EXPECT_EQ("1", d.value(QStringLiteral("select 1 v from dual")));
}

// An ERP database: the session routines write the session rows at login and logout.
class ErpOnServer : public ::testing::Test {
protected:
    void SetUp() override { erp::createPostgresDatabase(pg.uri(), false, QString()); }
    PgTestDatabase pg;
};

TEST_F(ErpOnServer, LockHeldOnTheSessionRowsEndsTheLoginWithinTheLockTimeout)
{
    auto side = std::make_optional<Side>(pg.name());
    side->value(QStringLiteral("BEGIN; LOCK TABLE qorva.qorva_session_row IN ACCESS EXCLUSIVE MODE"));
    {
        Database d(loginTo(pg.uri(), {"LOCK TIMEOUT=2"}));
        const Failure f = failureOf([&] { d.db.Open(); });
        EXPECT_EQ("Another session holds the data this operation must change, and did not release it within %1 seconds. Try again later.", f.key);
        EXPECT_TRUE(f.message.contains(QStringLiteral("within 2 seconds"))) << f.message.toStdString();
        EXPECT_LT(f.ms, 2000 + 3000);
    }
    {
        // The default: five seconds.
        Database d(loginTo(pg.uri()));
        const Failure f = failureOf([&] { d.db.Open(); });
        EXPECT_TRUE(f.message.contains(QStringLiteral("within 5 seconds"))) << f.message.toStdString();
        EXPECT_LT(f.ms, 5000 + 3000);
    }
    side.reset(); // its transaction ends with it, and the lock with that
    Database d(loginTo(pg.uri(), {"LOCK TIMEOUT=2"}));
    EXPECT_EQ("1", d.value(QStringLiteral("select 1 v from dual")));
}

// A tool started on a statement that waits (a lock the test holds, with no lock time-out), then ended:
// by SIGINT, when it ends with its message and a non-zero status, or killed outright, when the server's
// client check (set to 1 s) must notice the closed link. Either way its backend is gone or idle soon after.
struct ToolRun {
    QString tool;
    QStringList args;
    QString lockedTable;
};

enum class End { CtrlC, Killed };

void endWhileWaiting(const PgTestDatabase& pg, const ToolRun& run, End end)
{
    Side locker(pg.name());
    locker.value(QStringLiteral("BEGIN; LOCK TABLE %1 IN ACCESS EXCLUSIVE MODE").arg(run.lockedTable));
    Side watcher(pg.name());
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("FRETES_LOCK_TIMEOUT"), QStringLiteral("0"));
    env.insert(QStringLiteral("FRETES_CLIENT_CHECK_INTERVAL"), QStringLiteral("1"));
    p.setProcessEnvironment(env);
    p.start(binDir() + QLatin1Char('/') + run.tool, run.args);
    ASSERT_TRUE(p.waitForStarted());
    struct Stop {
        QProcess& p;
        ~Stop()
        {
            if (p.state() != QProcess::NotRunning) {
                p.kill();
                p.waitForFinished();
            }
        }
    } stop{p};
    const QString others = QStringLiteral("FROM pg_stat_activity WHERE datname = current_database() AND backend_type = 'client backend'"
                                          " AND pid NOT IN (pg_backend_pid(), %1)")
                               .arg(locker.pid());
    ASSERT_TRUE(waitFor(watcher, QStringLiteral("SELECT count(*) > 0 ") + others + QStringLiteral(" AND wait_event_type = 'Lock'"), 30000))
        << p.readAllStandardError().toStdString();
    if (end == End::Killed) {
        p.kill();
        ASSERT_TRUE(p.waitForFinished(5000));
        EXPECT_TRUE(waitFor(watcher, QStringLiteral("SELECT count(*) = 0 ") + others, 1000 + 3000)) << "the killed client's statement still waits";
        return;
    }
    ::kill(pid_t(p.processId()), SIGINT);
    ASSERT_TRUE(p.waitForFinished(5000 + 2000));
    EXPECT_EQ(130, p.exitCode());
    const QString err = QString::fromUtf8(p.readAllStandardError());
    EXPECT_TRUE(err.contains(run.tool + QStringLiteral(": interrupted by Ctrl+C (SIGINT); the server was asked to stop the running statement")))
        << err.toStdString();
    EXPECT_TRUE(waitFor(watcher, QStringLiteral("SELECT count(*) = 0 ") + others + QStringLiteral(" AND state <> 'idle'"), 1000));
}

ToolRun statementRows(const PgTestDatabase& pg)
{
    erp::SeedOptions o;
    o.orders = 20;
    o.from = QDate(2024, 3, 1);
    o.days = 5;
    erp::seedDatabase(pg.uri(), o);
    return {QStringLiteral("statement-rows"),
        {QStringLiteral("--erp"), pg.uri(), QStringLiteral("--line"), QStringLiteral("1"), QStringLiteral("--from"), QStringLiteral("2024-03-01"),
            QStringLiteral("--to"), QStringLiteral("2024-03-05")},
        QStringLiteral("qorva_pec.lote_abate")};
}

TEST_F(ErpOnServer, ErpDbStoppedByCtrlCLeavesNoStatementRunning)
{
    endWhileWaiting(
        pg, {QStringLiteral("erp-db"), {QStringLiteral("create"), pg.uri(), QStringLiteral("--force")}, QStringLiteral("qorva.qorva_session_row")}, End::CtrlC);
}

TEST_F(ErpOnServer, StatementRowsStoppedByCtrlCLeavesNoStatementRunning) { endWhileWaiting(pg, statementRows(pg), End::CtrlC); }

// A client killed while its statement waits (no Ctrl+C, no cancel: the process is gone) leaves nothing on the
// server: the server's client check notices the closed link and drops the statement.
TEST_F(ErpOnServer, AClientKilledDuringItsStatementLeavesNothingRunning) { endWhileWaiting(pg, statementRows(pg), End::Killed); }

// The tools take the limits from the environment: a held lock ends their statement in the lock time-out.
TEST_F(ErpOnServer, ToolsHonourTheLockTimeoutOfTheEnvironment)
{
    Side locker(pg.name());
    locker.value(QStringLiteral("BEGIN; LOCK TABLE qorva.qorva_session_row IN ACCESS EXCLUSIVE MODE"));
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("FRETES_LOCK_TIMEOUT"), QStringLiteral("1"));
    p.setProcessEnvironment(env);
    p.start(binDir() + QStringLiteral("/erp-db"), {QStringLiteral("create"), pg.uri(), QStringLiteral("--force")});
    ASSERT_TRUE(p.waitForFinished(1000 + 5000));
    EXPECT_EQ(1, p.exitCode());
    EXPECT_TRUE(QString::fromUtf8(p.readAllStandardError()).contains(QStringLiteral("lock timeout")));
}

} // namespace

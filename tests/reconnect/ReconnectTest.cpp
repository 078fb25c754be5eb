// A link to the server that is lost (the backend ended, the server restarted or stopped) is opened again
// on the next action, as the same session: the same user, company, role, national-language settings, id
// and parameter rows; a handle handed over through DBSync stays valid; a read is run again, a change is
// not; and while the server is away the user is told what to do.
#include "ModalDriver.h"
#include "Pg.h"
#include "PgTestDatabase.h"
#include "Schema.h"

#include "dialogs/U_Erro.h"

#include "module/Module.h"
#include "session/U_Datamodule_Library.h"
#include "session/U_Funcoes.h"

#include "bde/Db.h"
#include "lang/SiLang.h"
#include "vcl/Application.h"
#include "vcl/Buttons.h"
#include "vcl/ScriptedUi.h"

#include <QDialog>
#include <QPlainTextEdit>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <stdexcept>

using namespace bde;

namespace {

const char* const kRolePassword = "Senha do Papel ção 42";

// The server of this program (scripts/with-postgres made it): its cluster, stopped, started or restarted
// with pg_ctlcluster, and put back when a test ends however it ends.
class Server {
public:
    Server()
    {
        QProcess p;
        p.start(QStringLiteral("pg_lsclusters"), {QStringLiteral("-h")});
        p.waitForFinished(30000);
        const QString port = qEnvironmentVariable("PGPORT", QStringLiteral("5432"));
        for (const QString& line : QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            const QStringList f = line.simplified().split(QLatin1Char(' '));
            if (f.size() >= 3 && f[2] == port) {
                version_ = f[0];
                name_ = f[1];
            }
        }
        if (name_.isEmpty())
            throw std::runtime_error("no cluster of this server in pg_lsclusters (run under scripts/with-postgres)");
    }
    ~Server()
    {
        if (!running())
            ctl(QStringLiteral("start"));
    }
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // A restart is a stop, a wait until the old server is gone, and a start: pg_ctlcluster's own restart
    // now and then finds the old server still there on a loaded machine ("Cluster is already running").
    void ctl(const QString& action)
    {
        if (action == QLatin1String("restart")) {
            ctl(QStringLiteral("stop"));
            QElapsedTimer waited;
            waited.start();
            while (running()) {
                ASSERT_LT(waited.elapsed(), 60000) << "the server did not stop";
                QThread::msleep(100);
            }
            ctl(QStringLiteral("start"));
            return;
        }
        QString said;
        for (int attempt = 0; attempt < 5; ++attempt) {
            if (attempt > 0)
                QThread::msleep(1000);
            QProcess p;
            p.setProcessChannelMode(QProcess::MergedChannels);
            p.start(QStringLiteral("pg_ctlcluster"), {version_, name_, action});
            ASSERT_TRUE(p.waitForFinished(60000)) << action.toStdString();
            if (p.exitCode() == 0)
                return;
            said += QStringLiteral("[status %1] ").arg(p.exitCode()) + QString::fromUtf8(p.readAll());
        }
        FAIL() << action.toStdString() << ": " << said.toStdString();
    }
    bool running()
    {
        QProcess p;
        p.start(QStringLiteral("pg_ctlcluster"), {version_, name_, QStringLiteral("status")});
        p.waitForFinished(30000);
        return p.exitCode() == 0;
    }

private:
    QString version_, name_;
};

// A statement as the server's superuser on a connection of its own (the test's other connections do not
// survive a restart): the first column of the first row.
QString admin(const QString& database, const QString& sql)
{
    const QByteArray db = database.toUtf8();
    const char* keys[] = {"dbname", nullptr};
    const char* values[] = {db.constData(), nullptr};
    PGconn* c = PQconnectdbParams(keys, values, 0);
    if (PQstatus(c) != CONNECTION_OK) {
        const std::string why = PQerrorMessage(c);
        PQfinish(c);
        throw std::runtime_error(why);
    }
    PGresult* r = PQexec(c, sql.toUtf8().constData());
    QString v;
    const bool ok = PQresultStatus(r) == PGRES_TUPLES_OK || PQresultStatus(r) == PGRES_COMMAND_OK;
    const std::string err = PQresultErrorMessage(r);
    if (PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) > 0 && !PQgetisnull(r, 0, 0))
        v = QString::fromUtf8(PQgetvalue(r, 0, 0));
    PQclear(r);
    PQfinish(c);
    if (!ok)
        throw std::runtime_error(err + " in: " + sql.toStdString());
    return v;
}

struct SessionState {
    QString user, company, role, nls, id;
    bool operator==(const SessionState&) const = default;
};

std::ostream& operator<<(std::ostream& os, const SessionState& s)
{
    return os << "user=" << s.user.toStdString() << " company=" << s.company.toStdString() << " role=" << s.role.toStdString() << " nls=" << s.nls.toStdString()
              << " id=" << s.id.toStdString();
}

class ReconnectTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        erp::createPostgresDatabase(pg.uri(), false, QString::fromUtf8(kRolePassword));
        pg.sql(QStringLiteral("INSERT INTO qorva_fis.empresa VALUES (1, 'Frigorífico Um', NULL), (7, 'Açougue São João', NULL)"));
        db.setDatabaseName(QStringLiteral("Erp"));
        db.setDriverName(QStringLiteral("ORACLE"));
        db.Params() = pg.loginParams(QStringLiteral("joão$operador"));
        // As the module's own login does: the role, the national-language settings, a company.
        db.AfterConnect = [](TDatabase*) {
            TQuery q;
            q.setDatabaseName(QStringLiteral("Erp"));
            q.setSQLText(QStringLiteral("SET ROLE QORVA_USER IDENTIFIED BY :senha"));
            q.ParamByName(QStringLiteral("senha")).setAsString(QString::fromUtf8(kRolePassword));
            q.ExecSQL();
            q.setSQLText(QStringLiteral("BEGIN QORVA.SET_NLS_PARAMETERS; QORVA.PKG_QORVA.SET_EMPRESA(:empresa); END;"));
            q.ParamByName(QStringLiteral("empresa")).setAsFloat(7);
            q.ExecSQL();
        };
    }

    std::unique_ptr<TQuery> open(const QString& sql, const QString& database = QStringLiteral("Erp"))
    {
        auto q = std::make_unique<TQuery>();
        q->setDatabaseName(database);
        q->setSQLText(sql);
        q->Open();
        return q;
    }

    void exec(const QString& sql, const QString& database = QStringLiteral("Erp"))
    {
        TQuery q;
        q.setDatabaseName(database);
        q.setSQLText(sql);
        q.ExecSQL();
    }

    SessionState state(const QString& database = QStringLiteral("Erp"))
    {
        auto q = open(QStringLiteral("select user_name() u, QORVA.PKG_QORVA.Get_Empresa e, session_role() r,"
                                     " nvl(current_setting('erp.nls', true), '-') n, session_id() s from dual"),
            database);
        return {q->Fields(0).AsString(), q->Fields(1).AsString(), q->Fields(2).AsString(), q->Fields(3).AsString(), q->Fields(4).AsString()};
    }

    QString backendPid(const QString& database = QStringLiteral("Erp"))
    {
        return open(QStringLiteral("select pg_backend_pid() from dual"), database)->Fields(0).AsString();
    }

    // Ends the backend as an operator would, and waits until it is gone.
    void terminate(const QString& pid) { ASSERT_EQ(QStringLiteral("t"), admin(pg.name(), QStringLiteral("select pg_terminate_backend(%1, 10000)").arg(pid))); }

    void writeRows(const QString& database = QStringLiteral("Erp"))
    {
        exec(QStringLiteral("insert into qorva.qorva_session (name, c_value, n_value) values ('*BDE*LANGUAGE', '3', 1)"), database);
        exec(QStringLiteral("insert into qorva.qorva_session (name, c_value, n_value) values ('*BDE*USER NAME', 'José', 2)"), database);
    }

    int rowsOf(const QString& id)
    {
        return admin(pg.name(), QStringLiteral("select count(*) from qorva.qorva_session_row where session = %1").arg(id)).toInt();
    }
    int allRows() { return admin(pg.name(), QStringLiteral("select count(*) from qorva.qorva_session_row")).toInt(); }

    Server server;
    PgTestDatabase pg;
    TDatabase db;
};

const SessionState kExpected{QStringLiteral("joão$operador"), QStringLiteral("7"), QStringLiteral("QORVA_USER"), QStringLiteral("1"), QString()};

// The message the user reads, in English, and its key in the message table.
bool tellsTheLinkWasLost(const EDatabaseError& e) { return e.Translatable().text.startsWith(QLatin1String("The connection to the database was lost")); }

TEST_F(ReconnectTest, AnEndedBackendIsReplacedByTheSameSession)
{
    admin(pg.name(), QStringLiteral("ALTER SYSTEM SET log_statement = 'all'"));
    admin(pg.name(), QStringLiteral("select pg_reload_conf()"));
    writeRows();
    SessionState before = state();
    EXPECT_EQ(kExpected.user, before.user);
    EXPECT_EQ(kExpected.company, before.company);
    EXPECT_EQ(kExpected.role, before.role);
    EXPECT_EQ(kExpected.nls, before.nls);
    ASSERT_FALSE(before.id.isEmpty());
    const std::uint32_t handle = db.Handle();
    auto* connection = TSession::Default().connectionFor(handle).get();

    const QString pid = backendPid();
    terminate(pid);
    // The read that finds the link lost runs again on a new one.
    EXPECT_EQ(before, state());
    EXPECT_NE(pid, backendPid());
    EXPECT_EQ(handle, db.Handle());
    EXPECT_EQ(connection, TSession::Default().connectionFor(handle).get());
    // The session's rows are still its own, once each, and a new login elsewhere leaves them.
    EXPECT_EQ(2, rowsOf(before.id));
    EXPECT_EQ(2, open(QStringLiteral("select count(*) from qorva.qorva_session"))->Fields(0).AsInteger());
    {
        TDatabase other;
        other.setDatabaseName(QStringLiteral("Other"));
        other.setDriverName(QStringLiteral("ORACLE"));
        other.Params() = pg.loginParams(QStringLiteral("outro"));
        EXPECT_EQ(0, open(QStringLiteral("select count(*) from qorva.qorva_session"), QStringLiteral("Other"))->Fields(0).AsInteger());
        EXPECT_NE(before.id, state(QStringLiteral("Other")).id);
    }
    EXPECT_EQ(2, rowsOf(before.id));
    EXPECT_EQ(2, allRows()); // the other session's logout took nothing of ours
    // The server never saw the role's password, nor the key, as statement text or a bound value.
    const QString log = admin(pg.name(), QStringLiteral("select pg_read_file(pg_current_logfile())"));
    EXPECT_FALSE(log.contains(QString::fromUtf8(kRolePassword)));
}

// What the session changed after its login (another company, the settings left by a rolled-back block) is
// what comes back.
TEST_F(ReconnectTest, TheStateAfterTheLastStatementComesBack)
{
    state();
    exec(QStringLiteral("BEGIN QORVA.PKG_QORVA.SET_EMPRESA(1); END;"));
    EXPECT_THROW(exec(QStringLiteral("BEGIN QORVA.PKG_QORVA.SET_EMPRESA(7); DELETE QORVA.NAO_EXISTE; END;")), EDatabaseError);
    const SessionState before = state();
    EXPECT_EQ(QStringLiteral("1"), before.company);
    terminate(backendPid());
    EXPECT_EQ(before, state());
}

// The role comes back only with its password: one changed meanwhile enables nothing, and the user is told.
TEST_F(ReconnectTest, TheRoleIsCheckedAgainOnTheNewLink)
{
    EXPECT_EQ(QStringLiteral("QORVA_USER"), state().role);
    {
        erp::Pg owner(pg.uri());
        erp::setPostgresRolePassword(owner, QStringLiteral("outra senha"));
    }
    terminate(backendPid());
    try {
        state();
        ADD_FAILURE() << "the role came back with a password the database no longer takes";
    } catch (const EDatabaseError& e) {
        EXPECT_TRUE(tellsTheLinkWasLost(e)) << e.Message().toStdString();
        EXPECT_TRUE(e.Message().contains(QLatin1String("ORA-01979"))) << e.Message().toStdString();
    }
    EXPECT_TRUE(db.Connected());
    EXPECT_THROW(state(), EDatabaseError); // every action tries again, and is refused again
}

TEST_F(ReconnectTest, AChangeIsNotRepeatedAndTheNextActionReconnects)
{
    const SessionState before = state();
    terminate(backendPid());
    try {
        writeRows();
        ADD_FAILURE() << "the insert reported success on a lost link";
    } catch (const EDatabaseError& e) {
        EXPECT_TRUE(tellsTheLinkWasLost(e)) << e.Message().toStdString();
        EXPECT_TRUE(e.Translatable().text.contains(QLatin1String("may or may not have been saved"))) << e.Message().toStdString();
    }
    EXPECT_EQ(0, allRows()); // not run a second time behind the user's back
    EXPECT_EQ(before, state());
    writeRows();
    EXPECT_EQ(2, rowsOf(before.id));
}

TEST_F(ReconnectTest, AReadInsideAnOpenTransactionIsNotRepeated)
{
    const SessionState before = state();
    exec(QStringLiteral("insert into qorva.qorva_session (name, c_value, n_value) values ('*BDE*A', 'a', 1)"));
    // A transaction of the caller's: what it did went with the link, so a read in it is not run again.
    TQuery q;
    q.setDatabaseName(QStringLiteral("Erp"));
    q.setSQLText(QStringLiteral("select count(*) from qorva.qorva_session"));
    exec(QStringLiteral("START TRANSACTION"));
    terminate(backendPid());
    try {
        q.Open();
        ADD_FAILURE() << "a read of a lost transaction was run again";
    } catch (const EDatabaseError& e) {
        EXPECT_TRUE(tellsTheLinkWasLost(e)) << e.Message().toStdString();
    }
    EXPECT_EQ(before, state());
    EXPECT_EQ(1, rowsOf(before.id));
}

TEST_F(ReconnectTest, ARestartedServerTakesTheSessionBack)
{
    writeRows();
    const SessionState before = state();
    server.ctl(QStringLiteral("restart"));
    EXPECT_EQ(before, state());
    EXPECT_EQ(2, rowsOf(before.id));
    EXPECT_EQ(2, open(QStringLiteral("select count(*) from qorva.qorva_session"))->Fields(0).AsInteger());
}

TEST_F(ReconnectTest, AStoppedServerIsToldAndTheActionAfterItsStartWorks)
{
    writeRows();
    const SessionState before = state();
    server.ctl(QStringLiteral("stop"));
    for (int attempt = 0; attempt < 2; ++attempt) {
        SCOPED_TRACE(attempt);
        try {
            state();
            ADD_FAILURE() << "a query worked with the server stopped";
        } catch (const EDatabaseError& e) {
            EXPECT_TRUE(tellsTheLinkWasLost(e)) << e.Message().toStdString();
            EXPECT_TRUE(e.Translatable().text.contains(QLatin1String("Check that the database server is running"))) << e.Message().toStdString();
            ASSERT_EQ(1u, e.Translatable().args.size());
            EXPECT_FALSE(e.Translatable().args[0].text.isEmpty()); // libpq's reason, for the technical details
        }
    }
    server.ctl(QStringLiteral("start"));
    EXPECT_EQ(before, state());
    EXPECT_EQ(2, rowsOf(before.id));
}

// When the lost connection's backend is still there (it has not noticed yet), the new one waits for it a
// little and then goes on with an id of its own; the old rows are the ended session's, which the next
// login removes once nobody holds their id.
TEST_F(ReconnectTest, AnIdStillHeldElsewhereGivesWayToANewOne)
{
    writeRows();
    const SessionState before = state();
    const QByteArray db = pg.name().toUtf8();
    const char* keys[] = {"dbname", nullptr};
    const char* values[] = {db.constData(), nullptr};
    PGconn* holder = PQconnectdbParams(keys, values, 0);
    ASSERT_EQ(CONNECTION_OK, PQstatus(holder));
    terminate(backendPid());
    PQclear(PQexec(holder, QStringLiteral("select pg_advisory_lock(%1)").arg(before.id).toUtf8().constData()));
    const SessionState after = state();
    EXPECT_NE(before.id, after.id);
    EXPECT_EQ(before.company, after.company);
    EXPECT_EQ(before.role, after.role);
    EXPECT_EQ(before.user, after.user);
    EXPECT_EQ(0, open(QStringLiteral("select count(*) from qorva.qorva_session"))->Fields(0).AsInteger());
    EXPECT_EQ(2, rowsOf(before.id));
    PQfinish(holder);
    {
        TDatabase other;
        other.setDatabaseName(QStringLiteral("Other"));
        other.setDriverName(QStringLiteral("ORACLE"));
        other.Params() = pg.loginParams(QStringLiteral("outro"));
        state(QStringLiteral("Other"));
    }
    EXPECT_EQ(0, rowsOf(before.id));
}

// The module's connection is the host's, handed over by DBSync: after the host's backend ends, the
// module's next query works on the same handle and sees the host's company.
TEST_F(ReconnectTest, AHandleHandedOverThroughDBSyncStaysValid)
{
    auto* ui = new vcl::TScriptedUi;
    vcl::setUiServices(std::unique_ptr<vcl::TUiServices>(ui));
    db.Open();
    writeRows();
    fretes::loadModule();
    struct Unload {
        ~Unload()
        {
            if (DataModule_Library)
                fretes::LibExit();
            fretes::unloadModule();
            vcl::setUiServices(nullptr);
        }
    } unload;
    fretes::DBSync(db.Handle());
    EXPECT_EQ(QStringLiteral("3"), DataModule_Library->Database1->Params().value(QStringLiteral("LANGUAGE")));
    EXPECT_EQ(QVariant(7), EmpresaAtual());
    const SessionState before = state();
    terminate(backendPid());
    EXPECT_EQ(QVariant(7), EmpresaAtual());
    EXPECT_EQ(db.Handle(), DataModule_Library->Database1->Handle());
    EXPECT_EQ(before, state());
    EXPECT_EQ(kExpected.user, UsuarioBanco());

    // With the server away, a user action ends in the error window, which says in the host's language
    // that the link was lost and what to do; once the server is back the next action works.
    server.ctl(QStringLiteral("stop"));
    ModalDriver modal;
    QString shown;
    modal.actOnDialog([&](QDialog* d) {
        shown = F_Erro->Memo1->toPlainText();
        d->accept();
    });
    vcl::TSpeedButton button;
    button.setOnClick([](QObject*) { EmpresaAtual(); });
    const std::pair<int, const char*> languages[] = {
        {1, "A conexão com o banco de dados foi perdida e não pôde ser aberta novamente ("},
        {2, "La conexión con la base de datos se perdió y no se pudo abrir de nuevo ("},
        {3, "The connection to the database was lost and could not be opened again ("},
    };
    for (const auto& [language, text] : languages) {
        DataModule_Library->siLangDispatcher_Main->setActiveLanguage(language);
        shown.clear();
        button.Click();
        EXPECT_TRUE(shown.startsWith(QString::fromUtf8(text))) << language << ": " << shown.toStdString();
        EXPECT_TRUE(F_Erro->mensagemTecnica().startsWith(QLatin1String("The connection to the database was lost"))) << F_Erro->mensagemTecnica().toStdString();
    }
    modal.clear();
    server.ctl(QStringLiteral("start"));
    EXPECT_EQ(QVariant(7), EmpresaAtual());
    EXPECT_EQ(before, state());
}

} // namespace

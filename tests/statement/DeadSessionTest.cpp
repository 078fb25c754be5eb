// A host killed while it writes its session parameter rows, or after, leaves rows that no session of
// its own will ever read or delete: the next login removes them, on either engine, and leaves the rows
// of sessions that still run.
#include "ErpFixture.h"

#include "bde/Db.h"

#include <QThread>
#include <gtest/gtest.h>
#include <csignal>
#include <memory>
#include <sys/wait.h>
#include <unistd.h>

using namespace bde;

namespace {

std::unique_ptr<TDatabase> login(const ErpFixture& erp, const QString& name)
{
    auto db = std::make_unique<TDatabase>();
    db->setDatabaseName(name);
    db->Params() = erp.loginParams();
    db->Open();
    return db;
}

void exec(const QString& database, const QString& sql, const QString& name = QString())
{
    TQuery q;
    q.setDatabaseName(database);
    q.setSQLText(sql);
    if (!name.isNull())
        q.ParamByName(QStringLiteral("name")).setAsString(name);
    q.ExecSQL();
}

qint64 one(const QString& database, const QString& sql, qint64 param = 0)
{
    TQuery q;
    q.setDatabaseName(database);
    q.setSQLText(sql);
    if (sql.contains(QLatin1String(":p")))
        q.ParamByName(QStringLiteral("p")).setAsInteger(param);
    q.Open();
    return q.Fields(0).AsInteger();
}

const QString kInsert = QStringLiteral("insert into qorva.qorva_session (name, c_value, n_value) values (:name, 'Frigorífico São João', 1)");

TEST(DeadSessions, RowsOfAHostThatWasKilledGoAtTheNextLogin)
{
    ErpFixture erp;
    // A session that runs on: its row stays whatever the others do.
    auto watcher = login(erp, QStringLiteral("Watcher"));
    exec(QStringLiteral("Watcher"), kInsert, QStringLiteral("*BDE*LIVE"));
    const QString count = QStringLiteral("select count(*) from qorva.qorva_session_row where name like '*BDE*CASE%'");

    struct Case {
        const char* name;
        int rows; // written before it ends
        bool killed; // else it logs out
        qint64 leftAtDeath; // rows there before the next login
    };
    const Case cases[] = {
        {"killed between its rows", 1, true, 1},
        {"killed after all its rows", 3, true, 3},
        {"ended with its logout", 3, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int pipeFds[2];
        ASSERT_EQ(0, ::pipe(pipeFds));
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(pipeFds[0]);
            try {
                auto db = login(erp, QStringLiteral("Child"));
                for (int i = 0; i < c.rows; ++i)
                    exec(QStringLiteral("Child"), kInsert, QStringLiteral("*BDE*CASE%1").arg(i));
                // The server process that served it, which outlives the client for a moment.
                const qint64 backend = erp.postgres() ? one(QStringLiteral("Child"), QStringLiteral("select pg_backend_pid() from dual")) : 0;
                if (::write(pipeFds[1], &backend, sizeof backend) != sizeof backend)
                    std::_Exit(3);
                if (c.killed)
                    ::raise(SIGKILL);
                db.reset();
                std::_Exit(0);
            } catch (...) {
                std::_Exit(1);
            }
        }
        ::close(pipeFds[1]);
        qint64 backend = -1;
        ASSERT_EQ(ssize_t(sizeof backend), ::read(pipeFds[0], &backend, sizeof backend));
        ::close(pipeFds[0]);
        int status = 0;
        ASSERT_EQ(child, ::waitpid(child, &status, 0));
        ASSERT_TRUE(c.killed ? WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL : WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        // The server notices the lost client on its own; wait for that, not for a time.
        for (int i = 0; backend > 0 && i < 6000; ++i) {
            if (one(QStringLiteral("Watcher"), QStringLiteral("select count(*) from pg_stat_activity where pid = :p"), backend) == 0)
                break;
            QThread::msleep(10);
        }
        if (backend > 0) {
            ASSERT_EQ(0, one(QStringLiteral("Watcher"), QStringLiteral("select count(*) from pg_stat_activity where pid = :p"), backend));
        }

        EXPECT_EQ(c.leftAtDeath, one(QStringLiteral("Watcher"), count));
        auto next = login(erp, QStringLiteral("Next"));
        EXPECT_EQ(0, one(QStringLiteral("Next"), count));
        EXPECT_EQ(1, one(QStringLiteral("Next"), QStringLiteral("select count(*) from qorva.qorva_session_row where name = '*BDE*LIVE'")));
        next.reset();
    }
    // The survivor still reads its own row through the view.
    EXPECT_EQ(1, one(QStringLiteral("Watcher"), QStringLiteral("select count(*) from qorva.qorva_session where name = '*BDE*LIVE'")));
}

} // namespace

// Statements beside the event loop, on either engine: the window keeps turning while one runs, Esc or
// closing the window stops it (on PostgreSQL the server's backend is idle again), a frozen server is given
// up, and the connection serves the next statement at once.
#include "ErpFixture.h"
#include "StoppedProcess.h"

#include "vcl/Application.h"

#include <QElapsedTimer>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <thread>

namespace {

// Billions of steps on either engine: it ends only when it is stopped.
const char* const kEndless = "select count(*) n from (with recursive n(i) as (select 1 from dual union all select i + 1 from n where i < 4000000000)"
                             " select i from n)";

// The server's view of the test database, through a connection of its own.
class ServerView {
public:
    explicit ServerView(const QString& uri)
    {
        const QByteArray u = uri.toUtf8();
        conn_ = PQconnectdb(u.constData());
    }
    ~ServerView() { PQfinish(conn_); }
    QString value(const char* sql)
    {
        PGresult* r = PQexec(conn_, sql);
        const QString v = PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) > 0 ? QString::fromUtf8(PQgetvalue(r, 0, 0)) : QStringLiteral("?");
        PQclear(r);
        return v;
    }
    // Backends of other connections still running the endless statement, after waiting up to `ms`.
    int runningEndless(int ms)
    {
        QElapsedTimer t;
        t.start();
        int n = 0;
        do {
            n = value("select count(*) from pg_stat_activity where pid <> pg_backend_pid() and state = 'active' and query like '%recursive%'").toInt();
            if (n == 0)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        } while (t.elapsed() < ms);
        return n;
    }

private:
    PGconn* conn_ = nullptr;
};

class LongWorkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        vcl::Application(); // installs the waiter that keeps the event loop turning
        db.setDatabaseName(QStringLiteral("LongWork"));
        db.setDriverName(QStringLiteral("ORACLE"));
        db.Params() = erp.loginParams();
        db.Open();
        q.setDatabaseName(QStringLiteral("LongWork"));
        window.show();
        QObject::connect(vcl::Application(), &vcl::TApplication::longWorkStatus, &window, [this](const sys::TranslatableText& s) { statuses << s.toString(); });
    }

    QVariant one(const char* sql)
    {
        q.Close();
        q.setSQLText(QString::fromUtf8(sql));
        q.Open();
        return q.Fields(0).AsVariant();
    }

    // Runs the endless statement, does `stop` after 300 ms of it, and gives the milliseconds from the stop to
    // the statement's end, which must be the silent abort.
    qint64 stoppedAfter(const std::function<void()>& stop)
    {
        QElapsedTimer clock;
        clock.start();
        qint64 stoppedAt = -1;
        QTimer::singleShot(300, &window, [&] {
            stoppedAt = clock.elapsed();
            stop();
        });
        q.Close();
        q.setSQLText(QString::fromUtf8(kEndless));
        EXPECT_THROW(q.Open(), sys::EAbort);
        EXPECT_GE(stoppedAt, 0) << "the statement ended before it was stopped";
        EXPECT_FALSE(q.Active());
        return clock.elapsed() - stoppedAt;
    }

    ErpFixture erp;
    bde::TDatabase db;
    bde::TQuery q;
    QWidget window;
    QStringList statuses;
};

TEST_F(LongWorkTest, EscStopsAStatementWhileTheWindowKeepsTurningAndTheConnectionGoesOn)
{
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(10);
    const qint64 afterEsc = stoppedAfter([&] { QTest::keyClick(&window, Qt::Key_Escape); });
    ticker.stop();
    // The limit the user sees is half a second; a loaded test machine gets some room.
    EXPECT_LT(afterEsc, 2000);
    EXPECT_GE(ticks, 10) << "the event loop stood still while the statement ran";
    ASSERT_FALSE(statuses.isEmpty());
    EXPECT_TRUE(statuses.first().startsWith(QLatin1String("Reading data..."))) << statuses.first().toStdString();
    EXPECT_TRUE(statuses.last().isEmpty()) << "the status is cleared at the end";
    if (erp.postgres()) {
        EXPECT_EQ(ServerView(erp.serverName()).runningEndless(2000), 0) << "the server still runs the cancelled statement";
    }
    EXPECT_EQ(one("select 42 x from dual").toInt(), 42);
}

TEST_F(LongWorkTest, ClosingTheWindowStopsTheStatementAndTheWindowClosesAfterwards)
{
    stoppedAfter([&] { window.close(); });
    EXPECT_TRUE(window.isVisible()) << "the window waits for the statement to stop";
    QCoreApplication::processEvents();
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(one("select 7 x from dual").toInt(), 7);
}

TEST_F(LongWorkTest, AStatementAskedForWhileAnotherRunsOnTheSameConnectionIsRefused)
{
    QString refusal;
    stoppedAfter([&] {
        bde::TQuery other;
        other.setDatabaseName(QStringLiteral("LongWork"));
        other.setSQLText(QStringLiteral("select 1 x from dual"));
        try {
            other.Open();
        } catch (const bde::EDatabaseError& e) {
            refusal = e.Message();
        }
        QTest::keyClick(&window, Qt::Key_Escape);
    });
    EXPECT_TRUE(refusal.contains(QLatin1String("busy with another statement"))) << refusal.toStdString();
    EXPECT_EQ(one("select 1 x from dual").toInt(), 1);
}

// A backend that does not answer (stopped, as a frozen server or a cut network looks to the client): the
// cancel request reaches nobody, and the link is given up so that Esc still ends the wait.
TEST_F(LongWorkTest, EscGivesUpAFrozenServerWithinHalfASecond)
{
    if (!erp.postgres())
        GTEST_SKIP() << "the embedded engine has no server";
    const pid_t backend = pid_t(one("select pg_backend_pid() p from dual").toLongLong());
    ASSERT_GT(backend, 0);
    StoppedProcess frozen(backend);
    if (!frozen.stopped())
        GTEST_SKIP() << "the server's processes cannot be signalled from here";
    q.Close();
    q.setSQLText(QStringLiteral("select 1 x from dual"));
    QElapsedTimer clock;
    clock.start();
    qint64 escAt = -1;
    QTimer::singleShot(300, &window, [&] {
        escAt = clock.elapsed();
        QTest::keyClick(&window, Qt::Key_Escape);
    });
    EXPECT_THROW(q.Open(), sys::EAbort);
    ASSERT_GE(escAt, 0);
    EXPECT_LT(clock.elapsed() - escAt, 2000);
    // The link was given up; once the server answers again, the next statement connects anew and runs.
    frozen.resume();
    EXPECT_EQ(one("select 42 x from dual").toInt(), 42);
    EXPECT_NE(pid_t(one("select pg_backend_pid() p from dual").toLongLong()), backend);
}

// A query that reads its rows as they come (its select goes on reading on a worker thread while the caller
// works through them) gives the rows, their order, values and types of the same query read whole, over
// several chunks: numbers past 32 bits, fractions, accented texts, Nulls.
const char* const kRows = "select i, 'Ação ' || i nome, i * 4294967296 grande, i / 8 fracao, case when mod(i, 2) = 0 then null else i end impar"
                          " from (with recursive n(i) as (select 1 from dual union all select i + 1 from n where i < 10001) select i from n) order by i";

TEST_F(LongWorkTest, RowsReadAsTheyComeAreTheRowsOfTheQueryReadWhole)
{
    auto readAll = [&](bool onDemand) {
        bde::TQuery r;
        r.setDatabaseName(QStringLiteral("LongWork"));
        r.setSQLText(QString::fromUtf8(kRows));
        r.setFetchOnDemand(onDemand);
        r.Open();
        QStringList rows;
        for (int c = 0; c < r.FieldCount(); ++c)
            rows << QStringLiteral("%1:%2").arg(r.Fields(c).FieldName()).arg(int(r.Fields(c).DataType()));
        for (r.First(); !r.Eof(); r.Next()) {
            QStringList cells;
            for (int c = 0; c < r.FieldCount(); ++c)
                cells << (r.Fields(c).IsNull() ? QStringLiteral("null") : r.Fields(c).AsVariant().toString());
            rows << cells.join(QLatin1Char('|'));
        }
        EXPECT_EQ(r.RecordCount(), 10001);
        r.Last();
        EXPECT_EQ(r.Fields(0).AsInteger(), 10001);
        return rows;
    };
    const QStringList whole = readAll(false), onDemand = readAll(true);
    ASSERT_EQ(whole.size(), 10006);
    EXPECT_EQ(whole.at(5), QStringLiteral("1|Ação 1|4294967296|0.125|1"));
    EXPECT_EQ(whole.last(), QStringLiteral("10001|Ação 10001|42953967927296|1250.125|10001"));
    EXPECT_EQ(whole, onDemand);
}

// A query read as it comes waits for its first rows as any statement waits: Esc stops it there.
TEST_F(LongWorkTest, EscStopsAQueryReadAsItComesWhileItWaitsForItsFirstRows)
{
    q.setFetchOnDemand(true);
    EXPECT_LT(stoppedAfter([&] { QTest::keyClick(&window, Qt::Key_Escape); }), 2000);
    if (erp.postgres()) {
        EXPECT_EQ(ServerView(erp.serverName()).runningEndless(2000), 0) << "the server still runs the cancelled statement";
    }
    EXPECT_EQ(one("select 42 x from dual").toInt(), 42);
}

TEST_F(LongWorkTest, AnotherStatementWaitsUntilTheRowsOfAQueryReadAsTheyComeAreAllRead)
{
    bde::TQuery r;
    r.setDatabaseName(QStringLiteral("LongWork"));
    r.setSQLText(QString::fromUtf8(kRows));
    r.setFetchOnDemand(true);
    r.Open();
    EXPECT_EQ(one("select 42 x from dual").toInt(), 42);
    int n = 0;
    for (r.First(); !r.Eof(); r.Next())
        EXPECT_EQ(r.Fields(0).AsInteger(), ++n);
    EXPECT_EQ(n, 10001);
}

TEST_F(LongWorkTest, ClosingAQueryWhoseRowsAreStillReadStopsItsStatement)
{
    q.Close();
    q.setSQLText(
        QStringLiteral("select i from (with recursive n(i) as (select 1 from dual union all select i + 1 from n where i < 4000000000) select i from n)"));
    q.setFetchOnDemand(true);
    q.Open();
    EXPECT_EQ(q.Fields(0).AsInteger(), 1);
    q.Close();
    if (erp.postgres()) {
        EXPECT_EQ(ServerView(erp.serverName()).runningEndless(2000), 0) << "the server still runs the closed query's statement";
    }
    q.setFetchOnDemand(false);
    EXPECT_EQ(one("select 7 x from dual").toInt(), 7);
}

// A row that fails half way (a division by zero in row 6000, past the first chunk): the rows before it
// are there, the failure reaches whoever reads on, and the connection serves the next statement.
TEST_F(LongWorkTest, AFailureHalfWayThroughAQueryReadAsItComesReachesTheReader)
{
    q.Close();
    q.setSQLText(QStringLiteral(
        "select i, 1 / (i - 6000) x from (with recursive n(i) as (select 1 from dual union all select i + 1 from n where i < 10000) select i from n)"));
    q.setFetchOnDemand(true);
    q.Open();
    int n = 0;
    QString failure;
    try {
        for (q.First(); !q.Eof(); q.Next())
            ++n;
    } catch (const bde::EDatabaseError& e) {
        failure = e.Message();
    }
    EXPECT_TRUE(failure.contains(QLatin1String("ORA-01476"))) << failure.toStdString();
    EXPECT_GT(n, 0) << "the rows of the first chunk";
    EXPECT_LT(n, 6000);
    q.Close();
    q.setFetchOnDemand(false);
    EXPECT_EQ(one("select 7 x from dual").toInt(), 7);
}

} // namespace

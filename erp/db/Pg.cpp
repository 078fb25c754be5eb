/*
 * Opens a PostgreSQL connection under the limits set in the environment, and runs statements and
 * COPY loads on it, turning failures into std::runtime_error. Both exec overloads and copy first
 * refuse to send once an interrupt has been seen, then pass the server's result to check, which
 * owns it from there. The constructor registers a cancel callback for the life of the connection,
 * and the destructor removes it before closing.
 */
#include "Pg.h"

#include "bde/Db.h"
#include "bde/Interrupt.h"
#include "bde/Limits.h"

#include <memory>

namespace erp {

QString displayUri(const QString& uri) { return bde::maskedServerName(uri); }

QString uriPasswordProblem(const QString& uri) { return bde::serverNamePasswordProblem(uri); }

Pg::Pg(const QString& uri, const QString& dbname)
{
    if (const QString problem = uriPasswordProblem(uri); !problem.isEmpty())
        throw std::runtime_error(problem.toStdString());
    // The limits the environment sets (FRETES_CONNECT_TIMEOUT, FRETES_LOCK_TIMEOUT, ...).
    bde::TParamList limitParams;
    bde::addLimitsFromEnvironment(limitParams);
    const bde::ConnectionLimits limits = bde::connectionLimits(limitParams);
    std::vector<std::pair<QByteArray, QByteArray>> extra;
    if (!dbname.isEmpty())
        extra.emplace_back("dbname", dbname.toUtf8());
    const bde::PostgresLink link = bde::openPostgresLink(uri, limits, extra);
    if (link.timedOut)
        throw std::runtime_error(bde::connectTimeoutText(displayUri(uri), limits.connectTimeout).toString().toStdString());
    if (!link.conn)
        throw std::runtime_error("cannot connect to " + displayUri(uri).toStdString() + ": " + link.error.toStdString());
    conn_ = link.conn;
    // Discards server notices, which libpq would otherwise print to stderr.
    PQsetNoticeProcessor(
        conn_, [](void*, const char*) {}, nullptr);
    // Ctrl+C in a tool stops the statement this connection runs (PQcancel may run on any thread).
    std::shared_ptr<PGcancel> cancel(PQgetCancel(conn_), PQfreeCancel);
    // The callback holds its own share of the cancel object, so it stays valid for as long as the
    // callback is registered.
    if (cancel)
        cancelKey_ = bde::InterruptGuard::addCancel([cancel] {
            char error[256];
            PQcancel(cancel.get(), error, int(sizeof error));
        });
    // The destructor does not run when a constructor throws, so the callback and the connection
    // are released here.
    try {
        exec(QString::fromUtf8(bde::postgresSessionLimitsSql(limits)));
    } catch (...) {
        bde::InterruptGuard::removeCancel(cancelKey_);
        PQfinish(conn_);
        throw;
    }
}

Pg::~Pg()
{
    bde::InterruptGuard::removeCancel(cancelKey_);
    PQfinish(conn_);
}

PgResult Pg::check(PGresult* r, const QString& what)
{
    // Takes ownership first, so the result is freed on a throw too. A null result counts as a
    // fatal error, and its text then comes from the connection.
    PgResult res(r);
    const ExecStatusType st = PQresultStatus(r);
    if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK && st != PGRES_COPY_IN) {
        const QString msg = QString::fromUtf8(r ? PQresultErrorMessage(r) : PQerrorMessage(conn_)).trimmed();
        throw std::runtime_error((what.isEmpty() ? msg : what + QStringLiteral(": ") + msg).toStdString());
    }
    return res;
}

void Pg::refuseWhenInterrupted() const
{
    if (bde::InterruptGuard::interrupted())
        throw std::runtime_error("interrupted");
}

PgResult Pg::exec(const QString& sql)
{
    refuseWhenInterrupted();
    return check(PQexec(conn_, sql.toUtf8().constData()), QString());
}

PgResult Pg::exec(const QString& sql, const QStringList& params)
{
    refuseWhenInterrupted();
    std::vector<QByteArray> bytes;
    std::vector<const char*> values;
    bytes.reserve(size_t(params.size()));
    // values only points into bytes, which must live until the call returns. The parameters "7",
    // null and "" are sent as 7, SQL NULL and an empty string.
    for (const QString& p : params) {
        bytes.push_back(p.toUtf8());
        values.push_back(p.isNull() ? nullptr : bytes.back().constData());
    }
    return check(PQexecParams(conn_, sql.toUtf8().constData(), int(values.size()), nullptr, values.data(), nullptr, nullptr, 0), QString());
}

void Pg::copy(const QString& table, const QByteArray& data)
{
    refuseWhenInterrupted();
    check(PQexec(conn_, QStringLiteral("COPY %1 FROM STDIN").arg(table).toUtf8().constData()), table);
    bool sent = false;
    bde::PgResult end = bde::finishCopy(conn_, data, &sent);
    // Data that could not be sent is a connection error; data that was sent can still be rejected
    // by the server, which the final result tells.
    if (!sent)
        throw std::runtime_error("COPY into " + table.toStdString() + " failed: " + PQerrorMessage(conn_));
    check(end.release(), table);
}

} // namespace erp

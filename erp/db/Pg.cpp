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
    const QByteArray u = uri.toUtf8(), d = dbname.toUtf8();
    // The limits the environment sets (FRETES_CONNECT_TIMEOUT, FRETES_LOCK_TIMEOUT, ...), before the URI so
    // that the URI's own keywords win.
    bde::TParamList limitParams;
    bde::addLimitsFromEnvironment(limitParams);
    const bde::ConnectionLimits limits = bde::connectionLimits(limitParams);
    const auto limitKeywords = bde::postgresConnectionKeywords(limits);
    std::vector<const char*> keys, values;
    for (const auto& [key, value] : limitKeywords) {
        keys.push_back(key.constData());
        values.push_back(value.constData());
    }
    // expand_dbname: the first dbname is the URI; a later dbname overrides the URI's database.
    keys.insert(keys.end(), {"dbname", "client_encoding"});
    values.insert(values.end(), {u.constData(), "UTF8"});
    if (!dbname.isEmpty()) {
        keys.push_back("dbname");
        values.push_back(d.constData());
    }
    keys.push_back(nullptr);
    values.push_back(nullptr);
    bool timedOut = false;
    conn_ = bde::connectPostgres(keys, values, limits.connectTimeout, &timedOut);
    if (timedOut)
        throw std::runtime_error(bde::connectTimeoutText(displayUri(uri), limits.connectTimeout).toString().toStdString());
    if (!conn_ || PQstatus(conn_) != CONNECTION_OK) {
        const std::string msg = conn_ ? PQerrorMessage(conn_) : "out of memory";
        PQfinish(conn_);
        conn_ = nullptr;
        throw std::runtime_error("cannot connect to " + displayUri(uri).toStdString() + ": " + QString::fromUtf8(msg.c_str()).trimmed().toStdString());
    }
    PQsetNoticeProcessor(
        conn_, [](void*, const char*) {}, nullptr);
    // Ctrl+C in a tool stops the statement this connection runs (PQcancel may run on any thread).
    std::shared_ptr<PGcancel> cancel(PQgetCancel(conn_), PQfreeCancel);
    if (cancel)
        cancelKey_ = bde::InterruptGuard::addCancel([cancel] {
            char error[256];
            PQcancel(cancel.get(), error, int(sizeof error));
        });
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
    if (PQputCopyData(conn_, data.constData(), int(data.size())) != 1 || PQputCopyEnd(conn_, nullptr) != 1)
        throw std::runtime_error("COPY into " + table.toStdString() + " failed: " + PQerrorMessage(conn_));
    check(PQgetResult(conn_), table);
    while (PGresult* extra = PQgetResult(conn_))
        PQclear(extra);
}

void appendCopyText(QByteArray& out, const QByteArray& utf8)
{
    for (const char c : utf8) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            out += c;
        }
    }
}

} // namespace erp

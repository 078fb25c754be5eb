/*
 * Reads, checks and applies the time limits of a database connection. Values come from the
 * connection parameters, which the environment can complete, and are checked against a range
 * before they become a ConnectionLimits. From there they go to PostgreSQL in two ways: as libpq
 * keywords for the client's side and as a statement that sets the session's own settings.
 * Connecting and reconnecting are driven step by step with a deadline, and the last functions word
 * the errors for limits that were hit.
 */
#include "bde/Limits.h"

#include <QDeadlineTimer>
#include <cerrno>
#include <cstring>
#include <libpq-fe.h>
#include <poll.h>

namespace bde {

namespace {

// The largest limit: its milliseconds still fit a 32-bit int, as libpq and the server take them.
constexpr int kMaxSeconds = 2'147'483;

// Both ends are included.
struct Range {
    int min, max;
};

// An interval or count of 0 is refused, while an idle time of 0 is allowed and turns keep-alives
// off.
Range rangeOf(const QString& param)
{
    // The kernel refuses keep-alive times past 32767 s and more than 127 probes.
    if (param.compare(QLatin1String("KEEPALIVE IDLE"), Qt::CaseInsensitive) == 0)
        return {0, 32767};
    if (param.compare(QLatin1String("KEEPALIVE INTERVAL"), Qt::CaseInsensitive) == 0)
        return {1, 32767};
    if (param.compare(QLatin1String("KEEPALIVE COUNT"), Qt::CaseInsensitive) == 0)
        return {1, 127};
    return {0, kMaxSeconds};
}

// The default applies only when the parameter is absent. One that is present but empty or out of
// range throws.
int limitValue(const TParamList& params, const LimitSetting& s)
{
    const QString name = QString::fromLatin1(s.param);
    if (!params.contains(name))
        return s.defaultSeconds;
    const QString value = params.value(name).trimmed();
    if (const QString problem = limitValueProblem(name, value); !problem.isEmpty())
        throw EDatabaseError(problem);
    // Cannot fail here: the check has accepted only digits within an int's range.
    return value.toInt();
}

} // namespace

// The order is part of the contract: connectionLimits() picks the entries by position, so a new
// one belongs at the end, with a matching line there. The last column is the default.
const std::vector<LimitSetting>& limitSettings()
{
    static const std::vector<LimitSetting> settings = {
        {"CONNECT TIMEOUT", "FRETES_CONNECT_TIMEOUT", "ConnectTimeout", 10},
        {"KEEPALIVE IDLE", "FRETES_KEEPALIVE_IDLE", "KeepaliveIdle", 30},
        {"KEEPALIVE INTERVAL", "FRETES_KEEPALIVE_INTERVAL", "KeepaliveInterval", 10},
        {"KEEPALIVE COUNT", "FRETES_KEEPALIVE_COUNT", "KeepaliveCount", 3},
        {"TCP USER TIMEOUT", "FRETES_TCP_USER_TIMEOUT", "TcpUserTimeout", 60},
        {"CLIENT CHECK INTERVAL", "FRETES_CLIENT_CHECK_INTERVAL", "ClientCheckInterval", 5},
        {"LOCK TIMEOUT", "FRETES_LOCK_TIMEOUT", "LockTimeout", 5},
        {"QUERY TIMEOUT", "FRETES_QUERY_TIMEOUT", "QueryTimeout", 0},
    };
    return settings;
}

// Returns an empty string for a good value, otherwise the message to show. Surrounding spaces are
// accepted.
QString limitValueProblem(const QString& param, const QString& value)
{
    const Range r = rangeOf(param);
    const QString v = value.trimmed();
    bool ok = !v.isEmpty();
    // Only the digits 0 to 9 pass, so "-5", "+5" and "1.5" are all refused, as is an empty value.
    for (const QChar c : v)
        ok = ok && c >= QLatin1Char('0') && c <= QLatin1Char('9');
    // A run of digits too long for 64 bits clears ok here and is reported like any other bad
    // value.
    const qlonglong n = ok ? v.toLongLong(&ok) : -1;
    if (ok && n >= r.min && n <= r.max)
        return QString();
    // The quoted value is cut to 40 characters to keep the message short.
    return QStringLiteral("%1 must be a whole number of seconds from %2 to %3, not '%4'").arg(param.toUpper()).arg(r.min).arg(r.max).arg(v.left(40));
}

ConnectionLimits connectionLimits(const TParamList& params)
{
    const auto& s = limitSettings();
    ConnectionLimits l;
    l.connectTimeout = limitValue(params, s[0]);
    l.keepaliveIdle = limitValue(params, s[1]);
    l.keepaliveInterval = limitValue(params, s[2]);
    l.keepaliveCount = limitValue(params, s[3]);
    l.tcpUserTimeout = limitValue(params, s[4]);
    l.clientCheckInterval = limitValue(params, s[5]);
    l.lockTimeout = limitValue(params, s[6]);
    l.queryTimeout = limitValue(params, s[7]);
    return l;
}

// Fills in only what the parameters don't already set, so an explicit parameter wins over the
// environment. Values are copied unchecked; a bad one throws later, in connectionLimits().
void addLimitsFromEnvironment(TParamList& params)
{
    for (const LimitSetting& s : limitSettings()) {
        const QString name = QString::fromLatin1(s.param);
        const QByteArray value = qgetenv(s.envName);
        if (!value.isEmpty() && !params.contains(name))
            params.setValue(name, QString::fromUtf8(value));
    }
}

// Checks the environment without touching any parameters and reports the first bad variable by its
// own name. An empty variable counts as unset, as in addLimitsFromEnvironment().
QString environmentLimitsProblem()
{
    for (const LimitSetting& s : limitSettings()) {
        const QByteArray value = qgetenv(s.envName);
        if (value.isEmpty())
            continue;
        if (const QString problem = limitValueProblem(QString::fromLatin1(s.param), QString::fromUtf8(value)); !problem.isEmpty())
            return QStringLiteral("%1: %2").arg(QString::fromLatin1(s.envName), problem);
    }
    return QString();
}

std::vector<std::pair<QByteArray, QByteArray>> postgresConnectionKeywords(const ConnectionLimits& l)
{
    std::vector<std::pair<QByteArray, QByteArray>> k;
    k.emplace_back("connect_timeout", QByteArray::number(l.connectTimeout));
    // With an idle time of 0 keep-alives are switched off outright, and the interval and count are
    // not sent.
    if (l.keepaliveIdle > 0) {
        k.emplace_back("keepalives", "1");
        k.emplace_back("keepalives_idle", QByteArray::number(l.keepaliveIdle));
        k.emplace_back("keepalives_interval", QByteArray::number(l.keepaliveInterval));
        k.emplace_back("keepalives_count", QByteArray::number(l.keepaliveCount));
    } else {
        k.emplace_back("keepalives", "0");
    }
    // libpq takes this one in milliseconds, unlike connect_timeout: 60 seconds become 60000.
    k.emplace_back("tcp_user_timeout", QByteArray::number(qint64(l.tcpUserTimeout) * 1000));
    return k;
}

// Builds one statement that sets all the limits for the session. The join with pg_settings drops
// names this server doesn't know, which would otherwise be an error, and the filter leaves alone
// what the client set when connecting.
QByteArray postgresSessionLimitsSql(const ConnectionLimits& l)
{
    // Milliseconds for the times the server takes in them, seconds for its keep-alives. A session whose
    // link is a Unix socket keeps the keep-alive settings but has no use for them.
    const auto ms = [](int seconds) { return QByteArray::number(qint64(seconds) * 1000); };
    QByteArray values = "('lock_timeout', '" + ms(l.lockTimeout) + "'), ('statement_timeout', '" + ms(l.queryTimeout)
        + "'), ('client_connection_check_interval', '" + ms(l.clientCheckInterval) + "'), ('tcp_user_timeout', '" + ms(l.tcpUserTimeout) + "')";
    if (l.keepaliveIdle > 0)
        values += ", ('tcp_keepalives_idle', '" + QByteArray::number(l.keepaliveIdle) + "'), ('tcp_keepalives_interval', '"
            + QByteArray::number(l.keepaliveInterval) + "'), ('tcp_keepalives_count', '" + QByteArray::number(l.keepaliveCount) + "')";
    // The false makes each setting last for the session instead of the current transaction.
    return "SELECT count(set_config(s.name, v.value, false)) FROM (VALUES " + values
        + ") AS v(name, value) JOIN pg_catalog.pg_settings s ON s.name = v.name WHERE s.source <> 'client'";
}

// Drives a connection that libpq started without waiting (connect or reset) to its end; false when the
// server has not answered within `seconds` (0: no limit).
static bool pollConnection(pg_conn* conn, PostgresPollingStatusType (*step)(pg_conn*), int seconds)
{
    // One deadline covers all the steps together, so a server that answers slowly at each step
    // cannot extend it.
    QDeadlineTimer deadline = seconds > 0 ? QDeadlineTimer(qint64(seconds) * 1000) : QDeadlineTimer(QDeadlineTimer::Forever);
    // libpq asks for the first wait to be for writing, before any step has been called.
    PostgresPollingStatusType status = PGRES_POLLING_WRITING;
    while (status != PGRES_POLLING_OK && status != PGRES_POLLING_FAILED) {
        // The socket is fetched anew each round because libpq may replace it, for instance when it
        // tries the next address.
        pollfd p{PQsocket(conn), short(status == PGRES_POLLING_READING ? POLLIN : POLLOUT), 0};
        if (p.fd < 0)
            break;
        const qint64 left = deadline.remainingTime();
        // Without a limit the remaining time is -1, which poll also takes as waiting forever. The
        // cap keeps the milliseconds within an int.
        const int n = ::poll(&p, 1, left < 0 ? -1 : int(qMin<qint64>(left, 1'000'000'000)));
        // A signal cut the wait short; the next round waits only for the time that is left.
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0)
            return false;
        status = step(conn);
    }
    // True means the attempt has ended, not that it succeeded; the connection's status tells
    // which.
    return true;
}

// Returns a connection the caller must close with PQfinish, a failed one included, since it
// carries the error text. On a timeout the result is null and timedOut is set. The key list must
// end with a null pointer.
pg_conn* connectPostgres(const std::vector<const char*>& keys, const std::vector<const char*>& values, int timeoutSeconds, bool* timedOut)
{
    *timedOut = false;
    // The limit libpq would take: the last connect_timeout among the keywords, a URI's included.
    int seconds = timeoutSeconds;
    // Each match overwrites the one before: connect_timeout 10 followed by a dbname URI with
    // connect_timeout=3 gives 3 seconds. libpq itself doesn't apply the limit to a connection
    // started without waiting, hence the search for it.
    for (size_t i = 0; i < keys.size() && keys[i]; ++i) {
        if (!values[i])
            continue;
        if (std::strcmp(keys[i], "connect_timeout") == 0) {
            seconds = std::atoi(values[i]);
        } else if (std::strcmp(keys[i], "dbname") == 0 && (std::strchr(values[i], '=') || std::strstr(values[i], "://"))) {
            // The parser returns null for a malformed string; the loop is then skipped and the
            // connection attempt itself reports the problem.
            PQconninfoOption* options = PQconninfoParse(values[i], nullptr);
            for (PQconninfoOption* o = options; o && o->keyword; ++o)
                if (std::strcmp(o->keyword, "connect_timeout") == 0 && o->val)
                    seconds = std::atoi(o->val);
            PQconninfoFree(options);
        }
    }
    // The 1 lets libpq expand a dbname that holds a URI or a whole connection string.
    PGconn* conn = PQconnectStartParams(keys.data(), values.data(), 1);
    if (!conn || PQstatus(conn) == CONNECTION_BAD)
        return conn;
    if (!pollConnection(conn, PQconnectPoll, seconds)) {
        PQfinish(conn);
        *timedOut = true;
        return nullptr;
    }
    return conn;
}

// False means only that time ran out. The connection stays the caller's in either case and is not
// closed here, unlike in connectPostgres().
bool resetPostgres(pg_conn* conn, int timeoutSeconds)
{
    if (!PQresetStart(conn))
        return true; // failed at once: the connection's status says why
    return pollConnection(conn, PQresetPoll, timeoutSeconds);
}

// The server name and the number are passed as separate verbatim arguments, so the sentence to
// translate stays the same for all servers and limits.
sys::TranslatableText connectTimeoutText(const QString& server, int seconds)
{
    return sys::TranslatableText::of(QStringLiteral("The database server %1 did not answer within %2 seconds; the connection was given up."),
        {sys::TranslatableText::verbatim(server), sys::TranslatableText::verbatim(QString::number(seconds))});
}

sys::TranslatableText lockTimeoutText(int seconds)
{
    return sys::TranslatableText::of(
        QStringLiteral("Another session holds the data this operation must change, and did not release it within %1 seconds. Try again later."),
        {sys::TranslatableText::verbatim(QString::number(seconds))});
}

sys::TranslatableText queryTimeoutText(int seconds)
{
    return sys::TranslatableText::of(
        QStringLiteral("The query ran past its time limit of %1 seconds and was stopped."), {sys::TranslatableText::verbatim(QString::number(seconds))});
}

sys::TranslatableText queryCanceledText() { return sys::TranslatableText::of(QStringLiteral("The query was cancelled.")); }

sys::TranslatableText connectionLostText() { return sys::TranslatableText::of(QStringLiteral("The connection to the database server was lost.")); }

} // namespace bde

// How long a connection to a database server may wait before it gives up: on the connection itself, on a
// lock, on a statement, and on a link that has gone quiet. Each limit is a TDatabase parameter line
// ("LOCK TIMEOUT=5"), whole seconds; a missing line takes its default. The module reads them from its
// settings (file or environment), the tools and the host from the environment.
#pragma once

#include "bde/Db.h"

#include <QByteArray>
#include <QString>
#include <utility>
#include <vector>

struct pg_conn;

namespace bde {

// One limit: the parameter line's name, the environment variable and settings-file key that set it, and
// its default in seconds.
struct LimitSetting {
    const char* param;
    const char* envName;
    const char* iniKey;
    int defaultSeconds;
};

// Every limit, in the order the README lists them.
const std::vector<LimitSetting>& limitSettings();

// The limits of a connection, each in whole seconds (0: no limit, or for KEEPALIVE IDLE no keep-alives).
struct ConnectionLimits {
    int connectTimeout = 10; // the whole login, every address of the server included
    int keepaliveIdle = 30; // quiet seconds before the first keep-alive probe
    int keepaliveInterval = 10; // between unanswered probes
    int keepaliveCount = 3; // unanswered probes that end the link
    int tcpUserTimeout = 60; // sent data unacknowledged this long ends the link
    int clientCheckInterval = 5; // the server checks this often that the client of a running query is there
    int lockTimeout = 5; // a statement waits this long for a lock
    int queryTimeout = 0; // a statement runs this long at most
};

// The limits the parameter lines give, defaults for the missing ones. A value that is not a whole number
// of seconds in its range is refused with EDatabaseError naming the parameter.
ConnectionLimits connectionLimits(const TParamList& params);
// Why a value is not a valid one for the limit `param`; empty when it is.
QString limitValueProblem(const QString& param, const QString& value);
// Adds a parameter line for each limit whose environment variable is set and that `params` does not hold.
void addLimitsFromEnvironment(TParamList& params);
// Why a limit's environment variable holds a value the engine would refuse, for a tool's command line;
// empty when all are valid or unset.
QString environmentLimitsProblem();

// libpq's connection keywords for the limits. Put before the URI's own keywords, so that a URI that names
// one of them (connect_timeout=30) wins.
std::vector<std::pair<QByteArray, QByteArray>> postgresConnectionKeywords(const ConnectionLimits& limits);
// One statement that sets the server's side of the limits for the session (lock_timeout, statement_timeout,
// client_connection_check_interval, the server's keep-alives), leaving alone every setting that the
// connection's own options gave (a URI's options=-c lock_timeout=1s, PGOPTIONS), and any the server does
// not have.
QByteArray postgresSessionLimitsSql(const ConnectionLimits& limits);

// Opens a libpq connection that gives up after timeoutSeconds (0: no limit) for the whole login, every
// address the name resolves to included (libpq's own connect_timeout counts each address anew). Returns
// the connection, CONNECTION_OK or not; `timedOut` tells whether the limit ended it, and the connection is
// then null. The URI's own connect_timeout, when it names one, replaces timeoutSeconds.
pg_conn* connectPostgres(const std::vector<const char*>& keys, const std::vector<const char*>& values, int timeoutSeconds, bool* timedOut);
// Opens a connection anew with the parameters it was opened with (libpq's reset), within the same kind of
// limit; false when the server did not answer in time (the connection is then bad).
bool resetPostgres(pg_conn* conn, int timeoutSeconds);

// The failures a limit ends in, as the user reads them (resources/lang/Mensagens.lang).
sys::TranslatableText connectTimeoutText(const QString& server, int seconds);
sys::TranslatableText lockTimeoutText(int seconds);
sys::TranslatableText queryTimeoutText(int seconds);
sys::TranslatableText queryCanceledText();
sys::TranslatableText connectionLostText();

} // namespace bde

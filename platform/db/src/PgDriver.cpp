// The ERP database on a PostgreSQL server, through libpq. The database is named by a connection URI
// (postgresql://user@host:port/db, or postgresql:// alone for libpq's environment); the password, when the
// settings hold one, travels as a connection parameter and never inside a text that is shown or logged, and
// a URI that carries one is refused.
// The ERP's routines are functions of the database ("schema.package__routine"); the few helpers the
// dialect needs live in the session's own temporary schema, so nothing is written into the ERP's schemas.
#include "detail/Driver.h"

#include "bde/Postgres.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QLocale>
#include <QLoggingCategory>
#include <QSet>
#include <charconv>
#include <cmath>
#include <cstring>
#include <libpq-fe.h>
#include <limits>
#include <memory>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <sys/socket.h>
#include <thread>
#include <optional>

namespace bde::detail {

namespace {

// Type identifiers of the server's built-in types (pg_type.oid; fixed across versions).
enum : Oid {
    kBool = 16,
    kBytea = 17,
    kChar = 18,
    kName = 19,
    kInt8 = 20,
    kInt2 = 21,
    kInt4 = 23,
    kText = 25,
    kOid = 26,
    kFloat4 = 700,
    kFloat8 = 701,
    kUnknown = 705,
    kBpchar = 1042,
    kVarchar = 1043,
    kDate = 1082,
    kTime = 1083,
    kTimestamp = 1114,
    kTimestampTz = 1184,
    kNumeric = 1700,
};

// A role key derivation the database asks for beyond this would hold the session for minutes (600,000
// iterations take about a third of a second).
constexpr qint64 kMaxRoleKeyIterations = 10'000'000;

// How long a new connection waits for the backend of a lost one to end and free the session's id.
constexpr int kSessionResumeWaitMs = 3000;

// The server's notices and warnings (a RAISE NOTICE of a routine, an IF EXISTS that found nothing), as
// the server words them. Off by default, so that nothing reaches a tool's output; QT_LOGGING_RULES
// "fretes.db.server.info=true" shows them.
Q_LOGGING_CATEGORY(lcServer, "fretes.db.server", QtWarningMsg)

void forwardNotice(void*, const char* message) { qCInfo(lcServer).noquote() << QString::fromUtf8(message).trimmed(); }

// Errors after which the server has ended the session (it shut down, crashed, or was told to end it) or
// the link failed: SQLSTATE class 08 and the operator interventions that end a backend.
bool endsTheLink(const PGresult* res)
{
    const char* state = res ? PQresultErrorField(res, PG_DIAG_SQLSTATE) : nullptr;
    if (!state)
        return false;
    const QByteArray code(state);
    return code.startsWith("08") || code == "57P01" || code == "57P02" || code == "57P03";
}

// Where a URI written as libpq reads it carries a password: after the first ':' of the user credentials
// (the text before the first '@' that comes before any '/'), and as the value of a query parameter whose
// name, percent-decoded, is "password" or "sslpassword" (the client key's passphrase), in any case. The
// character spans of those values.
struct Span {
    qsizetype from = 0, length = 0;
};

std::vector<Span> uriPasswordSpans(const QString& uri)
{
    std::vector<Span> spans;
    qsizetype start = 0;
    if (uri.startsWith(QLatin1String("postgresql://"), Qt::CaseInsensitive))
        start = 13;
    else if (uri.startsWith(QLatin1String("postgres://"), Qt::CaseInsensitive))
        start = 11;
    else
        return spans;
    qsizetype rest = start;
    for (qsizetype i = start; i < uri.size() && uri[i] != QLatin1Char('/'); ++i) {
        if (uri[i] == QLatin1Char('@')) {
            const qsizetype colon = uri.indexOf(QLatin1Char(':'), start);
            if (colon >= 0 && colon < i)
                spans.push_back({colon + 1, i - colon - 1});
            rest = i + 1;
            break;
        }
    }
    const qsizetype query = uri.indexOf(QLatin1Char('?'), rest);
    if (query < 0)
        return spans;
    for (qsizetype i = query + 1; i <= uri.size();) {
        qsizetype end = uri.indexOf(QLatin1Char('&'), i);
        if (end < 0)
            end = uri.size();
        qsizetype keyEnd = uri.indexOf(QLatin1Char('='), i);
        if (keyEnd < 0 || keyEnd > end)
            keyEnd = end;
        const QString key = QString::fromUtf8(QByteArray::fromPercentEncoding(uri.mid(i, keyEnd - i).toUtf8())).trimmed();
        if (key.compare(QLatin1String("password"), Qt::CaseInsensitive) == 0 || key.compare(QLatin1String("sslpassword"), Qt::CaseInsensitive) == 0)
            spans.push_back({keyEnd < end ? keyEnd + 1 : end, keyEnd < end ? end - keyEnd - 1 : 0});
        i = end + 1;
    }
    return spans;
}

// Whether libpq itself, reading the name as it would to connect, finds a password in it.
bool libpqFindsPassword(const QString& serverName)
{
    char* error = nullptr;
    PQconninfoOption* options = PQconninfoParse(serverName.toUtf8().constData(), &error);
    if (error)
        PQfreemem(error);
    bool found = false;
    for (PQconninfoOption* o = options; o && o->keyword; ++o)
        found = found || ((std::strcmp(o->keyword, "password") == 0 || std::strcmp(o->keyword, "sslpassword") == 0) && o->val);
    PQconninfoFree(options);
    return found;
}

using Result = PgResult;

// The ERP's texts for the errors that its own database raises with a code of its own.
QString serverError(const PGresult* res, PGconn* conn)
{
    const char* state = res ? PQresultErrorField(res, PG_DIAG_SQLSTATE) : nullptr;
    const char* primary = res ? PQresultErrorField(res, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
    QString text = QString::fromUtf8(primary ? primary : (res ? PQresultErrorMessage(res) : PQerrorMessage(conn))).trimmed();
    if (text.isEmpty())
        text = QString::fromUtf8(PQerrorMessage(conn)).trimmed();
    const QByteArray code = state ? QByteArray(state) : QByteArray();
    if (code == "22012")
        return QStringLiteral("ORA-01476: divisor is equal to zero");
    if (code == "22P02" && text.contains(QLatin1String("numeric")))
        return QStringLiteral("ORA-01722: invalid number (%1)").arg(text);
    return text;
}

// The length of a numeric's text without the zeros that carry nothing ("2.50" -> "2.5", "3.00" -> "3").
int trimmedDecimalLength(const char* v, int len)
{
    if (len <= 0 || !std::memchr(v, '.', size_t(len)))
        return len;
    while (len > 0 && v[len - 1] == '0')
        --len;
    if (len > 0 && v[len - 1] == '.')
        --len;
    return len;
}

// Integers of every row are read without a copy of their text.
qint64 integerFromText(const char* v, int len, bool* ok = nullptr)
{
    qint64 x = 0;
    const auto [end, ec] = std::from_chars(v, v + len, x);
    if (ok)
        *ok = ec == std::errc() && end == v + len;
    return x;
}

// The server's float text: digits with every bit of the double (extra_float_digits), or NaN, Infinity and
// -Infinity, which from_chars reads as well.
double floatFromText(const char* v, int len)
{
    double d = 0;
    std::from_chars(v, v + len, d);
    return d;
}

TFieldType fieldType(Oid type, int typmod)
{
    switch (type) {
    case kInt2:
    case kInt4:
    case kBool:
        return TFieldType::ftInteger;
    case kInt8:
    case kOid:
        return TFieldType::ftLargeint;
    case kFloat4:
    case kFloat8:
        return TFieldType::ftFloat;
    case kNumeric:
        // numeric(p, 0) with up to 18 digits is a 64-bit integer; any other numeric a float field that keeps
        // the exact decimal for display.
        if (typmod >= 4) {
            const int precision = ((typmod - 4) >> 16) & 0xffff, scale = (typmod - 4) & 0xffff;
            if (scale == 0 && precision <= 18)
                return TFieldType::ftLargeint;
        }
        return TFieldType::ftFloat;
    case kDate:
        return TFieldType::ftDate;
    case kTimestamp:
    case kTimestampTz:
        return TFieldType::ftDateTime;
    case kBytea:
        return TFieldType::ftBlob;
    default:
        return TFieldType::ftString;
    }
}

class PgConnection final : public DriverConnection {
public:
    explicit PgConnection(const TParamList& params)
        : DriverConnection(Engine::Postgres, params), shownServer_(maskedServerName(params.value(QStringLiteral("SERVER NAME"))))
    {
        const QByteArray password = params.value(QStringLiteral("PASSWORD")).toUtf8();
        std::vector<std::pair<QByteArray, QByteArray>> extra = {{"application_name", "fretes"}};
        passwordGiven_ = !password.isEmpty();
        if (passwordGiven_)
            extra.emplace_back("password", password);
        const PostgresLink link = openPostgresLink(params.value(QStringLiteral("SERVER NAME")), limits_, extra);
        if (link.timedOut)
            throw EDatabaseError(connectTimeoutText(shownServer_, limits_.connectTimeout));
        if (!link.conn)
            throw EDatabaseError(unableToConnect(link.error));
        conn_ = link.conn;
        PQsetNoticeProcessor(conn_, forwardNotice, nullptr);
        keepCancelHandle();
        try {
            prepareSession();
            applyLimits();
            loadRoutines();
            login(QString::fromUtf8(password));
            rememberSessionState();
        } catch (...) {
            PQfinish(conn_);
            conn_ = nullptr;
            throw;
        }
    }

    ~PgConnection() override
    {
        if (conn_ && !broken() && !routineFor({QStringLiteral("session_logout")}).isEmpty())
            Result(PQexec(conn_, "SELECT public.session_logout()"));
        if (conn_)
            PQfinish(conn_);
        forgetRole(role_);
        forgetRole(pendingRole_);
    }

    bool broken() const override { return !conn_ || lost_ || PQstatus(conn_) == CONNECTION_BAD; }

    bool inTransaction() const override
    {
        const PGTransactionStatusType s = conn_ ? PQtransactionStatus(conn_) : PQTRANS_UNKNOWN;
        return s == PQTRANS_ACTIVE || s == PQTRANS_INTRANS || s == PQTRANS_INERROR;
    }

    // libpq opens the link anew with the parameters it keeps (the password among them, which so stays
    // where it already was); then the session is set up as at the first login and takes up the state the
    // database gave it to remember: user, company, national-language settings and the session's id with its
    // parameter rows. The role is enabled again by its password's key, which the server checks anew.
    void reconnect() override
    {
        lost_ = true; // until the new session is whole
        socket_.store(-1);
        if (!resetPostgres(conn_, limits_.connectTimeout))
            throw EDatabaseError(connectTimeoutText(shownServer_, limits_.connectTimeout));
        if (PQstatus(conn_) != CONNECTION_OK)
            throw EDatabaseError(unableToConnect(QString::fromUtf8(PQerrorMessage(conn_)).trimmed()));
        PQsetNoticeProcessor(conn_, forwardNotice, nullptr);
        keepCancelHandle();
        secretTable_ = false;
        routines_.clear();
        prepareSession();
        applyLimits();
        loadRoutines();
        if (!sessionState_.isEmpty() && routines_.contains(QStringLiteral("public.session_resume"))) {
            const QByteArray wait = QByteArray::number(kSessionResumeWaitMs);
            const char* values[] = {sessionState_.constData(), wait.constData()};
            const Oid types[] = {kText, kInt4};
            Result r(PQexecParams(conn_, "SELECT public.session_resume($1, $2)", 2, types, values, nullptr, nullptr, 0));
            if (PQresultStatus(r.get()) != PGRES_TUPLES_OK)
                throw EDatabaseError(serverError(r.get(), conn_));
        }
        login(passwordGiven_ && PQpass(conn_) ? QString::fromUtf8(PQpass(conn_)) : QString());
        if (role_) {
            storeSecret(QString::fromUtf8(role_->secret));
            struct Forget {
                PgConnection* c;
                ~Forget() { Result(PQexec(c->conn_, "DELETE FROM pg_temp.fretes_secret")); }
            } forget{this};
            execute(role_->statement.toUtf8().constData());
        }
        lost_ = false;
        rememberSessionState();
    }

    void cancel() override
    {
        // libpq's cancel opens a connection of its own to the server and waits for it to answer: a frozen
        // server would hold the asking thread, so it goes on a thread of its own (that keeps the handle).
        std::shared_ptr<PGcancel> handle = cancel_;
        if (!handle)
            return;
        std::thread([handle] {
            char why[256];
            PQcancel(handle.get(), why, int(sizeof why));
        }).detach();
    }

    void abandon() override
    {
        // The running call wakes up to a closed link and fails; libpq then reads the connection as bad.
        if (const int fd = socket_.load(); fd >= 0)
            ::shutdown(fd, SHUT_RDWR);
    }

private:
    // What another thread needs to stop a statement of this connection: libpq's cancel handle and the
    // socket (read once here, never from the PGconn that the running call uses).
    void keepCancelHandle()
    {
        cancel_.reset(PQgetCancel(conn_), PQfreeCancel);
        socket_.store(PQsocket(conn_));
    }

    static QString unableToConnect(const QString& why) { return QStringLiteral("Unable to connect to the PostgreSQL database: %1").arg(why); }

    void execute(const char* sql) override
    {
        Result r(PQexec(conn_, sql));
        const ExecStatusType s = PQresultStatus(r.get());
        if (s != PGRES_COMMAND_OK && s != PGRES_TUPLES_OK) {
            lost_ = lost_ || endsTheLink(r.get());
            throw failure(r.get());
        }
    }

    void executeQuietly(const char* sql) override { Result(PQexec(conn_, sql)); }

    // The session's limits on the server, then what the server holds for the two that end a statement (a
    // URI's options may have set them otherwise), for telling the user which limit ended one.
    void applyLimits()
    {
        execute(postgresSessionLimitsSql(limits_).constData());
        Result r(PQexec(conn_, "SELECT name, setting FROM pg_catalog.pg_settings WHERE name IN ('lock_timeout', 'statement_timeout')"));
        if (PQresultStatus(r.get()) != PGRES_TUPLES_OK)
            throw failure(r.get());
        for (int i = 0; i < PQntuples(r.get()); ++i) {
            const QByteArray name = PQgetvalue(r.get(), i, 0);
            const qint64 ms = QByteArray(PQgetvalue(r.get(), i, 1)).toLongLong();
            (name == "lock_timeout" ? serverLockTimeoutMs_ : serverStatementTimeoutMs_) = ms;
        }
    }

    // A failed statement as the user reads it: the limit that ended it, a lost link, or the server's text.
    // `elapsedMs` is how long the statement ran, to tell its time limit from a cancel.
    EDatabaseError failure(const PGresult* res, qint64 elapsedMs = -1) const
    {
        const char* state = res ? PQresultErrorField(res, PG_DIAG_SQLSTATE) : nullptr;
        const QByteArray code = state ? QByteArray(state) : QByteArray();
        const auto seconds = [](qint64 ms) { return int((ms + 999) / 1000); };
        if (PQstatus(conn_) == CONNECTION_BAD || code.startsWith("08") || code == "57P01" || code == "57P02" || code == "57P03")
            return EDatabaseError(connectionLostText());
        if (code == "55P03" && serverLockTimeoutMs_ > 0)
            return EDatabaseError(lockTimeoutText(seconds(serverLockTimeoutMs_)));
        if (code == "57014") {
            // The server names the reason in its own language; a statement that ran its whole limit met it.
            const char* primary = PQresultErrorField(res, PG_DIAG_MESSAGE_PRIMARY);
            const bool timeout = serverStatementTimeoutMs_ > 0
                && ((primary && std::strstr(primary, "statement timeout")) || (elapsedMs >= 0 && elapsedMs + 50 >= serverStatementTimeoutMs_));
            return EDatabaseError(timeout ? queryTimeoutText(seconds(serverStatementTimeoutMs_)) : queryCanceledText());
        }
        return EDatabaseError(serverError(res, conn_));
    }

    // A role enabled by a statement: the statement, and what it handed over (the key of the password where
    // the database derives one, else the password as the settings gave it).
    struct RoleGrant {
        QString statement;
        QByteArray secret;
    };

    static void forgetRole(std::optional<RoleGrant>& role)
    {
        if (role && !role->secret.isEmpty())
            OPENSSL_cleanse(role->secret.data(), size_t(role->secret.size()));
        role.reset();
    }

    // After a statement: once no transaction is open, what it did to the session stays (a role it enabled,
    // the settings the database keeps) and is remembered for a reconnect; what a rolled-back transaction
    // did is gone, and so forgotten.
    void settled(bool succeeded) override
    {
        if (PQstatus(conn_) == CONNECTION_BAD || PQtransactionStatus(conn_) != PQTRANS_IDLE)
            return;
        if (pendingRole_ && succeeded) {
            forgetRole(role_);
            role_ = std::move(pendingRole_);
            pendingRole_.reset();
        }
        forgetRole(pendingRole_);
        if (succeeded)
            rememberSessionState();
    }

    // The session's state as the database words it (public.session_state), for session_resume after a
    // reconnect; a database without the routine has nothing to take up. A failure here leaves the last
    // state known: the statement itself succeeded.
    void rememberSessionState()
    {
        if (!routines_.contains(QStringLiteral("public.session_state")))
            return;
        Result r(PQexec(conn_, "SELECT public.session_state()"));
        if (PQresultStatus(r.get()) == PGRES_TUPLES_OK && PQntuples(r.get()) == 1)
            sessionState_ = QByteArray(PQgetvalue(r.get(), 0, 0));
        else
            lost_ = lost_ || endsTheLink(r.get());
    }

    // Literals read as the dialect writes them, dates in ISO form, every digit of a float; the ERP user's
    // name for USER; DECODE's matching; DUAL where the database has none (orafce gives one).
    void prepareSession()
    {
        execute("SET standard_conforming_strings = on; SET DateStyle = 'ISO, YMD'; SET IntervalStyle = postgres;"
                " SET extra_float_digits = 3; SET bytea_output = hex");
        {
            const QByteArray user = user_.toUtf8();
            const char* values[] = {user.constData()};
            Result r(PQexecParams(conn_, "SELECT set_config('fretes.user_name', $1, false)", 1, nullptr, values, nullptr, nullptr, 0));
            if (PQresultStatus(r.get()) != PGRES_TUPLES_OK)
                throw EDatabaseError(serverError(r.get(), conn_));
        }
        execute(postgresSessionSetupSql().toUtf8().constData());
    }

    QStringList listRoutines() override
    {
        Result r(PQexec(conn_,
            "SELECT lower(n.nspname || '.' || p.proname) FROM pg_proc p JOIN pg_namespace n ON n.oid = p.pronamespace"
            " WHERE n.nspname NOT IN ('pg_catalog', 'information_schema') AND n.nspname NOT LIKE 'pg\\_%'"));
        if (PQresultStatus(r.get()) != PGRES_TUPLES_OK)
            throw EDatabaseError(serverError(r.get(), conn_));
        QStringList names;
        for (int i = 0; i < PQntuples(r.get()); ++i)
            names << QString::fromUtf8(PQgetvalue(r.get(), i, 0));
        return names;
    }

    // The password reaches the server apart from the statement, as a role's does.
    void callLogin(const QString& routine, const QString& password) override
    {
        const QByteArray user = user_.toUtf8();
        const QByteArray call = QStringLiteral("SELECT %1($1, (SELECT v FROM pg_temp.fretes_secret))").arg(routine).toUtf8();
        storeSecret(password);
        const char* values[] = {user.constData()};
        const Oid types[] = {kText};
        Result r(PQexecParams(conn_, call.constData(), 1, types, values, nullptr, nullptr, 0));
        Result(PQexec(conn_, "DELETE FROM pg_temp.fretes_secret"));
        if (PQresultStatus(r.get()) != PGRES_TUPLES_OK)
            throw failure(r.get());
    }

    struct Bound {
        std::vector<QByteArray> data;
        std::vector<Oid> types;
        std::vector<const char*> values;
        std::vector<int> lengths, formats;
    };

    static Bound bind(const AdaptedStatement& a, const ParamLookup& params)
    {
        const std::vector<BoundValue> values = boundValues(a, params);
        Bound b;
        const size_t n = values.size();
        b.data.resize(n);
        b.types.resize(n, 0);
        b.values.resize(n, nullptr);
        b.lengths.resize(n, 0);
        b.formats.resize(n, 0);
        for (size_t i = 0; i < n; ++i) {
            const BoundValue& v = values[i];
            QByteArray& d = b.data[i];
            Oid oid = 0;
            switch (v.kind) {
            case BoundValue::Kind::Null: {
                // A Null takes the type it was declared with, so that the server reads it as one.
                const TFieldType type = v.declared;
                b.types[i] = type == TFieldType::ftFloat                              ? Oid(kNumeric)
                    : type == TFieldType::ftInteger || type == TFieldType::ftLargeint ? kInt8
                    : type == TFieldType::ftDate                                      ? kDate
                    : type == TFieldType::ftDateTime                                  ? kTimestamp
                                                                                      : Oid(0);
                continue;
            }
            case BoundValue::Kind::Date:
            case BoundValue::Kind::DateTime:
                oid = v.kind == BoundValue::Kind::Date ? kDate : kTimestamp;
                d = v.bytes;
                break;
            case BoundValue::Kind::Float:
                if (std::isfinite(v.number)) {
                    // The shortest text that reads back as the same double: 0.1 arrives as the decimal 0.1.
                    oid = kNumeric;
                    d = QByteArray::number(v.number, 'g', QLocale::FloatingPointShortest);
                } else {
                    oid = kFloat8;
                    d = std::isnan(v.number) ? "NaN" : v.number > 0 ? "Infinity" : "-Infinity";
                }
                break;
            case BoundValue::Kind::Integer:
                oid = kInt8;
                d = QByteArray::number(v.integer);
                break;
            case BoundValue::Kind::Blob:
                oid = kBytea;
                d = v.bytes;
                b.formats[i] = 1;
                break;
            case BoundValue::Kind::Text:
                // Untyped text: the server gives it the type the statement needs, as a literal.
                d = v.bytes;
                if (d.contains('\0'))
                    throw EDatabaseError(QStringLiteral("Parameter '%1': text with a NUL character").arg(v.name));
            }
            b.types[i] = oid;
            b.values[i] = d.constData();
            b.lengths[i] = int(d.size());
        }
        return b;
    }

    // Stores a secret in the session's one-row table through COPY, whose data the server never logs (bound
    // values and statement texts it does log).
    void storeSecret(const QString& value)
    {
        if (!secretTable_) {
            execute("CREATE TEMP TABLE IF NOT EXISTS fretes_secret (v text)");
            secretTable_ = true;
        }
        execute("DELETE FROM pg_temp.fretes_secret");
        Result start(PQexec(conn_, "COPY pg_temp.fretes_secret (v) FROM STDIN"));
        if (PQresultStatus(start.get()) != PGRES_COPY_IN)
            throw EDatabaseError(serverError(start.get(), conn_));
        QByteArray line;
        appendCopyText(line, value.toUtf8());
        line += '\n';
        bool sent = false;
        const Result end = finishCopy(conn_, line, &sent);
        if (!sent || PQresultStatus(end.get()) != PGRES_COMMAND_OK)
            throw EDatabaseError(serverError(end.get(), conn_));
    }

    // The database keeps a role's password as the SHA-256 of a key derived from it (PBKDF2-HMAC-SHA256 with
    // the salt and iterations it hands out for the role), so that what it stores opens nothing and guessing
    // from it is slow; the client derives the key, and only the key travels. A role the database keeps no
    // password for derives nothing, and its check refuses the empty key.
    QString roleKey(const QString& role, const QString& password)
    {
        if (password.isEmpty())
            return QString();
        const QByteArray name = role.toUtf8();
        const char* values[] = {name.constData()};
        const Oid types[] = {kText};
        Result r(PQexecParams(conn_, "SELECT algorithm, iterations, salt FROM public.role_password_kdf($1)", 1, types, values, nullptr, nullptr, 0));
        if (PQresultStatus(r.get()) != PGRES_TUPLES_OK)
            throw EDatabaseError(serverError(r.get(), conn_));
        if (PQntuples(r.get()) == 0)
            return QString();
        const QByteArray algorithm = PQgetvalue(r.get(), 0, 0), saltHex = PQgetvalue(r.get(), 0, 2);
        bool ok = false;
        const qint64 iterations = QByteArray(PQgetvalue(r.get(), 0, 1)).toLongLong(&ok);
        const QByteArray salt = QByteArray::fromHex(saltHex);
        if (algorithm != "pbkdf2-sha256" || !ok || iterations < 1 || iterations > kMaxRoleKeyIterations || salt.size() < 8 || salt.size() > 64
            || salt.toHex() != saltHex.toLower())
            throw EDatabaseError(QStringLiteral("The database keeps the password of role %1 in a form this engine does not take (%2, %3 iterations)")
                                     .arg(role, QString::fromUtf8(algorithm.left(40)), QString::fromUtf8(QByteArray(PQgetvalue(r.get(), 0, 1)).left(20))));
        const QByteArray secret = password.toUtf8();
        unsigned char key[32];
        if (PKCS5_PBKDF2_HMAC(secret.constData(), int(secret.size()), reinterpret_cast<const unsigned char*>(salt.constData()), int(salt.size()),
                int(iterations), EVP_sha256(), int(sizeof key), key)
            != 1)
            throw EDatabaseError(QStringLiteral("The key of the role's password could not be derived"));
        const QString hex = QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(key), int(sizeof key)).toHex());
        OPENSSL_cleanse(key, sizeof key);
        return hex;
    }

    std::unique_ptr<ResultSet> runOne(
        const AdaptedStatement& a, const Adapted& whole, const ParamLookup& params, int* rowsAffected, const ChunkSink& sink) override
    {
        if (a.hasSecret) {
            QString value = a.secretValue;
            if (!a.secretParam.isEmpty())
                value = parameter(a.secretParam, params).Value().toString();
            if (value.contains(QChar(0)))
                throw EDatabaseError(QStringLiteral("Parameter '%1': text with a NUL character").arg(a.secretParam));
            // A database that hands out no derivation for its roles checks the password itself.
            if (routines_.contains(QStringLiteral("public.role_password_kdf")))
                value = roleKey(a.secretRole, value);
            storeSecret(value);
            struct Forget {
                PgConnection* c;
                ~Forget() { Result(PQexec(c->conn_, "DELETE FROM pg_temp.fretes_secret")); }
            } forget{this};
            auto rs = runStatement(a, whole, params, rowsAffected);
            forgetRole(pendingRole_);
            pendingRole_ = RoleGrant{a.sql, value.toUtf8()};
            return rs;
        }
        return sink ? streamStatement(a, whole, params, sink) : runStatement(a, whole, params, rowsAffected);
    }

    // A parameter the statement gives no type (a text alone in a select list) is read as text: whether the
    // failure `res` is that one, with the untyped parameters then typed as text for the second try.
    bool untypedAsText(const PGresult* res, Bound& b) const
    {
        const char* state = PQresultErrorField(res, PG_DIAG_SQLSTATE);
        if (!state || QByteArray(state) != "42P18" || PQtransactionStatus(conn_) == PQTRANS_INERROR)
            return false;
        for (Oid& t : b.types)
            if (t == 0)
                t = kText;
        return true;
    }

    std::unique_ptr<ResultSet> runStatement(const AdaptedStatement& a, const Adapted& whole, const ParamLookup& params, int* rowsAffected)
    {
        Bound b = bind(a, params);
        const QByteArray text = a.sql.toUtf8();
        const int n = int(b.values.size());
        QElapsedTimer clock;
        clock.start();
        Result res(PQexecParams(conn_, text.constData(), n, b.types.data(), b.values.data(), b.lengths.data(), b.formats.data(), 0));
        ExecStatusType status = PQresultStatus(res.get());
        if (status == PGRES_FATAL_ERROR && untypedAsText(res.get(), b)) {
            res.reset(PQexecParams(conn_, text.constData(), n, b.types.data(), b.values.data(), b.lengths.data(), b.formats.data(), 0));
            status = PQresultStatus(res.get());
        }
        if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) {
            lost_ = lost_ || endsTheLink(res.get());
            throw failure(res.get(), clock.elapsed());
        }
        auto rs = std::make_unique<ResultSet>();
        if (status == PGRES_COMMAND_OK) {
            if (rowsAffected)
                *rowsAffected += QByteArray(PQcmdTuples(res.get())).toInt();
            return rs;
        }
        PGresult* r = res.get();
        Rows rows(r, whole, *rs);
        const int count = PQntuples(r);
        rowsRead_.store(0, std::memory_order_relaxed);
        rs->cells.reserve(size_t(count) * size_t(rows.columns()));
        for (int row = 0; row < count; ++row) {
            rows.append(r, row, *rs);
            rowsRead_.store(rs->rows, std::memory_order_relaxed);
        }
        rows.settle(*rs);
        return rs;
    }

    // A select read while it runs (libpq's single-row mode): full chunks go to `sink` as the rows arrive.
    std::unique_ptr<ResultSet> streamStatement(const AdaptedStatement& a, const Adapted& whole, const ParamLookup& params, const ChunkSink& sink)
    {
        Bound b = bind(a, params);
        const QByteArray text = a.sql.toUtf8();
        const int n = int(b.values.size());
        QElapsedTimer clock;
        clock.start();
        auto send = [&] {
            if (!PQsendQueryParams(conn_, text.constData(), n, b.types.data(), b.values.data(), b.lengths.data(), b.formats.data(), 0)) {
                lost_ = lost_ || PQstatus(conn_) == CONNECTION_BAD;
                throw failure(nullptr);
            }
            PQsetSingleRowMode(conn_);
        };
        // Every result of the statement is read, also after a failure: the link is then ready for the next.
        auto drain = [this] {
            while (Result more{PQgetResult(conn_)}) { }
        };
        send();
        Result res(PQgetResult(conn_));
        ExecStatusType status = PQresultStatus(res.get());
        if (status == PGRES_FATAL_ERROR && untypedAsText(res.get(), b)) {
            drain();
            send();
            res.reset(PQgetResult(conn_));
            status = PQresultStatus(res.get());
        }
        auto rs = std::make_unique<ResultSet>();
        std::optional<Rows> rows;
        qint64 read = 0;
        rowsRead_.store(0, std::memory_order_relaxed);
        while (status == PGRES_SINGLE_TUPLE) {
            if (!rows)
                rows.emplace(res.get(), whole, *rs);
            if (rs->rows == kRowsPerChunk) {
                rows->settle(*rs);
                handOver(rs, sink);
            }
            rows->append(res.get(), 0, *rs);
            rowsRead_.store(++read, std::memory_order_relaxed);
            res.reset(PQgetResult(conn_));
            status = PQresultStatus(res.get());
        }
        if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) {
            lost_ = lost_ || endsTheLink(res.get());
            EDatabaseError error = failure(res.get(), clock.elapsed());
            drain();
            throw error;
        }
        if (!rows && status == PGRES_TUPLES_OK)
            rows.emplace(res.get(), whole, *rs); // no rows: the columns still have names and types
        drain();
        if (rows)
            rows->settle(*rs);
        return rs;
    }

    // The columns of a select's result, and its rows turned into cells. numeric columns of whole numbers
    // that a double would round take a 64-bit integer field once the rows are known (settle()).
    class Rows {
    public:
        Rows(const PGresult* r, const Adapted& whole, ResultSet& rs) : wholeNumbers(PQnfields(r))
        {
            const int cols = PQnfields(r);
            oids.resize(size_t(cols));
            for (int c = 0; c < cols; ++c) {
                rs.names << columnName(PQfname(r, c), whole);
                oids[size_t(c)] = PQftype(r, c);
                rs.types.push_back(fieldType(oids[size_t(c)], PQfmod(r, c)));
            }
        }
        int columns() const { return int(oids.size()); }

        void append(const PGresult* r, int row, ResultSet& rs)
        {
            const int cols = columns();
            for (int c = 0; c < cols; ++c) {
                ResultSet::Cell cell;
                if (PQgetisnull(r, row, c)) {
                    rs.cells.push_back(cell);
                    continue;
                }
                const char* v = PQgetvalue(r, row, c);
                const int len = PQgetlength(r, row, c);
                const Oid oid = oids[size_t(c)];
                switch (oid) {
                case kBool:
                    cell.kind = ResultSet::Kind::Integer;
                    cell.i = v[0] == 't' ? 1 : 0;
                    break;
                case kInt2:
                case kInt4:
                case kInt8:
                case kOid:
                    cell.kind = ResultSet::Kind::Integer;
                    cell.i = integerFromText(v, len);
                    break;
                case kFloat4:
                case kFloat8:
                    cell.kind = ResultSet::Kind::Float;
                    cell.d = floatFromText(v, len);
                    break;
                case kNumeric: {
                    // A 64-bit field takes whole numbers as they come (one settled on the first chunk keeps a
                    // later fraction as its exact text).
                    if (rs.types[size_t(c)] == TFieldType::ftLargeint && !std::memchr(v, '.', size_t(len))) {
                        cell.kind = ResultSet::Kind::Integer;
                        cell.i = integerFromText(v, len);
                        break;
                    }
                    if (len > 0 && (v[len - 1] == 'N' || v[len - 1] == 'y')) { // NaN, Infinity, -Infinity
                        cell.kind = ResultSet::Kind::Float;
                        cell.d = floatFromText(v, len);
                        wholeNumbers.fraction(c);
                        break;
                    }
                    const int n = trimmedDecimalLength(v, len);
                    if (std::memchr(v, '.', size_t(n))) {
                        wholeNumbers.fraction(c);
                    } else {
                        bool ok = false;
                        const qint64 x = integerFromText(v, n, &ok);
                        if (!ok)
                            wholeNumbers.fraction(c); // past 64 bits: stays a float field
                        else
                            wholeNumbers.integer(c, x);
                    }
                    cell.kind = ResultSet::Kind::Decimal;
                    cell.size = quint32(n);
                    cell.offset = quint64(rs.arena.size());
                    rs.arena.append(v, n);
                    break;
                }
                case kBytea: {
                    const QByteArray bytes = QByteArray::fromHex(QByteArray(v, len).mid(2));
                    cell.kind = ResultSet::Kind::Blob;
                    cell.size = quint32(bytes.size());
                    cell.offset = quint64(rs.arena.size());
                    rs.arena.append(bytes);
                    break;
                }
                case kTimestampTz:
                    // The zone the server shows the instant in is its session's; the date and time are read
                    // as they stand.
                    [[fallthrough]];
                default:
                    cell.kind = ResultSet::Kind::Text;
                    cell.size = quint32(len);
                    cell.offset = quint64(rs.arena.size());
                    rs.arena.append(v, len);
                }
                rs.cells.push_back(cell);
            }
            ++rs.rows;
        }

        // Once: on all the rows, or on the first chunk of a select read while it runs.
        void settle(ResultSet& rs)
        {
            if (settled)
                return;
            settled = true;
            wholeNumbers.promote(rs, [this](int c) { return oids[size_t(c)] == kNumeric; });
        }

    private:
        std::vector<Oid> oids;
        WholeNumberColumns wholeNumbers;
        bool settled = false;
    };

    PGconn* conn_ = nullptr;
    std::shared_ptr<PGcancel> cancel_;
    std::atomic<int> socket_{-1};
    QString shownServer_; // the server's name as messages show it
    qint64 serverLockTimeoutMs_ = 0, serverStatementTimeoutMs_ = 0;
    bool secretTable_ = false;
    // Whether the login gave a password of its own (libpq keeps it; a reconnect hands it to the login again).
    bool passwordGiven_ = false;
    // A failure showed that the server ended the session, though libpq may not know yet.
    bool lost_ = false;
    QByteArray sessionState_;
    std::optional<RoleGrant> role_, pendingRole_;
};

} // namespace

} // namespace bde::detail

namespace bde {

QString postgresSessionSetupSql()
{
    return QStringLiteral("SET standard_conforming_strings = on; SET DateStyle = 'ISO, YMD';"
                          "CREATE FUNCTION pg_temp.rowid(tid) RETURNS text LANGUAGE sql IMMUTABLE AS $f$ SELECT $1::text $f$;"
                          "CREATE FUNCTION pg_temp.user_name() RETURNS text LANGUAGE sql STABLE"
                          " AS $f$ SELECT coalesce(nullif(current_setting('fretes.user_name', true), ''), session_user::text) $f$;"
                          // The position of the first search value that matches (Null matches Null: array_position
                          // compares as IS NOT DISTINCT FROM), 0 for none. A body of one expression, so that the planner
                          // puts it in place of the call rather than running a function for each row.
                          "CREATE FUNCTION pg_temp.dialect_decode(anycompatible, VARIADIC anycompatiblearray) RETURNS integer"
                          " LANGUAGE sql IMMUTABLE AS $f$ SELECT coalesce(array_position($2, $1), 0) $f$;"
                          "DO $d$ BEGIN IF to_regclass('dual') IS NULL THEN"
                          " CREATE TEMP VIEW dual AS SELECT 'X'::varchar(1) AS dummy; END IF; END $d$");
}

QString maskedServerName(const QString& serverName)
{
    QString masked = serverName;
    const std::vector<detail::Span> spans = detail::uriPasswordSpans(serverName);
    for (auto s = spans.rbegin(); s != spans.rend(); ++s)
        masked.replace(s->from, s->length, QStringLiteral("***"));
    return masked;
}

QString serverNamePasswordProblem(const QString& serverName)
{
    if (!detail::isPostgresUri(serverName))
        return QString();
    const bool seen = !detail::uriPasswordSpans(serverName).empty();
    if (!seen && !detail::libpqFindsPassword(serverName))
        return QString();
    // A password only libpq finds cannot be masked: the name is not shown at all then.
    return QStringLiteral("The database URI%1 holds a password, which the process list and whatever shows or keeps the URI would reveal. "
                          "Give the URI without it, and the password in PGPASSWORD, in ~/.pgpass or in the module's settings file "
                          "([Database] Password, FRETES_DB_PASSWORD).")
        .arg(seen ? QLatin1Char(' ') + maskedServerName(serverName) : QString());
}

} // namespace bde

namespace bde::detail {

bool isPostgresUri(const QString& serverName)
{
    return serverName.startsWith(QLatin1String("postgresql://"), Qt::CaseInsensitive)
        || serverName.startsWith(QLatin1String("postgres://"), Qt::CaseInsensitive);
}

std::shared_ptr<Connection> openPostgresConnection(const TParamList& params)
{
    if (const QString problem = serverNamePasswordProblem(params.value(QStringLiteral("SERVER NAME"))); !problem.isEmpty())
        throw EDatabaseError(problem);
    return std::make_shared<PgConnection>(params);
}

} // namespace bde::detail

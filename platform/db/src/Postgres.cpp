/*
 * Wraps libpq: result handles that free what they own, the opening of connections, and the two
 * ends of a COPY. A link comes back either connected or with a null conn, and then timedOut or the
 * error text gives the reason. One helper escapes COPY fields into a buffer; another sends that
 * buffer, ends the copy and collects the outcome.
 */
#include "bde/Postgres.h"

#include <libpq-fe.h>

namespace bde {

PgResult::~PgResult() { PQclear(r_); }

PgResult& PgResult::operator=(PgResult&& o) noexcept
{
    if (this != &o)
        reset(std::exchange(o.r_, nullptr));
    return *this;
}

int PgResult::rows() const { return PQntuples(r_); }

bool PgResult::isNull(int row, int col) const { return PQgetisnull(r_, row, col); }

QString PgResult::text(int row, int col) const { return QString::fromUtf8(PQgetvalue(r_, row, col)); }

void PgResult::reset(pg_result* r)
{
    PQclear(r_);
    r_ = r;
}

PostgresLink openPostgresLink(const QString& uri, const ConnectionLimits& limits, const std::vector<std::pair<QByteArray, QByteArray>>& extra)
{
    const QByteArray u = uri.toUtf8();
    const auto limitKeywords = postgresConnectionKeywords(limits);
    std::vector<const char*> keys, values;
    // The arrays hold bare pointers, so limitKeywords, u and extra must stay alive and unchanged
    // until connectPostgres returns.
    for (const auto& [key, value] : limitKeywords) {
        keys.push_back(key.constData());
        values.push_back(value.constData());
    }
    // expand_dbname: the first dbname is the URI.
    keys.insert(keys.end(), {"dbname", "client_encoding"});
    values.insert(values.end(), {u.constData(), "UTF8"});
    for (const auto& [key, value] : extra) {
        keys.push_back(key.constData());
        values.push_back(value.constData());
    }
    keys.push_back(nullptr);
    values.push_back(nullptr);
    PostgresLink link;
    link.conn = connectPostgres(keys, values, limits.connectTimeout, &link.timedOut);
    if (link.conn && PQstatus(link.conn) == CONNECTION_OK)
        return link;
    if (!link.timedOut)
        link.error = link.conn ? QString::fromUtf8(PQerrorMessage(link.conn)).trimmed() : QStringLiteral("out of memory");
    PQfinish(link.conn);
    link.conn = nullptr;
    return link;
}

void appendCopyText(QByteArray& out, const QByteArray& utf8)
{
    // Going byte by byte is enough: no byte of a multi-byte UTF-8 character equals one of these
    // ASCII codes. A real tab inside a field leaves as backslash and t, so it cannot end the
    // column.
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

PgResult finishCopy(pg_conn* conn, const QByteArray& data, bool* sent)
{
    *sent = PQputCopyData(conn, data.constData(), int(data.size())) == 1 && PQputCopyEnd(conn, nullptr) == 1;
    PgResult end(PQgetResult(conn));
    // libpq takes no new command until PQgetResult has returned null, so later results are
    // drained; the first one tells how the COPY went.
    while (PgResult more{PQgetResult(conn)}) { }
    return end;
}

} // namespace bde

// What every libpq client of the ERP database shares, the engine's driver and the database tools alike:
// a result that frees itself, a link opened with the engine's limits, and COPY's text form.
#pragma once

#include "bde/Limits.h"

#include <QByteArray>
#include <QString>
#include <utility>
#include <vector>

struct pg_conn;
struct pg_result;

namespace bde {

// A libpq result, cleared when it goes.
class PgResult {
public:
    explicit PgResult(pg_result* r = nullptr) : r_(r) { }
    ~PgResult();
    PgResult(PgResult&& o) noexcept : r_(std::exchange(o.r_, nullptr)) { }
    PgResult& operator=(PgResult&& o) noexcept;
    PgResult(const PgResult&) = delete;
    PgResult& operator=(const PgResult&) = delete;

    int rows() const;
    bool isNull(int row, int col) const;
    QString text(int row, int col) const;
    pg_result* get() const { return r_; }
    // Takes `r` in place of the result held, which is cleared.
    void reset(pg_result* r = nullptr);
    // Hands the result over to the caller, who clears it.
    pg_result* release() { return std::exchange(r_, nullptr); }
    explicit operator bool() const { return r_ != nullptr; }

private:
    pg_result* r_;
};

// A libpq link to `uri`: the keywords of `limits` first, so that the URI's own keywords win, then the URI
// and UTF-8 as the client's encoding, then `extra` (a later dbname replaces the URI's database). The
// login as a whole keeps to the connect time-out. On failure `conn` is null: `timedOut` when the server
// did not answer in time, else `error` holds libpq's reason (it names the server, never a password).
struct PostgresLink {
    pg_conn* conn = nullptr;
    bool timedOut = false;
    QString error;
};
PostgresLink openPostgresLink(const QString& uri, const ConnectionLimits& limits, const std::vector<std::pair<QByteArray, QByteArray>>& extra = {});

// The COPY text form of one value: backslash, tab and line ends escaped.
void appendCopyText(QByteArray& out, const QByteArray& utf8);
// Sends `data` to a COPY ... FROM STDIN that `conn` has started and ends it; returns the COPY's own
// result, every later one read and dropped. `sent` tells whether libpq took the data and the end.
PgResult finishCopy(pg_conn* conn, const QByteArray& data, bool* sent);

} // namespace bde

// What a driver gives the engine: an open connection that runs adapted statements and returns their rows.
#pragma once

#include "bde/Db.h"

#include <QByteArray>
#include <QVariant>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace bde::detail {

// Every row of a result, fetched at open. Cells are compact (16 bytes, texts and blobs in one byte arena)
// and become QVariants only when read: qint64, double, QString (dates as ISO-8601 text), QByteArray, or an
// invalid QVariant for Null. A Decimal is an exact decimal number kept as its text; it reads as the nearest
// double, and its field shows and converts the exact text.
struct ResultSet {
    enum class Kind : quint8 { Null, Integer, Float, Text, Blob, Decimal };
    struct Cell {
        Kind kind = Kind::Null;
        quint32 size = 0; // bytes in the arena (texts, blobs)
        union {
            qint64 i;
            double d;
            quint64 offset;
        };
        Cell() : i(0) { }
    };

    QStringList names;
    std::vector<TFieldType> types;
    std::vector<Cell> cells; // row-major
    QByteArray arena;
    int rows = 0;

    int columns() const { return int(names.size()); }
    const Cell& cell(int row, int col) const { return cells[size_t(row) * size_t(names.size()) + size_t(col)]; }
    QVariant at(int row, int col) const
    {
        const Cell& c = cell(row, col);
        switch (c.kind) {
        case Kind::Integer:
            return QVariant(c.i);
        case Kind::Float:
            return QVariant(c.d);
        case Kind::Text:
            return QVariant(QString::fromUtf8(arena.constData() + c.offset, qsizetype(c.size)));
        case Kind::Blob:
            return QVariant(arena.mid(qsizetype(c.offset), qsizetype(c.size)));
        case Kind::Decimal:
            return QVariant(decimalText(c).toDouble());
        case Kind::Null:
            break;
        }
        return QVariant();
    }
    bool isNull(int row, int col) const { return cell(row, col).kind == Kind::Null; }
    QByteArray decimalText(const Cell& c) const { return QByteArray(arena.constData() + c.offset, qsizetype(c.size)); }
};

class RowStream;

// Looks up the value bound to a parameter name (case-insensitive); null when the name is unbound.
using ParamLookup = std::function<const TParam*(const QString& name)>;

// A select read while it runs hands its rows over in chunks of this many rows (the last may hold fewer).
// The columns' types settle on the first chunk: a column with no value in it reads as text, and a float
// column whose whole numbers in it lie past what a double holds takes a 64-bit integer field, as a whole
// result would type them on all of its rows.
constexpr int kRowsPerChunk = 4096;
// Takes each full chunk of a select read while it runs, on the thread that runs the statement.
using ChunkSink = std::function<void(std::unique_ptr<ResultSet> chunk)>;

class Connection {
public:
    virtual ~Connection();
    // Runs a statement; a statement that returns rows gives them, others give an empty result. With a sink,
    // a select hands its full chunks to it as they are read and returns the rest (a block, or a statement
    // that carries a secret, gives all its rows at the end).
    virtual std::unique_ptr<ResultSet> run(const QString& sql, const ParamLookup& params, int* rowsAffected, const ChunkSink& sink = {}) = 0;
    virtual QString userName() const = 0;
    // The statement as the engine runs it (parameters as ?1, ?2, ... in the order of `names`).
    virtual QString adapt(const QString& sql, QStringList* names) = 0;

    // Long work beside the event loop. A connection runs one statement at a time, on whichever thread asks;
    // while `run` works on a worker thread, the waiting thread may call these four from its own.
    // Asks the statement running now to stop (it then fails with EAbort); nothing when idle.
    virtual void cancel() { }
    // Makes a `run` that a cancel did not stop return at once (the server does not answer): the link is
    // given up and reads as broken.
    virtual void abandon() { }
    // Rows the running statement has read so far (for progress).
    virtual qint64 rowsRead() const { return 0; }
    // How long a statement may run before the engine stops it, in milliseconds; 0 for no limit.
    virtual int queryTimeoutMs() const { return 0; }

    // Whether the link to the server is known to be lost; the next action then reconnects.
    virtual bool broken() const { return false; }
    // Whether a transaction that statements of the caller opened is still open (a lost link loses it).
    virtual bool inTransaction() const { return false; }
    // Opens the link anew with the same login, role and session state, keeping this object (and so the
    // session's handle); throws EDatabaseError when the server cannot be reached.
    virtual void reconnect() { }

    // Set while a statement runs (the engine refuses a second one meanwhile).
    std::atomic<bool> running{false};
    // A select whose rows are still being read for a query that reads them as they come: another statement
    // waits until it has read them all (a connection runs one statement at a time).
    std::weak_ptr<RowStream> stream;
};

// Opens a connection with the driver that the name selects ("ORACLE" and "SQLITE" are the ERP database:
// the embedded one in a folder, or a PostgreSQL server when SERVER NAME is a postgresql:// URI).
std::shared_ptr<Connection> openConnection(const QString& driverName, const TParamList& params);

bool isPostgresUri(const QString& serverName);
// Seconds the connection adds to the server's clock (SYSDATE): the parameter line CLOCK SKEW, for trying the
// module's clock check against a server ahead or behind; 0 when absent. A value that is no whole number
// is refused.
qint64 clockSkewOf(const TParamList& params);
// The type a parameter value set without one binds as, by what it holds: integers whole, all 64 bits of
// them (unsigned ones past that as floats), floats, bytes; anything else stays ftUnknown (text).
TFieldType bindTypeOf(const QVariant& v);
// The two drivers: the embedded ERP database in a folder, and a PostgreSQL server.
std::shared_ptr<Connection> openSqliteConnection(const TParamList& params);
std::shared_ptr<Connection> openPostgresConnection(const TParamList& params);

} // namespace bde::detail

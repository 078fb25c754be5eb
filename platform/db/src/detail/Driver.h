// The skeleton both drivers share. A connection reads each text of the ERP's dialect once, runs an
// anonymous block as one unit, binds parameters by one set of rules, names and types result columns alike
// and logs the session in through the database's own routines; a driver supplies what differs between
// engines: running one adapted statement and reading its rows, its own statements, cancelling, and how
// its errors read.
#pragma once

#include "Connection.h"
#include "Dialect.h"

#include "bde/Limits.h"

#include <QSet>

namespace bde::detail {

// Integers up to 2^53 in magnitude are exact in a double.
constexpr qint64 kExactInDouble = qint64(1) << 53;

// A date as bound and as the SQLite engine keeps it: "2024-03-14"; a date and time: "2024-03-14 13:05:09".
QByteArray isoDateText(const QDateTime& dt);
QByteArray isoDateTimeText(const QDateTime& dt);

// One parameter's value as every engine binds it: the declared type, else the type its value holds; a date
// as ISO-8601 text; a number that does not read as one refused, naming the parameter.
struct BoundValue {
    enum class Kind { Null, Text, Date, DateTime, Float, Integer, Blob };
    Kind kind = Kind::Null;
    TFieldType declared = TFieldType::ftUnknown; // an engine may type a Null by it
    QString name;
    QByteArray bytes; // Text (UTF-8), Date and DateTime (ISO-8601), Blob
    double number = 0; // Float
    qint64 integer = 0; // Integer
};

// Whole numbers that a float field would round take a 64-bit integer field: per column, whether every
// value read is whole, and whether one lies past what a double holds exactly.
class WholeNumberColumns {
public:
    explicit WholeNumberColumns(int columns) : whole_(size_t(columns), true), wide_(size_t(columns), false) { }
    void integer(int col, qint64 x)
    {
        if (x > kExactInDouble || x < -kExactInDouble)
            wide_[size_t(col)] = true;
    }
    void fraction(int col) { whole_[size_t(col)] = false; }
    // Turns each float column that `eligible` names, whose values were all whole and one of them wide, into
    // a 64-bit integer column; its exact decimals become integers.
    void promote(ResultSet& rs, const std::function<bool(int col)>& eligible) const;

private:
    std::vector<bool> whole_, wide_;
};

class DriverConnection : public Connection {
public:
    QString userName() const override { return user_; }
    int queryTimeoutMs() const override { return limits_.queryTimeout * 1000; }
    qint64 rowsRead() const override { return rowsRead_.load(std::memory_order_relaxed); }
    QString adapt(const QString& sql, QStringList* names) override;
    std::unique_ptr<ResultSet> run(const QString& sql, const ParamLookup& params, int* rowsAffected, const ChunkSink& sink) final;

protected:
    // Reads the login's user (USER NAME), the limits and the clock skew from the parameter lines.
    DriverConnection(Engine engine, const TParamList& params);

    // Runs one statement of an adapted text: binds its parameters, runs it and reads its rows (with a sink, a
    // select hands over its full chunks as it reads them; see Connection::run).
    virtual std::unique_ptr<ResultSet> runOne(
        const AdaptedStatement& a, const Adapted& whole, const ParamLookup& params, int* rowsAffected, const ChunkSink& sink)
        = 0;
    // One of the driver's own statements; a failure throws EDatabaseError.
    virtual void execute(const char* sql) = 0;
    // The same where a failure is no news: undoing what a failed block did, whose own failure is the one
    // the caller reads.
    virtual void executeQuietly(const char* sql) = 0;
    // The names of the database's routines, as routineFor() finds them.
    virtual QStringList listRoutines() = 0;
    // Calls the database's login routine `routine` with the user and `password`.
    virtual void callLogin(const QString& routine, const QString& password) = 0;
    // After every run, failed or not.
    virtual void settled(bool succeeded) { (void)succeeded; }

    // The engine's name of an ERP routine written as `parts` ("session_login"; "qorva_pec.pkg.routine"),
    // or an empty string when the database has none.
    QString routineFor(const QStringList& parts) const;
    void loadRoutines();
    // The database learns who logged in; it checks the password when it keeps one.
    void login(const QString& password);
    // Hands the full chunk `rs` of a select read while it runs to `sink`, and starts the next one with the
    // same columns.
    static void handOver(std::unique_ptr<ResultSet>& rs, const ChunkSink& sink);
    // A result column's name: unquoted names come back upper-case, as the ERP's database names them.
    static QString columnName(const char* name, const Adapted& whole);
    // Every parameter of `a`, in order; a name without a value is refused.
    static std::vector<BoundValue> boundValues(const AdaptedStatement& a, const ParamLookup& params);
    // The value of the parameter `name`; one without a value is refused.
    static const TParam& parameter(const QString& name, const ParamLookup& params);

    const Engine engine_;
    const QString user_;
    ConnectionLimits limits_;
    qint64 clockSkew_ = 0;
    QSet<QString> routines_;
    std::atomic<qint64> rowsRead_{0};

private:
    Adapted adapted(const QString& sql) const;
    std::unique_ptr<ResultSet> runBlock(const Adapted& adapted, const ParamLookup& params, int* rowsAffected);
};

} // namespace bde::detail

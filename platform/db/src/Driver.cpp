/*
 * Carries a statement from the caller to an engine and brings its result back, for the steps that
 * don't depend on which engine it is. The SQL text is first adapted, and run() then sends it
 * either as one statement or as a block, calling settled() with the outcome in both cases. Names
 * of stored routines are resolved against routines_, which loadRoutines() fills, so that must
 * happen before statements that call routines are adapted and before login(). Parameters are
 * looked up by name and turned into BoundValue entries in the order of the adapted statement's
 * placeholders.
 */
#include "detail/Driver.h"

#include <QDateTime>
#include <charconv>
#include <utility>

namespace bde::detail {

QByteArray isoDateText(const QDateTime& dt) { return dt.date().toString(Qt::ISODate).toUtf8(); }

// Whole seconds only: the format has no fraction, so milliseconds are dropped, not rounded.
QByteArray isoDateTimeText(const QDateTime& dt) { return dt.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toUtf8(); }

// Turns float columns into 64-bit integer columns where the whole_ and wide_ flags and the
// caller's test all agree. Both flag lists are indexed by column, so they need an entry for each
// column of the result set.
void WholeNumberColumns::promote(ResultSet& rs, const std::function<bool(int col)>& eligible) const
{
    const int cols = rs.columns();
    for (int c = 0; c < cols; ++c) {
        if (rs.types[size_t(c)] != TFieldType::ftFloat || !whole_[size_t(c)] || !wide_[size_t(c)] || !eligible(c))
            continue;
        rs.types[size_t(c)] = TFieldType::ftLargeint;
        for (int row = 0; row < rs.rows; ++row) {
            // Cells lie row after row: with 5 columns, column 2 of row 3 is cell 3 * 5 + 2 = 17.
            ResultSet::Cell& cell = rs.cells[size_t(row) * size_t(cols) + size_t(c)];
            // Cells of another kind, such as nulls, stay as they are; only decimal text is
            // converted.
            if (cell.kind != ResultSet::Kind::Decimal)
                continue;
            const char* text = rs.arena.constData() + cell.offset;
            qint64 x = 0;
            // Parsing stops at the first character that is not part of an integer, so "12.00"
            // gives 12. The length bounds the read, so the text in the arena needs no terminator.
            std::from_chars(text, text + cell.size, x);
            // The number now lives in the cell itself; its old text stays in the arena, no longer
            // referred to.
            cell.kind = ResultSet::Kind::Integer;
            cell.size = 0;
            cell.i = x;
        }
    }
}

DriverConnection::DriverConnection(Engine engine, const TParamList& params)
    : engine_(engine), user_(params.value(QStringLiteral("USER NAME"))), limits_(connectionLimits(params)), clockSkew_(clockSkewOf(params))
{
}

Adapted DriverConnection::adapted(const QString& sql) const
{
    return adaptStatement(
        sql, engine_, [this](const QStringList& parts) { return routineFor(parts); }, clockSkew_);
}

// Returns the adapted text without running it, several statements joined by a semicolon and a line
// break. Parameter names are appended to the list, which is not cleared first, statement by
// statement.
QString DriverConnection::adapt(const QString& sql, QStringList* names)
{
    const Adapted a = adapted(sql);
    QStringList texts;
    for (const auto& st : a.statements) {
        texts << st.sql;
        if (names)
            *names << st.paramNames;
    }
    return texts.join(QLatin1String(";\n"));
}

// Adapting happens before the try, so a statement that cannot be adapted throws without settled()
// being called. The sink goes only to a single statement; a block never delivers chunks.
std::unique_ptr<ResultSet> DriverConnection::run(const QString& sql, const ParamLookup& params, int* rowsAffected, const ChunkSink& sink)
{
    const Adapted a = adapted(sql);
    if (rowsAffected)
        *rowsAffected = 0;
    // Relaxed order is enough for a plain counter: no other data is published through it.
    rowsRead_.store(0, std::memory_order_relaxed);
    std::unique_ptr<ResultSet> rs;
    try {
        rs = a.isBlock ? runBlock(a, params, rowsAffected) : runOne(a.statements.front(), a, params, rowsAffected, sink);
    } catch (...) {
        settled(false);
        throw;
    }
    settled(true);
    return rs;
}

// Runs the statements in order and drops their result sets; the caller gets an empty one. The
// first statement that throws undoes the whole block.
std::unique_ptr<ResultSet> DriverConnection::runBlock(const Adapted& adapted, const ParamLookup& params, int* rowsAffected)
{
    // A block is all or nothing: a transaction of its own, or a savepoint inside the caller's.
    const bool own = !inTransaction();
    execute(own ? "BEGIN" : "SAVEPOINT anonymous_block");
    try {
        for (const auto& st : adapted.statements)
            runOne(st, adapted, params, rowsAffected, {});
    } catch (...) {
        // The quiet variant is used for cleanup so that the statement's own error is the one that
        // reaches the caller.
        executeQuietly(own ? "ROLLBACK" : "ROLLBACK TO SAVEPOINT anonymous_block");
        // Rolling back to a savepoint undoes the work but leaves the savepoint defined, so it must
        // be released as well.
        if (!own)
            executeQuietly("RELEASE SAVEPOINT anonymous_block");
        throw;
    }
    execute(own ? "COMMIT" : "RELEASE SAVEPOINT anonymous_block");
    return std::make_unique<ResultSet>();
}

// Gives the filled rows to the sink, which takes ownership, and leaves the caller an empty set
// with the same column names and types to go on filling. The copies are made first because rs is
// moved away afterwards.
void DriverConnection::handOver(std::unique_ptr<ResultSet>& rs, const ChunkSink& sink)
{
    auto next = std::make_unique<ResultSet>();
    next->names = rs->names;
    next->types = rs->types;
    sink(std::exchange(rs, std::move(next)));
}

// Returns the name under which the routine is known, or an empty string if the session has no such
// routine. loadRoutines() stores names in lower case, so a name built here matches only in lower
// case.
QString DriverConnection::routineFor(const QStringList& parts) const
{
    QString name;
    if (engine_ == Engine::Postgres) {
        // The session's routines are in the public schema.
        name = postgresRoutineName(parts);
        if (parts.size() == 1)
            name.prepend(QLatin1String("public."));
    } else {
        name = mangleRoutineName(parts);
    }
    return routines_.contains(name) ? name : QString();
}

void DriverConnection::loadRoutines()
{
    routines_.clear();
    for (const QString& name : listRoutines())
        routines_.insert(name.toLower());
}

// Does nothing when the database has no session_login routine; the password is then not used.
void DriverConnection::login(const QString& password)
{
    const QString routine = routineFor({QStringLiteral("session_login")});
    if (!routine.isEmpty())
        callLogin(routine, password);
}

// Unquoted names are reported in upper case whatever case the engine returns: total becomes TOTAL.
// A name that appears quoted anywhere in the whole adapted text keeps its case.
QString DriverConnection::columnName(const char* name, const Adapted& whole)
{
    const QString n = QString::fromUtf8(name);
    return whole.quotedIdentifiers.contains(n) ? n : n.toUpper();
}

// An empty lookup function and a name it doesn't know end in the same error, so the returned
// reference is to an existing parameter.
const TParam& DriverConnection::parameter(const QString& name, const ParamLookup& params)
{
    const TParam* p = params ? params(name) : nullptr;
    if (!p)
        throw EDatabaseError(QStringLiteral("No value for parameter '%1'").arg(name));
    return *p;
}

// Gives one value per placeholder, in placeholder order, so a name used twice is bound twice.
std::vector<BoundValue> DriverConnection::boundValues(const AdaptedStatement& a, const ParamLookup& params)
{
    std::vector<BoundValue> out(size_t(a.paramNames.size()));
    for (int i = 0; i < a.paramNames.size(); ++i) {
        const TParam& p = parameter(a.paramNames[i], params);
        BoundValue& b = out[size_t(i)];
        b.name = p.Name();
        b.declared = p.DataType();
        const QVariant& v = p.Value();
        // A null keeps the default kind of BoundValue, but its name and declared type are already
        // set.
        if (v.isNull())
            continue;
        TFieldType type = p.DataType();
        if (type == TFieldType::ftUnknown)
            type = bindTypeOf(v); // a value set without a type binds by what it holds
        bool ok = true;
        switch (type) {
        case TFieldType::ftDate:
        case TFieldType::ftDateTime: {
            const QDateTime dt = sys::fromDateTime(v.toDouble());
            b.kind = type == TFieldType::ftDate ? BoundValue::Kind::Date : BoundValue::Kind::DateTime;
            b.bytes = type == TFieldType::ftDate ? isoDateText(dt) : isoDateTimeText(dt);
            break;
        }
        case TFieldType::ftFloat:
            b.kind = BoundValue::Kind::Float;
            b.number = v.toDouble(&ok);
            break;
        case TFieldType::ftInteger:
        case TFieldType::ftLargeint:
            b.kind = BoundValue::Kind::Integer;
            b.integer = v.toLongLong(&ok);
            break;
        case TFieldType::ftBlob:
            b.kind = BoundValue::Kind::Blob;
            b.bytes = v.toByteArray();
            break;
        default:
            b.kind = BoundValue::Kind::Text;
            b.bytes = v.toString().toUtf8();
        }
        // Only the numeric cases can clear ok, so the message needs just two nouns. Text such as
        // "abc" in an integer parameter ends here instead of being bound as 0.
        if (!ok)
            throw EDatabaseError(QStringLiteral("Parameter '%1': '%2' is not a valid %3")
                                     .arg(p.Name(), v.toString(), b.kind == BoundValue::Kind::Float ? QLatin1String("number") : QLatin1String("integer")));
    }
    return out;
}

} // namespace bde::detail

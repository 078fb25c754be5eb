// The embedded ERP database driver: an ERP database is a folder with one SQLite file per schema, attached
// under the schema's name. The ERP's routines come from the database's own loadable extension, found
// beside this library (or at $FRETES_ERP_EXTENSION).
#include "detail/Driver.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <dlfcn.h>
#include <sqlite3.h>
#include <limits>
#include <list>
#include <unordered_map>

#include "detail/DialectFunctions.inc"

namespace bde::detail {

namespace {

// sqlite3_errmsg describes the latest call on the connection and its buffer may be overwritten by
// the next one, so the text is copied at once.
QString engineError(sqlite3* db) { return QString::fromUtf8(sqlite3_errmsg(db)); }

// Prepared statements a connection keeps for their next run, as SQLite's own language bindings do.
constexpr size_t kCachedStatements = 64;

// What the SQL functions user_name and sysdate need to know of their connection. SQLite hands the
// pointer back to them through sqlite3_user_data, so the object must live as long as both are
// registered.
struct ConnInfo {
    QByteArray user;
    qint64 clockSkew = 0; // seconds, may be negative: a test puts the server ahead of or behind the workstation
};

// The server's clock, shifted by the connection's clock skew.
void fnSysdate(sqlite3_context* ctx, int, sqlite3_value**)
{
    const auto* info = static_cast<const ConnInfo*>(sqlite3_user_data(ctx));
    // The clock is read anew at each call, and the skew is added in seconds: with -90, 10:00:00
    // becomes 09:58:30.
    const QDateTime now = QDateTime::currentDateTime().addSecs(info->clockSkew);
    const QByteArray text = isoDateTimeText(now);
    sqlite3_result_text(ctx, text.constData(), int(text.size()), SQLITE_TRANSIENT);
}

// UPPER and LOWER as the ERP's database has them: every letter, accented ones included.
template <bool Up>
void fnCase(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    // NULL in gives NULL out; without this branch it would come back as an empty text.
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    const QString s = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_value_text(argv[0])), sqlite3_value_bytes(argv[0]));
    // SQLite's built-in pair changes ASCII letters only. Here 'ação' gives 'AÇÃO', and since a
    // change of case can alter the length ('ß' becomes 'SS'), the size is taken from the result
    // and not from the argument.
    const QByteArray out = (Up ? s.toUpper() : s.toLower()).toUtf8();
    sqlite3_result_text(ctx, out.constData(), int(out.size()), SQLITE_TRANSIENT);
}

void fnUserName(sqlite3_context* ctx, int, sqlite3_value**)
{
    auto* info = static_cast<ConnInfo*>(sqlite3_user_data(ctx));
    sqlite3_result_text(ctx, info->user.constData(), int(info->user.size()), SQLITE_TRANSIENT);
}

// The environment variable wins. Otherwise dladdr, given the address of this very function, tells
// which library holds it: from /opt/app/lib/libx.so the result is /opt/app/lib/liberp_routines.so.
// The bare name at the end is the last resort, and loadExtension then looks for it in the current
// directory.
QString extensionPath()
{
    const QByteArray env = qgetenv("FRETES_ERP_EXTENSION");
    if (!env.isEmpty())
        return QString::fromLocal8Bit(env);
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&extensionPath), &info) && info.dli_fname)
        return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absolutePath() + QStringLiteral("/liberp_routines.so");
    return QStringLiteral("liberp_routines.so");
}

TFieldType typeFromDecl(const char* decl)
{
    // SQLite reports a declared type only for a result column taken straight from a table column;
    // an expression such as a+1 has none and is typed later by its values.
    if (!decl)
        return TFieldType::ftUnknown;
    const QByteArray d = QByteArray(decl).toUpper();
    // The tests look for substrings, so their order decides: DATETIME also contains DATE and has
    // to be caught first. NUMBER(10) matches none of the earlier words and ends at NUM as a float.
    if (d.contains("DATETIME") || d.contains("TIMESTAMP"))
        return TFieldType::ftDateTime;
    if (d.contains("DATE"))
        return TFieldType::ftDate;
    if (d.contains("INT"))
        return TFieldType::ftLargeint; // the engine's integers have 64 bits
    if (d.contains("CHAR") || d.contains("TEXT") || d.contains("CLOB"))
        return TFieldType::ftString;
    if (d.contains("BLOB"))
        return TFieldType::ftBlob;
    if (d.contains("REAL") || d.contains("FLOA") || d.contains("DOUB") || d.contains("NUM") || d.contains("DEC"))
        return TFieldType::ftFloat;
    return TFieldType::ftUnknown;
}

// Dates are stored as ISO-8601 text; a column without a declared type is typed by its first value.
TFieldType typeFromValue(sqlite3_stmt* st, int col)
{
    // Expects a value that is not NULL: the caller skips NULLs, so that a column waits for a value
    // that says something.
    switch (sqlite3_column_type(st, col)) {
    case SQLITE_INTEGER:
    case SQLITE_FLOAT:
        return TFieldType::ftFloat; // numbers of expressions: the ERP's NUMBER
    case SQLITE_BLOB:
        return TFieldType::ftBlob;
    case SQLITE_TEXT: {
        const int len = sqlite3_column_bytes(st, col);
        const char* t = reinterpret_cast<const char*>(sqlite3_column_text(st, col));
        static const QRegularExpression date(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}$"));
        static const QRegularExpression dateTime(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}[ T]\\d{2}:\\d{2}(:\\d{2}(\\.\\d+)?)?$"));
        // The length is compared first, which spares most texts the regular expression. A date has
        // 10 characters; a date with time runs from 16 (2024-03-01 08:30) to 26 (seconds and six
        // decimals).
        if (len == 10 && date.match(QString::fromLatin1(t, len)).hasMatch())
            return TFieldType::ftDate;
        if (len >= 16 && len <= 26 && dateTime.match(QString::fromLatin1(t, len)).hasMatch())
            return TFieldType::ftDateTime;
        return TFieldType::ftString;
    }
    default:
        return TFieldType::ftUnknown;
    }
}

// One connection: an in-memory main database with the schema files attached to it. The constructor
// does the set-up in a fixed order: functions, schema files, extension, routine list, login. After
// that runOne takes a statement from the cache, binds its values, steps through it and copies the
// rows out. Cached statements are shared between runs, so two runs must not overlap on one
// connection.
class SqliteConnection final : public DriverConnection {
public:
    explicit SqliteConnection(const TParamList& params) : DriverConnection(Engine::Sqlite, params)
    {
        const QString folder = params.value(QStringLiteral("SERVER NAME"));
        if (folder.isEmpty())
            throw EDatabaseError(QStringLiteral("Unable to connect: SERVER NAME (the ERP database folder) is empty"));
        const QDir dir(folder);
        if (!dir.exists())
            throw EDatabaseError(QStringLiteral("Unable to connect: ERP database folder '%1' not found").arg(folder));
        // The main database stays in memory and serves only as the place to attach the schema
        // files to.
        if (sqlite3_open_v2(":memory:", &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI, nullptr) != SQLITE_OK)
            throw EDatabaseError(QStringLiteral("Unable to open the embedded database engine"));
        // A constructor that throws gets no destructor call, so from here on a failure must pass
        // through the handler below, which closes the engine.
        try {
            // A lock held by another connection is waited for as long as a server would (0: no limit).
            sqlite3_busy_timeout(db_, limits_.lockTimeout > 0 ? limits_.lockTimeout * 1000 : std::numeric_limits<int>::max());
            info_ = new ConnInfo{user_.toUtf8(), clockSkew_};
            // SQLite owns info_ from here: the deleter given with user_name frees it when the
            // connection closes. sysdate borrows the same pointer and is registered without a
            // deleter, or it would be freed twice.
            sqlite3_create_function_v2(
                db_, "user_name", 0, SQLITE_UTF8, info_, fnUserName, nullptr, nullptr, [](void* p) { delete static_cast<ConnInfo*>(p); });
            sqlite3_create_function_v2(db_, "sysdate", 0, SQLITE_UTF8, info_, fnSysdate, nullptr, nullptr, nullptr);
            // Registering under the built-in names replaces those functions on this connection.
            // They are marked deterministic because the result depends on the argument alone;
            // sysdate is not, as it follows the clock.
            sqlite3_create_function_v2(db_, "upper", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, fnCase<true>, nullptr, nullptr, nullptr);
            sqlite3_create_function_v2(db_, "lower", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, fnCase<false>, nullptr, nullptr, nullptr);
            if (registerDialectFunctions(db_) != SQLITE_OK)
                throw EDatabaseError(QStringLiteral("Unable to register the dialect functions: %1").arg(engineError(db_)));
            // LIKE compares case as the ERP's database does.
            execute("PRAGMA case_sensitive_like=ON");
            // Gives SELECT ... FROM dual exactly one row. As a temporary table it is found without
            // a schema name and leaves the schema files untouched.
            execute("CREATE TEMP TABLE dual(dummy TEXT); INSERT INTO temp.dual VALUES('X');");
            // The order by name matters: SQLite looks up an unqualified table in the attached
            // databases in the order they were attached. If A.sqlite and B.sqlite both hold a
            // table T, plain T means the one in A.
            const QStringList files = dir.entryList({QStringLiteral("*.sqlite")}, QDir::Files, QDir::Name);
            if (files.isEmpty())
                throw EDatabaseError(QStringLiteral("Unable to connect: '%1' holds no ERP database schema files").arg(folder));
            for (const QString& f : files) {
                // Only the last suffix is dropped: sales.v2.sqlite becomes schema sales.v2. The
                // name is bound as a value in ATTACH, so it needs no quoting there.
                const QString schema = QFileInfo(f).completeBaseName();
                sqlite3_stmt* st = prepareOwn("ATTACH DATABASE ?1 AS ?2", QStringLiteral("Unable to attach schema %1: ").arg(schema));
                const QByteArray path = dir.absoluteFilePath(f).toUtf8(), name = schema.toUtf8();
                sqlite3_bind_text(st, 1, path.constData(), -1, SQLITE_TRANSIENT);
                sqlite3_bind_text(st, 2, name.constData(), -1, SQLITE_TRANSIENT);
                const int rc = sqlite3_step(st);
                sqlite3_finalize(st);
                if (rc != SQLITE_DONE)
                    throw EDatabaseError(QStringLiteral("Unable to attach schema %1: %2").arg(schema, engineError(db_)));
                // WAL with NORMAL sync: safe against a crash of the program, one sync per checkpoint.
                execute(QStringLiteral("PRAGMA \"%1\".synchronous=NORMAL")
                            .arg(QString(schema).replace(QLatin1Char('"'), QLatin1String("\"\"")))
                            .toUtf8()
                            .constData());
            }
            // The order of these calls is fixed: listRoutines sees only functions already
            // registered, and the routine named to callLogin must exist before the login runs.
            loadExtension();
            loadRoutines();
            login(params.value(QStringLiteral("PASSWORD")));
        } catch (...) {
            // Closing also runs the deleter of user_name, which frees info_. The _v2 form accepts
            // statements that are still open and finishes the close once they are finalized.
            sqlite3_close_v2(db_);
            db_ = nullptr;
            throw;
        }
    }

    ~SqliteConnection() override
    {
        // The connection owns the cached statements; one left open would keep the engine alive
        // after sqlite3_close_v2.
        for (auto& [sql, st] : recent_)
            sqlite3_finalize(st);
        // Logout needs the connection still open, and is skipped when the extension has no such
        // routine. Its outcome is ignored, since a destructor must not throw.
        if (db_ && !routineFor({QStringLiteral("session_logout")}).isEmpty())
            sqlite3_exec(db_, "SELECT session_logout()", nullptr, nullptr, nullptr); // the database's own statements
        if (db_)
            sqlite3_close_v2(db_);
    }

    // The caller's transaction, which a block runs inside of.
    bool inTransaction() const override { return db_ && !sqlite3_get_autocommit(db_); }

    sqlite3* handle() const { return db_; }

    // May be called from another thread while a statement runs, as long as the connection stays
    // open. The step under way then ends with SQLITE_INTERRUPT, which runOne turns into an
    // EDatabaseError.
    void cancel() override { sqlite3_interrupt(db_); }

private:
    void execute(const char* sql) override
    {
        char* err = nullptr;
        // The text may hold several statements separated by ';'. sqlite3_exec stops at the first
        // that fails, and the earlier ones have already taken effect.
        if (sqlite3_exec(db_, sql, nullptr, nullptr, &err) != SQLITE_OK) {
            const QString msg = QString::fromUtf8(err ? err : "error");
            sqlite3_free(err);
            throw EDatabaseError(msg);
        }
    }

    void executeQuietly(const char* sql) override { sqlite3_exec(db_, sql, nullptr, nullptr, nullptr); }

    // One of the driver's own statements; the engine's message, after `context`, when it cannot be prepared.
    sqlite3_stmt* prepareOwn(const char* sql, const QString& context = QString())
    {
        // The caller owns the statement and must finalize it; it never enters the cache. Blank
        // text prepares without an error but yields a null statement, hence the second half of the
        // test.
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db_, sql, -1, &st, nullptr) != SQLITE_OK || !st) {
            const QString err = engineError(db_);
            sqlite3_finalize(st);
            throw EDatabaseError(context + err);
        }
        return st;
    }

    void loadExtension()
    {
        const QString path = extensionPath();
        if (!QFileInfo::exists(path))
            throw EDatabaseError(QStringLiteral("Unable to connect: the ERP database routines (%1) are missing").arg(path));
        // Loading is switched on just for the one call, and off again before the result is looked
        // at, so a failed load leaves it off too. This setting opens the C function only, not the
        // SQL function load_extension().
        sqlite3_db_config(db_, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 1, nullptr);
        char* err = nullptr;
        const QByteArray p = path.toLocal8Bit();
        const int rc = sqlite3_load_extension(db_, p.constData(), "erp_routines_init", &err);
        sqlite3_db_config(db_, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
        if (rc != SQLITE_OK) {
            const QString msg = QString::fromUtf8(err ? err : "error");
            sqlite3_free(err);
            throw EDatabaseError(QStringLiteral("Unable to load the ERP database routines: %1").arg(msg));
        }
    }

    QStringList listRoutines() override
    {
        QStringList names;
        // The list includes SQLite's built-in functions, and a name appears once for each
        // registered variant, so names can repeat.
        sqlite3_stmt* st = prepareOwn("SELECT name FROM pragma_function_list");
        int step;
        while ((step = sqlite3_step(st)) == SQLITE_ROW)
            names << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
        // Read before sqlite3_finalize, a further call on the connection that could change the
        // message.
        const QString why = engineError(db_);
        sqlite3_finalize(st);
        // The loop also ends on an error; without this check a list cut short would pass for a
        // complete one.
        if (step != SQLITE_DONE)
            throw EDatabaseError(QStringLiteral("Unable to list the ERP database routines: %1").arg(why));
        return names;
    }

    void callLogin(const QString& routine, const QString& password) override
    {
        // A function name cannot be a bound parameter, so it becomes part of the text, while user
        // and password are bound as values.
        sqlite3_stmt* st = prepareOwn(QStringLiteral("SELECT %1(?1, ?2)").arg(routine).toUtf8().constData());
        const QByteArray user = user_.toUtf8();
        const QByteArray pass = password.toUtf8();
        sqlite3_bind_text(st, 1, user.constData(), int(user.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 2, pass.constData(), int(pass.size()), SQLITE_TRANSIENT);
        const int rc = sqlite3_step(st);
        const QString err = engineError(db_);
        sqlite3_finalize(st);
        // A SELECT of one function call yields one row unless the function raises an error, so
        // reaching the row means the login went through. The value returned is not looked at.
        if (rc != SQLITE_ROW)
            throw EDatabaseError(err);
    }

    // Returns a statement that is reset and has no bindings. It stays the property of the cache:
    // callers reset it after use but must not finalize it. The key is the exact text, so a
    // different blank makes a different entry.
    sqlite3_stmt* prepare(const QString& sql)
    {
        auto it = cache_.find(sql);
        if (it != cache_.end()) {
            // splice moves the list node without copying it, so the iterator kept in cache_
            // remains valid.
            recent_.splice(recent_.begin(), recent_, it->second);
            sqlite3_stmt* st = it->second->second;
            sqlite3_reset(st);
            sqlite3_clear_bindings(st);
            return st;
        }
        sqlite3_stmt* st = nullptr;
        const QByteArray text = sql.toUtf8();
        const char* tail = nullptr;
        if (sqlite3_prepare_v3(db_, text.constData(), int(text.size()), SQLITE_PREPARE_PERSISTENT, &st, &tail) != SQLITE_OK)
            throw EDatabaseError(engineError(db_));
        // Blank text, a comment or a lone ';' is no error for SQLite, but leaves nothing to run.
        if (!st)
            throw EDatabaseError(QStringLiteral("Empty SQL statement"));
        if (!onlyBlanksAfter(tail, text.constData() + text.size())) {
            sqlite3_finalize(st);
            throw EDatabaseError(QStringLiteral("SQL construct not supported by the embedded database: text after the end of the statement"));
        }
        // The least recently used statement makes room: none runs now, a connection runs one at a time.
        if (recent_.size() >= kCachedStatements) {
            // The map entry goes first, because its key is looked up through the list node that
            // pop_back destroys. With 64 statements held, a new text drops the one unused for
            // longest.
            cache_.erase(recent_.back().first);
            sqlite3_finalize(recent_.back().second);
            recent_.pop_back();
        }
        recent_.emplace_front(sql, st);
        cache_.emplace(sql, recent_.begin());
        return st;
    }

    // Whether what the engine left after a statement holds no other statement: a text is run whole or not
    // at all. Blanks, comments and ';' are all the engine may leave.
    bool onlyBlanksAfter(const char* tail, const char* end)
    {
        // Each turn prepares the rest without running it. After 'SELECT 1; -- end' the comment
        // yields no statement and tail reaches the end: true. After 'SELECT 1; DELETE FROM t' a
        // second statement appears, is discarded unrun, and the answer is false.
        while (tail && tail < end) {
            sqlite3_stmt* extra = nullptr;
            const char* next = nullptr;
            const int rc = sqlite3_prepare_v2(db_, tail, int(end - tail), &extra, &next);
            if (extra) {
                sqlite3_finalize(extra);
                return false;
            }
            if (rc != SQLITE_OK || !next || next <= tail)
                return false; // unreadable, or stopped at a NUL with text after it
            tail = next;
        }
        return true;
    }

    static void bind(sqlite3_stmt* st, const AdaptedStatement& a, const ParamLookup& params)
    {
        // SQLite numbers parameters from 1, so the index is raised before use; boundValues must
        // deliver the values in the order of the placeholders.
        int idx = 0;
        for (const BoundValue& v : boundValues(a, params)) {
            ++idx;
            switch (v.kind) {
            case BoundValue::Kind::Null:
                sqlite3_bind_null(st, idx);
                break;
            case BoundValue::Kind::Date:
            case BoundValue::Kind::DateTime:
                // Bound as text because dates are stored that way; a comparison with a column is
                // then one of text against text.
                sqlite3_bind_text(st, idx, v.bytes.constData(), int(v.bytes.size()), SQLITE_TRANSIENT);
                break;
            case BoundValue::Kind::Float:
                sqlite3_bind_double(st, idx, v.number);
                break;
            case BoundValue::Kind::Integer:
                sqlite3_bind_int64(st, idx, v.integer);
                break;
            case BoundValue::Kind::Blob:
                // constData() is not null even for an empty QByteArray, so an empty value arrives
                // as a blob of length zero and not as NULL.
                sqlite3_bind_blob64(st, idx, v.bytes.constData(), sqlite3_uint64(v.bytes.size()), SQLITE_TRANSIENT);
                break;
            case BoundValue::Kind::Text:
                sqlite3_bind_text64(st, idx, v.bytes.constData(), sqlite3_uint64(v.bytes.size()), SQLITE_TRANSIENT, SQLITE_UTF8);
            }
        }
    }

    // Runs one statement and returns its rows, or with a sink the rows not yet handed over. Cells
    // lie row after row, while texts and blobs go into one arena that the cells point into by
    // offset and size.
    std::unique_ptr<ResultSet> runOne(
        const AdaptedStatement& a, const Adapted& whole, const ParamLookup& params, int* rowsAffected, const ChunkSink& sink) override
    {
        sqlite3_stmt* st = prepare(a.sql);
        // Resets the statement on each way out, exceptions included. A SELECT left in mid-run
        // would keep its read lock on the schema files, and old bindings would hold on to their
        // memory.
        struct Reset {
            sqlite3_stmt* st;
            ~Reset()
            {
                sqlite3_reset(st);
                sqlite3_clear_bindings(st);
            }
        } reset{st};
        bind(st, a, params);
        auto rs = std::make_unique<ResultSet>();
        const int cols = sqlite3_column_count(st);
        for (int c = 0; c < cols; ++c) {
            rs->names << columnName(sqlite3_column_name(st, c), whole);
            rs->types.push_back(typeFromDecl(sqlite3_column_decltype(st, c)));
        }
        // typed marks columns whose type is known, byValue those that got it from a row. The
        // second is needed later, when only the latter may be promoted.
        std::vector<bool> typed(size_t(cols), false), byValue(size_t(cols), false);
        WholeNumberColumns wholeNumbers(cols);
        for (int c = 0; c < cols; ++c)
            typed[size_t(c)] = rs->types[size_t(c)] != TFieldType::ftUnknown;
        // Untyped columns take a type, and float columns of wide whole numbers a 64-bit one, once the rows
        // are known: all of them, or a select read while it runs its first chunk.
        bool settled = false;
        // Columns still without a type held nothing but NULL so far and become strings.
        auto settle = [&] {
            for (int c = 0; c < cols; ++c)
                if (!typed[size_t(c)])
                    rs->types[size_t(c)] = TFieldType::ftString;
            // Only the columns typed by their values: a declared type stays.
            wholeNumbers.promote(*rs, [&byValue](int c) { return byValue[size_t(c)]; });
            settled = true;
        };
        int rc;
        qint64 read = 0;
        rowsRead_.store(0, std::memory_order_relaxed);
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
            // A full chunk leaves only when a further row has arrived, so a result of exactly
            // kRowsPerChunk rows is returned whole without reaching the sink. Types are settled
            // before the first chunk goes out.
            if (sink && rs->rows == kRowsPerChunk) {
                if (!settled)
                    settle();
                handOver(rs, sink);
            }
            for (int c = 0; c < cols; ++c) {
                // The first value that is not NULL decides: after NULL, NULL, 7 the column is a
                // float. Once settled, types no longer change, since rows described by them have
                // already been handed over.
                if (!settled && !typed[size_t(c)] && sqlite3_column_type(st, c) != SQLITE_NULL) {
                    rs->types[size_t(c)] = typeFromValue(st, c);
                    typed[size_t(c)] = true;
                    byValue[size_t(c)] = true;
                }
                ResultSet::Cell cell;
                // The kind follows the value and not the column's type: SQLite lets a column hold
                // a text in one row and an integer in the next.
                switch (sqlite3_column_type(st, c)) {
                case SQLITE_INTEGER:
                    cell.kind = ResultSet::Kind::Integer;
                    cell.i = sqlite3_column_int64(st, c);
                    wholeNumbers.integer(c, cell.i);
                    break;
                case SQLITE_FLOAT:
                    cell.kind = ResultSet::Kind::Float;
                    cell.d = sqlite3_column_double(st, c);
                    wholeNumbers.fraction(c);
                    break;
                case SQLITE_TEXT:
                case SQLITE_BLOB: {
                    const bool text = sqlite3_column_type(st, c) == SQLITE_TEXT;
                    const char* data = text ? reinterpret_cast<const char*>(sqlite3_column_text(st, c)) : static_cast<const char*>(sqlite3_column_blob(st, c));
                    cell.kind = text ? ResultSet::Kind::Text : ResultSet::Kind::Blob;
                    // Asked for after the text or blob itself, so the size belongs to the form
                    // just fetched.
                    cell.size = quint32(sqlite3_column_bytes(st, c));
                    // SQLite's pointer lasts only until the next step, so the bytes are copied. An
                    // offset survives when the arena grows and moves, as a pointer would not: 'ab'
                    // and 'cde' in an empty arena get offsets 0 and 2.
                    cell.offset = quint64(rs->arena.size());
                    rs->arena.append(data, qsizetype(cell.size));
                    break;
                }
                default:
                    break;
                }
                // NULL adds a cell too, left at its defaults, so each row takes exactly cols
                // cells: with 3 columns, row 2 column 1 is cell 7.
                rs->cells.push_back(cell);
            }
            ++rs->rows;
            // Counts across chunks, unlike rs->rows. Relaxed order is enough because no other data
            // is published through this number.
            rowsRead_.store(++read, std::memory_order_relaxed);
        }
        // A lock that timed out or a cancelled run also ends the loop. Chunks already handed to
        // the sink are not taken back.
        if (rc != SQLITE_DONE)
            throw EDatabaseError(engineError(db_));
        if (!settled)
            settle();
        // sqlite3_changes keeps the count of the last change, so after a SELECT it would report an
        // older statement's rows. The count is added, not assigned, so that several statements run
        // in turn sum up.
        if (rowsAffected && cols == 0)
            *rowsAffected += sqlite3_changes(db_);
        return rs;
    }

    sqlite3* db_ = nullptr;
    ConnInfo* info_ = nullptr;
    // Prepared statements by their text, the most recently used first.
    std::list<std::pair<QString, sqlite3_stmt*>> recent_;
    // Points into recent_, so an entry must be added to or removed from both together. List
    // iterators stay valid while other nodes come, go or move.
    std::unordered_map<QString, std::list<std::pair<QString, sqlite3_stmt*>>::iterator> cache_;
};

} // namespace

// Returns a connection already logged in, or throws EDatabaseError; there is no null result.
std::shared_ptr<Connection> openSqliteConnection(const TParamList& params) { return std::make_shared<SqliteConnection>(params); }

} // namespace bde::detail

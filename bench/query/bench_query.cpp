// bench-query: the report query at scale. Seeds (or reuses) an ERP database of 100,000 orders over a year
// and times, in one run, opening the report query through the module's query component against running
// the same adapted statement straight on the engine's own API (the floor: SQLite's, or libpq), for a
// 1-month and a 12-month period. It also prints the query plan and says whether the period filter uses an
// index. Given a PostgreSQL URI, it measures the SQLite folder as well and prints the two side by side.
//   bench-query [--erp DIR|URI] [--sqlite DIR] [--orders N] [--repeat R]
#include "Pg.h"
#include "Schema.h"
#include "Seed.h"
#include "reports/freight_statement/StatementQuery.h"

#include "bde/Db.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>
#include <cstdio>
#include <sqlite3.h>

namespace {

// One measured date range. Both ends go to bindQ_Relatorio() as date parameters, and name is just
// the label of the printed row.
struct Period {
    const char* name;
    QDate from, to;
};

// The floor: the engine's own connection set-up, done by hand, then prepare, bind, step every row and
// read every column.
class Floor {
public:
    // Builds one connection whose main database is empty and in memory. Each ERP file is attached
    // under its own base name, so a name such as qorva_pec.some_table resolves in the adapted
    // statement. The two extensions are loaded next. All of this happens before any timing starts.
    explicit Floor(const QString& dir)
    {
        sqlite3_open(":memory:", &db_);
        for (const char* s : {"qorva", "qorva_pec", "qorva_ven", "qorva_mat", "qorva_fin", "qorva_pcp", "qorva_fis"}) {
            // The marker %2 occurs twice and arg() fills both, so with dir /data and s qorva_pec
            // the text is ATTACH DATABASE '/data/qorva_pec.sqlite' AS qorva_pec.
            const QByteArray sql = QStringLiteral("ATTACH DATABASE '%1/%2.sqlite' AS %2").arg(dir, QLatin1String(s)).toUtf8();
            sqlite3_exec(db_, sql.constData(), nullptr, nullptr, nullptr);
        }
        // SQLite refuses sqlite3_load_extension() on a connection until this switch is on, so it
        // must come before both loads below. It opens the C call alone and leaves the SQL function
        // load_extension() off.
        sqlite3_db_config(db_, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 1, nullptr);
        const QByteArray ext = (QCoreApplication::applicationDirPath() + QStringLiteral("/../lib/liberp_routines.so")).toUtf8();
        char* err = nullptr;
        if (sqlite3_load_extension(db_, ext.constData(), "erp_routines_init", &err) != SQLITE_OK) {
            std::fprintf(stderr, "cannot load the routines: %s\n", err ? err : "?");
            std::exit(1);
        }
        // The engine functions that adapted statements call (division, DECODE).
        const QByteArray dialect = (QCoreApplication::applicationDirPath() + QStringLiteral("/../lib/libbde_dialect.so")).toUtf8();
        if (sqlite3_load_extension(db_, dialect.constData(), "bde_dialect_init", &err) != SQLITE_OK) {
            std::fprintf(stderr, "cannot load the dialect functions: %s\n", err ? err : "?");
            std::exit(1);
        }
    }
    ~Floor()
    {
        // The logout is an SQL call, so it has to run while the connection is still open.
        sqlite3_exec(db_, "SELECT session_logout()", nullptr, nullptr, nullptr);
        sqlite3_close(db_);
    }

    // Prepares, binds, reads and finalizes on each call, so every timed round pays for the whole
    // cycle. names[i] supplies marker i + 1, because SQLite counts markers from 1; the list must
    // therefore be in marker order, and each name must be a parameter of q.
    int run(const QString& sql, const QStringList& names, const bde::TQuery& q)
    {
        sqlite3_stmt* st = nullptr;
        const QByteArray text = sql.toUtf8();
        if (sqlite3_prepare_v2(db_, text.constData(), -1, &st, nullptr) != SQLITE_OK) {
            std::fprintf(stderr, "prepare: %s\n", sqlite3_errmsg(db_));
            std::exit(1);
        }
        for (int i = 0; i < names.size(); ++i) {
            const bde::TParam* p = const_cast<bde::TQuery&>(q).Params().FindParam(names[i]);
            if (p->DataType() == bde::TFieldType::ftDate) {
                // A date parameter holds a day number as a double. It is bound as ISO text such as
                // 2024-06-01, whose alphabetical order is also date order.
                const QByteArray d = sys::fromDateTime(p->Value().toDouble()).date().toString(Qt::ISODate).toUtf8();
                // SQLITE_TRANSIENT makes SQLite take its own copy. The byte array d dies at the
                // end of this block, long before the statement is stepped.
                sqlite3_bind_text(st, i + 1, d.constData(), -1, SQLITE_TRANSIENT);
            } else {
                sqlite3_bind_double(st, i + 1, p->Value().toDouble());
            }
        }
        int rows = 0;
        const int cols = sqlite3_column_count(st);
        // Gathers something from each value read, so that the reads have a visible use. The odd
        // test against 42 after the loop serves the same end: without it the compiler could drop
        // the sum.
        long long sink = 0;
        while (sqlite3_step(st) == SQLITE_ROW) {
            for (int c = 0; c < cols; ++c) {
                // The accessor follows the type the value is stored in, so SQLite converts
                // nothing. Text adds its length in bytes, and a NULL adds nothing.
                switch (sqlite3_column_type(st, c)) {
                case SQLITE_INTEGER:
                    sink += sqlite3_column_int64(st, c);
                    break;
                case SQLITE_FLOAT:
                    sink += (long long)sqlite3_column_double(st, c);
                    break;
                case SQLITE_TEXT:
                    sink += sqlite3_column_bytes(st, c);
                    break;
                default:
                    break;
                }
            }
            ++rows;
        }
        sqlite3_finalize(st);
        if (sink == 42)
            std::printf(" ");
        return rows;
    }

    QStringList plan(const QString& sql, const QStringList& names, const bde::TQuery& q)
    {
        QStringList out;
        sqlite3_stmt* st = nullptr;
        const QByteArray text = (QStringLiteral("EXPLAIN QUERY PLAN ") + sql).toUtf8();
        // EXPLAIN QUERY PLAN describes the statement without producing its rows, so one fixed date
        // serves every date parameter here. The literal lives as long as the program, which is why
        // SQLITE_STATIC is enough.
        sqlite3_prepare_v2(db_, text.constData(), -1, &st, nullptr);
        for (int i = 0; i < names.size(); ++i) {
            const bde::TParam* p = const_cast<bde::TQuery&>(q).Params().FindParam(names[i]);
            if (p->DataType() == bde::TFieldType::ftDate)
                sqlite3_bind_text(st, i + 1, "2024-01-01", -1, SQLITE_STATIC);
            else
                sqlite3_bind_double(st, i + 1, p->Value().toDouble());
        }
        // Column 3 of each plan row is the readable detail, for example a line starting with SCAN
        // or SEARCH. measure() matches on that text.
        while (sqlite3_step(st) == SQLITE_ROW)
            out << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 3)));
        sqlite3_finalize(st);
        return out;
    }

private:
    sqlite3* db_ = nullptr;
};

// The floor on PostgreSQL: a libpq connection made by hand, then the adapted statement prepared once and
// executed with its values as text, every row and column read.
class PgFloor {
public:
    explicit PgFloor(const QString& uri) : db_(uri)
    {
        // The helpers the adapted statements call, as the engine makes them on its own connections.
        db_.exec(bde::postgresSessionSetupSql());
        db_.exec(QStringLiteral("SELECT session_login('bench', '')"));
    }

    // Turns the parameters into text in the order of names. Seventeen significant digits carry any
    // double through text and back unchanged, while a whole value stays short: 1.0 becomes 1.
    static QStringList values(const QStringList& names, const bde::TQuery& q)
    {
        QStringList out;
        for (const QString& name : names) {
            const bde::TParam* p = const_cast<bde::TQuery&>(q).Params().FindParam(name);
            out << (p->DataType() == bde::TFieldType::ftDate ? sys::fromDateTime(p->Value().toDouble()).date().toString(Qt::ISODate)
                                                             : QString::number(p->Value().toDouble(), 'g', 17));
        }
        return out;
    }

    int run(const QString& sql, const QStringList& names, const bde::TQuery& q)
    {
        // The conversion of the values happens inside the call that measure() times, just as the
        // binding does in Floor::run().
        const erp::PgResult r = db_.exec(sql, values(names, q));
        long long sink = 0;
        const int cols = PQnfields(r.get());
        for (int row = 0; row < r.rows(); ++row)
            for (int c = 0; c < cols; ++c)
                sink += PQgetlength(r.get(), row, c);
        if (sink == 42)
            std::printf(" ");
        return r.rows();
    }

    // Plain EXPLAIN plans the statement without executing it and returns one line of the plan per
    // row, in a single text column.
    QStringList plan(const QString& sql, const QStringList& names, const bde::TQuery& q)
    {
        QStringList out;
        const erp::PgResult r = db_.exec(QStringLiteral("EXPLAIN ") + sql, values(names, q));
        for (int row = 0; row < r.rows(); ++row)
            out << r.text(row, 0);
        return out;
    }

private:
    erp::Pg db_;
};

// Returns the shortest of the runs in seconds, since other load on the machine can only lengthen
// one. The start value 1e99 loses to any real time, and it is what comes back if repeat is 0.
double best(int repeat, const std::function<void()>& f)
{
    double b = 1e99;
    for (int i = 0; i < repeat; ++i) {
        QElapsedTimer t;
        t.start();
        f();
        b = std::min(b, t.nsecsElapsed() / 1e9);
    }
    return b;
}

// Index 0 is the first entry of kPeriods and index 1 the second, in each of the three arrays.
struct Measure {
    double module[2] = {0, 0}, floor[2] = {0, 0};
    int rows[2] = {0, 0};
};

// The order matters: measure() prints the plan for entry 0 and divides the figures of entry 1 by
// those of entry 0. The loops over the periods are fixed at two.
const Period kPeriods[] = {{"1 month", QDate(2024, 6, 1), QDate(2024, 6, 30)}, {"12 months", QDate(2024, 1, 1), QDate(2024, 12, 31)}};

// Decides by the presence of the qorva_pec schema or file alone. A database that is already there
// keeps the size it was seeded with, whatever orders says.
void seedIfEmpty(const QString& name, int orders)
{
    bool empty;
    if (erp::isPostgresUri(name)) {
        // The connection lives in this block, so it is gone before the database is created below.
        erp::Pg db(name);
        empty = db.exec(QStringLiteral("SELECT 1 FROM pg_namespace WHERE nspname = 'qorva_pec'")).rows() == 0;
    } else {
        empty = !QFileInfo::exists(name + QStringLiteral("/qorva_pec.sqlite"));
    }
    if (!empty)
        return;
    std::printf("seeding %d orders over 2024 into %s\n", orders, qPrintable(erp::displayUri(name)));
    if (erp::isPostgresUri(name))
        erp::createPostgresDatabase(name, false, QString());
    else
        erp::createDatabase(name);
    erp::SeedOptions o;
    o.orders = orders;
    o.seed = 1;
    o.from = QDate(2024, 1, 1);
    // 2024 is a leap year, so 366 days from 1 January reach 31 December and fill the 12-month
    // period. With the seed fixed as well, both engines are seeded from the same options.
    o.days = 366;
    erp::seedDatabase(name, o);
}

// The template parameter hides the class of the same name. It stands for Floor or PgFloor, which
// offer run() and plan() with matching signatures, so one body measures both engines.
template <class Floor>
Measure measure(const QString& name, Floor& floor, int repeat)
{
    const bool server = erp::isPostgresUri(name);
    bde::TDatabase db;
    db.setDatabaseName(QStringLiteral("Data_Base"));
    db.Params().setValue(QStringLiteral("SERVER NAME"), name);
    db.Params().setValue(QStringLiteral("USER NAME"), QStringLiteral("bench"));
    db.Open();
    Measure m;
    std::printf("\n%s (%s)\n", server ? "PostgreSQL" : "SQLite", qPrintable(erp::displayUri(name)));
    for (int p = 0; p < 2; ++p) {
        bde::TQuery q;
        fretes::setupQ_Relatorio(q);
        fretes::bindQ_Relatorio(q, sys::toDateTime(kPeriods[p].from), sys::toDateTime(kPeriods[p].to), 1, 0, 0, 0);
        QStringList names;
        // The adapted text is made once per period, outside the timing, and names receives the
        // parameters that the floor binds by position.
        const QString adapted = db.adaptedSQL(q.SQLText(), &names);
        if (p == 0) {
            const QStringList plan = floor.plan(adapted, names, q);
            const bool fullScan = std::any_of(plan.begin(), plan.end(), [&](const QString& s) {
                // The space after the table name keeps a longer name with the same beginning from
                // matching. A parallel scan is caught too, as its line also contains Seq Scan on.
                if (server)
                    return s.contains(QRegularExpression(QStringLiteral("Seq Scan on (lote_abate|nota_entrada) ")));
                // An automatic index is built from a full scan of its table: as bad as the scan.
                static const QRegularExpression automatic(QStringLiteral("^SEARCH (l|lp|ne|nec|nd) USING AUTOMATIC"));
                // The prefixes cover every alias that begins with l or ne: SCAN lp counts as a
                // full scan, while SCAN l USING COVERING INDEX does not, because its line names an
                // index.
                return (s.startsWith(QLatin1String("SCAN l")) && !s.contains(QLatin1String("INDEX")))
                    || (s.startsWith(QLatin1String("SCAN ne")) && !s.contains(QLatin1String("INDEX"))) || s.contains(automatic);
            });
            std::printf("query plan (1 month):\n");
            for (const QString& s : plan)
                std::printf("  %s\n", qPrintable(s));
            // The printed question is the reverse of the flag, so a full scan gives NO.
            std::printf("period filter on an index, no full scan of lots or freight documents: %s\n", fullScan ? "NO" : "yes");
        }
        // Module and floor alternate, so that a change in the machine's load hits both alike.
        m.module[p] = m.floor[p] = 1e99;
        for (int r = 0; r < repeat; ++r) {
            m.module[p] = std::min(m.module[p], best(1, [&] {
                // Closing first drops the result of the round before, so that Open() runs the
                // query again. The record count is taken inside the timed part as well.
                q.Close();
                q.Open();
                m.rows[p] = q.RecordCount();
            }));
            m.floor[p] = std::min(m.floor[p], best(1, [&] { floor.run(adapted, names, q); }));
        }
        std::printf("%-9s  rows %7d  module %8.3f s  floor %8.3f s  module/floor %.3f\n", kPeriods[p].name, m.rows[p], m.module[p], m.floor[p],
            m.module[p] / m.floor[p]);
    }
    // If the time ratio is about the same as the row ratio, for instance 12 against 12, the cost
    // grows in line with the rows.
    std::printf("12 months / 1 month: time %.2f, rows %.2f\n", m.module[1] / m.module[0], double(m.rows[1]) / m.rows[0]);
    return m;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QString name = QCoreApplication::applicationDirPath() + QStringLiteral("/../bench/erp100k");
    QString sqliteDir = name;
    int orders = 100000, repeat = 3;
    const QStringList args = app.arguments();
    // Options are read in pairs. A last option without a value is ignored, and an unknown one is
    // skipped along with its value. A repeat of 0, or one that is not a number, becomes 1.
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--erp"))
            name = args[i + 1];
        else if (args[i] == QLatin1String("--sqlite"))
            sqliteDir = args[i + 1];
        else if (args[i] == QLatin1String("--orders"))
            orders = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--repeat"))
            repeat = std::max(1, args[i + 1].toInt());
    }
    if (const QString problem = erp::uriPasswordProblem(name); !problem.isEmpty()) {
        std::fprintf(stderr, "bench-query: %s\n", qPrintable(problem));
        return 2;
    }
    const bool server = erp::isPostgresUri(name);
    // When --erp names a folder, that folder is the SQLite side and --sqlite has no effect.
    if (!server)
        sqliteDir = name;
    sqliteDir = QDir(sqliteDir).absolutePath();
    try {
        // Seeding has to come before the floor is built, because the constructor of Floor attaches
        // the database files at once.
        seedIfEmpty(sqliteDir, orders);
        Floor sqliteFloor(sqliteDir);
        const Measure lite = measure(sqliteDir, sqliteFloor, repeat);
        if (!server)
            return 0;
        seedIfEmpty(name, orders);
        PgFloor pgFloor(name);
        const Measure pg = measure(name, pgFloor, repeat);
        std::printf("\n%-9s  %-27s  %-27s\n", "", "PostgreSQL module / floor", "SQLite module / floor");
        for (int p = 0; p < 2; ++p)
            std::printf("%-9s  %8.3f s / %8.3f s (%.2f)  %8.3f s / %8.3f s (%.2f)\n", kPeriods[p].name, pg.module[p], pg.floor[p], pg.module[p] / pg.floor[p],
                lite.module[p], lite.floor[p], lite.module[p] / lite.floor[p]);
        std::printf("%-9s  %-27.2f  %-27.2f\n", "12m / 1m", pg.module[1] / pg.module[0], lite.module[1] / lite.module[0]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench-query: %s\n", e.what());
        return 1;
    }
    return 0;
}

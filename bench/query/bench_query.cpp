// bench-query: the report query at scale. Seeds (or reuses) an ERP database of 100,000 orders over a year
// and times, in one run, opening the report query through the module's query component against running
// the same adapted statement straight on the SQLite API (the floor), for a 1-month and a 12-month period.
// It also prints the query plan and says whether the period filter uses an index.
//   bench-query [--erp DIR] [--orders N] [--repeat R]
#include "Schema.h"
#include "Seed.h"
#include "StatementQuery.h"

#include "bde/Db.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <algorithm>
#include <cstdio>
#include <sqlite3.h>

namespace {

struct Period {
    const char* name;
    QDate from, to;
};

// The floor: the engine's own connection set-up, done by hand, then prepare, bind, step every row and
// read every column.
class Floor {
public:
    explicit Floor(const QString& dir)
    {
        sqlite3_open(":memory:", &db_);
        for (const char* s : {"qorva", "qorva_pec", "qorva_ven", "qorva_mat", "qorva_fin", "qorva_pcp", "qorva_fis"}) {
            const QByteArray sql = QStringLiteral("ATTACH DATABASE '%1/%2.sqlite' AS %2").arg(dir, QLatin1String(s)).toUtf8();
            sqlite3_exec(db_, sql.constData(), nullptr, nullptr, nullptr);
        }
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
        sqlite3_exec(db_, "SELECT session_logout()", nullptr, nullptr, nullptr);
        sqlite3_close(db_);
    }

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
                const QByteArray d = sys::fromDateTime(p->Value().toDouble()).date().toString(Qt::ISODate).toUtf8();
                sqlite3_bind_text(st, i + 1, d.constData(), -1, SQLITE_TRANSIENT);
            } else {
                sqlite3_bind_double(st, i + 1, p->Value().toDouble());
            }
        }
        int rows = 0;
        const int cols = sqlite3_column_count(st);
        long long sink = 0;
        while (sqlite3_step(st) == SQLITE_ROW) {
            for (int c = 0; c < cols; ++c) {
                switch (sqlite3_column_type(st, c)) {
                case SQLITE_INTEGER: sink += sqlite3_column_int64(st, c); break;
                case SQLITE_FLOAT: sink += (long long)sqlite3_column_double(st, c); break;
                case SQLITE_TEXT: sink += sqlite3_column_bytes(st, c); break;
                default: break;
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
        sqlite3_prepare_v2(db_, text.constData(), -1, &st, nullptr);
        for (int i = 0; i < names.size(); ++i) {
            const bde::TParam* p = const_cast<bde::TQuery&>(q).Params().FindParam(names[i]);
            if (p->DataType() == bde::TFieldType::ftDate)
                sqlite3_bind_text(st, i + 1, "2024-01-01", -1, SQLITE_STATIC);
            else
                sqlite3_bind_double(st, i + 1, p->Value().toDouble());
        }
        while (sqlite3_step(st) == SQLITE_ROW)
            out << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 3)));
        sqlite3_finalize(st);
        return out;
    }

private:
    sqlite3* db_ = nullptr;
};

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

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QString dir = QCoreApplication::applicationDirPath() + QStringLiteral("/../bench/erp100k");
    int orders = 100000, repeat = 3;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--erp"))
            dir = args[i + 1];
        else if (args[i] == QLatin1String("--orders"))
            orders = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--repeat"))
            repeat = std::max(1, args[i + 1].toInt());
    }
    dir = QDir(dir).absolutePath();
    if (!QFileInfo::exists(dir + QStringLiteral("/qorva_pec.sqlite"))) {
        std::printf("seeding %d orders over 2024 into %s\n", orders, qPrintable(dir));
        erp::createDatabase(dir);
        erp::SeedOptions o;
        o.orders = orders;
        o.seed = 1;
        o.from = QDate(2024, 1, 1);
        o.days = 366;
        erp::seedDatabase(dir, o);
    }

    bde::TDatabase db;
    db.setDatabaseName(QStringLiteral("Data_Base"));
    db.Params().setValue(QStringLiteral("SERVER NAME"), dir);
    db.Params().setValue(QStringLiteral("USER NAME"), QStringLiteral("bench"));
    db.Open();
    Floor floor(dir);

    const Period periods[] = {{"1 month", QDate(2024, 6, 1), QDate(2024, 6, 30)}, {"12 months", QDate(2024, 1, 1), QDate(2024, 12, 31)}};
    double moduleTime[2], floorTime[2];
    int rows[2];
    for (int p = 0; p < 2; ++p) {
        bde::TQuery q;
        fretes::setupQ_Relatorio(q);
        fretes::bindQ_Relatorio(q, sys::toDateTime(periods[p].from), sys::toDateTime(periods[p].to), 1, 0, 0, 0);
        QStringList names;
        const QString adapted = db.adaptedSQL(q.SQLText(), &names);
        if (p == 0) {
            const QStringList plan = floor.plan(adapted, names, q);
            const bool fullScan = std::any_of(plan.begin(), plan.end(), [](const QString& s) {
                return (s.startsWith(QLatin1String("SCAN l")) && !s.contains(QLatin1String("INDEX")))
                       || (s.startsWith(QLatin1String("SCAN ne")) && !s.contains(QLatin1String("INDEX")));
            });
            std::printf("query plan (1 month):\n");
            for (const QString& s : plan)
                std::printf("  %s\n", qPrintable(s));
            std::printf("period filter on an index, no full scan of lots or freight documents: %s\n", fullScan ? "NO" : "yes");
        }
        // Module and floor alternate, so that a change in the machine's load hits both alike.
        moduleTime[p] = floorTime[p] = 1e99;
        for (int r = 0; r < repeat; ++r) {
            moduleTime[p] = std::min(moduleTime[p], best(1, [&] {
                q.Close();
                q.Open();
                rows[p] = q.RecordCount();
            }));
            floorTime[p] = std::min(floorTime[p], best(1, [&] { floor.run(adapted, names, q); }));
        }
        std::printf("%-9s  rows %7d  module %8.3f s  floor %8.3f s  module/floor %.3f\n", periods[p].name, rows[p], moduleTime[p],
                    floorTime[p], moduleTime[p] / floorTime[p]);
    }
    std::printf("12 months / 1 month: time %.2f, rows %.2f\n", moduleTime[1] / moduleTime[0], double(rows[1]) / rows[0]);
    return 0;
}

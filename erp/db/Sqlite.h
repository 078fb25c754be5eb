// A thin RAII layer over the SQLite C API for the ERP database tools.
#pragma once

#include <QByteArray>
#include <QString>
#include <sqlite3.h>
#include <stdexcept>

namespace erp {

// Owns a SQLite connection and the statements prepared on it, and turns failures to open, prepare
// or run into std::runtime_error. Sqlite opens or creates the file, and handle() lends its
// connection to Stmt. A Stmt is prepared once, then filled and run repeatedly: the bind calls
// chain, and run() leaves it empty for the next row. Neither class can be copied, so each handle
// is released once.
class Sqlite {
public:
    explicit Sqlite(const QString& path)
    {
        if (sqlite3_open_v2(path.toUtf8().constData(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
            // SQLite usually hands back a handle even when opening fails, and the message lives in
            // it, so it is copied before the close. The destructor does not run for a constructor
            // that throws.
            const std::string msg = db_ ? sqlite3_errmsg(db_) : "out of memory";
            sqlite3_close(db_);
            throw std::runtime_error("cannot open " + path.toStdString() + ": " + msg);
        }
        sqlite3_busy_timeout(db_, 5000);
    }
    // sqlite3_close_v2 puts off the real close until outstanding statements are finalized.
    ~Sqlite() { sqlite3_close_v2(db_); }
    Sqlite(const Sqlite&) = delete;
    Sqlite& operator=(const Sqlite&) = delete;

    void exec(const QString& sql)
    {
        char* err = nullptr;
        if (sqlite3_exec(db_, sql.toUtf8().constData(), nullptr, nullptr, &err) != SQLITE_OK) {
            // Copied into a std::string so that SQLite's buffer can be freed before the throw.
            const std::string msg = err ? err : "error";
            sqlite3_free(err);
            throw std::runtime_error(msg);
        }
    }
    sqlite3* handle() const { return db_; }

private:
    sqlite3* db_ = nullptr;
};

// A prepared statement with positional binding; step() runs it once and resets it.
class Stmt {
public:
    Stmt(sqlite3* db, const char* sql) : db_(db)
    {
        if (sqlite3_prepare_v2(db, sql, -1, &st_, nullptr) != SQLITE_OK)
            throw std::runtime_error(std::string("prepare failed: ") + sqlite3_errmsg(db) + " in " + sql);
    }
    ~Stmt() { sqlite3_finalize(st_); }
    Stmt(const Stmt&) = delete;
    Stmt& operator=(const Stmt&) = delete;

    // Parameter positions count from 1.
    Stmt& bind(int i, long long v)
    {
        sqlite3_bind_int64(st_, i, v);
        return *this;
    }
    Stmt& bind(int i, int v)
    {
        sqlite3_bind_int64(st_, i, v);
        return *this;
    }
    Stmt& bind(int i, double v)
    {
        sqlite3_bind_double(st_, i, v);
        return *this;
    }
    Stmt& bind(int i, const QString& v)
    {
        const QByteArray u = v.toUtf8();
        // SQLITE_TRANSIENT makes SQLite take its own copy, since u is gone when this returns.
        sqlite3_bind_text(st_, i, u.constData(), int(u.size()), SQLITE_TRANSIENT);
        return *this;
    }
    Stmt& bind(int i, const char* v)
    {
        sqlite3_bind_text(st_, i, v, -1, SQLITE_TRANSIENT);
        return *this;
    }
    Stmt& bindBlob(int i, const QByteArray& v)
    {
        sqlite3_bind_blob(st_, i, v.constData(), int(v.size()), SQLITE_TRANSIENT);
        return *this;
    }
    Stmt& bindNull(int i)
    {
        sqlite3_bind_null(st_, i);
        return *this;
    }
    void run()
    {
        // The result is kept while the statement is reset and its bindings cleared, so it can be
        // used again even after a failure. A row counts as success, but its columns are not read.
        const int rc = sqlite3_step(st_);
        sqlite3_reset(st_);
        sqlite3_clear_bindings(st_);
        if (rc != SQLITE_DONE && rc != SQLITE_ROW)
            throw std::runtime_error(std::string("insert failed: ") + sqlite3_errmsg(db_));
    }

private:
    sqlite3* db_;
    sqlite3_stmt* st_ = nullptr;
};

} // namespace erp

#include "detail/Beside.h"

#include "bde/Limits.h"
#include "sysutils/LongWork.h"

#include <QElapsedTimer>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <exception>
#include <functional>
#include <thread>

namespace bde::detail {

namespace {

// How long a server may take to answer a cancel before the link is given up (the server is frozen, or
// the network is gone): the user waits at most this and a few milliseconds after Esc.
constexpr qint64 kCancelAnswerMs = 300;
// How long past a statement's time limit the engine waits for the server to stop it before it does.
constexpr qint64 kServerAnswerMs = 2000;
// How long the asking thread waits blocked before it turns its event loop.
constexpr int kBlockedMs = 30;

} // namespace

// A login or a statement on a worker thread. Shared by the asking thread and the worker, so that a login
// that a user gave up on can finish on its own (libpq's connect cannot be interrupted; its time-out bounds
// it) while the window goes on.
class Work final : public sys::LongWork {
public:
    explicit Work(Connection* conn) : conn_(conn) { clock_.start(); }

    bool finished() const override { return done_.load(std::memory_order_acquire) || (!conn_ && cancelled_) || (ready_ && ready_()); }
    // For a select read while it runs: what else ends a wait (the chunk the reader waits for has come).
    void setReady(std::function<bool()> ready) { ready_ = std::move(ready); }
    // Wakes a blocked wait (a chunk has come); `change` runs under the lock that the wait checks under.
    template <typename F>
    void notify(F change)
    {
        {
            std::lock_guard lock(mutex_);
            change();
        }
        ended_.notify_all();
    }
    bool isDone() const { return done_.load(std::memory_order_acquire); }

    void poll() override
    {
        if (!conn_ || done_.load(std::memory_order_acquire))
            return;
        // The server stops a statement at its time limit itself; this is for a server that does not answer.
        const int limit = conn_->queryTimeoutMs();
        if (limit > 0 && !cancelled_ && !timedOut_ && clock_.elapsed() > limit + kServerAnswerMs) {
            timedOut_ = true;
            stop();
        }
        if (stopAskedAt_ >= 0 && !abandoned_ && clock_.elapsed() - stopAskedAt_ > kCancelAnswerMs) {
            abandoned_ = true;
            conn_->abandon();
        }
    }

    void cancel() override
    {
        if (cancelled_ || done_.load(std::memory_order_acquire))
            return;
        cancelled_ = true;
        stop();
    }

    sys::TranslatableText status() const override
    {
        if (!conn_)
            return sys::TranslatableText::of(QStringLiteral("Connecting to the database..."));
        return sys::TranslatableText::of(QStringLiteral("Reading data... %1 rows"), {sys::TranslatableText::verbatim(QString::number(conn_->rowsRead()))});
    }

    void finish(std::exception_ptr error)
    {
        error_ = std::move(error);
        {
            std::lock_guard lock(mutex_);
            done_.store(true, std::memory_order_release);
        }
        ended_.notify_all();
    }

    // Most statements take a few milliseconds: the asking thread waits for them blocked, which costs less
    // than turning the event loop, and no longer than a repaint may wait.
    bool finishesSoon()
    {
        std::unique_lock lock(mutex_);
        return ended_.wait_for(lock, std::chrono::milliseconds(kBlockedMs), [this] { return finished(); });
    }
    // Waits for finished(): blocked for a moment, then through the waiter (which may cancel).
    void wait()
    {
        if (!finishesSoon())
            sys::waitFor(*this);
    }

    // After the worker is done: the statement's failure, a time limit that stopped it, or the user's cancel.
    void rethrow(int limitMs) const
    {
        if (cancelled_)
            sys::Abort();
        if (timedOut_)
            throw EDatabaseError(queryTimeoutText((limitMs + 999) / 1000));
        if (error_)
            std::rethrow_exception(error_);
    }

    std::shared_ptr<Connection> opened; // the login's result

private:
    void stop()
    {
        stopAskedAt_ = clock_.elapsed();
        conn_->cancel();
    }

    Connection* conn_;
    QElapsedTimer clock_;
    std::atomic<bool> done_{false};
    std::mutex mutex_;
    std::condition_variable ended_;
    std::exception_ptr error_;
    std::function<bool()> ready_;
    // Touched by the asking thread only.
    bool cancelled_ = false;
    bool timedOut_ = false;
    bool abandoned_ = false;
    qint64 stopAskedAt_ = -1;
};

namespace {

// One statement at a time on a connection: a handler that runs while the event loop turns during another
// statement must not reach the same link.
void claim(Connection& conn)
{
    if (conn.running.exchange(true))
        throw EDatabaseError(
            sys::TranslatableText::of(QStringLiteral("The database connection is busy with another statement; try again when it has finished.")));
}

struct Running {
    Connection& conn;
    explicit Running(Connection& c) : conn(c) { claim(conn); }
    ~Running() { conn.running.store(false); }
};

} // namespace

// Runs `body` on `conn` beside the event loop; the asking thread returns once it has ended (the worker is
// always joined: the body reads the caller's parameters). A statement that neither a cancel nor the link
// given up can stop does not exist (see Work::poll()).
static void besideOn(Connection& conn, const std::function<void()>& body)
{
    auto work = std::make_shared<Work>(&conn);
    std::thread worker([&body, work] {
        try {
            body();
            work->finish(nullptr);
        } catch (...) {
            work->finish(std::current_exception());
        }
    });
    try {
        work->wait();
    } catch (...) {
        work->cancel();
        while (!work->finished()) {
            work->poll();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        worker.join();
        throw;
    }
    worker.join();
    work->rethrow(conn.queryTimeoutMs());
}

// Another statement waits until a select read while it runs has read all its rows.
static void finishStream(Connection& conn)
{
    if (auto stream = conn.stream.lock())
        stream->readAll();
}

std::unique_ptr<ResultSet> runBeside(Connection& conn, const QString& sql, const ParamLookup& params, int* rowsAffected)
{
    finishStream(conn);
    const Running running(conn);
    if (!sys::longWorkWaits())
        return conn.run(sql, params, rowsAffected);
    std::unique_ptr<ResultSet> result;
    int affected = 0;
    besideOn(conn, [&] { result = conn.run(sql, params, &affected); });
    if (rowsAffected)
        *rowsAffected = affected;
    return result;
}

void reconnectBeside(Connection& conn)
{
    finishStream(conn);
    const Running running(conn);
    if (!sys::longWorkWaits()) {
        conn.reconnect();
        return;
    }
    besideOn(conn, [&] { conn.reconnect(); });
}

// ---- RowStream

RowStream::RowStream(Connection& conn) : conn_(conn), work_(std::make_shared<Work>(&conn)) { }

RowStream::~RowStream() { stop(); }

std::shared_ptr<RowStream> RowStream::open(Connection& conn, const QString& sql, const ParamLookup& params)
{
    finishStream(conn);
    claim(conn); // released by the worker when the select ends
    std::shared_ptr<RowStream> stream(new RowStream(conn));
    RowStream* self = stream.get();
    Work* work = self->work_.get();
    self->work_->setReady([self] { return self->available_.load(std::memory_order_acquire) > 0; });
    // The worker reads the parameters while it binds them, before the first chunk: the wait below covers it.
    self->worker_ = std::thread([self, work, sql, params] {
        auto give = [self, work](std::unique_ptr<ResultSet> chunk) {
            {
                std::lock_guard lock(self->mutex_);
                self->chunks_.push_back(std::move(chunk));
            }
            work->notify([self] { self->available_.fetch_add(1, std::memory_order_release); });
        };
        std::exception_ptr error;
        try {
            give(self->conn_.run(sql, params, nullptr, give));
        } catch (...) {
            error = std::current_exception();
        }
        self->conn_.running.store(false);
        work->finish(error);
    });
    conn.stream = stream;
    stream->waitForChunk(); // the statement's failure is the open's
    return stream;
}

void RowStream::waitForChunk()
{
    try {
        work_->wait();
    } catch (...) {
        stop();
        throw;
    }
    if (available_.load(std::memory_order_acquire) == 0 && work_->isDone()) {
        join();
        work_->rethrow(conn_.queryTimeoutMs());
    }
}

std::unique_ptr<ResultSet> RowStream::take()
{
    if (available_.load(std::memory_order_acquire) == 0) {
        if (!worker_.joinable())
            return nullptr; // all read (or failed, which the reader was told)
        waitForChunk();
        if (available_.load(std::memory_order_acquire) == 0)
            return nullptr;
    }
    std::lock_guard lock(mutex_);
    auto chunk = std::move(chunks_.front());
    chunks_.pop_front();
    available_.fetch_sub(1, std::memory_order_acq_rel);
    return chunk;
}

void RowStream::readAll()
{
    if (!worker_.joinable())
        return;
    work_->setReady({});
    try {
        work_->wait();
    } catch (...) {
        stop();
        throw;
    }
    join();
}

void RowStream::stop()
{
    if (!worker_.joinable())
        return;
    work_->cancel();
    while (!work_->isDone()) {
        work_->poll();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    join();
}

void RowStream::join()
{
    if (worker_.joinable())
        worker_.join();
}

std::shared_ptr<Connection> openBeside(const QString& driverName, const TParamList& params)
{
    if (!sys::longWorkWaits())
        return openConnection(driverName, params);
    auto work = std::make_shared<Work>(nullptr);
    // A login the user gives up on finishes on its own and closes what it opened.
    std::thread([work, driverName, params] {
        try {
            work->opened = openConnection(driverName, params);
            work->finish(nullptr);
        } catch (...) {
            work->finish(std::current_exception());
        }
    }).detach();
    if (!work->finishesSoon())
        sys::waitFor(*work);
    work->rethrow(0);
    return std::move(work->opened);
}

} // namespace bde::detail

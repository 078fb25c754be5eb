// Logins and statements beside the event loop: when a waiter is installed (sys::LongWork), they run on a
// worker thread while the asking thread waits through it, so that its window keeps painting and the user can
// cancel; a statement that outlives the connection's time limit is stopped. Without a waiter they run where
// they are asked for.
#pragma once

#include "Connection.h"

#include <atomic>
#include <deque>
#include <mutex>
#include <thread>

namespace bde::detail {

class Work;

// A select read while it runs, for a query that reads its rows as they come: the statement runs on a worker
// thread and hands its rows over in chunks (Connection::run with a sink). The reader takes them in order;
// where it waits for one, it waits as for any statement (blocked for a moment, then through the waiter, with
// Esc and the time limit). Another statement on the connection first waits until all the rows are read.
class RowStream {
public:
    // Starts the select; returns once its first chunk (or its end) has come. Its failure is raised here.
    static std::shared_ptr<RowStream> open(Connection& conn, const QString& sql, const ParamLookup& params);
    ~RowStream();
    RowStream(const RowStream&) = delete;
    RowStream& operator=(const RowStream&) = delete;

    // The next chunk, waiting for it; null once all are taken. Raises the statement's failure when it comes
    // to it (EAbort once the user cancelled).
    std::unique_ptr<ResultSet> take();
    // Waits until the statement has read all its rows (they stay to be taken).
    void readAll();
    // Stops the statement where it is (closing the query) and waits for the worker.
    void stop();

private:
    explicit RowStream(Connection& conn);
    void waitForChunk();
    void join();

    Connection& conn_;
    std::shared_ptr<Work> work_;
    std::thread worker_;
    std::mutex mutex_;
    std::deque<std::unique_ptr<ResultSet>> chunks_;
    std::atomic<int> available_{0};
};

std::unique_ptr<ResultSet> runBeside(Connection& conn, const QString& sql, const ParamLookup& params, int* rowsAffected);
std::shared_ptr<Connection> openBeside(const QString& driverName, const TParamList& params);
// Connection::reconnect() the same way.
void reconnectBeside(Connection& conn);

} // namespace bde::detail

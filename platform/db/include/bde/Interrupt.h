// Ctrl+C for command-line programs that run statements on a database server. Without it the program dies
// at once and leaves its statement running on the server (holding locks, using a backend) until the server
// notices that nobody reads the result. With it, SIGINT or SIGTERM asks the server to stop the running
// statements; the program then fails its statement, says it was interrupted and exits with 128 + the
// signal's number. A program that does not end within a few seconds after that (a server that answers
// nothing, work that runs no statement) is ended there, with the same message; so is one that has no
// server to ask, at once; a second signal ends it at once.
#pragma once

#include "bde/Limits.h"

#include <QString>
#include <functional>

namespace bde {

class InterruptGuard {
public:
    // Call first thing in main, before any thread starts: the signals are then taken by a thread of the
    // guard's own. `program` starts the message ("erp-db: interrupted ...").
    explicit InterruptGuard(const QString& program);
    ~InterruptGuard();
    InterruptGuard(const InterruptGuard&) = delete;
    InterruptGuard& operator=(const InterruptGuard&) = delete;

    // Adds a way to stop a connection's running statement, run on a thread of its own when a signal comes
    // (it may block on a server that answers nothing). Returns its key for removeCancel.
    static int addCancel(std::function<void()> cancel);
    static void removeCancel(int key);
    // Whether a signal came.
    static bool interrupted();
    // Says on standard error (once) that the program was interrupted, and gives its exit status.
    static int report();
};

// Stops the running statement of the server backend `pid` from a connection of its own to `serverName` (a
// PostgreSQL URI; libpq's environment gives the password), opened within the limits' connect time-out.
// For a connection of the engine, whose libpq link is its own.
void cancelPostgresBackend(const QString& serverName, int pid, const ConnectionLimits& limits);

} // namespace bde

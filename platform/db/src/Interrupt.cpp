/*
 * Ends the program in an orderly way on SIGINT or SIGTERM. The guard blocks both signals and
 * starts a thread that waits for them; on a signal it runs the registered cancel callbacks, allows
 * a grace period and then exits the process. Meanwhile the rest of the program can see
 * interrupted() and leave by itself with the code from report(). Threads inherit the signal mask
 * of their creator, so the guard must exist before other threads are started.
 */
#include "bde/Interrupt.h"

#include <atomic>
#include <csignal>
#include <libpq-fe.h>
#include <map>
#include <mutex>
#include <pthread.h>
#include <thread>
#include <unistd.h>

namespace bde {

namespace {

// How long the program has, once the server was asked to stop, to fail its statement and exit by itself.
constexpr int kGraceSeconds = 5;

// The mutex guards cancels, nextKey and cancelled. The program name is set before the watching
// thread starts and is read without the lock.
struct State {
    std::mutex mutex;
    std::map<int, std::function<void()>> cancels;
    int nextKey = 1;
    bool cancelled = false;
    QByteArray program;
    std::atomic<int> signal{0};
    std::atomic<bool> reported{false};
};

State& state()
{
    static State* s = new State; // never freed: the signal thread may still read it while the program exits
    return *s;
}

void writeMessage(int signo)
{
    State& s = state();
    // The main program and the watching thread may both get here; the exchange lets only the first
    // one write.
    if (s.reported.exchange(true))
        return;
    bool cancelled = false;
    {
        std::lock_guard lock(s.mutex);
        cancelled = s.cancelled;
    }
    const QByteArray text = s.program + ": interrupted by " + (signo == SIGTERM ? "SIGTERM" : "Ctrl+C (SIGINT)")
        + (cancelled ? "; the server was asked to stop the running statement\n" : "\n");
    // Plain write(2): the other thread may be anywhere, in the middle of a stream's output included.
    for (const char *p = text.constData(), *end = p + text.size(); p < end;) {
        // write may accept only part of the text, so the loop goes on from where it stopped and
        // gives up on an error.
        const ssize_t n = ::write(STDERR_FILENO, p, size_t(end - p));
        if (n <= 0)
            break;
        p += n;
    }
}

void watch(sigset_t set)
{
    State& s = state();
    int signo = 0;
    while (sigwait(&set, &signo) != 0) { }
    std::vector<std::function<void()>> cancels;
    {
        // The callbacks are copied so that they run without the lock, and a slow one doesn't block
        // addCancel or removeCancel. A copy taken here can still run after its key is removed.
        std::lock_guard lock(s.mutex);
        for (const auto& [key, cancel] : s.cancels)
            cancels.push_back(cancel);
        s.cancelled = !cancels.empty();
    }
    // Set after cancelled, so whoever sees interrupted() as true also finds the right wording for
    // the message.
    s.signal = signo;
    if (!cancels.empty()) {
        // A thread of its own, so that a cancel that hangs on the network cannot stretch the grace
        // period.
        std::thread([cancels] {
            for (const auto& cancel : cancels) {
                try {
                    cancel();
                } catch (...) {
                }
            }
        }).detach();
        // A second signal ends the program at once; otherwise it has the grace period to end by itself.
        struct timespec wait = {kGraceSeconds, 0};
        siginfo_t info;
        sigtimedwait(&set, &info, &wait);
    }
    // Reached after the grace period, on a second signal, or at once when there was nothing to
    // cancel. The exit code is 128 plus the signal: 130 for SIGINT, 143 for SIGTERM. _exit runs no
    // static destructors, which other threads could still depend on.
    writeMessage(signo);
    ::_exit(128 + signo);
}

} // namespace

InterruptGuard::InterruptGuard(const QString& program)
{
    State& s = state();
    s.program = program.toUtf8();
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    // Must come before the thread starts: sigwait needs the signals blocked, and the new thread
    // inherits this mask.
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    std::thread(watch, set).detach();
}

InterruptGuard::~InterruptGuard() = default;

int InterruptGuard::addCancel(std::function<void()> cancel)
{
    State& s = state();
    std::lock_guard lock(s.mutex);
    const int key = s.nextKey++;
    s.cancels.emplace(key, std::move(cancel));
    return key;
}

void InterruptGuard::removeCancel(int key)
{
    State& s = state();
    std::lock_guard lock(s.mutex);
    s.cancels.erase(key);
}

bool InterruptGuard::interrupted() { return state().signal != 0; }

// For use once interrupted() is true; returns the same exit code as the watching thread would.
int InterruptGuard::report()
{
    const int signo = state().signal;
    writeMessage(signo);
    return 128 + signo;
}

// Asks the server over a second connection, since the first is busy with the statement. The
// outcome is not reported: if the connection fails, nothing is cancelled.
void cancelPostgresBackend(const QString& serverName, int pid, const ConnectionLimits& limits)
{
    const QByteArray uri = serverName.toUtf8(), timeout = QByteArray::number(limits.connectTimeout);
    // Later keywords win in libpq, so a connect_timeout in the URI overrides the one given here,
    // while application_name overrides the URI's.
    const std::vector<const char*> keys = {"connect_timeout", "dbname", "application_name", nullptr};
    const std::vector<const char*> values = {timeout.constData(), uri.constData(), "fretes cancel", nullptr};
    bool timedOut = false;
    PGconn* conn = connectPostgres(keys, values, limits.connectTimeout, &timedOut);
    if (conn && PQstatus(conn) == CONNECTION_OK) {
        const QByteArray text = QByteArray::number(pid);
        const char* params[] = {text.constData()};
        PQclear(PQexecParams(conn, "SELECT pg_cancel_backend($1::integer)", 1, nullptr, params, nullptr, nullptr, 0));
    }
    PQfinish(conn);
}

} // namespace bde

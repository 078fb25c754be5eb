/*
 * Runs blocking work on a second thread while the application's main thread waits through a
 * process-wide, replaceable waiter. runBeside asks longWorkWaits whether that applies and
 * otherwise calls the work in place. After the wait it joins the thread and rethrows whatever the
 * work threw, so callers see the same exceptions either way.
 */
#include "sysutils/LongWork.h"

#include <QCoreApplication>
#include <QThread>
#include <exception>
#include <mutex>
#include <thread>

namespace sys {

namespace {

struct Installed {
    std::mutex mutex;
    LongWorkWaiter waiter;
};

Installed& installed()
{
    static Installed i;
    return i;
}

} // namespace

LongWork::~LongWork() = default;

LongWorkWaiter setLongWorkWaiter(LongWorkWaiter waiter)
{
    // The swap leaves the previous waiter in the parameter, so the caller gets it back and can
    // restore it later.
    std::lock_guard lock(installed().mutex);
    std::swap(installed().waiter, waiter);
    return waiter;
}

bool longWorkWaits()
{
    {
        std::lock_guard lock(installed().mutex);
        if (!installed().waiter)
            return false;
    }
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

void waitFor(LongWork& work)
{
    // Copied under the lock but called outside it: the mutex is not recursive, and a waiter may
    // itself call longWorkWaits or setLongWorkWaiter.
    LongWorkWaiter waiter;
    {
        std::lock_guard lock(installed().mutex);
        waiter = installed().waiter;
    }
    if (waiter) {
        waiter(work);
        return;
    }
    while (!work.finished()) {
        work.poll();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

namespace {

class Beside final : public LongWork {
public:
    explicit Beside(TranslatableText status) : status_(std::move(status)) { }
    bool finished() const override { return done.load(std::memory_order_acquire); }
    void poll() override { }
    void cancel() override { stop.store(true); }
    TranslatableText status() const override { return status_; }

    std::atomic<bool> stop{false};
    std::atomic<bool> done{false};
    std::exception_ptr error;

private:
    TranslatableText status_;
};

} // namespace

void runBeside(const std::function<void(const std::atomic<bool>& stop)>& work, const TranslatableText& status)
{
    if (!longWorkWaits()) {
        const std::atomic<bool> never{false};
        work(never);
        return;
    }
    Beside beside(status);
    std::thread worker([&] {
        // An exception leaving a thread's function would end the process, so it is carried over in
        // error.
        try {
            work(beside.stop);
        } catch (...) {
            beside.error = std::current_exception();
        }
        // Set last, on success and failure alike, or the wait would never end after a throw.
        beside.done.store(true, std::memory_order_release);
    });
    waitFor(beside);
    worker.join();
    if (beside.error)
        std::rethrow_exception(beside.error);
}

} // namespace sys

#include "sysutils/LongWork.h"

#include <QCoreApplication>
#include <QThread>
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

} // namespace sys

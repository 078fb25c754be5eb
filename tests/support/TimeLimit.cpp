/*
 * Ends the whole program when one test runs past its limit. GoogleTest's start and end events set
 * the deadline under mutex_, and a watcher thread sleeps on changed_ until a deadline passes or
 * the state changes.
 */
#include "TimeLimit.h"

#include <QByteArray>
#include <QtGlobal>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <thread>

namespace {

class TimeLimit : public ::testing::EmptyTestEventListener {
public:
    explicit TimeLimit(std::chrono::seconds limit) : limit_(limit)
    {
        // Started in the body, when the members declared after watcher_ are initialised too.
        watcher_ = std::thread([this] { watch(); });
    }
    ~TimeLimit() override
    {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        changed_.notify_all();
        // Joined before the members go, since the watcher still uses the mutex and the condition
        // variable.
        watcher_.join();
    }
    void OnTestStart(const ::testing::TestInfo& info) override
    {
        std::lock_guard lock(mutex_);
        current_ = std::string(info.test_suite_name()) + '.' + info.name();
        deadline_ = std::chrono::steady_clock::now() + limit_;
        running_ = true;
        changed_.notify_all();
    }
    void OnTestEnd(const ::testing::TestInfo&) override
    {
        std::lock_guard lock(mutex_);
        running_ = false;
        changed_.notify_all();
    }

private:
    void watch()
    {
        std::unique_lock lock(mutex_);
        while (!done_) {
            if (!running_) {
                changed_.wait(lock);
                continue;
            }
            // Copied because the wait releases the mutex, and a new test may then move deadline_.
            // If the wait times out just as the next test starts, the two differ and the loop
            // waits again.
            const auto deadline = deadline_;
            if (changed_.wait_until(lock, deadline) == std::cv_status::timeout && running_ && deadline_ == deadline) {
                std::fprintf(stderr, "\n[  HUNG    ] %s still running after %lld s: stopped\n", current_.c_str(), static_cast<long long>(limit_.count()));
                std::fflush(stderr);
                // Exits without destructors or exit handlers, which could block on the hung test;
                // hence the explicit flush.
                std::_Exit(1);
            }
        }
    }

    std::chrono::seconds limit_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::thread watcher_;
    std::string current_;
    std::chrono::steady_clock::time_point deadline_;
    bool running_ = false;
    bool done_ = false;
};

} // namespace

void installTestTimeLimit()
{
    bool ok = false;
    int seconds = qEnvironmentVariableIntValue("FRETES_TEST_TIME_LIMIT", &ok);
    // Unset or not a number gives 60 seconds, "90" gives 90, and "0" or a negative number installs
    // no limit.
    if (!ok)
        seconds = 60;
    if (seconds <= 0)
        return;
    // GoogleTest owns and deletes the listener when the program ends.
    ::testing::UnitTest::GetInstance()->listeners().Append(new TimeLimit(std::chrono::seconds(seconds)));
}

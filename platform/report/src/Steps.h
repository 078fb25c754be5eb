// Work that runs in steps: a coroutine that pauses (`co_yield Pause{}`) where it may be left for a while,
// and is resumed by whoever drives it (`next()`), so that long work on the GUI thread runs in slices from
// the event loop instead of letting the event loop in from the middle of its own code.
#pragma once

#include <coroutine>
#include <exception>
#include <memory>
#include <utility>

// Clang 14 cannot lay out libFuzzer's coverage counters in a coroutine's parts ("Cannot represent a
// difference across sections"): a function that runs in steps goes without them in the fuzz build.
#if defined(__clang__)
#define STEPS_NO_COVERAGE __attribute__((no_sanitize("coverage")))
#else
#define STEPS_NO_COVERAGE
#endif

namespace report::detail {

struct Pause { };

class Steps {
public:
    struct promise_type {
        Steps get_return_object() { return Steps(std::coroutine_handle<promise_type>::from_promise(*this)); }
        std::suspend_always initial_suspend() noexcept { return {}; }
        std::suspend_always final_suspend() noexcept { return {}; }
        std::suspend_always yield_value(Pause) noexcept { return {}; }
        // `co_yield inner;` runs the inner steps to their end, pausing where they pause.
        std::suspend_always yield_value(Steps&& inner) noexcept
        {
            this->inner = std::make_unique<Steps>(std::move(inner));
            return {};
        }
        void return_void() noexcept { }
        void unhandled_exception() noexcept { error = std::current_exception(); }

        std::unique_ptr<Steps> inner;
        std::exception_ptr error;
    };

    Steps() = default;
    Steps(Steps&& other) noexcept : h_(std::exchange(other.h_, {})) { }
    Steps& operator=(Steps&& other) noexcept
    {
        if (this != &other) {
            reset();
            h_ = std::exchange(other.h_, {});
        }
        return *this;
    }
    Steps(const Steps&) = delete;
    Steps& operator=(const Steps&) = delete;
    ~Steps() { reset(); }

    // Runs to the next pause: true if paused, false once the steps are done. What the steps throw is thrown
    // here, and they are done then.
    bool next()
    {
        while (h_ && !h_.done()) {
            promise_type& p = h_.promise();
            if (p.inner) {
                bool paused = false;
                try {
                    paused = p.inner->next();
                } catch (...) {
                    reset();
                    throw;
                }
                if (paused)
                    return true;
                p.inner.reset();
            }
            h_.resume();
            if (p.error) {
                const std::exception_ptr error = p.error;
                reset();
                std::rethrow_exception(error);
            }
            if (h_.done())
                return false;
            if (!p.inner)
                return true;
        }
        return false;
    }

    // Runs the steps to their end.
    void finish()
    {
        while (next()) { }
    }

private:
    explicit Steps(std::coroutine_handle<promise_type> h) : h_(h) { }
    // Inner steps go first: they may use what the outer ones hold (the layout's engine, for one).
    void reset()
    {
        if (h_) {
            h_.promise().inner.reset();
            h_.destroy();
        }
        h_ = {};
    }

    std::coroutine_handle<promise_type> h_;
};

} // namespace report::detail

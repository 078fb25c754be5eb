// Runs a function when the scope that holds the guard ends, however it ends (a return, an exception, an
// Abort): the hourglass restored, a window released.
#pragma once

#include <utility>

namespace vcl {

template <typename F>
class ScopeExit {
public:
    explicit ScopeExit(F f) : f_(std::move(f)) { }
    ~ScopeExit() { f_(); }
    ScopeExit(const ScopeExit&) = delete;
    ScopeExit& operator=(const ScopeExit&) = delete;

private:
    F f_;
};

} // namespace vcl

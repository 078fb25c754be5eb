// A server process stopped (SIGSTOP) while this lives, as a frozen server, or a network that carries
// nothing, looks to its clients; it is let go on (SIGCONT) however the test ends.
#pragma once

#include <csignal>
#include <sys/types.h>

class StoppedProcess {
public:
    explicit StoppedProcess(pid_t pid) : pid_(pid) { stopped_ = pid_ > 1 && ::kill(pid_, SIGSTOP) == 0; }
    ~StoppedProcess() { resume(); }
    StoppedProcess(const StoppedProcess&) = delete;
    StoppedProcess& operator=(const StoppedProcess&) = delete;

    // False when this process may not signal it (another user's server): the test cannot freeze it.
    bool stopped() const { return stopped_; }
    void resume()
    {
        if (stopped_)
            ::kill(pid_, SIGCONT);
        stopped_ = false;
    }

private:
    pid_t pid_;
    bool stopped_ = false;
};

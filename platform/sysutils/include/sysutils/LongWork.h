// Long work (a login, a statement, a report's pages) and how the thread that asked for it waits. The work
// runs on a worker thread; the asking thread waits through the installed waiter, which an application with
// an event loop replaces by one that keeps the loop turning, shows the work's progress and lets the user
// cancel it. Without one the asking thread waits blocked, as a tool does.
#pragma once

#include "sysutils/SysUtils.h"

#include <atomic>
#include <functional>

namespace sys {

class LongWork {
public:
    virtual ~LongWork();
    virtual bool finished() const = 0;
    // Called by the waiter every few milliseconds until finished(): the work's own checks (a time limit, a
    // cancel that the other side did not answer).
    virtual void poll() = 0;
    // The user asked to stop. finished() turns true soon after (within half a second).
    virtual void cancel() = 0;
    // What the work is doing now, for a status line.
    virtual TranslatableText status() const = 0;
};

using LongWorkWaiter = std::function<void(LongWork& work)>;

// The waiter for the whole process (an empty one: wait blocked). Returns the one it replaces.
LongWorkWaiter setLongWorkWaiter(LongWorkWaiter waiter);
// Whether a waiter is installed and the calling thread is the one it waits on (long work then goes to a
// worker thread; otherwise it runs where it is asked for).
bool longWorkWaits();
// Waits for `work` through the installed waiter; returns once work.finished().
void waitFor(LongWork& work);

// Runs `work` on a worker thread while the calling thread waits through the waiter (where none waits, at
// once on the calling thread). `stop` turns true when the user cancels: the work then ends soon, with the
// silent abort where it stopped half way. The work's failure is raised here. It must touch nothing the waiting thread's event
// handlers change.
void runBeside(const std::function<void(const std::atomic<bool>& stop)>& work, const TranslatableText& status);

} // namespace sys

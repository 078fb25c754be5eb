// The application while long work runs with its event loop turning: windows repaint and timers fire, but
// the user's input waits for the work, except Esc, which cancels it, and closing a window, which cancels
// it and closes the window once the work has ended. The hourglass shows meanwhile.
#pragma once

#include "sysutils/LongWork.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>

namespace vcl {

class TBusyScope : public QObject {
    Q_OBJECT
public:
    explicit TBusyScope(std::function<void()> cancel);
    ~TBusyScope() override;
    TBusyScope(const TBusyScope&) = delete;
    TBusyScope& operator=(const TBusyScope&) = delete;

    bool cancelled() const { return cancelled_; }
    // Whether long work is being waited for now: what is due "once a window's loop runs" (a modal hook,
    // the host's next script line) waits until it has ended, since the loop turning now is the wait's.
    static bool anyActive() { return active_ > 0; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void cancel();

    static inline int active_ = 0;
    std::function<void()> cancel_;
    bool cancelled_ = false;
    bool cursor_ = false;
    QList<QPointer<QWidget>> closeLater_;
};

// The application's waiter for sys::LongWork: a local event loop under a TBusyScope, the work's status
// published every tenth of a second (TApplication::longWorkStatus).
void waitWithEventLoop(sys::LongWork& work);

} // namespace vcl

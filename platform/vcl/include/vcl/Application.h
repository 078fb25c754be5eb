// The module's application object: owns the module's windows, runs every event handler so that an
// exception reaches the installed exception handler instead of the Qt event loop, and holds the module's
// format settings. It lives on the host's QApplication and event loop.
#pragma once

#include "sysutils/SysUtils.h"

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <exception>
#include <functional>

namespace vcl {

// Event properties: a handler bound by the layout, readable and re-bindable by a base window.
using TNotifyEvent = std::function<void(QObject* Sender)>;
using TExceptionEvent = std::function<void(QObject* Sender, const std::exception& E)>;

class TApplication : public QObject {
    Q_OBJECT
public:
    // The module's one application object, created on first use.
    static TApplication* instance();
    // Destroys the application object and every component it owns (module unload).
    static void destroyInstance();

    sys::TFormatSettings& FormatSettings() { return formatSettings_; }

    // The handler every escaped exception goes to; without one, the exception's message is shown in a
    // plain error box. The silent abort never reaches it.
    void setOnException(TExceptionEvent handler) { onException_ = std::move(handler); }
    const TExceptionEvent& OnException() const { return onException_; }

    // Runs an event handler. An exception it raises goes to handleException; returns false then.
    bool dispatch(QObject* sender, const std::function<void()>& handler);
    void handleException(QObject* sender, const std::exception& e);
    void handleCurrentException(QObject* sender); // inside a catch block

    // Windows owned by the application object: destroyed with it, in reverse order of creation, unless
    // destroyed earlier.
    void own(QWidget* window);

    // The hidden main window, created on demand.
    QWidget* mainWindow();

signals:
    // What long work that the user waits for is doing now (a login, the rows read, the pages laid out);
    // an empty text when it has ended. A window with a status line shows it.
    void longWorkStatus(const sys::TranslatableText& status);

private:
    TApplication();
    ~TApplication() override;

    sys::TFormatSettings formatSettings_;
    TExceptionEvent onException_;
    QPointer<QWidget> mainWindow_;
    QList<QPointer<QWidget>> owned_;
};

inline TApplication* Application() { return TApplication::instance(); }
inline sys::TFormatSettings& FormatSettings() { return TApplication::instance()->FormatSettings(); }

} // namespace vcl

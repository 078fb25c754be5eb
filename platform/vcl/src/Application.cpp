#include "vcl/Application.h"
#include "vcl/Busy.h"
#include "vcl/Services.h"

namespace vcl {

static TApplication* g_app = nullptr;

TApplication* TApplication::instance()
{
    if (!g_app)
        g_app = new TApplication;
    return g_app;
}

void TApplication::destroyInstance()
{
    delete g_app;
    g_app = nullptr;
}

TApplication::TApplication() : formatSettings_(sys::TFormatSettings::fromSystemLocale())
{
    setObjectName(QStringLiteral("Application"));
    // Logins and statements run beside the event loop from now on.
    sys::setLongWorkWaiter(waitWithEventLoop);
}

void TApplication::own(QWidget* window) { owned_.append(window); }

TApplication::~TApplication()
{
    sys::setLongWorkWaiter(nullptr);
    for (auto it = owned_.rbegin(); it != owned_.rend(); ++it)
        delete it->data();
    owned_.clear();
    // Owned windows are QObject children; the hidden main window is not a QObject child of ours
    // (widgets cannot be), so free it explicitly.
    delete mainWindow_.data();
}

QWidget* TApplication::mainWindow()
{
    if (!mainWindow_) {
        mainWindow_ = new QWidget;
        mainWindow_->setObjectName(QStringLiteral("Application.MainForm"));
        (void)mainWindow_->winId();
    }
    return mainWindow_;
}

bool TApplication::dispatch(QObject* sender, const std::function<void()>& handler)
{
    try {
        handler();
        return true;
    } catch (...) {
        handleCurrentException(sender);
        return false;
    }
}

void TApplication::handleCurrentException(QObject* sender)
{
    try {
        throw;
    } catch (const sys::EAbort&) {
        // silent
    } catch (const std::exception& e) {
        handleException(sender, e);
    } catch (...) {
        handleException(sender, sys::Exception(QStringLiteral("Unknown exception")));
    }
}

void TApplication::handleException(QObject* sender, const std::exception& e)
{
    if (dynamic_cast<const sys::EAbort*>(&e))
        return;
    if (onException_) {
        try {
            onException_(sender, e);
            return;
        } catch (const std::exception& inner) {
            // A failing handler must not take the event loop down: fall back to the plain box.
            MessageDlg(sys::exceptionMessage(inner), TMsgDlgType::mtError, mbOK);
            return;
        }
    }
    MessageDlg(sys::exceptionMessage(e), TMsgDlgType::mtError, mbOK);
}

} // namespace vcl

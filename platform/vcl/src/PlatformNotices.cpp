/*
 * Installs a Qt message handler that drops two known warnings on the offscreen and minimal
 * platforms and passes other messages to the handler that was there before.
 */
#include "vcl/PlatformNotices.h"

#include <QGuiApplication>
#include <QtGlobal>

namespace vcl {

namespace {

QtMessageHandler previousHandler = nullptr;

void filterNotices(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type == QtWarningMsg && isPlatformPluginNotice(message))
        return;
    if (previousHandler)
        previousHandler(type, context, message);
}

} // namespace

bool isPlatformPluginNotice(const QString& message)
{
    return message == QLatin1String("This plugin does not support raise()") || message == QLatin1String("This plugin does not support propagateSizeHints()");
}

void dropHeadlessPlatformNotices()
{
    const QString platform = QGuiApplication::platformName();
    if (platform != QLatin1String("offscreen") && platform != QLatin1String("minimal"))
        return;
    static bool installed = false;
    // A second installation would make the filter its own predecessor, and the first message
    // passed on would recurse without end.
    if (installed)
        return;
    installed = true;
    previousHandler = qInstallMessageHandler(filterNotices);
}

} // namespace vcl

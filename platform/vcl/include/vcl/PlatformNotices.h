// Headless runs (the offscreen and minimal platform plugins) report on every run that the plugin cannot
// raise a window or pass its size hints on to a window system it does not have. Nothing is wrong then,
// and the two lines bury the messages that matter.
#pragma once

#include <QString>

namespace vcl {

// Whether a message is one of those two notices.
bool isPlatformPluginNotice(const QString& message);

// On the offscreen and minimal platforms (once the application object exists), drops those two notices
// and hands every other message to the handler that was installed before. Elsewhere it does nothing.
void dropHeadlessPlatformNotices();

} // namespace vcl

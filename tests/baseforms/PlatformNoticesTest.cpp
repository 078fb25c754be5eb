// The two notices a headless platform plugin prints on every run are dropped; every other message still
// reaches the handler that was there before.
#include "vcl/PlatformNotices.h"

#include <QGuiApplication>
#include <QStringList>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

QStringList received;

void record(QtMsgType, const QMessageLogContext&, const QString& message) { received << message; }

TEST(PlatformNotices, OnlyTheTwoHeadlessNoticesAreDropped)
{
    ASSERT_EQ(QStringLiteral("offscreen"), QGuiApplication::platformName());
    const QtMessageHandler before = qInstallMessageHandler(record);
    vcl::dropHeadlessPlatformNotices();
    received.clear();
    // What the plugin says when a window is raised or gets a fixed size.
    QWidget w;
    w.show();
    w.raise();
    w.setFixedSize(200, 100);
    qWarning("This plugin does not support raise()");
    qWarning("This plugin does not support propagateSizeHints()");
    qWarning("This plugin does not support lower()");
    qWarning("This plugin does not support raise() twice");
    qInfo("This plugin does not support raise()");
    qInstallMessageHandler(before);
    EXPECT_EQ(
        QStringList({"This plugin does not support lower()", "This plugin does not support raise() twice", "This plugin does not support raise()"}), received);
}

} // namespace

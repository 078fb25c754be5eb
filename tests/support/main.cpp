// The test programs' main: a QApplication (offscreen unless a platform is chosen) and GoogleTest, with a
// time limit for each test.
#include "TimeLimit.h"

#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    installTestTimeLimit();
    return RUN_ALL_TESTS();
}

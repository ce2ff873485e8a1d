/*
 * Starts a widget-capable Qt application on the offscreen platform unless QT_QPA_PLATFORM is
 * already set, keeps the alternative back ends offline, then runs every Google Test test.
 */
#include <QApplication>

#include "norvex/test/OfflineBackEnds.h"

#include <gtest/gtest.h>

// Widget tests run on the offscreen platform (QT_QPA_PLATFORM=offscreen).
int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    norvex::test::keepAlternativeBackEndsOffline();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

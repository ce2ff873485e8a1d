#include <QCoreApplication>

#include "norvex/test/OfflineBackEnds.h"

#include <gtest/gtest.h>

// Tests that need Qt's event loop (queued signals, threads) get a core
// application object; none of them needs a display.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    norvex::test::keepAlternativeBackEndsOffline();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

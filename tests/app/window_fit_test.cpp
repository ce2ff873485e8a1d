// The window's scale is lowered, never below 1.0, until the window with its
// frame fits the screen's available area.

#include "WindowFit.h"

#include <QSize>

#include <gtest/gtest.h>

namespace norvex::test {
namespace {

TEST(WindowFit, TheScaleIsLoweredInStepsUntilTheWindowFits)
{
    const struct {
        const char *what;
        QSize available; // device pixels
        qreal current;
        qreal expected;
    } cases[] = {
        {"1366x768 laptop at 125 %, 50-pixel task bar", {1366, 718}, 1.25, 1.05},
        {"the same without a task bar", {1366, 768}, 1.25, 1.15},
        {"1920x1080 at 175 %", {1920, 1040}, 1.75, 1.55},
        {"1920x1080 at 125 % fits", {1920, 1040}, 1.25, 1.25},
        {"4K at 200 % fits", {3840, 2100}, 2.0, 2.0},
        {"1280x720 at 100 % fits", {1280, 720}, 1.0, 1.0},
        {"too small even at 100 %: stays at 100 %", {1024, 600}, 1.0, 1.0},
        {"too small even at 100 %, from 150 %: no lower than 1.0", {1024, 600}, 1.5, 1.0},
    };
    const QSize needed = app::kWindowClientSize + app::kWindowFrameAllowance;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const qreal scale = app::fittingScale(c.available, c.current);
        EXPECT_DOUBLE_EQ(scale, c.expected);
        EXPECT_LE(scale, c.current);
        EXPECT_GE(scale, 1.0);
        if (scale < c.current && scale > 1.0) {
            // It fits, and one step more would not.
            EXPECT_LE(needed.height() * scale, c.available.height());
            EXPECT_LE(needed.width() * scale, c.available.width());
            const qreal larger = scale + 0.05;
            EXPECT_TRUE(needed.height() * larger > c.available.height() ||
                        needed.width() * larger > c.available.width());
        }
    }
}

TEST(WindowFit, AScreenThatHoldsTheBareWindowNeverGoesBelowOne)
{
    // Every available area from 1080 x 619 up, at every scale up to 3.
    for (int width = 1080; width <= 4000; width += 97) {
        for (int height = 619; height <= 2400; height += 53) {
            for (qreal current = 1.0; current <= 3.0; current += 0.25)
                ASSERT_GE(app::fittingScale({width, height}, current), 1.0) << width << "x" << height << " " << current;
        }
    }
}

} // namespace
} // namespace norvex::test

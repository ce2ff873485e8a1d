#include "StartupProbe.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <cstdio>

namespace norvex::app {
namespace {

// Waits for the window's first paint event. The whole window, children
// included, is painted and handed to the display within that one repaint;
// a zero timer started there runs only once it is over.
class FirstPaintWatch : public QObject {
public:
    explicit FirstPaintWatch(QWidget &window) : QObject(&window) { window.installEventFilter(this); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && !m_seen) {
            m_seen = true;
            watched->removeEventFilter(this);
            QTimer::singleShot(0, this, [] {
                // steady_clock is CLOCK_MONOTONIC here, the clock the script reads.
                const auto now = std::chrono::steady_clock::now().time_since_epoch();
                std::printf("painted %lld\n",
                            static_cast<long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()));
                std::fflush(stdout);
                QCoreApplication::quit();
            });
        }
        return false;
    }

private:
    bool m_seen = false;
};

} // namespace

void quitAfterFirstPaintWhenProbed(QWidget &window)
{
    if (qEnvironmentVariableIsSet("NORVEX_STARTUP_PROBE"))
        new FirstPaintWatch(window); // owned by the window
}

} // namespace norvex::app

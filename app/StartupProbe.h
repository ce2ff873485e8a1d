#pragma once

class QWidget;

namespace norvex::app {

// Start-up measurement (bench/startup_ratio.py). When the environment holds
// NORVEX_STARTUP_PROBE, the first complete paint of the window prints
// "painted <monotonic clock in nanoseconds>" on standard output and ends the
// event loop; otherwise nothing happens beyond reading that one variable.
// The bare comparison program under bench/ uses the same probe.
void quitAfterFirstPaintWhenProbed(QWidget &window);

} // namespace norvex::app

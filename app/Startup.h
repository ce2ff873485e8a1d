#pragma once

#include <functional>

class QApplication;
class QSplashScreen;

namespace norvex::app {

class MainWindow;

// The program directory is the folder of the running executable, wherever
// the program was started from. Called once, right after QApplication exists.
void initProgramDir();

// Points where a test can look in while start-up runs.
struct StartupHooks {
    std::function<void(QSplashScreen &)> splashShown; // the splash shows its message
    std::function<void(MainWindow &)> windowShown;    // the window is shown, the loop not yet running
};

// Splash, main window, event loop; when the window has been closed, every
// batch run still alive is abandoned and waited for. Always returns 0.
int runApplication(QApplication &app, const StartupHooks &hooks = {});

} // namespace norvex::app

#pragma once

#include "norvex/test/ScopedEnv.h"

#include <QString>
#include <QTemporaryDir>

namespace norvex::test {

// A fresh, empty user configuration folder for one test, so that nothing
// reaches the real one. One file per platform: on POSIX (UserConfigHome.cpp)
// XDG_CONFIG_HOME points into a temporary folder, and
// QStandardPaths::GenericConfigLocation with it. Windows takes the folder from
// the system, not the environment (UserConfigHome_win.cpp): Qt's test mode
// moves it into a "qttest" folder of its own, emptied before and after.
class UserConfigHome {
public:
    UserConfigHome();
    ~UserConfigHome();
    UserConfigHome(const UserConfigHome &) = delete;
    UserConfigHome &operator=(const UserConfigHome &) = delete;

    // The folder that holds the program's configuration folder.
    QString path() const;
    // Where the program keeps Verification.ini in this folder.
    QString settingsFile() const;

private:
    QTemporaryDir m_dir;
    ScopedEnv m_env;
};

} // namespace norvex::test

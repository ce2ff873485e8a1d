#pragma once

#include "norvex/test/ScopedEnv.h"

#include <QString>
#include <QTemporaryDir>

namespace norvex::test {

// A fresh, empty user configuration folder for one test: XDG_CONFIG_HOME
// points into a temporary folder, so QStandardPaths::AppConfigLocation does
// too, and nothing reaches the real home folder.
class UserConfigHome {
public:
    UserConfigHome();
    UserConfigHome(const UserConfigHome &) = delete;
    UserConfigHome &operator=(const UserConfigHome &) = delete;

    QString path() const { return m_dir.path(); }
    // Where the program keeps Verification.ini in this folder.
    QString settingsFile() const;

private:
    QTemporaryDir m_dir;
    ScopedEnv m_env;
};

} // namespace norvex::test

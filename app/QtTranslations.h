#pragma once

#include <QStringList>

class QCoreApplication;
class QTranslator;

namespace norvex::app {

// Folders that may hold Qt's own Chinese catalogue (qtbase_zh_CN.qm), in
// the order tried: Qt's translations folder (Debian: qttranslations5-l10n),
// then the program's resource folder, where the build and both install
// layouts put a copy.
QStringList qtTranslationFolders();

// Loads qtbase_zh_CN.qm from the first folder that has it; false if none does.
bool loadQtChinese(QTranslator &translator, const QStringList &folders);

// Makes Qt's own texts Chinese ("确定", "取消", the folder picker), whatever
// the system's language: the whole interface is Chinese. Without the
// catalogue they stay English and nothing else changes.
void installQtChinese(QCoreApplication &app);

} // namespace norvex::app

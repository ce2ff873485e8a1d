/*
 * Finds Qt's Chinese catalogue for Qt's built-in texts and installs it. It tries Qt's translations
 * folder first, then the folder that holds the program's copy of the catalogue.
 */
#include "QtTranslations.h"

#include "norvex/ProgramDir.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QTranslator>

#include <memory>

namespace norvex::app {
namespace {

const QString kCatalogue = QStringLiteral("qtbase_zh_CN.qm");

} // namespace

QStringList qtTranslationFolders()
{
    // The second folder is derived from the catalogue's own resource path, so it follows wherever
    // resourcePath points.
    return {QLibraryInfo::location(QLibraryInfo::TranslationsPath), QFileInfo(resourcePath(kCatalogue)).absolutePath()};
}

bool loadQtChinese(QTranslator &translator, const QStringList &folders)
{
    for (const QString &folder : folders) {
        // An empty location is skipped rather than handed to load.
        if (!folder.isEmpty() && translator.load(kCatalogue, folder))
            return true;
    }
    return false;
}

void installQtChinese(QCoreApplication &app)
{
    auto translator = std::make_unique<QTranslator>();
    // On failure the unique_ptr deletes the unused translator and nothing is installed.
    if (!loadQtChinese(*translator, qtTranslationFolders()))
        return;
    // Qt keeps only a pointer: the application owns it from here on.
    translator->setParent(&app);
    QCoreApplication::installTranslator(translator.release());
}

} // namespace norvex::app

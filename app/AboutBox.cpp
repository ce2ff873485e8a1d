/*
 * Builds the about box's text from the build's version, the compile date and the two places the
 * settings files live, and shows it in an information box. Both paths are shown with the
 * platform's own separators.
 */
#include "AboutBox.h"

#include "MessageBoxes.h"

#include "norvex/BuildConfig.h"
#include "norvex/settings/SettingsFiles.h"
#include "norvex/storage/SettingsLocation.h"

#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QLocale>

namespace norvex::app {
namespace {

// The compiler's date ("Mar  7 2025") as 2025-03-07.
QString buildDate()
{
    const QString compiled = QString::fromLatin1(__DATE__).simplified();
    // The C locale reads the English month abbreviation whatever the user's locale is, and
    // simplified() has already folded the double space before a one-digit day.
    const QDate date = QLocale::c().toDate(compiled, QStringLiteral("MMM d yyyy"));
    // If the date cannot be parsed, the compiler's own text is shown instead of an empty date.
    return date.isValid() ? date.toString(Qt::ISODate) : compiled;
}

} // namespace

QString aboutText()
{
    const QString folder = QFileInfo(settings::networkSettingsFilePath()).absolutePath();
    return QStringLiteral("NorvexAI批量写作助手\n"
                          "版本：%1\n"
                          "构建日期：%2\n\n"
                          "设置文件夹（Network.ini、Engines.ini、Window.ini）：\n%3\n"
                          "Verification.ini：\n%4")
        .arg(QLatin1String(build::version), buildDate(), QDir::toNativeSeparators(folder),
             QDir::toNativeSeparators(storage::settingsFilePath()));
}

void showAboutBox(QWidget *parent)
{
    showMessage(parent, QMessageBox::Information, QStringLiteral("关于"), aboutText());
}

} // namespace norvex::app

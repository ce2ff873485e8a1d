/*
 * Keeps one folder line edit in step with the settings file. Leaving an edited field queues a
 * check for the next event-loop pass, and commit() cleans the path, refuses anything but a folder
 * (or offers to make a missing one), writes the cleaned path back into the field and stores it.
 * m_telling stops a box's focus change from starting a second check, and m_checkPending lets a
 * direct commit() cancel the queued one. cleanFolderPath and foldersOverlap are free helpers that
 * the batch start also uses.
 */
#include "FolderField.h"

#include "MessageBoxes.h"

#include "norvex/Errors.h"
#include "norvex/storage/SettingsLocation.h"
#include "norvex/storage/SettingsStore.h"

#include <QDebug>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QTimer>

#include <exception>

namespace norvex::app {
namespace {

const QString kTitleNotice = QStringLiteral("提示");

// The three ways a save fails ask for different fixes: the file itself
// (damaged, or something unreadable in its place) or the folder and disk.
QString saveProblem(const QString &key, const QString &folder)
{
    try {
        storage::saveSettings({{key, folder}});
        return {};
    } catch (const SettingsDamagedError &e) {
        qWarning().noquote() << "Saving" << key << "failed:" << e.what();
        return QStringLiteral("设置文件 Verification.ini 已损坏，无法保存文件夹路径。请修正或删除该文件：\n") +
               QDir::toNativeSeparators(storage::settingsFilePath());
    } catch (const SettingsUnreadableError &e) {
        qWarning().noquote() << "Saving" << key << "failed:" << e.what();
        return QStringLiteral("无法读取设置文件 Verification.ini，无法保存文件夹路径：\n") +
               QDir::toNativeSeparators(storage::settingsFilePath());
    } catch (const std::exception &e) {
        qWarning().noquote() << "Saving" << key << "failed:" << e.what();
        // Only here does the user learn where the settings file lives.
        return QStringLiteral("文件夹路径未能保存到 %1，请检查该文件夹是否可写。")
            .arg(QDir::toNativeSeparators(storage::settingsFilePath()));
    }
}

// canonicalFilePath() is empty for a path that does not exist, so a missing folder is compared by
// its absolute, cleaned path instead.
QString canonical(const QString &folder)
{
    const QString resolved = QFileInfo(folder).canonicalFilePath();
    return resolved.isEmpty() ? QDir::cleanPath(QFileInfo(folder).absoluteFilePath()) : resolved;
}

} // namespace

QString cleanFolderPath(const QString &typed)
{
    QString path = typed.trimmed();
    // A pasted "C:\a b\" loses its quotes here, and cleanPath below turns it into "C:/a b".
    if (path.size() >= 2 && path.startsWith(QLatin1Char('"')) && path.endsWith(QLatin1Char('"')))
        path = path.mid(1, path.size() - 2).trimmed();
    if (path.isEmpty())
        return path;
    return QDir::cleanPath(QDir::fromNativeSeparators(path));
}

bool foldersOverlap(const QString &source, const QString &output)
{
#if defined(Q_OS_WIN) || defined(Q_OS_MACOS)
    const Qt::CaseSensitivity sensitivity = Qt::CaseInsensitive;
#else
    const Qt::CaseSensitivity sensitivity = Qt::CaseSensitive;
#endif
    const QString a = canonical(source);
    const QString b = canonical(output);
    const auto inside = [sensitivity](const QString &inner, const QString &outer) {
        // The appended slash keeps "/a/bc" from counting as inside "/a/b"; a root such as "/"
        // already ends in one.
        const QString prefix = outer.endsWith(QLatin1Char('/')) ? outer : outer + QLatin1Char('/');
        return inner.startsWith(prefix, sensitivity);
    };
    // Checked both ways, so it does not matter which folder holds the other.
    return a.compare(b, sensitivity) == 0 || inside(a, b) || inside(b, a);
}

FolderField::FolderField(QLineEdit &field, QString settingsKey, QString what, QWidget &window, Missing missing)
    : m_field(field), m_key(std::move(settingsKey)), m_what(std::move(what)), m_window(window), m_missing(missing),
      m_remembered(field.text())
{
    // m_lifetime as the context ends the connection when this helper goes, even if the line edit
    // lives on.
    QObject::connect(&m_field, &QLineEdit::editingFinished, &m_lifetime, [this] {
        // Checked once per change: leaving an unchanged field asks nothing.
        if (m_telling || !m_field.isModified())
            return;
        m_field.setModified(false);
        // A moment later: when the field was left by pressing "启动批量",
        // the start checks it itself, and one box is enough.
        m_checkPending = true;
        // A commit() called before this runs clears m_checkPending, so the queued check then does
        // nothing.
        QTimer::singleShot(0, &m_lifetime, [this] {
            if (m_checkPending)
                commit();
        });
    });
}

QString FolderField::folder() const
{
    return cleanFolderPath(m_field.text());
}

void FolderField::pick()
{
    const QString current = folder();
    // The picker starts at the field's folder only if that is an existing folder; otherwise the
    // dialog picks its own start.
    const QString start = QFileInfo(current).isDir() ? current : QString();
    const QString chosen = QFileDialog::getExistingDirectory(&m_window, QStringLiteral("选择%1").arg(m_what), start);
    // A cancelled picker gives the empty text: the field and the settings stay.
    if (chosen.isEmpty())
        return;
    m_field.setText(chosen);
    // Marked unmodified so leaving the field afterwards does not check the picked folder a second
    // time.
    m_field.setModified(false);
    remember(chosen);
}

bool FolderField::commit()
{
    m_checkPending = false;
    const QString path = folder();
    if (path.isEmpty())
        return true;
    const QFileInfo found(path);
    // A dangling symlink reports that it does not exist but is a symlink, so it is never offered
    // for creation and gets the not-a-folder box instead.
    if (!found.exists() && !found.isSymLink() && m_missing == Missing::offerToCreate) {
        if (!created(path))
            return false;
    } else if (!found.isDir()) {
        // The box takes focus from the field; while m_telling is set, the editingFinished that
        // follows starts no second check.
        m_telling = true;
        showMessage(&m_window, QMessageBox::Warning, QStringLiteral("文件夹路径"),
                    QStringLiteral("%1不存在或不是文件夹：\n%2").arg(m_what, QDir::toNativeSeparators(path)));
        m_telling = false;
        return false;
    }
    if (m_field.text() != path)
        m_field.setText(path); // what the field shows is what the batch uses
    if (path != m_remembered)
        remember(path);
    return true;
}

void FolderField::enter(const QString &path)
{
    // selectAll and insert instead of setText, which would forget the undo history.
    m_field.selectAll();
    // insert() replaces the selection as one undo step, so a single Ctrl+Z brings back the earlier
    // text.
    m_field.insert(cleanFolderPath(path));
    m_field.setModified(false);
    commit();
}

bool FolderField::created(const QString &path)
{
    const QString shown = QDir::toNativeSeparators(path);
    m_telling = true;
    const bool yes = askYesNo(&m_window, QStringLiteral("文件夹路径"),
                              QStringLiteral("%1不存在，是否创建？\n%2").arg(m_what, shown));
    bool made = false;
    if (yes) {
        // It counts as made only if mkpath succeeds and a folder stands at the path afterwards.
        made = QDir().mkpath(path) && QFileInfo(path).isDir();
        if (!made)
            showMessage(&m_window, QMessageBox::Warning, QStringLiteral("文件夹路径"),
                        QStringLiteral("无法创建%1：\n%2\n请检查路径和权限，或选择其他文件夹。").arg(m_what, shown));
    }
    m_telling = false;
    return made;
}

void FolderField::remember(const QString &folder)
{
    // Updated before the save, so a path whose save failed is not tried again while the field
    // keeps it.
    m_remembered = folder;
    if (const QString problem = saveProblem(m_key, folder); !problem.isEmpty()) {
        m_telling = true;
        showMessage(&m_window, QMessageBox::Warning, kTitleNotice, problem);
        m_telling = false;
    }
}

} // namespace norvex::app

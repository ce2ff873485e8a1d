/*
 * Opens .txt/.docx articles into the input box and saves a single rewrite's result, through the
 * file dialogs or through a chooser installed in their place. A successful open or save remembers
 * the file's folder, so the next dialog starts there. A failure is logged and told in a warning
 * box. It leaves the input box and the remembered folder as they were. Exceptions from the batch's
 * read and write functions are turned into Chinese messages here.
 */
#include "ArticleFileCommands.h"

#include "MessageBoxes.h"

#include "norvex/Errors.h"
#include "norvex/batch/ArticleFailure.h"
#include "norvex/batch/ArticleFiles.h"

#include <QDebug>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTextCursor>
#include <QTextEdit>

#include <exception>

namespace norvex::app {
namespace {

const QString kTitleNotice = QStringLiteral("提示");
const QString kFilter = QStringLiteral("文章 (*.txt *.docx *.TXT *.DOCX)");
const QString kSaveFilter = QStringLiteral("文本文件 (*.txt);;Word 文档 (*.docx)");

// A function-local static that lasts for the whole program; it stays empty until setChooser fills
// it, and empty means the real dialogs are used.
ArticleFileDialogs::Chooser &chooser()
{
    static ArticleFileDialogs::Chooser installed;
    return installed;
}

// Where the next dialog opens: the folder of the last file opened or saved.
QString &lastFolder()
{
    // Starts at the user's documents folder and changes only after a file is opened or saved.
    static QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return folder;
}

QString choosePath(ArticleFileDialogs::Purpose purpose, QWidget &window)
{
    // An installed chooser answers both purposes, so no dialog is shown at all.
    if (chooser())
        return chooser()(purpose);
    if (purpose == ArticleFileDialogs::Purpose::open)
        return QFileDialog::getOpenFileName(&window, QStringLiteral("打开文章"), lastFolder(), kFilter);
    // The save dialog proposes a default file name inside the last folder; its filter list lets
    // the user pick .docx instead.
    return QFileDialog::getSaveFileName(&window, QStringLiteral("保存结果"),
                                        lastFolder() + QStringLiteral("/改写结果.txt"), kSaveFilter);
}

void tell(QWidget &window, const QString &text)
{
    showMessage(&window, QMessageBox::Warning, kTitleNotice, text);
}

} // namespace

namespace ArticleFileDialogs {

void setChooser(Chooser installed)
{
    chooser() = std::move(installed);
}

} // namespace ArticleFileDialogs

bool openArticleInto(QTextEdit &input, const QString &path, QWidget &window)
{
    const QString shown = QDir::toNativeSeparators(path);
    const batch::ArticleKind kind = batch::articleKind(QFileInfo(path).fileName());
    // The kind is judged from the name alone, so a folder named like "a.txt" has to be refused
    // separately.
    if (kind == batch::ArticleKind::none || QFileInfo(path).isDir()) {
        tell(window, QStringLiteral("只能打开 .txt 或 .docx 文章：\n%1").arg(shown));
        return false;
    }
    QString text;
    try {
        text = batch::readArticle(path, kind);
    } catch (const FileTooLargeError &e) {
        qWarning().noquote() << "The article was not opened:" << e.what();
        // The cap is shown in whole megabytes, because the integer division rounds down.
        tell(window, QStringLiteral("文章文件太大，无法打开（最多 %1 MB）：\n%2\n请把文章分成几篇再打开。")
                         .arg(batch::kMaxTxtBytes / (1024 * 1024))
                         .arg(shown));
        return false;
    } catch (...) {
        const batch::ArticleFileError failure = batch::unreadableArticle(std::current_exception(), kind);
        qWarning().noquote() << "The article was not opened:" << failure.message();
        tell(window, QStringLiteral("%1\n%2").arg(failure.inChinese(), shown));
        return false;
    }
    // A document's text ends every paragraph with a line break; the last one
    // is no part of the article, so a saved result opens as it was saved.
    if (kind == batch::ArticleKind::docx && text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    // One edit through a cursor instead of setPlainText, which would forget
    // the undo history: Ctrl+Z brings back what was typed before.
    QTextCursor cursor(input.document());
    // select(Document) followed by insertText replaces the whole text, and the edit block makes
    // that a single undo step.
    cursor.beginEditBlock();
    cursor.select(QTextCursor::Document);
    cursor.insertText(text);
    cursor.endEditBlock();
    cursor.movePosition(QTextCursor::Start);
    input.setTextCursor(cursor);
    // Only a successful open moves the folder the next dialog starts in.
    lastFolder() = QFileInfo(path).absolutePath();
    return true;
}

void chooseAndOpenArticle(QTextEdit &input, QWidget &window)
{
    const QString path = choosePath(ArticleFileDialogs::Purpose::open, window);
    if (!path.isEmpty())
        openArticleInto(input, path, window);
}

void chooseAndSaveResult(const QString &result, QWidget &window)
{
    // A result of whitespace alone counts as no result, and the dialog never opens.
    if (result.trimmed().isEmpty()) {
        tell(window, QStringLiteral("没有可保存的结果：请先用“生成AI版本”写出一篇文章，再保存。"));
        return;
    }
    QString path = choosePath(ArticleFileDialogs::Purpose::save, window);
    if (path.isEmpty())
        return;
    batch::ArticleKind kind = batch::articleKind(QFileInfo(path).fileName());
    // A name without a .txt/.docx ending is saved as text with ".txt" appended, so "结果" becomes
    // "结果.txt".
    if (kind == batch::ArticleKind::none) {
        path += QStringLiteral(".txt");
        kind = batch::ArticleKind::txt;
    }
    try {
        batch::writeArticle(path, kind, result);
    } catch (const std::exception &e) {
        // The message names the path as finally written, with any ".txt" that was added, and the
        // folder is not remembered.
        qWarning().noquote() << "The result was not saved:" << e.what();
        tell(window, QStringLiteral("结果未能保存：磁盘可能已满、没有写入权限，或同名文件正被其他程序占用。\n%1\n"
                                    "请换一个文件夹或文件名再保存。")
                         .arg(QDir::toNativeSeparators(path)));
        return;
    }
    // Reached only after the write succeeded.
    lastFolder() = QFileInfo(path).absolutePath();
}

} // namespace norvex::app

#include "ArticleDrop.h"

#include "ArticleFileCommands.h"
#include "FolderField.h"
#include "MessageBoxes.h"

#include <QDir>
#include <QDropEvent>
#include <QFileInfo>
#include <QLineEdit>
#include <QMimeData>
#include <QTextEdit>
#include <QUrl>

#include <optional>

namespace norvex::app {
namespace {

// The one local file or folder a drag carries; none for text, web links or
// several files at once.
std::optional<QString> droppedPath(const QMimeData *mime)
{
    if (!mime || !mime->hasUrls())
        return std::nullopt;
    const QList<QUrl> urls = mime->urls();
    if (urls.size() != 1 || !urls.first().isLocalFile())
        return std::nullopt;
    return urls.first().toLocalFile();
}

} // namespace

ArticleDrop::ArticleDrop(QTextEdit &input, FolderField &source, FolderField &output, QWidget &window)
    : m_input(input), m_source(source), m_output(output), m_window(window)
{
    // A text edit gets its drops on its viewport, or on itself when the
    // viewport takes none.
    m_input.viewport()->installEventFilter(this);
    m_input.installEventFilter(this);
    m_source.lineEdit().installEventFilter(this);
    m_output.lineEdit().installEventFilter(this);
}

FolderField *ArticleDrop::folderFieldOf(const QObject *watched) const
{
    if (watched == &m_source.lineEdit())
        return &m_source;
    if (watched == &m_output.lineEdit())
        return &m_output;
    return nullptr;
}

bool ArticleDrop::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::Drop)
        return QObject::eventFilter(watched, event);
    auto *drop = static_cast<QDropEvent *>(event); // DragEnter and DragMove derive from it
    const std::optional<QString> path = droppedPath(drop->mimeData());
    FolderField *const folderField = folderFieldOf(watched);
    if (!path)
        return QObject::eventFilter(watched, event);
    // A file on a folder field is refused at the drag, so nothing else
    // (the field's own text drop) takes it either.
    if (folderField && !QFileInfo(*path).isDir()) {
        drop->ignore();
        return true;
    }
    drop->acceptProposedAction();
    if (type != QEvent::Drop)
        return true;
    if (folderField) {
        folderField->enter(*path);
    } else {
        // Any file or folder on the input box is answered: an article opens,
        // anything else is told in a box.
        m_window.activateWindow();
        openArticleInto(m_input, *path, m_window);
    }
    return true;
}

} // namespace norvex::app

#pragma once

#include <QObject>

class QEvent;
class QTextEdit;
class QWidget;

namespace norvex::app {

class FolderField;

// Files dropped on the window: a .txt/.docx article on the input box opens
// there (openArticleInto: the same reading, caps and boxes as Ctrl+O), a
// folder on a folder field is put in as if typed. Dragged text is left to
// the boxes themselves.
class ArticleDrop : public QObject {
public:
    ArticleDrop(QTextEdit &input, FolderField &source, FolderField &output, QWidget &window);
    Q_DISABLE_COPY_MOVE(ArticleDrop)

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    FolderField *folderFieldOf(const QObject *watched) const;

    QTextEdit &m_input;
    FolderField &m_source;
    FolderField &m_output;
    QWidget &m_window;
};

} // namespace norvex::app

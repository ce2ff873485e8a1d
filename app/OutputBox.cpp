#include "OutputBox.h"

#include "NewestFirstLayout.h"

#include <QScrollBar>
#include <QAbstractTextDocumentLayout>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>

namespace norvex::app {

OutputBox::OutputBox(QTextBrowser &box)
    : m_box(box), m_textDocument(box.document()), m_namesDocument(new QTextDocument(&box))
{
    // Handed another document, the box deletes the one it made itself unless
    // that one belongs to someone else: both belong to the box.
    m_textDocument->setParent(&box);
    m_namesDocument->setUndoRedoEnabled(false);
    m_namesDocument->setDefaultFont(m_textDocument->defaultFont());
    m_namesDocument->setDefaultTextOption(m_textDocument->defaultTextOption());
    m_namesDocument->setDocumentMargin(m_textDocument->documentMargin());
    m_namesDocument->setDocumentLayout(new NewestFirstLayout(m_namesDocument));
    m_namesDocument->documentLayout()->setPaintDevice(box.viewport());
}

void OutputBox::show(QTextDocument *document)
{
    QTextDocument *const current = m_box.document();
    if (current == document)
        return;
    // The box keeps its document's font in step with its own.
    if (document->defaultFont() != current->defaultFont())
        document->setDefaultFont(current->defaultFont());
    m_box.setDocument(document);
    // Fonts resolve against the box's viewport, as for the document the box
    // started with, also for the list while it is not shown (names still go
    // in then); the box itself drops the device of the document it gives up.
    for (QTextDocument *each : {m_textDocument, m_namesDocument})
        each->documentLayout()->setPaintDevice(m_box.viewport());
}

void OutputBox::setText(const QString &text)
{
    show(m_textDocument);
    m_box.setText(text);
}

void OutputBox::clear()
{
    show(m_textDocument);
    m_box.clear();
}

void OutputBox::addFinishedName(const QObject *run, const QString &name)
{
    QStringList &names = m_finished[run];
    names.append(name);
    // The list on show can simply grow unless it is another run's, someone
    // wrote into its document since, or the name is the first above notes.
    const bool grows = m_listValid && m_listedRun == run && m_namesDocument->revision() == m_listedRevision &&
                       (names.size() > 1 || m_notes[run].isEmpty());
    if (grows)
        addAtTop(name);
    else
        renderList(names, m_notes[run]);
    showList(run);
}

void OutputBox::setNotes(const QObject *run, const QStringList &lines)
{
    m_notes[run] = lines;
    // Notes change seldom (an article not written): the whole list is laid out again.
    renderList(m_finished[run], lines);
    showList(run);
}

void OutputBox::showList(const QObject *run)
{
    m_listedRun = run;
    m_listValid = true;
    m_listedRevision = m_namesDocument->revision();
    show(m_namesDocument);
    // As after setText: the cursor at the start, nothing selected and the
    // view at the top (setText empties the box on the way, which scrolls).
    m_box.setTextCursor(QTextCursor(m_namesDocument));
    m_box.verticalScrollBar()->setValue(0);
    m_box.horizontalScrollBar()->setValue(0);
}

std::optional<QString> OutputBox::nameAt(const QPoint &viewportPoint) const
{
    if (!m_listValid || m_box.document() != m_namesDocument || m_namesDocument->revision() != m_listedRevision)
        return std::nullopt;
    const auto names = m_finished.find(m_listedRun);
    if (names == m_finished.end())
        return std::nullopt;
    // The names fill the first paragraphs, newest first; the notes follow.
    const QTextCursor at = m_box.cursorForPosition(viewportPoint);
    const int paragraph = at.block().blockNumber();
    // A point below the text finds the last paragraph: the blank line or a note.
    if (paragraph < 0 || paragraph >= names->second.size())
        return std::nullopt;
    return names->second.at(names->second.size() - 1 - paragraph);
}

void OutputBox::forgetRun(const QObject *run)
{
    m_finished.erase(run);
    m_notes.erase(run);
    if (m_listValid && m_listedRun == run) {
        m_listValid = false;
        m_listedRun = nullptr;
        if (m_box.document() != m_namesDocument)
            m_namesDocument->clear();
    }
}

void OutputBox::renderList(const QStringList &oldestFirst, const QStringList &notes)
{
    QString text;
    for (auto name = oldestFirst.crbegin(); name != oldestFirst.crend(); ++name)
        text += *name + QLatin1Char('\n');
    // Under the names after a blank line; alone when nothing is written yet.
    if (!notes.isEmpty())
        text += (oldestFirst.isEmpty() ? QString() : QStringLiteral("\n")) + notes.join(QLatin1Char('\n'));
    m_namesDocument->setPlainText(text);
}

void OutputBox::addAtTop(const QString &name)
{
    // The box measures where its cursor was whenever the cursor moves. Left
    // at the start, the cursor would end up selecting the new line and be
    // measured in the paragraph below it, a new one each time, whose glyphs
    // then stay in memory: one paragraph's worth per name. So it waits at
    // the end of the list, which is always the same paragraph.
    if (m_box.document() == m_namesDocument) {
        QTextCursor end(m_namesDocument);
        end.movePosition(QTextCursor::End);
        m_box.setTextCursor(end);
    }
    // The same text setPlainText would make of the whole list, and broken
    // into paragraphs the same way. In an edit block the cursor does not
    // measure where it ends up either.
    QTextCursor cursor(m_namesDocument);
    cursor.beginEditBlock();
    cursor.insertText(name + QLatin1Char('\n'));
    cursor.endEditBlock();
}

} // namespace norvex::app

#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <optional>
#include <unordered_map>

class QObject;
class QPoint;
class QTextBrowser;
class QTextDocument;

namespace norvex::app {

// The output box (outputBox) and what it shows: ordinary text (a
// rewrite, a notice, the wait text) or the list of the articles a batch run
// has written, newest first, one per line. The list has a document of its
// own, laid out by NewestFirstLayout, so each name a run adds costs the same
// however long the list has grown; switching between the two documents moves
// no text. Every write to the box goes through here.
class OutputBox {
public:
    explicit OutputBox(QTextBrowser &box);
    Q_DISABLE_COPY_MOVE(OutputBox)

    // Ordinary text; Qt decides between plain and rich text, as setText does.
    void setText(const QString &text);
    void clear();

    // `run` has written the article `name`: the box lists every name that run
    // has written, the new one at the top. Runs are told apart, so a stopped
    // run still finishing its article shows its own list, not a newer run's.
    void addFinishedName(const QObject *run, const QString &name);
    // The lines shown under the names `run` has written (its unwritten
    // articles); the names stay. Replaces the run's earlier lines.
    void setNotes(const QObject *run, const QStringList &lines);
    // The run is over; its list is not needed any more.
    void forgetRun(const QObject *run);

    // The run whose names are on show, and the written name at a point of the
    // box's viewport; none when the point is on no written name.
    const QObject *listedRun() const { return m_listValid ? m_listedRun : nullptr; }
    std::optional<QString> nameAt(const QPoint &viewportPoint) const;

private:
    void show(QTextDocument *document);
    // Shows the run's list, the view at its top.
    void showList(const QObject *run);
    void renderList(const QStringList &oldestFirst, const QStringList &notes);
    void addAtTop(const QString &name);

    QTextBrowser &m_box;
    QTextDocument *m_textDocument;                               // the box's own; a child of the box
    QTextDocument *m_namesDocument;                              // a child of the box
    std::unordered_map<const QObject *, QStringList> m_finished; // per run, oldest first
    std::unordered_map<const QObject *, QStringList> m_notes;    // per run, under the names
    // Whose list m_namesDocument holds, and its revision after our last edit:
    // any other revision means someone wrote into it since.
    const QObject *m_listedRun = nullptr;
    bool m_listValid = false;
    int m_listedRevision = -1;
};

} // namespace norvex::app

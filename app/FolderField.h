#pragma once

#include <QObject>
#include <QString>
#include <QtGlobal>

class QLineEdit;
class QWidget;

namespace norvex::app {

// One folder field of the batch area with its "浏览" button: what it shows
// is what the batch uses. A folder typed, pasted or picked is remembered in
// the settings under its key; a path that names no folder is refused with a
// box naming it, or, for a field that offers it, a missing folder is made
// when the user says yes; a cancelled picker changes nothing.
class FolderField {
public:
    // `what` names the folder in boxes and the picker's title ("源文件夹", "输出文件夹").
    enum class Missing { refused, offerToCreate };
    FolderField(QLineEdit &field, QString settingsKey, QString what, QWidget &window,
                Missing missing = Missing::refused);
    Q_DISABLE_COPY_MOVE(FolderField)

    // The picker, opened at the field's folder.
    void pick();
    // The field's path as the batch uses it (blanks and quotes of a pasted
    // path taken off); empty when the field is.
    QString folder() const;
    // Checks the field: a folder is remembered and true; an empty field is
    // left to the batch ("请先选择文件路径") and true; a missing folder the
    // user has made here is remembered and true; anything else is told in a
    // box and false.
    bool commit();
    // A path put in as if typed (a folder dropped on the field): the field
    // shows it, as one step Ctrl+Z takes back, and it is checked and
    // remembered as when the field is left.
    void enter(const QString &path);
    QLineEdit &lineEdit() const { return m_field; }

private:
    void remember(const QString &folder);
    // Asks to make the missing folder and makes it; false when the user says
    // no or it cannot be made (a box says why).
    bool created(const QString &path);

    QLineEdit &m_field;
    QString m_key;
    QString m_what;
    QWidget &m_window;
    Missing m_missing;
    QString m_remembered;   // the last folder stored, so an unchanged field is not stored again
    bool m_telling = false; // a box is open: the field's focus-out must not ask again
    // The field may outlive this helper while the window is torn down: its
    // signal and the pending check end with this object.
    QObject m_lifetime;
    bool m_checkPending = false; // the field was left; its check is due
};

// The path with blanks, a pair of surrounding quotes (Explorer's "copy as
// path") and a trailing separator taken off.
QString cleanFolderPath(const QString &typed);

// Source and output are the same folder, or one lies inside the other: the
// batch would read its own results or write over its articles.
bool foldersOverlap(const QString &source, const QString &output);

} // namespace norvex::app

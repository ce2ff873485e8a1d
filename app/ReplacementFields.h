#pragma once

#include <QObject>
#include <QString>

class QLineEdit;

namespace norvex::app {

// The replacement list's two fields (searchTermsEdit, replacementsEdit) kept
// in the settings as the user leaves them, like the folder fields: when a
// field is left, at a start and when the window closes, so a list cleared
// and never used is still cleared at the next start.
class ReplacementFields {
public:
    // The fields show what the settings hold now.
    ReplacementFields(QLineEdit &search, QLineEdit &replacements);
    Q_DISABLE_COPY_MOVE(ReplacementFields)

    // Stores both fields unless they are what was stored last. A failure is
    // only logged: the list still works for this session.
    void store();

private:
    QLineEdit &m_search;
    QLineEdit &m_replacements;
    QString m_storedSearch;
    QString m_storedReplacements;
    QObject m_lifetime; // the fields' signals end with this object
};

} // namespace norvex::app

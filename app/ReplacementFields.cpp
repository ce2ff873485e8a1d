/*
 * Keeps the two replacement fields in the settings. It writes them whenever either field finishes
 * editing, but only when the pair differs from the pair it stored last.
 */
#include "ReplacementFields.h"

#include "StartChecks.h"

#include <QLineEdit>

namespace norvex::app {

ReplacementFields::ReplacementFields(QLineEdit &search, QLineEdit &replacements)
    : m_search(search), m_replacements(replacements), m_storedSearch(search.text()),
      m_storedReplacements(replacements.text())
{
    // The context is m_lifetime, a member, so these connections end with this object even when the
    // fields outlive it.
    QObject::connect(&m_search, &QLineEdit::editingFinished, &m_lifetime, [this] { store(); });
    QObject::connect(&m_replacements, &QLineEdit::editingFinished, &m_lifetime, [this] { store(); });
}

void ReplacementFields::store()
{
    // The comparison is with the last stored pair, not with the settings file; an unchanged pair
    // writes nothing.
    if (m_search.text() == m_storedSearch && m_replacements.text() == m_storedReplacements)
        return;
    m_storedSearch = m_search.text();
    m_storedReplacements = m_replacements.text();
    rememberReplacementFields(m_search, m_replacements);
}

} // namespace norvex::app

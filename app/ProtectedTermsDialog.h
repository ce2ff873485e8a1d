#pragma once

#include "norvex/engine/ProtectedTerms.h"

#include <QDialog>

class QCheckBox;
class QPlainTextEdit;
class QPushButton;

namespace norvex::app {

// "保护词": the terms every rewrite gives back as written (one a line, or
// separated by "," or "，"), and whether numbers and dates or addresses and
// Latin words are kept too. OK saves to Protection.ini and counts from the
// next rewrite or batch; Cancel changes nothing.
class ProtectedTermsDialog : public QDialog {
    Q_OBJECT
public:
    explicit ProtectedTermsDialog(const engine::TermProtection &stored, QWidget *parent = nullptr);
    Q_DISABLE_COPY_MOVE(ProtectedTermsDialog)

    // What the fields say.
    engine::TermProtection enteredProtection() const;

    void accept() override;

private:
    engine::TermProtection m_stored;
    QPlainTextEdit *m_terms = nullptr;
    QCheckBox *m_numbersAndDates = nullptr;
    QCheckBox *m_urlsAndLatin = nullptr;
};

// Opens the dialog on the stored terms; on OK they are saved and applied.
void editProtectedTerms(QWidget *parent);

// A small "保护词…" button right of the replacement list's second field,
// opening the dialog over the window.
QPushButton *addProtectedTermsButton(QWidget &window, QWidget &sidePanel);

} // namespace norvex::app

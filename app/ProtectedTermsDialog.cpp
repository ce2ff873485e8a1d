/*
 * Builds a dialog that edits term protection: a term list, one term to a line, and two check
 * boxes, all filled from the stored settings. enteredProtection reads the fields back into a
 * TermProtection. accept saves that value first; only when the save succeeds does it become the
 * current protection and the dialog close. editProtectedTerms reads the stored settings and runs
 * the dialog, and addProtectedTermsButton puts a button on the side panel that opens it.
 */
#include "ProtectedTermsDialog.h"

#include "MessageBoxes.h"

#include "norvex/Errors.h"
#include "norvex/settings/CurrentSettings.h"
#include "norvex/settings/SettingsFiles.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace norvex::app {
namespace {

const QString kTitle = QStringLiteral("保护词");

} // namespace

// The stored value is kept so that enteredProtection can recognise stored terms that contain
// separator characters.
ProtectedTermsDialog::ProtectedTermsDialog(const engine::TermProtection &stored, QWidget *parent)
    : QDialog(parent), m_stored(stored)
{
    setObjectName(QStringLiteral("ProtectedTermsDialog"));
    setWindowTitle(kTitle);
    auto *column = new QVBoxLayout(this);

    column->addWidget(new QLabel(QStringLiteral("保护词（每行一个，或用 , ，分隔）："), this));
    m_terms = new QPlainTextEdit(this);
    m_terms->setObjectName(QStringLiteral("protectedTermsEdit"));
    // Stored terms pass through usableTerms before display and are joined one to a line, the same
    // shape enteredProtection splits on.
    m_terms->setPlainText(engine::usableTerms(stored.terms).join(QLatin1Char('\n')));
    // Tab moves the focus instead of typing a tab character into the list.
    m_terms->setTabChangesFocus(true);
    column->addWidget(m_terms);
    auto *explanation = new QLabel(
        QStringLiteral("品牌、产品名、关键词、人名地名等在改写中原样保留；保留不住时结果照常给出，并列出未保留的词。"),
        this);
    explanation->setObjectName(QStringLiteral("protectedTermsExplanation"));
    explanation->setWordWrap(true);
    explanation->setStyleSheet(QStringLiteral("color: gray;"));
    column->addWidget(explanation);

    m_numbersAndDates = new QCheckBox(QStringLiteral("自动保护数字和日期"), this);
    m_numbersAndDates->setObjectName(QStringLiteral("keepNumbersCheckBox"));
    m_numbersAndDates->setChecked(stored.numbersAndDates);
    column->addWidget(m_numbersAndDates);
    m_urlsAndLatin = new QCheckBox(QStringLiteral("自动保护网址和英文"), this);
    m_urlsAndLatin->setObjectName(QStringLiteral("keepLatinCheckBox"));
    m_urlsAndLatin->setChecked(stored.urlsAndLatin);
    column->addWidget(m_urlsAndLatin);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("确定"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("取消"));
    connect(buttons, &QDialogButtonBox::accepted, this, &ProtectedTermsDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &ProtectedTermsDialog::reject);
    column->addWidget(buttons);
    resize(360, 320);
}

engine::TermProtection ProtectedTermsDialog::enteredProtection() const
{
    engine::TermProtection protection;
    QStringList terms;
    // Each line is handled on its own. A line that, trimmed, equals a stored term is kept whole.
    // Any other line goes through parseProtectedTerms, so "1,299元" stays one term when it was
    // stored that way but is split when newly typed.
    for (const QString &line : m_terms->toPlainText().split(QLatin1Char('\n'))) {
        // A stored term holding a comma ("1,299元", from the command line's
        // terms file) is shown on a line of its own and stays one term.
        if (m_stored.terms.contains(line.trimmed()))
            terms.append(line.trimmed());
        else
            terms += engine::parseProtectedTerms(line);
    }
    // usableTerms is applied to the combined list, so what is saved follows the same filtering as
    // what was displayed.
    protection.terms = engine::usableTerms(terms);
    protection.numbersAndDates = m_numbersAndDates->isChecked();
    protection.urlsAndLatin = m_urlsAndLatin->isChecked();
    return protection;
}

void ProtectedTermsDialog::accept()
{
    // The fields are read once, so the value saved is exactly the value made current.
    const engine::TermProtection protection = enteredProtection();
    try {
        norvex::settings::saveProtectionSettings(protection);
    } catch (const Failure &error) {
        showMessage(this, QMessageBox::Warning, kTitle, QStringLiteral("保护词无法保存：%1").arg(error.message()));
        return;
    }
    // The protection becomes current only after the file was written, so the session and the file
    // agree.
    norvex::settings::setCurrentProtection(protection);
    QDialog::accept();
}

void editProtectedTerms(QWidget *parent)
{
    // A damaged file opens empty; OK replaces it as a whole.
    engine::TermProtection stored;
    // Only a Failure is swallowed, leaving a default-constructed value; other exceptions pass
    // through.
    try {
        stored = norvex::settings::readProtectionSettings();
    } catch (const Failure &) {
    }
    ProtectedTermsDialog dialog(stored, parent);
    // The result is not checked because accept has already saved and applied the protection.
    dialog.exec();
}

QPushButton *addProtectedTermsButton(QWidget &window, QWidget &sidePanel)
{
    auto *button = new QPushButton(QStringLiteral("保护词…"), &sidePanel);
    button->setObjectName(QStringLiteral("protectedTermsButton"));
    button->setToolTip(QStringLiteral("改写时原样保留的词，以及数字日期、网址英文"));
    // Right of the replacements field, below the replacement list's help button.
    button->setGeometry(215, 88, 62, 23);
    // The window is both the context and the captured reference, so the lambda cannot run after
    // the window is destroyed.
    QObject::connect(button, &QPushButton::clicked, &window, [&window] { editProtectedTerms(&window); });
    return button;
}

} // namespace norvex::app

/*
 * Scores a rewrite against its source and shows the result through widgets the panel is handed but
 * does not own. show stores both texts, fills in the figures and enables the switch and button,
 * while clear empties everything and disables both. The switch reapplies or removes kept-run
 * colouring in the output box through markOutput. The button builds a fresh side-by-side dialog
 * each time. Both paths colour text through keptSelections.
 */
#include "OriginalityPanel.h"

#include <QCheckBox>
#include <QDialog>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QTextCursor>

namespace norvex::app {

QList<QTextEdit::ExtraSelection> keptSelections(QTextEdit &edit, const QVector<engine::TextRange> &ranges)
{
    QList<QTextEdit::ExtraSelection> selections;
    for (const engine::TextRange &range : ranges) {
        QTextEdit::ExtraSelection selection;
        selection.cursor = QTextCursor(edit.document());
        // The selection spans start up to start plus length: start 4 and length 3 selects
        // positions 4, 5 and 6.
        selection.cursor.setPosition(range.start);
        selection.cursor.setPosition(range.start + range.length, QTextCursor::KeepAnchor);
        selection.format.setBackground(kKeptWordingColour);
        selections.append(selection);
    }
    return selections;
}

namespace {

// One side of the comparison: read-only text with its kept runs coloured.
QTextEdit *comparisonSide(QWidget &parent, const QString &objectName, const QString &text, const QString &other)
{
    auto *side = new QTextEdit(&parent);
    side->setObjectName(objectName);
    side->setReadOnly(true);
    side->setPlainText(text);
    // Marked on the document's own text, so positions match what is shown.
    side->setExtraSelections(keptSelections(*side, engine::keptRanges(side->toPlainText(), other)));
    return side;
}

} // namespace

OriginalityPanel::OriginalityPanel(QLabel &figures, QCheckBox &markSwitch, QPushButton &compareButton,
                                   QTextEdit &outputBox, QWidget &dialogParent)
    : m_figures(figures), m_markSwitch(markSwitch), m_compareButton(compareButton), m_outputBox(outputBox),
      m_dialogParent(dialogParent)
{
    // The output box is the context object, so both connections are dropped once it is destroyed.
    QObject::connect(&m_markSwitch, &QCheckBox::toggled, &m_outputBox, [this](bool on) { markOutput(on); });
    QObject::connect(&m_compareButton, &QPushButton::clicked, &m_outputBox, [this] { openComparison(); });
    // Starts in the nothing-scored state, with the switch and button disabled.
    clear();
}

void OriginalityPanel::show(const QString &source, const QString &rewrite, int protectedHeld, int protectedKept)
{
    m_source = source;
    m_rewrite = rewrite;
    const engine::OriginalityFigures figures = engine::scoreOriginality(source, rewrite);
    QString text = QStringLiteral("原创度 %1%　保留原文 %2%")
                       .arg(engine::percentText(figures.originalityTenths), engine::percentText(figures.keptTenths));
    if (protectedHeld > 0)
        text += QStringLiteral("　保护词 %1/%2").arg(protectedKept).arg(protectedHeld);
    m_figures.setText(text);
    m_figures.setToolTip(QStringLiteral("8字重合 %1%").arg(engine::percentText(figures.containmentTenths)));
    m_markSwitch.setEnabled(true);
    m_compareButton.setEnabled(true);
    // Marks the new rewrite at once if the switch is already on; otherwise this removes marks left
    // from an earlier rewrite.
    markOutput(m_markSwitch.isChecked());
}

void OriginalityPanel::clear()
{
    m_source.clear();
    m_rewrite.clear();
    m_figures.clear();
    m_figures.setToolTip(QString());
    m_markSwitch.setEnabled(false);
    m_compareButton.setEnabled(false);
    m_outputBox.setExtraSelections({});
}

void OriginalityPanel::markOutput(bool on)
{
    // After clear, m_rewrite is empty, so toggling the switch on marks nothing.
    if (!on || m_rewrite.isEmpty()) {
        m_outputBox.setExtraSelections({});
        return;
    }
    // Ranges are taken from the box's current text rather than m_rewrite, so positions fit what
    // the document holds.
    m_outputBox.setExtraSelections(
        keptSelections(m_outputBox, engine::keptRanges(m_outputBox.toPlainText(), m_source)));
}

void OriginalityPanel::openComparison()
{
    // WA_DeleteOnClose deletes the old dialog and nulls the QPointer, so at most one comparison
    // stays open.
    if (m_comparison)
        m_comparison->close();
    auto *dialog = new QDialog(&m_dialogParent);
    dialog->setObjectName(QStringLiteral("compareDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(QStringLiteral("对比"));
    auto *grid = new QGridLayout(dialog);
    grid->addWidget(new QLabel(QStringLiteral("原文"), dialog), 0, 0);
    grid->addWidget(new QLabel(QStringLiteral("改写"), dialog), 0, 1);
    grid->addWidget(comparisonSide(*dialog, QStringLiteral("sourceView"), m_source, m_rewrite), 1, 0);
    grid->addWidget(comparisonSide(*dialog, QStringLiteral("rewriteView"), m_rewrite, m_source), 1, 1);
    dialog->resize(900, 520);
    m_comparison = dialog;
    dialog->show();
}

} // namespace norvex::app

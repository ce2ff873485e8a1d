#pragma once

#include "norvex/engine/Originality.h"

#include <QColor>
#include <QList>
#include <QPointer>
#include <QString>
#include <QTextEdit>

class QCheckBox;
class QDialog;
class QLabel;
class QPushButton;
class QWidget;

namespace norvex::app {

// The colour behind wording a rewrite kept from its source.
inline const QColor kKeptWordingColour(255, 214, 102);

// Extra selections that colour the ranges of the edit's document.
QList<QTextEdit::ExtraSelection> keptSelections(QTextEdit &edit, const QVector<engine::TextRange> &ranges);

// The parts under the output box that say how original the last single
// rewrite is: the figures, a switch that marks the kept runs in the output
// box, and the button that opens source and rewrite side by side.
class OriginalityPanel {
public:
    OriginalityPanel(QLabel &figures, QCheckBox &markSwitch, QPushButton &compareButton, QTextEdit &outputBox,
                     QWidget &dialogParent);
    Q_DISABLE_COPY_MOVE(OriginalityPanel)

    // The rewrite as the output box shows it, against the article as typed;
    // "保护词 12/12" after the figures when the article held protected terms.
    void show(const QString &source, const QString &rewrite, int protectedHeld = 0, int protectedKept = 0);
    // Nothing scored: the figures, the marks and the switch go.
    void clear();

    // The side-by-side view while it is open (tests look into it).
    QDialog *comparison() const { return m_comparison; }

private:
    void markOutput(bool on);
    void openComparison();

    QLabel &m_figures;
    QCheckBox &m_markSwitch;
    QPushButton &m_compareButton;
    QTextEdit &m_outputBox;
    QWidget &m_dialogParent;
    QString m_source;
    QString m_rewrite;
    QPointer<QDialog> m_comparison;
};

} // namespace norvex::app

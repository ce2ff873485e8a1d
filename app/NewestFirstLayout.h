#pragma once

#include <QAbstractTextDocumentLayout>
#include <QFont>
#include <QSizeF>
#include <QTextOption>

#include <memory>
#include <vector>

class QTextBlock;
class QTextLayout;

namespace norvex::app {

// Lays out a plain-text document whose paragraphs are added at its top, such
// as the finished names of a batch run listed newest first. Adding a
// paragraph there lays out that paragraph alone: each paragraph's place is
// kept as its distance from the end of the document, which paragraphs added
// above it do not change. Qt's own layout instead moves every following
// paragraph on each insertion at the top, so that a list of n names costs
// O(n) per name.
//
// It places, draws and hit-tests paragraphs exactly as QTextDocumentLayout
// does for plain text with the default formats (the document margin around
// the text, paragraphs broken into lines at the page width, line heights
// rounded up to whole pixels, no paragraph spacing), so a text looks the same
// under either layout. Any other change to the text lays out the whole
// document again. The places for the last two page widths are kept, since a
// view flips between two widths as its scroll bar comes and goes; going back
// to a width lays out only the paragraphs added meanwhile.
//
// It keeps nothing per paragraph but its place (Qt's layout keeps every
// paragraph's lines): only the lines of the few paragraphs drawn or
// hit-tested lately are kept, to repaint the view without breaking them
// again.
class NewestFirstLayout : public QAbstractTextDocumentLayout {
    Q_OBJECT
public:
    explicit NewestFirstLayout(QTextDocument *document);

    void draw(QPainter *painter, const PaintContext &context) override;
    int hitTest(const QPointF &point, Qt::HitTestAccuracy accuracy) const override;
    int pageCount() const override;
    QSizeF documentSize() const override;
    QRectF frameBoundingRect(QTextFrame *frame) const override;
    QRectF blockBoundingRect(const QTextBlock &block) const override;

protected:
    void documentChanged(int from, int charsRemoved, int charsAdded) override;

private:
    struct Margins {
        qreal top = 0;
        qreal bottom = 0;
        qreal left = 0; // where lines start
        qreal right = 0;
        qreal frameLeft = 0; // text is clipped to the frame less these
        qreal frameRight = 0;
        friend bool operator==(const Margins &, const Margins &) = default;
    };
    // Everything besides the text that decides where lines break.
    struct Basis {
        qreal pageWidth = 0;
        int dpiX = 0; // of the paint device fonts resolve against; 0: none
        int dpiY = 0;
        Margins margins;
        QFont font;
        QTextOption option;
        bool operator==(const Basis &other) const;
        qreal lineWidth() const;
    };
    // Where the paragraphs go for one basis.
    struct Placement {
        Basis basis;
        // By age: element 0 is the last paragraph, the newest one is at the
        // back. Each holds the height of all paragraphs below that one.
        std::vector<qreal> fromEnd;
        qreal contentHeight = 0;
        qreal widestLine = 0;
    };

    Basis currentBasis() const;
    Margins frameMargins() const;
    bool addedAtTop(int from, int charsRemoved, int charsAdded) const;
    // Makes a placement for the current basis the first one, laying out
    // whatever it lacks.
    void placeForCurrentBasis();
    // Adds the paragraphs the placement lacks: those added at the top since.
    void catchUp(Placement &placement);
    // Breaks one paragraph into lines as Qt's layout does; returns its height.
    qreal layoutParagraph(QTextLayout &layout, const QTextBlock &block, const Basis &basis, qreal *widestLine) const;
    void updateSize();

    bool laidOut() const { return !m_placements.empty(); }
    const Placement &current() const { return m_placements.front(); }
    int paragraphCount() const { return static_cast<int>(current().fromEnd.size()); }
    // Top of paragraph `number` (counted from the top) in document
    // coordinates, and its height.
    qreal paragraphTop(int number) const;
    // The last paragraph whose top is at or above y.
    int paragraphAtY(qreal y) const;
    // Breaks the paragraph into `layout` for the current basis and puts it
    // where paragraph `number` belongs now.
    void place(QTextLayout &layout, const QTextBlock &block, int number) const;
    // The lines of paragraph `number` for the current basis, placed, from
    // the cache of those drawn lately.
    QTextLayout &drawnLines(const QTextBlock &block, int number) const;
    void forgetDrawnLines(int fromAge) const;

    std::vector<Placement> m_placements; // the current one first
    struct DrawnLines {
        int age = 0;
        std::unique_ptr<QTextLayout> lines;
        quint64 lastUse = 0;
    };
    mutable std::vector<DrawnLines> m_drawn; // for the first placement only
    mutable quint64 m_uses = 0;
    int m_revision = -1; // the document revision the placements reflect
    QSizeF m_size;
};

} // namespace norvex::app

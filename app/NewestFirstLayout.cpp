/*
 * A text layout for a document whose new paragraphs arrive at its start, so that adding them need
 * not break the older ones again. Each Placement records, per paragraph age (0 for the last
 * paragraph), the height of everything below it; paragraph tops are derived from that, so
 * paragraphs added at the top only append entries. Up to two placements are kept, one per Basis
 * (page width, dpi, margins, font, options), with the current one at the front. A cache of up to
 * 96 laid-out paragraphs, keyed by age and evicted by least recent use, serves draw and hitTest.
 */
#include "NewestFirstLayout.h"

#include <QPaintDevice>
#include <QPainter>
#include <QStyle>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextLayout>
#include <QtMath>

#include <algorithm>
#include <cmath>

namespace norvex::app {
namespace {

// Qt's layout computes in 26.6 fixed point; rounding to 1/64 the same way
// keeps comparisons and sums identical to its results.
qreal fixed(qreal value)
{
    // For example, 10.3 becomes 659 sixty-fourths, that is 10.296875.
    return std::round(value * 64.0) / 64.0;
}

} // namespace

NewestFirstLayout::NewestFirstLayout(QTextDocument *document) : QAbstractTextDocumentLayout(document) {}

// left and right add border and padding to the frame margin, so a margin of 4, a border of 1 and a
// padding of 2 give 7. frameLeft and frameRight keep the margin alone, and draw clips with them.
NewestFirstLayout::Margins NewestFirstLayout::frameMargins() const
{
    const QTextFrameFormat format = document()->rootFrame()->frameFormat();
    const qreal border = fixed(format.border());
    const qreal padding = fixed(format.padding());
    Margins margins;
    margins.frameLeft = fixed(format.leftMargin());
    margins.frameRight = fixed(format.rightMargin());
    margins.left = margins.frameLeft + border + padding;
    margins.right = margins.frameRight + border + padding;
    margins.top = fixed(format.topMargin()) + border + padding;
    margins.bottom = fixed(format.bottomMargin()) + border + padding;
    return margins;
}

// Only the text option's fields that affect line breaking are compared; any difference means every
// paragraph must be broken again under a new placement.
bool NewestFirstLayout::Basis::operator==(const Basis &other) const
{
    return pageWidth == other.pageWidth && dpiX == other.dpiX && dpiY == other.dpiY && margins == other.margins &&
           font == other.font && option.wrapMode() == other.option.wrapMode() &&
           option.alignment() == other.option.alignment() && option.textDirection() == other.option.textDirection() &&
           option.flags() == other.option.flags() && option.tabStopDistance() == other.option.tabStopDistance() &&
           option.tabs() == other.option.tabs();
}

qreal NewestFirstLayout::Basis::lineWidth() const
{
    return fixed(qMax(qreal(0), pageWidth)) - margins.left - margins.right;
}

NewestFirstLayout::Basis NewestFirstLayout::currentBasis() const
{
    // Without a paint device both dpi values are 0, which still compares equal from one call to
    // the next.
    const QPaintDevice *const device = paintDevice();
    return {document()->pageSize().width(),     device ? device->logicalDpiX() : 0,
            device ? device->logicalDpiY() : 0, frameMargins(),
            document()->defaultFont(),          document()->defaultTextOption()};
}

void NewestFirstLayout::documentChanged(int from, int charsRemoved, int charsAdded)
{
    // A null page size means no width to break lines at, so every placement and kept line is
    // dropped, and the revision is reset so the next change is treated as new text.
    if (document()->pageSize().isNull()) {
        // No page yet (the view has not been sized): nothing can be placed.
        m_placements.clear();
        forgetDrawnLines(0);
        m_revision = -1;
        return;
    }
    // Several notifications for one revision, such as a resize or format change, keep the
    // placements and only re-check the basis below.
    if (document()->revision() != m_revision) {
        // Paragraphs added at the top leave every placement valid for what
        // it holds; any other change of the text leaves none.
        if (laidOut() && addedAtTop(from, charsRemoved, charsAdded)) {
            // Qt reuses the first paragraph's storage for the new first line
            // and gives the old one new storage: lines kept for it are stale.
            forgetDrawnLines(paragraphCount() - 1);
        } else {
            m_placements.clear();
            forgetDrawnLines(0);
        }
        // The revision is recorded only after the placements are cleared or kept.
        m_revision = document()->revision();
    }
    // Re-checked on every call, because a page width or font change does not change the revision.
    placeForCurrentBasis();
    updateSize();
    emit update();
}

// True only for an insertion at position 0 that removed nothing and added paragraphs. Inserting
// "abcd\nefghi\n" (11 characters) adds two paragraphs, and the former first one must then begin at
// 11.
bool NewestFirstLayout::addedAtTop(int from, int charsRemoved, int charsAdded) const
{
    const int added = document()->blockCount() - paragraphCount();
    if (from != 0 || charsRemoved != 0 || added <= 0)
        return false;
    // The change ends exactly where the paragraph that was first begins, so
    // everything from there on is as it was.
    return document()->findBlockByNumber(added).position() == charsAdded;
}

void NewestFirstLayout::placeForCurrentBasis()
{
    const Basis basis = currentBasis();
    // The lines kept for drawing belong to the current placement, so a change of basis leaves none
    // of them usable.
    if (laidOut() && !(current().basis == basis))
        forgetDrawnLines(0); // they were broken for the other page width
    const auto found = std::find_if(m_placements.begin(), m_placements.end(),
                                    [&basis](const Placement &p) { return p.basis == basis; });
    if (found == m_placements.end()) {
        Placement placement;
        placement.basis = basis;
        // A new basis goes to the front with no paragraphs, and catchUp below lays out the whole
        // document for it.
        m_placements.insert(m_placements.begin(), std::move(placement));
    } else {
        // A known basis moves to the front unchanged, so returning to an earlier width reuses its
        // heights and only the paragraphs added since need a layout.
        std::rotate(m_placements.begin(), found, found + 1);
    }
    // At most two placements, the current one and the one before, so switching back and forth
    // between two widths costs nothing.
    if (m_placements.size() > 2)
        m_placements.pop_back();
    catchUp(m_placements.front());
}

void NewestFirstLayout::catchUp(Placement &placement)
{
    // fromEnd holds one entry per paragraph laid out, so with 5 entries and 7 paragraphs,
    // paragraphs 1 and 0 are laid out, in that order, as ages 5 and 6.
    const int missing = document()->blockCount() - static_cast<int>(placement.fromEnd.size());
    if (missing <= 0)
        return;
    // The paragraphs it lacks are the newest ones, at the top: oldest first.
    QTextBlock block = document()->findBlockByNumber(missing - 1);
    for (int i = 0; i < missing; ++i, block = block.previous()) {
        QTextLayout paragraph(block);
        // Each entry is the height of everything older than its paragraph, recorded before that
        // paragraph's own height is added.
        placement.fromEnd.push_back(placement.contentHeight);
        placement.contentHeight += layoutParagraph(paragraph, block, placement.basis, &placement.widestLine);
    }
}

// Returns the paragraph's height, 0 for a hidden one, and raises widestLine to the right edge of
// its widest line. Lines are positioned relative to the paragraph's own top.
qreal NewestFirstLayout::layoutParagraph(QTextLayout &layout, const QTextBlock &block, const Basis &basis,
                                         qreal *widestLine) const
{
    if (!block.isVisible())
        return 0;

    // The same text option and line breaking as QTextDocumentLayout.
    const QTextBlockFormat format = block.blockFormat();
    const Qt::LayoutDirection direction = block.textDirection();
    QTextOption option = basis.option;
    option.setTextDirection(direction);
    option.setTabs(format.tabPositions());
    Qt::Alignment alignment = basis.option.alignment();
    if (format.hasProperty(QTextFormat::BlockAlignment))
        alignment = format.alignment();
    option.setAlignment(QStyle::visualAlignment(direction, alignment));
    // A negative page width means no width limit, so lines break only where the text itself breaks
    // them.
    if (format.nonBreakableLines() || basis.pageWidth < 0)
        option.setWrapMode(QTextOption::ManualWrap);
    layout.setTextOption(option);
    const bool wordOrAnywhere = option.wrapMode() == QTextOption::WrapAtWordBoundaryOrAnywhere;

    const qreal lineWidth = basis.lineWidth();
    qreal y = 0;
    qreal bottom = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLeadingIncluded(true);
        line.setLineWidth(lineWidth);
        if (fixed(line.naturalTextWidth()) > lineWidth) {
            // A word wider than the page: break it anywhere for this line.
            line.setLineWidth(lineWidth);
            if (fixed(line.naturalTextWidth()) > lineWidth) {
                // Only for WrapAtWordBoundaryOrAnywhere is anywhere-breaking switched on for this
                // one line and then word wrapping restored for the following lines; other modes
                // let the line run past the width.
                if (wordOrAnywhere) {
                    option.setWrapMode(QTextOption::WrapAnywhere);
                    layout.setTextOption(option);
                }
                line.setLineWidth(qMax(line.naturalTextWidth(), lineWidth));
                if (wordOrAnywhere) {
                    option.setWrapMode(QTextOption::WordWrap);
                    layout.setTextOption(option);
                }
            }
        }
        line.setPosition(QPointF(0, y));
        bottom = y + fixed(line.height());
        // The next line starts at the rounded-up sum of ascent, descent and leading, while bottom
        // keeps the last line's full height, and the larger of the two is returned.
        y += fixed(qCeil(line.ascent() + line.descent() + line.leading()));
        *widestLine = qMax(*widestLine, fixed(line.x() + line.naturalTextWidth()));
    }
    layout.endLayout();
    return qMax(y, bottom);
}

void NewestFirstLayout::updateSize()
{
    const Placement &placement = current();
    const Margins &margins = placement.basis.margins;
    // The width is never below the page's line width, and grows when an unbreakable line is wider.
    const QSizeF size(qMax(placement.basis.lineWidth(), placement.widestLine) + margins.left + margins.right,
                      margins.top + placement.contentHeight + margins.bottom);
    // Views are told of a new size only when it actually changed.
    if (size != m_size) {
        m_size = size;
        emit documentSizeChanged(m_size);
    }
}

qreal NewestFirstLayout::paragraphTop(int number) const
{
    // The newest paragraph is the first one; its age index is the highest.
    const Placement &placement = current();
    // For heights 10, 20 and 30 from oldest to newest, fromEnd is {0, 10, 30} and contentHeight
    // 60; paragraph 0 (age 2) then starts at 0, paragraph 1 at 30 and paragraph 2 at 50 below the
    // top margin.
    const auto age = static_cast<std::size_t>(paragraphCount() - 1 - number);
    const qreal below = age + 1 < placement.fromEnd.size() ? placement.fromEnd[age + 1] : placement.contentHeight;
    return placement.basis.margins.top + placement.contentHeight - below;
}

// Returns the last paragraph whose top is at or above y, and 0 for a y above every paragraph.
int NewestFirstLayout::paragraphAtY(qreal y) const
{
    int low = 0;
    int high = paragraphCount() - 1;
    while (low < high) {
        // Rounding the middle up keeps low moving when high is low + 1, so the loop cannot stall.
        const int middle = (low + high + 1) / 2;
        if (paragraphTop(middle) <= y)
            low = middle;
        else
            high = middle - 1;
    }
    return low;
}

void NewestFirstLayout::place(QTextLayout &layout, const QTextBlock &block, int number) const
{
    const Placement &placement = current();
    // A local copy, so that laying out again for drawing never changes the placement's recorded
    // width.
    qreal widest = placement.widestLine;
    layoutParagraph(layout, block, placement.basis, &widest);
    layout.setPosition(QPointF(placement.basis.margins.left, paragraphTop(number)));
}

QTextLayout &NewestFirstLayout::drawnLines(const QTextBlock &block, int number) const
{
    // A few screens' worth: a view shows a few dozen paragraphs.
    constexpr std::size_t kKept = 96;
    const int age = paragraphCount() - 1 - number;
    // Kept lines are keyed by age rather than paragraph number, because ages stay fixed while
    // paragraphs are added at the top.
    auto kept = std::find_if(m_drawn.begin(), m_drawn.end(), [age](const DrawnLines &d) { return d.age == age; });
    if (kept == m_drawn.end()) {
        // A full cache drops its least recently used entry before adding one, so it never holds
        // more than kKept layouts.
        if (m_drawn.size() >= kKept)
            m_drawn.erase(std::min_element(m_drawn.begin(), m_drawn.end(),
                                           [](const auto &a, const auto &b) { return a.lastUse < b.lastUse; }));
        m_drawn.push_back({age, std::make_unique<QTextLayout>(block), 0});
        kept = std::prev(m_drawn.end());
        place(*kept->lines, block, number);
    } else {
        // Paragraphs added above since have moved it down.
        kept->lines->setPosition(QPointF(current().basis.margins.left, paragraphTop(number)));
    }
    // The counter orders uses for eviction; it is mutable state, updated even from const callers
    // such as hitTest.
    kept->lastUse = ++m_uses;
    return *kept->lines;
}

void NewestFirstLayout::forgetDrawnLines(int fromAge) const
{
    m_drawn.erase(
        std::remove_if(m_drawn.begin(), m_drawn.end(), [fromAge](const DrawnLines &d) { return d.age >= fromAge; }),
        m_drawn.end());
}

void NewestFirstLayout::draw(QPainter *painter, const PaintContext &context)
{
    if (!laidOut() || paragraphCount() == 0)
        return;
    const QRectF frame(QPointF(0, 0), m_size);
    // Text is clipped to the frame without its outer margins, and further to the paint context's
    // clip when one is given.
    const QRectF textClip =
        frame.adjusted(current().basis.margins.frameLeft, 0, -current().basis.margins.frameRight, 0);
    const QRectF clip = context.clip.isValid() ? (context.clip & textClip) : textClip;
    const int cursorWidth = property("cursorWidth").isValid() ? property("cursorWidth").toInt() : 1;

    // With a clip, drawing starts at the paragraph under its top edge and stops at the first
    // paragraph that begins below its bottom edge.
    int number = context.clip.isValid() ? paragraphAtY(context.clip.top()) : 0;
    for (QTextBlock block = document()->findBlockByNumber(number); block.isValid() && number < paragraphCount();
         block = block.next(), ++number) {
        if (context.clip.isValid() && paragraphTop(number) > context.clip.bottom())
            break;
        if (!block.isVisible())
            continue;
        const QTextLayout &paragraph = drawnLines(block, number);
        const QRectF bounds = paragraph.boundingRect().translated(paragraph.position());
        if (context.clip.isValid() && (bounds.bottom() < context.clip.y() || bounds.top() > context.clip.bottom()))
            continue;

        // The selections that touch this paragraph, as Qt's layout hands them on.
        const int start = block.position();
        const int length = block.length();
        QVector<QTextLayout::FormatRange> selections;
        for (const Selection &range : context.selections) {
            const int selectionStart = range.cursor.selectionStart() - start;
            const int selectionEnd = range.cursor.selectionEnd() - start;
            // A selection is turned into an offset within this paragraph, and kept only when part
            // of it falls inside; a selection from 3 to 8 over a paragraph at 5 becomes the range
            // 0 to 3.
            if (selectionStart < length && selectionEnd > 0 && selectionEnd > selectionStart) {
                selections.append({selectionStart, selectionEnd - selectionStart, range.format});
            } else if (!range.cursor.hasSelection() && range.format.hasProperty(QTextFormat::FullWidthSelection) &&
                       block.contains(range.cursor.position())) {
                // A full-width selection without selected text, such as a current-line highlight,
                // covers the whole line holding the cursor.
                const QTextLine line = paragraph.lineForTextPosition(range.cursor.position() - start);
                QTextLayout::FormatRange whole{line.textStart(), line.textLength(), range.format};
                // On the paragraph's last line the range grows by one to cover the paragraph
                // separator, so the highlight reaches the right edge.
                if (whole.start + whole.length == length - 1)
                    ++whole.length; // the line feed too
                selections.append(whole);
            }
        }

        const QPen pen = painter->pen();
        // The text colour comes from the palette for each paragraph, and the painter's pen is
        // restored afterwards.
        painter->setPen(context.palette.color(QPalette::Text));
        paragraph.draw(painter, QPointF(), selections, clip);
        // The cursor is drawn only inside the paragraph that holds its position.
        if (context.cursorPosition >= start && context.cursorPosition < start + length)
            paragraph.drawCursor(painter, QPointF(), context.cursorPosition - start, cursorWidth);
        painter->setPen(pen);
    }
}

int NewestFirstLayout::hitTest(const QPointF &point, Qt::HitTestAccuracy accuracy) const
{
    // -1 when nothing is laid out yet.
    if (!laidOut() || paragraphCount() == 0)
        return -1;
    // As Qt's layout: paragraphs wholly above the point count as passed, the
    // first one not above it decides; the result stays inside the document.
    enum class Hit { before, after, inside, exact };
    Hit hit = Hit::before;
    // From the paragraph before: a point on the boundary belongs to the one above.
    int number = qMax(0, paragraphAtY(point.y()) - 1);
    QTextBlock block = document()->findBlockByNumber(number);
    int position = block.position();
    for (; block.isValid() && number < paragraphCount(); block = block.next(), ++number) {
        if (!block.isVisible())
            continue;
        const QTextLayout &paragraph = drawnLines(block, number);
        const QRectF bounds = paragraph.boundingRect().translated(paragraph.position());
        // Paragraphs run downward in number order, so the first one starting below the point ends
        // the search.
        if (point.y() < bounds.top())
            break; // this and every later paragraph lie below the point
        if (point.y() > bounds.bottom()) {
            // A point below a paragraph moves the position past that paragraph's end, in case no
            // later paragraph contains the point.
            position = qMax(position, block.position() + block.length());
            hit = Hit::after;
            continue;
        }
        const QPointF inside = point - paragraph.position();
        int offset = 0;
        hit = Hit::inside;
        for (int i = 0; i < paragraph.lineCount(); ++i) {
            const QTextLine line = paragraph.lineAt(i);
            const QRectF lineRect = line.naturalTextRect();
            // Inside the paragraph, lines wholly below the point pull the offset toward their
            // start and lines wholly above push it past their end; the line containing the point
            // decides through xToCursor.
            if (lineRect.top() > inside.y()) {
                offset = qMin(offset, line.textStart());
            } else if (lineRect.bottom() <= inside.y()) {
                offset = qMax(offset, line.textStart() + line.textLength());
            } else {
                if (lineRect.left() <= inside.x() && lineRect.right() >= inside.x())
                    hit = Hit::exact;
                offset = line.xToCursor(inside.x(), accuracy == Qt::ExactHit ? QTextLine::CursorOnCharacter
                                                                             : QTextLine::CursorBetweenCharacters);
                break;
            }
        }
        position = block.position() + offset;
        break;
    }
    // An exact hit needs the point on a line's text; any other hit returns -1 in that mode.
    if (accuracy == Qt::ExactHit && hit != Hit::exact)
        return -1;
    // The position is clamped to 0 through characterCount() - 1, so a point below the last
    // paragraph still gives a valid position.
    return std::clamp(position, 0, document()->characterCount() - 1);
}

int NewestFirstLayout::pageCount() const
{
    // The whole document is laid out as one page with no page breaks.
    return 1;
}

QSizeF NewestFirstLayout::documentSize() const
{
    return m_size;
}

QRectF NewestFirstLayout::frameBoundingRect(QTextFrame *frame) const
{
    // Only the root frame has a rectangle; any other frame gets an empty one.
    return frame == document()->rootFrame() ? QRectF(QPointF(0, 0), m_size) : QRectF();
}

QRectF NewestFirstLayout::blockBoundingRect(const QTextBlock &block) const
{
    // Empty for a block that is hidden, belongs to another document or has no placement yet.
    if (!laidOut() || !block.isValid() || !block.isVisible() || block.document() != document())
        return QRectF();
    const int number = block.blockNumber();
    if (number >= paragraphCount())
        return QRectF();
    // Qt's own code (cursor rectangles, moving the cursor) then reads the
    // paragraph's lines from its own layout, so these are broken there.
    QTextLayout *const layout = block.layout();
    // The block's own layout is broken again on every call, with the same options as drawing uses,
    // so the lines Qt reads match the ones drawn.
    place(*layout, block, number);
    QRectF rect = layout->boundingRect();
    rect.moveTopLeft(layout->position());
    return rect;
}

} // namespace norvex::app

/*
 * Provides the shared drawing kit for the generated pictures: font lookup, blank images, rounded
 * cards and chips, rich text, arrows, numbered circles, the header band, mock window controls and
 * the product mark, all painted through a caller-owned QPainter. Font families are looked up once,
 * on first use, and a missing family throws, so the first call that builds a font is where a
 * missing install shows up. The composite helpers (drawCard, drawChip, drawStepNumber,
 * drawHelpHeader) are built from the simpler ones. Apart from prepare, which sets render hints on
 * purpose, each helper puts the painter's pen, brush, font and transform back as it found them.
 */
#include "Canvas.h"

#include <QAbstractTextDocumentLayout>
#include <QFontDatabase>
#include <QLinearGradient>
#include <QPainterPath>
#include <QTextBlock>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QtMath>

#include <stdexcept>

namespace picgen {
namespace {

// Throws std::runtime_error naming the family when it is not in the font database, so generation
// stops here rather than letting QFont fall back to some other family.
QString requireFamily(const QString &family)
{
    if (!QFontDatabase().families().contains(family))
        throw std::runtime_error("font family not installed: " + family.toStdString() + " (install fonts-noto-cjk)");
    return family;
}

} // namespace

QString sansFamily()
{
    // A function-local static, so the database check runs only on the first call. If requireFamily
    // throws, the static stays uninitialised and the next call checks again.
    static const QString family = requireFamily(QStringLiteral("Noto Sans CJK SC"));
    return family;
}

QString serifFamily()
{
    static const QString family = requireFamily(QStringLiteral("Noto Serif CJK SC"));
    return family;
}

QFont sans(qreal pixelSize, int weight)
{
    QFont font(sansFamily());
    // Pixel sizes are whole numbers, so fractional sizes are rounded: 12.5 becomes 13 and 13.5
    // becomes 14.
    font.setPixelSize(qRound(pixelSize));
    font.setWeight(weight);
    // Hinting is turned off only for the sans font; serif keeps Qt's default.
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

QFont serif(qreal pixelSize, int weight)
{
    QFont font(serifFamily());
    font.setPixelSize(qRound(pixelSize));
    font.setWeight(weight);
    return font;
}

void prepare(QPainter &painter)
{
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
}

QImage blankImage(const QSize &size, const QColor &fill)
{
    // Premultiplied ARGB, so a transparent fill also works.
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(fill);
    return image;
}

void fillRounded(QPainter &painter, const QRectF &rect, qreal radius, const QColor &fill, const QColor &border)
{
    painter.save();
    // The default transparent border means no pen at all, so the fill covers exactly rect.
    painter.setPen(border.alpha() == 0 ? QPen(Qt::NoPen) : QPen(border, 1));
    painter.setBrush(fill);
    // With a 1px pen, a half-pixel inset puts the stroke's outer edge on rect's edge instead of
    // straddling it.
    const QRectF r = border.alpha() == 0 ? rect : rect.adjusted(0.5, 0.5, -0.5, -0.5);
    painter.drawRoundedRect(r, radius, radius);
    painter.restore();
}

void drawCard(QPainter &painter, const QRectF &rect, qreal radius, const QColor &fill)
{
    // A few widening, fading outlines give a soft shadow without a blur pass.
    painter.save();
    painter.setPen(Qt::NoPen);
    // Five translucent layers, from widest to narrowest, stack where they overlap, so the shadow
    // is darkest next to the card. For i=5, grow is 4.5: the layer sticks out 4.5px left and
    // right, 3px above and 7px below, which shifts the shadow downward.
    for (int i = 5; i >= 1; --i) {
        painter.setBrush(QColor(0x1f, 0x2a, 0x44, 4));
        const qreal grow = i * 0.9;
        painter.drawRoundedRect(rect.adjusted(-grow, -grow + 1.5, grow, grow + 2.5), radius + grow, radius + grow);
    }
    painter.restore();
    // Drawn after the shadow layers so the card and its line-coloured border sit on top of them.
    fillRounded(painter, rect, radius, fill, colors::line);
}

// Builds a throwaway QTextDocument on each call. The returned height is the laid-out height at
// this width, after the line-height scaling, so callers can stack blocks by adding it to y.
qreal drawRichText(QPainter &painter, const QPointF &topLeft, qreal width, const QString &html, qreal pixelSize,
                   const QColor &color, qreal lineHeightPercent)
{
    QTextDocument document;
    // A zero margin makes text start exactly at topLeft and keeps padding out of the returned
    // height.
    document.setDocumentMargin(0);
    document.setDefaultFont(sans(pixelSize));
    // Set before setHtml so the rules apply to the parsed HTML. <b> gets ink, and the classes key,
    // warn and muted get brandDark, accent and muted, with key and warn at weight 600.
    document.setDefaultStyleSheet(
        QStringLiteral("b { color: %1; } .key { color: %2; font-weight: 600; } "
                       ".warn { color: %3; font-weight: 600; } "
                       ".muted { color: %4; }")
            .arg(colors::ink.name(), colors::brandDark.name(), colors::accent.name(), colors::muted.name()));
    // The wrapping div gives any text without its own colour the requested colour. html is
    // inserted unescaped, so any markup in it is interpreted.
    document.setHtml(QStringLiteral("<div style=\"color:%1\">%2</div>").arg(color.name(), html));
    document.setTextWidth(width);

    // The CJK font brings generous line spacing of its own; this only scales it.
    QTextCursor cursor(&document);
    cursor.select(QTextCursor::Document);
    QTextBlockFormat format;
    format.setLineHeight(lineHeightPercent, QTextBlockFormat::ProportionalHeight);
    // Merging over a whole-document selection sets the line height on every paragraph and keeps
    // their other block properties.
    cursor.mergeBlockFormat(format);

    painter.save();
    painter.translate(topLeft);
    QAbstractTextDocumentLayout::PaintContext context;
    context.palette.setColor(QPalette::Text, color);
    // The painter was translated to topLeft, so the layout, which draws from its own origin, lands
    // there.
    document.documentLayout()->draw(&painter, context);
    painter.restore();
    return document.size().height();
}

void drawCentered(QPainter &painter, const QRectF &rect, const QString &text, const QFont &font, const QColor &color)
{
    painter.save();
    painter.setFont(font);
    painter.setPen(color);
    painter.drawText(rect, Qt::AlignCenter, text);
    painter.restore();
}

void drawChip(QPainter &painter, const QRectF &rect, const QString &text, const QColor &fill, const QColor &textColor,
              qreal pixelSize, int weight)
{
    // A radius of half the height gives the chip fully round ends.
    fillRounded(painter, rect, rect.height() / 2, fill);
    drawCentered(painter, rect, text, sans(pixelSize, weight), textColor);
}

void drawArrow(QPainter &painter, const QPointF &from, const QPointF &to, const QColor &color, qreal width)
{
    const QLineF shaft(from, to);
    // A shaft shorter than 1px has no usable direction, so nothing is drawn.
    if (shaft.length() < 1)
        return;
    // The head length grows with the stroke width: 2.2 gives 9.4px and 1.8 gives 8.6px.
    const qreal head = 5 + width * 2;
    // QLineF::angle counts counter-clockwise with y pointing up, so it is negated to get the
    // screen-space direction that the cos/sin terms below use.
    const qreal angle = qDegreesToRadians(-shaft.angle());
    const QPointF tip = to;
    // The shaft stops at the head's base, so its round cap stays hidden under the head and does
    // not blunt the tip.
    const QPointF back(tip.x() - head * qCos(angle), tip.y() - head * qSin(angle));
    // Perpendicular to the shaft, at 0.55 of the head length on each side. For an arrow pointing
    // right, angle is 0 and normal is (0, 0.55·head).
    const QPointF normal(-qSin(angle) * head * 0.55, qCos(angle) * head * 0.55);

    painter.save();
    painter.setPen(QPen(color, width, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(from, back);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    QPainterPath path;
    path.moveTo(tip);
    path.lineTo(back + normal);
    path.lineTo(back - normal);
    path.closeSubpath();
    painter.drawPath(path);
    painter.restore();
}

void drawStepNumber(QPainter &painter, const QPointF &centre, int number, const QColor &fill)
{
    const QRectF circle(centre.x() - 11, centre.y() - 11, 22, 22);
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawEllipse(circle);
    painter.restore();
    // The number is nudged up half a pixel inside the 22px circle.
    drawCentered(painter, circle.translated(0, -0.5), QString::number(number), sans(13, QFont::Bold), Qt::white);
}

void drawHelpHeader(QPainter &painter, qreal width, const QString &title, const QString &subtitle)
{
    const QRectF band(0, 0, width, 78);
    QLinearGradient gradient(band.topLeft(), band.topRight());
    gradient.setColorAt(0, colors::brandDark);
    gradient.setColorAt(1, colors::brand);
    painter.fillRect(band, gradient);

    // A faint ring pattern at the right end keeps the band from looking flat.
    painter.save();
    // The rings are centred near the top-right corner with radii 40, 62, 84, 106 and 128, so most
    // of them run past the 78px band. The clip keeps them inside it.
    painter.setClipRect(band);
    painter.setPen(QPen(QColor(255, 255, 255, 28), 1.5));
    painter.setBrush(Qt::NoBrush);
    for (int i = 0; i < 5; ++i)
        painter.drawEllipse(QPointF(width - 60, 10), 40.0 + i * 22, 40.0 + i * 22);
    painter.restore();

    // A 44px mark at y 17 leaves 17px above and below, which centres it in the 78px band.
    drawMark(painter, QRectF(24, 17, 44, 44));
    painter.save();
    painter.setPen(Qt::white);
    painter.setFont(sans(24, QFont::Bold));
    // The text boxes start at x 84 and end 26px before the band's right edge.
    painter.drawText(QRectF(84, 12, width - 110, 34), Qt::AlignLeft | Qt::AlignVCenter, title);
    painter.setPen(QColor(255, 255, 255, 215));
    painter.setFont(sans(14));
    painter.drawText(QRectF(84, 44, width - 110, 24), Qt::AlignLeft | Qt::AlignVCenter, subtitle);
    painter.restore();
}

void drawButtonMock(QPainter &painter, const QRectF &rect, const QString &text, qreal pixelSize)
{
    QLinearGradient gradient(rect.topLeft(), rect.bottomLeft());
    gradient.setColorAt(0, QColor(0xfd, 0xfd, 0xfe));
    gradient.setColorAt(1, QColor(0xe6, 0xe9, 0xef));
    painter.save();
    painter.setPen(QPen(QColor(0xa9, 0xb1, 0xc0), 1));
    painter.setBrush(gradient);
    painter.drawRoundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
    painter.restore();
    drawCentered(painter, rect, text, sans(pixelSize, QFont::Medium), colors::ink);
}

void drawFieldMock(QPainter &painter, const QRectF &rect, const QString &text, qreal pixelSize)
{
    painter.save();
    painter.setPen(QPen(QColor(0x9a, 0xa4, 0xb5), 1));
    painter.setBrush(Qt::white);
    painter.drawRect(rect.adjusted(0.5, 0.5, -0.5, -0.5));
    painter.setFont(sans(pixelSize));
    painter.setPen(colors::ink);
    painter.drawText(rect.adjusted(7, 0, -6, 0), Qt::AlignLeft | Qt::AlignVCenter, text);
    painter.restore();
}

void drawMark(QPainter &painter, const QRectF &rect)
{
    // Only the width is used: the mark is always drawn as an s-by-s square from rect's top-left,
    // whatever rect's height.
    const qreal s = rect.width();
    painter.save();
    painter.translate(rect.topLeft());

    QLinearGradient gradient(0, 0, s, s);
    gradient.setColorAt(0, QColor(0x4c, 0x8d, 0xf6));
    gradient.setColorAt(1, colors::brandDark);
    // The white outline scales with size but is never thinner than 1px. At 44px it is 1.1px.
    painter.setPen(QPen(QColor(255, 255, 255, 200), qMax(1.0, s / 40)));
    painter.setBrush(gradient);
    painter.drawRoundedRect(QRectF(0, 0, s, s).adjusted(s * 0.02, s * 0.02, -s * 0.02, -s * 0.02), s * 0.22, s * 0.22);

    // An "N" drawn as one heavy stroke, its last leg ending in a nib.
    QPainterPath n;
    // One path running up the left leg, down the diagonal and up the right leg, stroked at 11.5%
    // of s with round caps and joins.
    n.moveTo(s * 0.28, s * 0.74);
    n.lineTo(s * 0.28, s * 0.27);
    n.lineTo(s * 0.70, s * 0.70);
    n.lineTo(s * 0.70, s * 0.30);
    painter.setPen(QPen(Qt::white, s * 0.115, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(n);

    QPainterPath nib;
    // A filled triangle whose base, at 0.27, sits just above the right leg's top end at 0.30.
    nib.moveTo(s * 0.70, s * 0.12);
    nib.lineTo(s * 0.79, s * 0.27);
    nib.lineTo(s * 0.61, s * 0.27);
    nib.closeSubpath();
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0xff, 0xd1, 0x66));
    painter.drawPath(nib);
    painter.restore();
}

} // namespace picgen

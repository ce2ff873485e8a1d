/*
 * Draws the program's raster pictures with QPainter: a 520×300 splash, a seamless 256-pixel
 * background tile, a square logo of any size, home and chat icons at 128 px, and contact cards
 * carrying a code-like grid. Each function makes its own QImage, calls prepare on a painter before
 * drawing, and returns the finished image. The shared helpers supply the common shapes, text and
 * palette. Random content comes from std::mt19937 seeded with a fixed or caller-given value, so
 * the same inputs give the same pixels on every run.
 */
#include "Canvas.h"
#include "Pictures.h"

#include <QLinearGradient>
#include <QPainterPath>
#include <QRadialGradient>

#include <random>

namespace picgen {

QImage splashPicture()
{
    const QSize size(520, 300);
    QImage image = blankImage(size, Qt::white);
    QPainter p(&image);
    prepare(p);

    // The left side stays light: Qt writes the loading message at the top
    // left in black.
    QLinearGradient light(0, 0, 0, size.height());
    light.setColorAt(0, QColor(0xfb, 0xfc, 0xff));
    light.setColorAt(1, QColor(0xec, 0xf1, 0xfa));
    p.fillRect(image.rect(), light);

    // The panel slants from x=318 at the top to x=262 at the bottom, so the light side is widest
    // at the top left, where the loading message goes.
    QPainterPath panel;
    panel.moveTo(318, 0);
    panel.lineTo(size.width(), 0);
    panel.lineTo(size.width(), size.height());
    panel.lineTo(262, size.height());
    panel.closeSubpath();
    // The gradient runs diagonally from (262, 0) at the panel's left edge to the image's
    // bottom-right corner.
    QLinearGradient blue(262, 0, size.width(), size.height());
    blue.setColorAt(0, QColor(0x3d, 0x7c, 0xe6));
    blue.setColorAt(1, colors::brandDark);
    p.fillPath(panel, blue);

    // Rings on the panel, clipped to it.
    p.save();
    p.setClipPath(panel);
    p.setPen(QPen(QColor(255, 255, 255, 26), 1.5));
    for (int i = 0; i < 6; ++i)
        p.drawEllipse(QPointF(500, 280), 50.0 + i * 34, 50.0 + i * 34);
    p.restore();

    // The round trip: a Chinese bubble and an English bubble, an arrow each way.
    const QRectF zh(338, 58, 84, 64);
    const QRectF en(408, 168, 84, 64);
    // The rounded body and a triangular tail are united into one path, so they fill as a single
    // shape with no seam. The tail sits 18 px in from one side and reaches 14 px below the bottom.
    // For the Chinese bubble (left 338, bottom 122), x is 356 and the tip is at (350, 136).
    auto bubble = [&p](const QRectF &rect, const QString &text, const QColor &fill, const QColor &ink, bool tailLeft) {
        QPainterPath path;
        path.addRoundedRect(rect, 16, 16);
        QPainterPath tail;
        const qreal x = tailLeft ? rect.left() + 18 : rect.right() - 18;
        tail.moveTo(x - 8, rect.bottom() - 2);
        tail.lineTo(x + (tailLeft ? -6 : 6), rect.bottom() + 14);
        tail.lineTo(x + 10, rect.bottom() - 2);
        tail.closeSubpath();
        p.fillPath(path.united(tail), fill);
        drawCentered(p, rect, text, sans(26, QFont::Bold), ink);
    };
    bubble(zh, QStringLiteral("中"), Qt::white, colors::brandDark, true);
    bubble(en, QStringLiteral("EN"), QColor(0xff, 0xd1, 0x66), QColor(0x5a, 0x3c, 0x00), false);

    p.setPen(QPen(QColor(255, 255, 255, 230), 2.4, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    QPainterPath out;
    // The outgoing arc starts just right of the Chinese bubble (right edge 422) and curves down to
    // (462, 150), above the English bubble's top at 168. The arrowhead from (463, 146) to (461,
    // 160) carries on from where the curve ends.
    out.moveTo(430, 92);
    out.quadTo(472, 100, 462, 150);
    p.drawPath(out);
    drawArrow(p, QPointF(463, 146), QPointF(461, 160), QColor(255, 255, 255, 230), 2.4);
    // The pen is set again before the second arc, so that arc has the same stroke whatever state
    // drawArrow leaves behind.
    p.setPen(QPen(QColor(255, 255, 255, 230), 2.4, Qt::SolidLine, Qt::RoundCap));
    QPainterPath back;
    // The return arc starts left of the English bubble (left edge 408) and rises to (366, 144),
    // below the Chinese bubble's bottom at 122.
    back.moveTo(398, 206);
    back.quadTo(354, 198, 366, 144);
    p.drawPath(back);
    drawArrow(p, QPointF(365, 148), QPointF(368, 134), QColor(255, 255, 255, 230), 2.4);
    drawCentered(p, QRectF(452, 108, 64, 18), QStringLiteral("译英"), sans(12, QFont::Medium), Qt::white);
    drawCentered(p, QRectF(318, 176, 64, 18), QStringLiteral("译回"), sans(12, QFont::Medium), Qt::white);

    // Name and promise on the light side.
    drawMark(p, QRectF(34, 74, 58, 58));
    p.setPen(colors::ink);
    p.setFont(sans(30, QFont::Bold));
    p.drawText(QRectF(104, 70, 200, 36), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("NorvexAI"));
    p.setPen(colors::brandDark);
    p.setFont(sans(20, QFont::Medium));
    p.drawText(QRectF(105, 104, 200, 30), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("批量写作助手"));

    p.setPen(colors::muted);
    p.setFont(sans(13));
    p.drawText(QRectF(36, 156, 240, 20), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("中英往返翻译 · 一键伪原创"));
    p.drawText(QRectF(36, 178, 240, 20), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("单篇改写 · 文件夹批量处理"));

    drawChip(p, QRectF(36, 236, 84, 24), QStringLiteral("版本 2.6.1"), colors::brandSoft, colors::brandDark, 12);
    return image;
}

QImage backgroundTexture()
{
    // Built pixel by pixel so that it repeats without a seam: the grain is
    // independent per pixel and the weave's period divides the tile size.
    const int side = 256;
    QImage image(side, side, QImage::Format_RGB32);
    // A fixed seed makes the grain identical on every run, so the tile does not change between
    // builds.
    std::mt19937 random(20240611u);
    std::uniform_int_distribution<int> grain(-3, 3);
    for (int y = 0; y < side; ++y) {
        auto *row = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < side; ++x) {
            int shade = grain(random);
            // The weave lines fall where x+y is a multiple of 16 and where x−y is a multiple of
            // 32. Both periods divide 256, so each line leaving column 255 carries on at column 0
            // of the next tile. Adding side keeps x−y+side non-negative, because x−y goes down to
            // −255 and % of a negative int is negative in C++.
            if ((x + y) % 16 == 0)
                shade -= 4; // a faint diagonal weave
            if ((x - y + side) % 32 == 0)
                shade -= 2;
            // The shade ranges from −9 (grain −3, minus 4, minus 2) to +3 around the base colour;
            // with these bases qBound never actually clips.
            row[x] = qRgb(qBound(0, 0xee + shade, 255), qBound(0, 0xf1 + shade, 255), qBound(0, 0xf6 + shade, 255));
        }
    }
    return image;
}

QImage logoPicture(int size)
{
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    prepare(p);
    // The mark fills the whole transparent square, so the logo scales with the size asked for.
    drawMark(p, QRectF(0, 0, size, size));
    return image;
}

QImage homeIcon()
{
    QImage image(128, 128, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    prepare(p);

    QLinearGradient fill(0, 16, 0, 118);
    fill.setColorAt(0, QColor(0x4c, 0x8d, 0xf6));
    fill.setColorAt(1, colors::brandDark);

    // Body, with the door cut out so the button shows through.
    QPainterPath body;
    body.addRoundedRect(QRectF(28, 58, 72, 58), 8, 8);
    QPainterPath door;
    door.addRoundedRect(QRectF(53, 80, 22, 36), 5, 5);
    // The extra rectangle reaches y=120, past the body's bottom at 116. The cut therefore opens
    // through the base with square lower corners, instead of leaving a rounded pocket.
    door.addRect(QRectF(53, 100, 22, 20));
    body = body.subtracted(door);
    p.fillPath(body, fill);

    // The roof is one heavy chevron with rounded ends, and a chimney.
    p.setBrush(colors::brandDark);
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(QRectF(84, 24, 12, 26), 3, 3);
    QPainterPath roof;
    roof.moveTo(14, 64);
    roof.lineTo(64, 18);
    roof.lineTo(114, 64);
    // The roof is not a filled shape: its weight comes entirely from the 14-px pen with round caps
    // and joins along the open chevron.
    p.setPen(QPen(QColor(0x2a, 0x63, 0xd4), 14, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(roof);
    return image;
}

QImage chatIcon()
{
    QImage image(128, 128, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    prepare(p);

    // The tail is placed 24% of the oval's width in from one side and 12% of its height up from
    // the bottom, so it scales with each bubble's size.
    auto bubble = [](const QRectF &oval, bool tailLeft) {
        QPainterPath path;
        path.addEllipse(oval);
        QPainterPath tail;
        const qreal x = tailLeft ? oval.left() + oval.width() * 0.24 : oval.right() - oval.width() * 0.24;
        const qreal y = oval.bottom() - oval.height() * 0.12;
        tail.moveTo(x - 9, y - 8);
        tail.lineTo(x + (tailLeft ? -10 : 10), y + 14);
        tail.lineTo(x + 9, y - 2);
        tail.closeSubpath();
        return path.united(tail);
    };

    const QPainterPath back = bubble(QRectF(6, 14, 82, 68), true);
    const QPainterPath front = bubble(QRectF(46, 48, 76, 62), false);

    QLinearGradient green(0, 14, 0, 100);
    green.setColorAt(0, QColor(0x3c, 0xc7, 0x7e));
    green.setColorAt(1, colors::green);
    p.fillPath(back, green);

    // A transparent gap keeps the two bubbles apart at small sizes.
    p.setCompositionMode(QPainter::CompositionMode_Clear);
    p.setPen(QPen(Qt::transparent, 7, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::transparent);
    p.drawPath(front);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);

    QLinearGradient light(0, 48, 0, 118);
    light.setColorAt(0, QColor(0x8f, 0xe3, 0xb3));
    light.setColorAt(1, QColor(0x5c, 0xd0, 0x91));
    p.fillPath(front, light);

    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    // Two white dots sit on the back bubble and two dark green dots on the front one.
    p.drawEllipse(QPointF(32, 44), 6.5, 6.5);
    p.drawEllipse(QPointF(56, 44), 6.5, 6.5);
    p.setBrush(QColor(0x17, 0x7a, 0x4c));
    p.drawEllipse(QPointF(73, 78), 5.5, 5.5);
    p.drawEllipse(QPointF(95, 78), 5.5, 5.5);
    return image;
}

namespace {

// A grid of dark and light modules with the three corner targets of a
// two-dimensional code. The modules are random: there is nothing to decode.
void drawCodePattern(QPainter &p, const QRectF &area, const QColor &ink, quint32 seed)
{
    constexpr int modules = 29;
    // The width sets the unit on both axes; the caller passes a square area.
    const qreal unit = area.width() / modules;
    std::mt19937 random(seed);
    std::bernoulli_distribution dark(0.47);

    // A target is 7 modules wide plus one light module around it.
    auto inFinder = [](int x, int y) {
        // These are the three 8×8 corners at top left, top right and bottom left. For 29 modules,
        // the right and bottom ones cover indices 21 to 28.
        return (x < 8 && y < 8) || (x >= modules - 8 && y < 8) || (x < 8 && y >= modules - 8);
    };
    // With 29 modules, 29/2 is 14, so modules 10 to 18 form a 9×9 block kept empty for the mark.
    const int logoFrom = modules / 2 - 4;
    const int logoTo = modules / 2 + 4;

    p.save();
    p.setRenderHint(QPainter::Antialiasing, false); // whole-pixel modules stay sharp
    p.setPen(Qt::NoPen);
    p.setBrush(ink);
    for (int y = 0; y < modules; ++y) {
        for (int x = 0; x < modules; ++x) {
            // The random value is drawn before the skip checks, so every cell uses one value.
            // Resizing the targets or the logo block then does not shift the pattern elsewhere.
            const bool isDark = dark(random);
            if (inFinder(x, y))
                continue;
            if (x >= logoFrom && x <= logoTo && y >= logoFrom && y <= logoTo)
                continue;
            if (isDark)
                p.drawRect(QRectF(area.left() + x * unit, area.top() + y * unit, unit, unit));
        }
    }
    // Antialiasing comes back on so the rounded corners of the targets are smooth.
    p.setRenderHint(QPainter::Antialiasing, true);
    // Each target is three nested rounded squares: a dark one 7 modules wide, a white one 5 wide
    // and a dark one 3 wide.
    auto finder = [&](int mx, int my) {
        const QRectF outer(area.left() + mx * unit, area.top() + my * unit, 7 * unit, 7 * unit);
        p.setBrush(ink);
        p.drawRoundedRect(outer, unit * 1.4, unit * 1.4);
        p.setBrush(Qt::white);
        p.drawRoundedRect(outer.adjusted(unit, unit, -unit, -unit), unit, unit);
        p.setBrush(ink);
        p.drawRoundedRect(outer.adjusted(2 * unit, 2 * unit, -2 * unit, -2 * unit), unit * 0.8, unit * 0.8);
    };
    finder(0, 0);
    finder(modules - 7, 0);
    finder(0, modules - 7);
    p.restore();

    // The hole is the 9-module block. It is inset by half a module for the white plate and by 1.2
    // modules for the mark, leaving a white margin around the mark.
    const QRectF hole(area.left() + logoFrom * unit, area.top() + logoFrom * unit, (logoTo - logoFrom + 1) * unit,
                      (logoTo - logoFrom + 1) * unit);
    fillRounded(p, hole.adjusted(unit * 0.5, unit * 0.5, -unit * 0.5, -unit * 0.5), unit * 1.5, Qt::white);
    drawMark(p, hole.adjusted(unit * 1.2, unit * 1.2, -unit * 1.2, -unit * 1.2));
}

} // namespace

QImage contactCard(const QString &caption, const QString &hint, const QColor &tint, quint32 seed)
{
    const QSize size(240, 312);
    QImage image = blankImage(size, colors::page);
    QPainter p(&image);
    prepare(p);

    const QRectF cardRect(10, 10, 220, 292);
    drawCard(p, cardRect, 14);

    // A coloured band with the caption.
    QPainterPath band;
    band.addRoundedRect(cardRect, 14, 14);
    p.save();
    // Only the top 52 px of the card's rounded path is filled, so the band keeps the card's
    // rounded top corners and ends in a straight lower edge.
    p.setClipRect(QRectF(cardRect.left(), cardRect.top(), cardRect.width(), 52));
    p.fillPath(band, tint);
    p.restore();
    drawCentered(p, QRectF(cardRect.left(), cardRect.top() + 2, cardRect.width(), 50), caption, sans(20, QFont::Bold),
                 Qt::white);

    const QRectF code(cardRect.left() + 23, cardRect.top() + 68, 174, 174); // 29 modules of 6 px
    // A white plate extends one module (6 px) beyond the grid on each side and is outlined in the
    // line colour.
    fillRounded(p, code.adjusted(-6, -6, 6, 6), 6, Qt::white, colors::line);
    drawCodePattern(p, code, colors::ink, seed);

    // The hint sits in a 28-px row that ends 12 px above the card's bottom edge.
    drawCentered(p, QRectF(cardRect.left(), cardRect.bottom() - 40, cardRect.width(), 28), hint, sans(13),
                 colors::muted);
    return image;
}

} // namespace picgen

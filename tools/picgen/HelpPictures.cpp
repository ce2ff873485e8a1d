/*
 * Paints three help pictures, for the rewrite modes, batch processing and text replacement. Each
 * one is drawn onto a fresh fixed-size page image and returned. Every picture starts with prepare
 * and drawHelpHeader, then places its sections at hard-coded coordinates, using the local helpers
 * drawSectionTitle, drawBullets and drawSteps together with the Canvas helpers. The mode rows, the
 * mode names, the length limits and the batch-pause note are read from the engine's mode table and
 * constants each time a picture is drawn, so those parts follow the engine. The rest is literal
 * text. drawBullets and drawSteps return the y below what they drew, which lets a later section
 * start right after text of any wrapped height.
 */
#include "Canvas.h"
#include "Pictures.h"

#include "norvex/engine/Modes.h"
#include "norvex/engine/TextSplitting.h"

#include <QFontMetricsF>
#include <QStringList>

namespace picgen {
namespace {

// All three pictures share this size, and the coordinates below are laid out against it. For
// example, the note cards run down to 16px above the bottom edge.
const QSize helpSize(760, 520);

QImage helpCanvas()
{
    return blankImage(helpSize, colors::page);
}

// A small section title with a coloured bar in front of it.
void drawSectionTitle(QPainter &p, const QPointF &at, const QString &text, const QColor &bar = colors::brand)
{
    // A 4×16 bar starting 3px down, which centres it on the 22px-high title line.
    fillRounded(p, QRectF(at.x(), at.y() + 3, 4, 16), 2, bar);
    p.save();
    p.setPen(colors::ink);
    p.setFont(sans(16, QFont::Bold));
    // The title box is 400px wide whatever the section's width, and the title is drawn on one
    // line.
    p.drawText(QRectF(at.x() + 12, at.y(), 400, 22), Qt::AlignLeft | Qt::AlignVCenter, text);
    p.restore();
}

// Bulleted rich-text lines; returns the y below the last one.
qreal drawBullets(QPainter &p, const QPointF &at, qreal width, const QStringList &items, qreal pixelSize = 13,
                  qreal gap = 5, const QColor &dot = colors::brand)
{
    // Each item's height comes from drawRichText, so an item that wraps pushes the next one down.
    // An empty list returns at.y().
    qreal y = at.y();
    for (const QString &item : items) {
        p.save();
        p.setPen(Qt::NoPen);
        p.setBrush(dot);
        // The dot sits 0.72 of the pixel size below the item's top, near the middle of its first
        // line. At 12.5px that is 9px down.
        p.drawEllipse(QPointF(at.x() + 4, y + pixelSize * 0.72), 2.6, 2.6);
        p.restore();
        y += drawRichText(p, QPointF(at.x() + 14, y), width - 14, item, pixelSize) + gap;
    }
    return y;
}

// Numbered steps; returns the y below the last one.
qreal drawSteps(QPainter &p, const QPointF &at, qreal width, const QStringList &items, qreal pixelSize = 13.5,
                qreal gap = 9)
{
    qreal y = at.y();
    int number = 1;
    for (const QString &item : items) {
        // The circle's centre is 11px in and down, so the 22px circle's corner lands at (at.x(),
        // y).
        drawStepNumber(p, QPointF(at.x() + 11, y + 11), number++);
        const qreal height = drawRichText(p, QPointF(at.x() + 32, y + 1), width - 32, item, pixelSize);
        // Each step takes at least the 22px circle height, so a one-line item shorter than the
        // circle does not let the next circle overlap it.
        y += qMax<qreal>(height, 22) + gap;
    }
    return y;
}

} // namespace

namespace {

// "AI2 每篇后停 20 秒，AI3 停 30 秒，以免请求过于频繁", from the modes that pause.
QString batchPausesNote()
{
    QStringList pauses;
    for (const norvex::engine::Mode &mode : norvex::engine::modeTable()) {
        // duration_cast truncates, so a pause shorter than one second counts as 0 and that mode is
        // left out.
        const qint64 seconds = std::chrono::duration_cast<std::chrono::seconds>(mode.batchPause).count();
        if (seconds > 0)
            pauses.append(QStringLiteral("%1 %2停 %3 秒")
                              .arg(mode.name, pauses.isEmpty() ? QStringLiteral("每篇后") : QString())
                              .arg(seconds));
    }
    return pauses.join(QStringLiteral("，")) + QStringLiteral("，以免请求过于频繁");
}

} // namespace

QImage modesHelp()
{
    QImage image = helpCanvas();
    QPainter p(&image);
    prepare(p);
    const std::vector<norvex::engine::Mode> &modes = norvex::engine::modeTable();
    // Chinese numerals for counts 1 to 6. Index count−1 picks one, so a table of four modes reads
    // 四.
    const QStringList numbers{QStringLiteral("一"), QStringLiteral("两"), QStringLiteral("三"),
                              QStringLiteral("四"), QStringLiteral("五"), QStringLiteral("六")};
    const qsizetype count = static_cast<qsizetype>(modes.size());
    drawHelpHeader(p, helpSize.width(), QStringLiteral("AI改写模式"),
                   QStringLiteral("译成英文再译回中文，或由大模型改写，换一种说法 —— %1种模式任选其一")
                       .arg(count <= numbers.size() ? numbers[count - 1] : QString::number(count)));

    // Every mode of the mode table: its hops in order, what it is good for, its pause.
    qreal y = 90;
    for (const norvex::engine::Mode &mode : modes) {
        const qint64 pauseSeconds = std::chrono::duration_cast<std::chrono::seconds>(mode.batchPause).count();
        const bool pauses = pauseSeconds > 0;
        // Pausing modes get an amber chip and modes without a pause get a green one. The colours
        // are chosen again at the drawChip call.
        const QString pause =
            pauses ? QStringLiteral("批量：每篇停 %1 秒").arg(pauseSeconds) : QStringLiteral("批量：不停顿");
        const QRectF row(24, y, 712, 50);
        drawCard(p, row, 10);
        drawChip(p, QRectF(row.left() + 12, row.top() + 10, 112, 30), mode.label, colors::brand, Qt::white, 14.5,
                 QFont::Bold);

        const qreal flowY = row.top() + 11;
        drawChip(p, QRectF(152, flowY, 52, 28), QStringLiteral("原文"), colors::line, colors::ink, 13);
        drawArrow(p, QPointF(210, flowY + 14), QPointF(230, flowY + 14), colors::muted, 1.8);
        // Exactly two hops are drawn as two chips with an arrow between them. Any other hop count
        // gets the single wide chat-model chip.
        if (mode.hops.size() == 2) {
            drawChip(p, QRectF(236, flowY, 116, 28), norvex::engine::hopDescription(mode.hops[0], true),
                     colors::brandSoft, colors::brandDark, 13);
            drawArrow(p, QPointF(356, flowY + 14), QPointF(372, flowY + 14), colors::muted, 1.8);
            drawChip(p, QRectF(376, flowY, 148, 28), norvex::engine::hopDescription(mode.hops[1], true),
                     colors::brandSoft, colors::brandDark, 13);
        } else {
            // The chat model's rewrite: one step, set up in 引擎设置.
            drawChip(p, QRectF(236, flowY, 288, 28), QStringLiteral("大模型改写（在「引擎设置」中配置）"),
                     colors::brandSoft, colors::brandDark, 13);
        }

        // Sets the pen and font directly on p without save/restore. The later helpers all set
        // their own pen and font, so this does not leak into them.
        p.setPen(colors::muted);
        p.setFont(sans(12.5));
        // The hint gets one 196px-wide line at the right of the row.
        p.drawText(QRectF(536, row.top() + 3, 196, 20), Qt::AlignLeft | Qt::AlignVCenter, mode.hint);
        drawChip(p, QRectF(536, row.top() + 25, 136, 20), pause, pauses ? colors::amberSoft : colors::greenSoft,
                 pauses ? colors::amber : colors::green, 12);
        y += 56;
    }

    // Steps on the left, things to know on the right.
    const qreal lower = y + 4;
    // The lower half starts 4px below the last mode row, so its position depends on how many modes
    // there are.
    drawSectionTitle(p, QPointF(24, lower), QStringLiteral("单篇改写四步"));
    QStringList modeNames;
    // Wrapping each name in <b> takes the ink colour from drawRichText's style sheet.
    for (const norvex::engine::Mode &mode : modes)
        modeNames.append(QStringLiteral("<b>%1</b>").arg(mode.name));
    // The step texts are HTML, so ">>" is written as -&gt;&gt;.
    drawSteps(p, QPointF(24, lower + 32), 340,
              {QStringLiteral("在模式栏选中 ") + modeNames.join(QStringLiteral("、")),
               QStringLiteral("把文章粘贴到左侧<span class=\"key\">「文字输入框」</span>"),
               QStringLiteral("点击中间的 <span class=\"key\">「生成AI版本 -&gt;&gt;」</span>"),
               QStringLiteral("结果显示在右侧<span class=\"key\">「流程显示框」</span>")},
              13, 6);
    // Pinned 40px above the page bottom, whatever height the steps above it reach.
    drawRichText(p, QPointF(24, helpSize.height() - 40), 340,
                 QStringLiteral("<span class=\"muted\">改写结果输出前还会经过右上方的「文本内容替换」</span>"), 12);

    // Fills from lower down to 16px above the bottom. With lower at 318 it is 186px tall.
    const QRectF notes(384, lower, 352, helpSize.height() - lower - 16);
    drawCard(p, notes, 10);
    drawSectionTitle(p, QPointF(notes.left() + 14, notes.top() + 12), QStringLiteral("须知"), colors::accent);
    // The Google and Baidu limits are read from the engine constants, so the note always shows the
    // current values.
    drawBullets(p, QPointF(notes.left() + 16, notes.top() + 44), notes.width() - 30,
                {QStringLiteral("输入框下方的 <b>123/5000</b> 是文章字数，5000 只作参考，字数更多也能改写"),
                 QStringLiteral("Google 每次最多处理 %1 字，百度 %2 字；超出时显示 ")
                         .arg(norvex::engine::kGoogleLengthLimit)
                         .arg(norvex::engine::kBaiduLengthLimit) +
                     QStringLiteral("<span class=\"warn\">「长度超过限制」</span>"),
                 QStringLiteral("网络不通或翻译服务出错时显示 <span class=\"warn\">「AI写作失败！」</span>"),
                 QStringLiteral("改写时窗口照常响应，按 <b>取消</b> 或 Esc 可中止")},
                12.5, 4, colors::accent);
    return image;
}

QImage batchHelp()
{
    QImage image = helpCanvas();
    QPainter p(&image);
    prepare(p);
    drawHelpHeader(p, helpSize.width(), QStringLiteral("批量伪原创"),
                   QStringLiteral("一次改写整个文件夹的文章，结果以原文件名保存到输出文件夹"));

    // Left: the controls as they look in the window, with the steps.
    drawSectionTitle(p, QPointF(24, 94), QStringLiteral("操作步骤"));
    // A 108px card holding two rows of label, field and 浏览 button, with the start and stop buttons
    // below them at top+74.
    const QRectF panel(24, 126, 360, 108);
    drawCard(p, panel, 10);
    const QStringList labels{QStringLiteral("伪原创文章的路径"), QStringLiteral("NorvexAI文章输出路径")};
    const QStringList folders{QStringLiteral("D:/文章/原文"), QStringLiteral("D:/文章/改写")};
    for (int i = 0; i < 2; ++i) {
        // The rows are 32px apart: 24px controls plus an 8px gap.
        const qreal rowY = panel.top() + 10 + i * 32;
        p.setPen(colors::ink);
        p.setFont(sans(12));
        p.drawText(QRectF(panel.left() + 12, rowY, 140, 24), Qt::AlignLeft | Qt::AlignVCenter, labels[i]);
        drawFieldMock(p, QRectF(panel.left() + 156, rowY + 1, 138, 22), folders[i], 12);
        drawButtonMock(p, QRectF(panel.left() + 302, rowY, 46, 24), QStringLiteral("浏览"), 12);
    }
    drawButtonMock(p, QRectF(panel.left() + 70, panel.top() + 74, 100, 26), QStringLiteral("启动批量"), 12.5);
    drawButtonMock(p, QRectF(panel.left() + 196, panel.top() + 74, 100, 26), QStringLiteral("停止批量"), 12.5);

    // The y below the last step decides where the progress section starts, so wrapped steps move
    // it down.
    const qreal stepsEnd =
        drawSteps(p, QPointF(24, 248), 360,
                  {QStringLiteral("两个<span class=\"key\">「浏览」</span>：先选放原文的文件夹，再选保存结果的文件夹"),
                   QStringLiteral("选好改写模式，点击 <span class=\"key\">「启动批量」</span>"),
                   QStringLiteral("<span class=\"key\">「停止批量」</span>：正在改写的这篇写完后停下"),
                   QStringLiteral("全部处理完弹出 <span class=\"key\">「写作完成」</span>")},
                  13, 7);

    // Below the steps: the output box and the counters under it.
    const qreal progressY = stepsEnd + 4;
    drawSectionTitle(p, QPointF(24, progressY), QStringLiteral("进度显示"));
    // A two-line output box drawn by hand, with the same border colour as drawFieldMock, because
    // drawFieldMock holds only one line of text.
    const QRectF box(24, progressY + 30, 150, 46);
    p.save();
    p.setPen(QPen(QColor(0x9a, 0xa4, 0xb5), 1));
    p.setBrush(Qt::white);
    p.drawRect(box.adjusted(0.5, 0.5, -0.5, -0.5));
    p.restore();
    p.setPen(colors::ink);
    p.setFont(sans(12));
    p.drawText(QRectF(box.left() + 8, box.top() + 4, 140, 18), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("读书笔记.txt"));
    p.drawText(QRectF(box.left() + 8, box.top() + 22, 140, 18), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("旅行攻略.docx"));
    p.setPen(colors::accent);
    p.setFont(sans(12, QFont::Bold));
    // The counter is centred in a 17px strip just under the box.
    p.drawText(QRectF(box.left(), box.bottom() + 1, box.width(), 17), Qt::AlignCenter, QStringLiteral("2/2"));
    drawRichText(p, QPointF(188, progressY + 28), 196,
                 QStringLiteral("<b>流程显示框</b>列出已完成的文件名，最新的在最上面；下方计数为 "
                                "<b>已完成/待改写总数</b>"),
                 12.5);

    // Right: what happens to the files.
    drawSectionTitle(p, QPointF(404, 94), QStringLiteral("文件怎样处理"));
    // Two equal cards side by side with a 32px gap, where the arrows go.
    const QRectF source(404, 126, 150, 112);
    const QRectF output(586, 126, 150, 112);
    drawCard(p, source, 10);
    drawCard(p, output, 10);
    drawCentered(p, QRectF(source.left(), source.top() + 6, source.width(), 20), QStringLiteral("原文文件夹"),
                 sans(12.5, QFont::Bold), colors::ink);
    drawCentered(p, QRectF(output.left(), output.top() + 6, output.width(), 20), QStringLiteral("输出文件夹"),
                 sans(12.5, QFont::Bold), colors::ink);
    const QStringList names{QStringLiteral("春季养生.txt"), QStringLiteral("旅行攻略.docx"),
                            QStringLiteral("读书笔记.txt")};
    // Rows are 26px apart. Row 0 is grey in both cards for the skipped file. The other rows are
    // blue in the source card and green in the output card.
    for (int i = 0; i < names.size(); ++i) {
        const qreal rowY = source.top() + 32 + i * 26;
        drawChip(p, QRectF(source.left() + 10, rowY, 130, 22), names[i], i == 0 ? colors::line : colors::brandSoft,
                 i == 0 ? colors::muted : colors::brandDark, 12);
        drawChip(p, QRectF(output.left() + 10, rowY, 130, 22), names[i], i == 0 ? colors::line : colors::greenSoft,
                 i == 0 ? colors::muted : colors::green, 12);
    }
    drawArrow(p, QPointF(558, 169), QPointF(582, 169), colors::brand, 2);
    drawArrow(p, QPointF(558, 195), QPointF(582, 195), colors::brand, 2);
    drawRichText(p, QPointF(404, 244), 332,
                 QStringLiteral("<span class=\"muted\">灰色：输出文件夹已有同名结果，跳过；蓝色：本次改写</span>"), 12);

    // Runs from y 274 down to 16px above the bottom, so it is 230px tall.
    const QRectF notes(404, 274, 332, helpSize.height() - 274 - 16);
    drawCard(p, notes, 10);
    drawSectionTitle(p, QPointF(notes.left() + 14, notes.top() + 10), QStringLiteral("须知"), colors::accent);
    drawBullets(p, QPointF(notes.left() + 16, notes.top() + 40), notes.width() - 28,
                {QStringLiteral("只改写 <b>.txt</b> 和 <b>.docx</b> 文章（扩展名不分大小写），其他文件不动"),
                 QStringLiteral("已有同名结果的文章会跳过：停止后再次启动即可<b>接着改写</b>"),
                 QStringLiteral("出错的文章显示 <span class=\"warn\">「啊哦,失败了...」</span>，"
                                "过长的显示 <span class=\"warn\">「长度超过限制」</span>，下次启动会再试"),
                 batchPausesNote()},
                12.5, 8, colors::accent);
    return image;
}

QImage replacementHelp()
{
    QImage image = helpCanvas();
    QPainter p(&image);
    prepare(p);
    drawHelpHeader(p, helpSize.width(), QStringLiteral("文本内容替换"),
                   QStringLiteral("改写结果输出之前，把指定的词换成你想要的词"));

    // Left: the two fields as they look in the side panel, each pair in its
    // own colour.
    const QColor pairColors[] = {colors::brand, colors::green};
    // Draws an empty field mock and then lays the terms out left to right by hand, so each one can
    // have its own colour.
    auto drawTerms = [&p, &pairColors](const QRectF &field, const QStringList &terms) {
        drawFieldMock(p, field, QString(), 13);
        qreal x = field.left() + 7;
        for (int i = 0; i < terms.size(); ++i) {
            // A muted comma goes before every term except the first, and x moves on 7px past it.
            if (i > 0) {
                p.setPen(colors::muted);
                p.setFont(sans(13));
                p.drawText(QRectF(x, field.top(), 10, field.height()), Qt::AlignLeft | Qt::AlignVCenter,
                           QStringLiteral(","));
                x += 7;
            }
            const QFont font = sans(13, QFont::Bold);
            p.setFont(font);
            // The colours alternate with i % 2, so a third term would reuse the first colour.
            p.setPen(pairColors[i % 2]);
            // Measured with the same bold font the term is drawn in, so the next comma starts
            // right after the term.
            const qreal width = QFontMetricsF(font).horizontalAdvance(terms[i]);
            p.drawText(QRectF(x, field.top(), width + 2, field.height()), Qt::AlignLeft | Qt::AlignVCenter, terms[i]);
            x += width + 1;
        }
    };

    drawSectionTitle(p, QPointF(24, 94), QStringLiteral("怎么填写"));
    const QRectF panel(24, 126, 330, 140);
    drawCard(p, panel, 10);
    p.setPen(colors::muted);
    p.setFont(sans(12));
    p.drawText(QRectF(panel.left() + 14, panel.top() + 8, 300, 18), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("上框：要查找的词"));
    drawTerms(QRectF(panel.left() + 14, panel.top() + 28, 302, 26), {QStringLiteral("人工智能"), QStringLiteral("AI")});
    // A literal pure blue, not a palette colour.
    p.setPen(QColor(0, 0, 255));
    p.setFont(sans(13));
    p.drawText(QRectF(panel.left() + 14, panel.top() + 57, 302, 24), Qt::AlignCenter, QStringLiteral("文本内容替换↓"));
    p.setPen(colors::muted);
    p.setFont(sans(12));
    p.drawText(QRectF(panel.left() + 14, panel.top() + 82, 300, 18), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("下框：替换成的词"));
    drawTerms(QRectF(panel.left() + 14, panel.top() + 102, 302, 26),
              {QStringLiteral("AI智能"), QStringLiteral("人工智能")});

    // The pairs, by position.
    const QStringList pairs{QStringLiteral("人工智能  →  AI智能"), QStringLiteral("AI  →  人工智能")};
    for (int i = 0; i < pairs.size(); ++i) {
        // The pair rows start 14px below the panel's bottom (266), at y 280 and 312.
        const qreal rowY = panel.bottom() + 14 + i * 32;
        const QColor soft = i == 0 ? colors::brandSoft : colors::greenSoft;
        drawChip(p, QRectF(24, rowY, 64, 24), QStringLiteral("第%1组").arg(i + 1), soft, pairColors[i], 12.5,
                 QFont::Bold);
        p.setPen(pairColors[i]);
        p.setFont(sans(14, QFont::Bold));
        p.drawText(QRectF(100, rowY, 250, 24), Qt::AlignLeft | Qt::AlignVCenter, pairs[i]);
    }

    // The bullets start 92px below the panel, under both pair rows.
    drawBullets(p, QPointF(24, panel.bottom() + 92), 330,
                {QStringLiteral("上下两框按位置一一配对；多个词用逗号隔开，<b>「,」</b>和<b>「，」</b>都行"),
                 QStringLiteral("单篇和批量都会替换；每次点击「生成AI版本 -&gt;&gt;」或「启动批量」时读取两框"),
                 QStringLiteral("批量进行中再改两框，不影响正在进行的这一批")},
                13, 7);

    // Right: the order matters, and the rules for blanks.
    drawSectionTitle(p, QPointF(380, 94), QStringLiteral("逐组依次替换"));
    const QRectF chain(380, 126, 356, 150);
    drawCard(p, chain, 10);
    const QStringList labels{QStringLiteral("原句"), QStringLiteral("第1组后"), QStringLiteral("第2组后")};
    // Literal text, not computed. Pair 1 turns 人工智能 into AI智能, giving the second line. Pair 2 then
    // replaces both AI, including the one pair 1 just produced, giving the third line.
    const QStringList lines{QStringLiteral("人工智能改变了AI行业"), QStringLiteral("AI智能改变了AI行业"),
                            QStringLiteral("人工智能智能改变了人工智能行业")};
    for (int i = 0; i < 3; ++i) {
        const qreal rowY = chain.top() + 14 + i * 34;
        // Only the final row is highlighted, with a green chip and bold text.
        drawChip(p, QRectF(chain.left() + 12, rowY, 70, 24), labels[i], i == 2 ? colors::greenSoft : colors::line,
                 i == 2 ? colors::green : colors::muted, 12);
        p.setPen(colors::ink);
        p.setFont(sans(14, i == 2 ? QFont::Bold : QFont::Normal));
        p.drawText(QRectF(chain.left() + 94, rowY, 256, 24), Qt::AlignLeft | Qt::AlignVCenter, lines[i]);
    }
    drawRichText(p, QPointF(chain.left() + 14, chain.top() + 112), chain.width() - 28,
                 QStringLiteral("<span class=\"warn\">注意：</span>后一组也会替换前一组换出的字，请排好先后"), 12.5);

    // Runs from y 290 down to 16px above the bottom, so it is 214px tall.
    const QRectF rules(380, 290, 356, helpSize.height() - 290 - 16);
    drawCard(p, rules, 10);
    drawSectionTitle(p, QPointF(rules.left() + 14, rules.top() + 10), QStringLiteral("留空与不对应"), colors::accent);
    drawBullets(p, QPointF(rules.left() + 16, rules.top() + 40), rules.width() - 30,
                {QStringLiteral("两框都空：不做任何替换"),
                 QStringLiteral("下框对应的词留空（如上框「广告」、下框不填）：删除该词"),
                 QStringLiteral("上框空、下框有词：该词会插到每个字前后，一般不要这样填"),
                 QStringLiteral("下框的词比上框少，提示 <span class=\"warn\">「文本内容不对应!」</span>，"
                                "不输出结果；下框多出的词不起作用"),
                 QStringLiteral("空格也算字，不会自动去掉；英文区分大小写")},
                12.5, 3, colors::accent);
    return image;
}

} // namespace picgen

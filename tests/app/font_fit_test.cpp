// Every label, button and radio text of the form stays whole in its
// geometry with the interface font the program chooses, and clear of the
// widgets around it, and no widget is cut by the panel it sits on: at the
// window's default size, at its least size and maximised on the small laptop
// and the common desktop screen.
//
// What is measured: the pixels the text covers when drawn with the widget's
// font, box and alignment at the process's device pixel ratio, without
// clipping, against the box the widget draws its text in (a label's
// contents rectangle, a button's or radio's contents rectangle from the
// style). Ink, not the line box: a CJK font's line is taller than its
// glyphs, and clipping the empty part of it shows nothing.
//
// ctest runs it twice: within app_tests (scale 1) and as app_font_fit_scale2
// with QT_SCALE_FACTOR=2 and NORVEX_EXPECTED_SCALE=2, where Qt lays text out for
// twice the pixels (unhinted), as on a 192-dpi screen.

#include "InterfaceFont.h"
#include "WindowFit.h"
#include "WindowTestSupport.h"

#include <QFontDatabase>
#include <QImage>
#include <QAbstractScrollArea>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>

#include <algorithm>
#include <sstream>

namespace norvex::test {
namespace {

// How one widget draws its text.
struct TextPlacement {
    QString text;
    QFont font;
    Qt::Alignment alignment;
    QRectF box; // where the text is drawn, in widget coordinates
};

TextPlacement labelPlacement(const QLabel &label)
{
    TextPlacement placement{label.text(), label.font(), label.alignment(), QRectF(label.contentsRect())};
    const int inset = label.margin() + std::max(label.indent(), 0);
    placement.box.adjust(inset, label.margin(), -inset, -label.margin());
    if (label.textFormat() == Qt::RichText ||
        (label.textFormat() == Qt::AutoText && Qt::mightBeRichText(label.text()))) {
        // The form's rich texts are one paragraph in one format.
        QTextDocument document;
        document.setDefaultFont(label.font());
        document.setHtml(label.text());
        placement.text = document.toPlainText();
        const QTextBlock block = document.begin();
        if (block.begin() != block.end())
            placement.font = block.begin().fragment().charFormat().font();
        const Qt::Alignment paragraph = block.blockFormat().alignment() & Qt::AlignHorizontal_Mask;
        if (block.blockFormat().hasProperty(QTextFormat::BlockAlignment))
            placement.alignment = paragraph | (label.alignment() & Qt::AlignVertical_Mask);
    }
    return placement;
}

TextPlacement buttonPlacement(const QAbstractButton &button)
{
    QStyleOptionButton option;
    option.initFrom(&button);
    option.text = button.text();
    option.icon = button.icon();
    option.iconSize = button.iconSize();
    const bool radio = qobject_cast<const QRadioButton *>(&button) != nullptr;
    const QStyle::SubElement element = radio ? QStyle::SE_RadioButtonContents : QStyle::SE_PushButtonContents;
    return {button.text(), button.font(), radio ? (Qt::AlignLeft | Qt::AlignVCenter) : Qt::AlignCenter,
            QRectF(button.style()->subElementRect(element, &option, &button))};
}

// The pixels that drawing the text touches, unclipped, in widget
// coordinates: the text is drawn as the widget draws it (font, box,
// alignment) into an image at the process's device pixel ratio, with room
// around it. A pixel counts once a quarter of it is covered: what lies
// beyond is antialiasing nobody misses.
QRectF inkOf(const TextPlacement &p, qreal pixelRatio)
{
    const int room = 64;
    const QRectF box = p.box.translated(room, room);
    const QSize logical = (box.size() + QSizeF(2 * room, 2 * room)).toSize();
    QImage image(logical * pixelRatio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(pixelRatio);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setFont(p.font);
        painter.setPen(Qt::black);
        painter.drawText(box, static_cast<int>(p.alignment) | Qt::TextDontClip | Qt::TextShowMnemonic, p.text);
    }
    int left = image.width(), top = image.height(), right = -1, bottom = -1;
    for (int y = 0; y < image.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(line[x]) >= 64) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    }
    if (right < 0)
        return {};
    return QRectF(left / pixelRatio, top / pixelRatio, (right - left + 1) / pixelRatio, (bottom - top + 1) / pixelRatio)
        .translated(-room, -room);
}

// Empty when the text is whole; otherwise where it is cut, and by how much.
std::string misfit(const TextPlacement &p, qreal pixelRatio)
{
    const QRectF ink = inkOf(p, pixelRatio);
    if (ink.isEmpty())
        return "nothing drawn";
    std::ostringstream out;
    const auto over = [&out](const char *what, qreal by) {
        if (by > 0)
            out << what << " by " << by << " px; ";
    };
    over("cut on the left", p.box.left() - ink.left());
    over("cut on the right", ink.right() - p.box.right());
    over("cut at the top", p.box.top() - ink.top());
    over("cut at the bottom", ink.bottom() - p.box.bottom());
    if (!out.str().empty())
        out << "(text box " << p.box.width() << "x" << p.box.height() << " at " << p.box.left() << "," << p.box.top()
            << ", font " << p.font.family().toStdString() << " " << p.font.pixelSize() << " px)";
    return out.str();
}

// Empty when no other widget of the window lies over the text's ink;
// otherwise the widgets that do. A text may fit its own box and still run
// under a neighbour that overlaps that box, as a radio under a "?" button.
std::string coveredBy(const QWidget &owner, const TextPlacement &p, qreal pixelRatio)
{
    const QWidget *window = owner.window();
    const QRectF ink = inkOf(p, pixelRatio).translated(owner.mapTo(window, QPoint(0, 0)));
    std::string names;
    for (const QWidget *other : window->findChildren<QWidget *>()) {
        const bool drawsOver = qobject_cast<const QAbstractButton *>(other) || qobject_cast<const QLineEdit *>(other) ||
                               qobject_cast<const QAbstractScrollArea *>(other) || qobject_cast<const QLabel *>(other);
        if (!drawsOver || !other->isVisible() || other == &owner || other->isAncestorOf(&owner) ||
            owner.isAncestorOf(other))
            continue;
        const QRectF area(other->mapTo(window, QPoint(0, 0)), other->size());
        if (area.intersected(ink).width() > 0.5 && area.intersected(ink).height() > 0.5)
            names += other->objectName().toStdString() + " ";
    }
    return names;
}

double expectedScale()
{
    bool ok = false;
    const double scale = qEnvironmentVariable("NORVEX_EXPECTED_SCALE").toDouble(&ok);
    return ok ? scale : 1.0;
}

// The font the program picks on this machine first, then every other
// installed family of its list and the fallback for a machine with none of
// them: whichever a desk ends up with must fit.
std::vector<std::pair<std::string, QFont>> fontsToTry(const QFont &applicationDefault)
{
    const QStringList installed = QFontDatabase().families();
    std::vector<std::pair<std::string, QFont>> fonts{
        {"chosen", app::chooseInterfaceFont(installed, applicationDefault)}};
    for (const QString &family : app::interfaceFontFamilies()) {
        if (installed.contains(family, Qt::CaseInsensitive) && family != fonts.front().second.family())
            fonts.emplace_back("also installed: " + family.toStdString(), app::interfaceFont(family));
    }
    fonts.emplace_back("none of the list installed", app::chooseInterfaceFont({}, applicationDefault));
    return fonts;
}

// The client sizes the window is seen at. Maximised, it has a screen's
// available area at the scale the fit leaves, less a title bar.
std::vector<std::pair<std::string, QSize>> windowSizes(const QSize &least)
{
    const auto maximisedOn = [](const QSize &availableDevicePixels, qreal desktopScale) {
        const qreal scale = app::fittingScale(availableDevicePixels, desktopScale);
        return (QSizeF(availableDevicePixels) / scale).toSize() - QSize(0, app::kWindowFrameAllowance.height());
    };
    return {{"default size", app::kWindowClientSize},
            {"least size", least},
            {"maximised on 1366x768 at 125 %", maximisedOn({1366, 718}, 1.25)},
            {"maximised on 1920x1080 at 150 %", maximisedOn({1920, 1040}, 1.5)}};
}

class FontFitTest : public WindowTest {
protected:
    void TearDown() override
    {
        WindowTest::TearDown();
        QApplication::setFont(m_applicationDefault);
    }
    const QFont m_applicationDefault = QApplication::font();
};

TEST_F(FontFitTest, EveryTextOfTheFormFitsAtThisScale)
{
    for (const auto &[what, font] : fontsToTry(m_applicationDefault)) {
        SCOPED_TRACE(what + " (" + font.family().toStdString() + ")");
        QApplication::setFont(font);
        m_window.reset();
        openWindow();
        const qreal scale = m_window->devicePixelRatioF();
        ASSERT_DOUBLE_EQ(scale, expectedScale());
        for (const auto &[sizeName, size] : windowSizes(m_window->minimumSize())) {
            SCOPED_TRACE(sizeName);
            m_window->resize(size);
            ASSERT_TRUE(waitUntil([&, size = size] { return m_window->size() == size; }));
            QCoreApplication::processEvents();
            // 14 labels, 12 push buttons and 3 radios carry a text: none is missed.
            int measured = 0;
            for (const QLabel *label : m_window->findChildren<QLabel *>()) {
                if (label->text().isEmpty() || !label->pixmap(Qt::ReturnByValue).isNull())
                    continue;
                ++measured;
                EXPECT_EQ(misfit(labelPlacement(*label), scale), "") << label->objectName().toStdString();
                EXPECT_EQ(coveredBy(*label, labelPlacement(*label), scale), "") << label->objectName().toStdString();
            }
            for (const QAbstractButton *button : m_window->findChildren<QAbstractButton *>()) {
                if (button->text().isEmpty())
                    continue;
                ++measured;
                EXPECT_EQ(misfit(buttonPlacement(*button), scale), "") << button->objectName().toStdString();
                EXPECT_EQ(coveredBy(*button, buttonPlacement(*button), scale), "")
                    << button->objectName().toStdString();
            }
            for (const QWidget *w : m_window->findChildren<QWidget *>()) {
                if (!w->isVisible() || w->objectName().isEmpty() || w->objectName().startsWith(QLatin1String("qt_")))
                    continue;
                EXPECT_TRUE(w->parentWidget()->rect().contains(w->geometry())) << w->objectName().toStdString();
            }
            EXPECT_GE(measured, 29);
        }
    }
}

} // namespace
} // namespace norvex::test

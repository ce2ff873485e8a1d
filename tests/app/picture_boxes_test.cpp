/*
 * Checks the boxes that show help and contact pictures taken from the program directory. Each test
 * makes a TempProgramDir, which the tests treat as the program directory, writes flat-colour JPEGs
 * there or leaves them out, and then calls a box function through openAndClose. That helper polls
 * from inside the box's own event loop for the active modal dialog. It records the dialog's title,
 * modality, parent, frame size, text labels and the pixmaps of labels named picture_0, picture_1
 * and so on, then clicks OK. Tests compare sizes and centre colours with what was written, so a
 * box that loads the wrong file, rescales a picture or drops its empty place fails.
 */
#include "PictureBoxes.h"

#include "norvex/test/TempProgramDir.h"

#include <QApplication>
#include <QByteArray>
#include <QDialog>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstdlib>
#include <iterator>
#include <ostream>
#include <functional>
#include <vector>

using norvex::test::TempProgramDir;

namespace {

// Upper bound in milliseconds for how long the probe keeps looking for a box before it stops
// polling.
constexpr int kWaitMs = 20000;

struct ShownPicture {
    QImage image; // null when the label shows no pixmap
    // Kept even when no pixmap is shown, so tests can check that a missing picture still takes
    // room.
    QSize labelSize;
};

// What a picture box showed while it was open.
struct BoxView {
    // Set once the probe saw a modal dialog; if it never did, every other field stays at its
    // default.
    bool opened = false;
    bool hadOk = false;
    // Stays -1 unless the box's finished signal arrived; QDialog::Accepted is 1.
    int result = -1;
    // Defaults to NonModal, so a box that was never seen fails the modality checks.
    Qt::WindowModality modality = Qt::NonModal;
    QWidget *parent = nullptr;
    QString title;
    QStringList labelTexts;
    QSize frameSize;
    std::vector<ShownPicture> pictures;
};

// Calls `open`, which blocks while its box runs, and from inside the box's
// event loop records what the box shows and presses its OK button. A box that
// never appears or has no OK button is closed after the bound so the test
// fails instead of hanging.
BoxView openAndClose(const std::function<void()> &open)
{
    BoxView view;
    QElapsedTimer clock;
    // Ticks every 10 ms. Because open() blocks in the box's event loop, these ticks are delivered
    // from inside it.
    QTimer probe;
    probe.setInterval(10);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        // Only a QDialog counts; another modal widget, or none, means trying again on the next
        // tick.
        auto *box = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        if (box == nullptr) {
            if (clock.elapsed() > kWaitMs)
                probe.stop();
            return;
        }
        // Stopped first so the box is read and closed exactly once.
        probe.stop();
        view.opened = true;
        view.modality = box->windowModality();
        view.parent = box->parentWidget();
        view.title = box->windowTitle();
        view.frameSize = box->frameGeometry().size();
        for (const QLabel *label : box->findChildren<QLabel *>()) {
            // Only labels with text are collected. Picture labels have none, so tests expect an
            // empty list for boxes without captions.
            if (!label->text().isEmpty())
                view.labelTexts << label->text();
        }
        // Picture labels are taken by consecutive numbered names from picture_0, stopping at the
        // first missing number. The vector's order is therefore the labels' numbering, which the
        // contact tests use to check order.
        for (int i = 0;; ++i) {
            const auto *label = box->findChild<QLabel *>(QStringLiteral("picture_%1").arg(i));
            if (label == nullptr)
                break;
            const QPixmap pixmap = label->pixmap(Qt::ReturnByValue);
            // A label without a pixmap gives a null image but still records its size.
            view.pictures.push_back({pixmap.isNull() ? QImage() : pixmap.toImage(), label->size()});
        }
        // Connected before the button is pressed so the result of that press is recorded. view
        // stays valid because open() returns only after the box is done.
        QObject::connect(box, &QDialog::finished, [&view](int result) { view.result = result; });
        auto *ok = box->findChild<QPushButton *>(QStringLiteral("okButton"));
        // OK counts only when the button is found by name, shows the expected caption and is
        // visible. It is still clicked when the caption or visibility check fails.
        view.hadOk = ok != nullptr && ok->text() == QStringLiteral("确定") && ok->isVisible();
        if (ok != nullptr)
            ok->click();
        else
            box->reject();
    });
    // The clock and timer start before open(), which blocks until the box finishes; view is filled
    // by then.
    clock.start();
    probe.start();
    open();
    return view;
}

void writePicture(const TempProgramDir &dir, const QString &name, const QSize &size, const QColor &color)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    // Quality 100 keeps the flat colour close to what was written. A failed save returns from this
    // helper only, but still marks the test failed.
    ASSERT_TRUE(image.save(dir.filePath(name), "JPG", 100)) << name.toStdString();
}

// JPEG keeps a flat colour within a few steps.
bool nearColor(const QColor &a, const QColor &b)
{
    // Allows up to 8 steps per channel; for example, a red of 40 read back as 46 still matches.
    return std::abs(a.red() - b.red()) <= 8 && std::abs(a.green() - b.green()) <= 8 &&
           std::abs(a.blue() - b.blue()) <= 8;
}

QColor centreColor(const QImage &image)
{
    // The middle pixel stands for the whole image, whose colour is flat.
    return image.pixelColor(image.width() / 2, image.height() / 2);
}

// One parameter per help box. name names the test instance, open shows the box, file is the
// picture it should load and title is the expected window title.
struct HelpBox {
    const char *name;
    void (*open)();
    const char *file;
    const char *title;
};

// Row order matters: the test gives the picture of row i the colour at index i.
const HelpBox helpBoxes[] = {
    {"ModesHelp", &norvex::app::showModesHelpBox, "功能.jpg", "写作模式说明"},
    {"BatchHelp", &norvex::app::showBatchHelpBox, "批量.jpg", "批量写作说明"},
    {"ReplacementHelp", &norvex::app::showReplacementHelpBox, "替换功能.jpg", "文本替换说明"},
};

// Lets gtest print the parameter by its name instead of raw bytes.
void PrintTo(const HelpBox &box, std::ostream *out)
{
    *out << box.name;
}

class HelpBoxTest : public ::testing::TestWithParam<HelpBox> {};

// Every help picture is present with its own colour, so a box that opens the
// wrong file shows the wrong colour.
TEST_P(HelpBoxTest, ShowsItsOwnPictureAndClosesWithOk)
{
    const HelpBox &box = GetParam();
    const TempProgramDir dir;
    const QColor colours[] = {QColor(200, 40, 40), QColor(40, 160, 60), QColor(40, 70, 200)};
    // All three help pictures are written, each in its own colour, so a box reading a neighbour's
    // file shows that neighbour's colour.
    for (std::size_t i = 0; i < std::size(helpBoxes); ++i)
        writePicture(dir, QString::fromUtf8(helpBoxes[i].file), QSize(300, 200), colours[i]);
    std::size_t index = 0;
    // Finds this box's row by file name. For example, ReplacementHelp stops at index 2 and expects
    // the colour (40, 70, 200).
    while (QByteArray(helpBoxes[index].file) != box.file)
        ++index;

    const BoxView view = openAndClose(box.open);

    ASSERT_TRUE(view.opened);
    EXPECT_TRUE(view.hadOk);
    EXPECT_EQ(view.result, QDialog::Accepted);
    EXPECT_NE(view.modality, Qt::NonModal);
    EXPECT_EQ(view.title, QString::fromUtf8(box.title));
    EXPECT_TRUE(view.labelTexts.isEmpty()) << view.labelTexts.join(QLatin1Char('|')).toStdString();
    ASSERT_EQ(view.pictures.size(), 1u);
    ASSERT_FALSE(view.pictures[0].image.isNull());
    // Same size as written, 300×200, so the picture is shown without scaling.
    EXPECT_EQ(view.pictures[0].image.size(), QSize(300, 200));
    EXPECT_TRUE(nearColor(centreColor(view.pictures[0].image), colours[index]))
        << centreColor(view.pictures[0].image).name().toStdString();
}

TEST_P(HelpBoxTest, MissingPictureStillOpensAndCloses)
{
    // No picture is written, so the box must open with an empty place.
    const TempProgramDir dir;

    const BoxView view = openAndClose(GetParam().open);

    ASSERT_TRUE(view.opened);
    EXPECT_TRUE(view.hadOk);
    EXPECT_EQ(view.result, QDialog::Accepted);
    ASSERT_EQ(view.pictures.size(), 1u);
    EXPECT_TRUE(view.pictures[0].image.isNull());
    // An empty place, not a collapsed label.
    EXPECT_GE(view.pictures[0].labelSize.width(), 100);
    EXPECT_GE(view.pictures[0].labelSize.height(), 100);
}

TEST_P(HelpBoxTest, ShippedPictureLoads)
{
    const TempProgramDir dir;
    // The picture shipped with the program is copied in, instead of one written by the test.
    dir.copyResource(QString::fromUtf8(GetParam().file));

    const BoxView view = openAndClose(GetParam().open);

    ASSERT_TRUE(view.opened);
    ASSERT_EQ(view.pictures.size(), 1u);
    EXPECT_FALSE(view.pictures[0].image.isNull());
}

// Each instance is named after its row's name, for example ModesHelp.
INSTANTIATE_TEST_SUITE_P(Boxes, HelpBoxTest, ::testing::ValuesIn(helpBoxes),
                         [](const ::testing::TestParamInfo<HelpBox> &info) { return std::string(info.param.name); });

TEST(ContactBox, ShowsBothPicturesInOrder)
{
    const TempProgramDir dir;
    // Two sizes and two colours, so the order of the two pictures shows in both checks.
    writePicture(dir, QStringLiteral("gzh.jpg"), QSize(200, 260), QColor(220, 120, 20));
    writePicture(dir, QStringLiteral("wechat.jpg"), QSize(180, 240), QColor(20, 120, 220));

    const BoxView view = openAndClose(&norvex::app::showContactBox);

    ASSERT_TRUE(view.opened);
    EXPECT_TRUE(view.hadOk);
    EXPECT_EQ(view.result, QDialog::Accepted);
    EXPECT_EQ(view.title, QStringLiteral("联系我们"));
    EXPECT_TRUE(view.labelTexts.isEmpty());
    ASSERT_EQ(view.pictures.size(), 2u);
    EXPECT_EQ(view.pictures[0].image.size(), QSize(200, 260));
    EXPECT_TRUE(nearColor(centreColor(view.pictures[0].image), QColor(220, 120, 20)));
    EXPECT_EQ(view.pictures[1].image.size(), QSize(180, 240));
    EXPECT_TRUE(nearColor(centreColor(view.pictures[1].image), QColor(20, 120, 220)));
}

TEST(ContactBox, BothPicturesMissingStillOpensAndCloses)
{
    const TempProgramDir dir;

    const BoxView view = openAndClose(&norvex::app::showContactBox);

    ASSERT_TRUE(view.opened);
    EXPECT_TRUE(view.hadOk);
    EXPECT_EQ(view.result, QDialog::Accepted);
    ASSERT_EQ(view.pictures.size(), 2u);
    for (const ShownPicture &picture : view.pictures) {
        EXPECT_TRUE(picture.image.isNull());
        EXPECT_FALSE(picture.labelSize.isEmpty());
    }
}

TEST(ContactBox, MissingPictureTakesTheSizeOfTheOtherOne)
{
    const TempProgramDir dir;
    // With only the first picture present, the second label must take its size of 210×270.
    writePicture(dir, QStringLiteral("gzh.jpg"), QSize(210, 270), Qt::darkGreen);

    const BoxView view = openAndClose(&norvex::app::showContactBox);

    ASSERT_EQ(view.pictures.size(), 2u);
    EXPECT_FALSE(view.pictures[0].image.isNull());
    EXPECT_TRUE(view.pictures[1].image.isNull());
    EXPECT_EQ(view.pictures[1].labelSize, QSize(210, 270));
}

TEST(ContactBox, ShippedPicturesLoad)
{
    const TempProgramDir dir;
    dir.copyResource(QStringLiteral("gzh.jpg"));
    dir.copyResource(QStringLiteral("wechat.jpg"));

    const BoxView view = openAndClose(&norvex::app::showContactBox);

    ASSERT_EQ(view.pictures.size(), 2u);
    EXPECT_FALSE(view.pictures[0].image.isNull());
    EXPECT_FALSE(view.pictures[1].image.isNull());
}

TEST(PictureBox, PathsFollowTheProgramDirectoryOfEachCall)
{
    const TempProgramDir first;
    writePicture(first, QStringLiteral("功能.jpg"), QSize(120, 90), Qt::red);
    // The first directory is still alive when the second is made. The sizes 120×90 and 160×100
    // tell which file each call loaded, showing the path is looked up on each call.
    const BoxView before = openAndClose(&norvex::app::showModesHelpBox);

    const TempProgramDir second; // now the program directory
    writePicture(second, QStringLiteral("功能.jpg"), QSize(160, 100), Qt::blue);
    const BoxView after = openAndClose(&norvex::app::showModesHelpBox);

    ASSERT_EQ(before.pictures.size(), 1u);
    ASSERT_EQ(after.pictures.size(), 1u);
    EXPECT_EQ(before.pictures[0].image.size(), QSize(120, 90));
    EXPECT_EQ(after.pictures[0].image.size(), QSize(160, 100));
}

TEST(PictureBox, ParentIsTheActiveWindowAndBlocksIt)
{
    const TempProgramDir dir;
    QWidget window;
    window.resize(400, 300);
    window.show();
    // Made active so the box has a window to take as its parent.
    QApplication::setActiveWindow(&window);
    ASSERT_EQ(QApplication::activeWindow(), &window);

    const BoxView view = openAndClose(&norvex::app::showBatchHelpBox);

    ASSERT_TRUE(view.opened);
    EXPECT_EQ(view.parent, &window);
    // Window-modal: the box blocks the window it belongs to.
    EXPECT_EQ(view.modality, Qt::WindowModal);
}

TEST(PictureBox, PictureLargerThanTheScreenIsScaledDownToFit)
{
    const TempProgramDir dir;
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // Three times the available width and twice its height. For example, an area of 1920×1040
    // gives 5760×2080, a ratio of about 2.77, which the shown picture must keep within 0.02 while
    // the whole frame fits the area.
    const QSize huge(area.width() * 3, area.height() * 2);
    writePicture(dir, QStringLiteral("big.jpg"), huge, Qt::darkCyan);

    // Called with the full path of the written file.
    const BoxView view = openAndClose(
        [&] { norvex::app::showPictureBox(QStringLiteral("图片"), {dir.filePath(QStringLiteral("big.jpg"))}); });

    ASSERT_TRUE(view.opened);
    EXPECT_TRUE(view.hadOk);
    ASSERT_EQ(view.pictures.size(), 1u);
    const QSize shown = view.pictures[0].image.size();
    ASSERT_FALSE(shown.isEmpty());
    EXPECT_LE(view.frameSize.width(), area.width());
    EXPECT_LE(view.frameSize.height(), area.height());
    // Proportions kept: 3:2 of the screen's own ratio.
    const double expectedRatio = double(huge.width()) / huge.height();
    EXPECT_NEAR(double(shown.width()) / shown.height(), expectedRatio, 0.02);
}

TEST(PictureBox, SmallPictureIsNotEnlarged)
{
    const TempProgramDir dir;
    writePicture(dir, QStringLiteral("small.jpg"), QSize(40, 30), Qt::magenta);

    // Unlike the test above, the picture is passed by bare file name. It must still load and stay
    // at 40×30, not enlarged.
    const BoxView view =
        openAndClose([&] { norvex::app::showPictureBox(QStringLiteral("图片"), {QStringLiteral("small.jpg")}); });

    ASSERT_EQ(view.pictures.size(), 1u);
    EXPECT_EQ(view.pictures[0].image.size(), QSize(40, 30));
}

} // namespace

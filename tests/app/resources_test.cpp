#include "norvex/test/TestConfig.h"

#include <QImage>
#include <QImageReader>
#include <QSet>
#include <QSize>
#include <QString>

#include <gtest/gtest.h>

#include <ostream>
#include <string>

// The pictures shipped in resources/ are drawn by norvex-picgen and committed;
// these checks catch a file that went missing, does not decode, or was
// regenerated at a size that no longer fits where the window shows it.
namespace {

struct PictureCase {
    const char *test;
    const char *file;
    QSize minimum;
    QSize maximum;
    bool transparent; // needs an alpha channel with see-through corners
};

QString resource(const char *file)
{
    return QString::fromUtf8(norvex::test::resourcesDir) + QLatin1Char('/') + QString::fromUtf8(file);
}

void PrintTo(const PictureCase &c, std::ostream *out)
{
    *out << c.file;
}

class ShippedPicture : public ::testing::TestWithParam<PictureCase> {};

TEST_P(ShippedPicture, LoadsAtItsSizeClass)
{
    const PictureCase &c = GetParam();
    QImageReader reader(resource(c.file));
    const QImage image = reader.read();

    ASSERT_FALSE(image.isNull()) << c.file << ": " << reader.errorString().toStdString();
    EXPECT_GE(image.width(), c.minimum.width()) << c.file;
    EXPECT_GE(image.height(), c.minimum.height()) << c.file;
    EXPECT_LE(image.width(), c.maximum.width()) << c.file;
    EXPECT_LE(image.height(), c.maximum.height()) << c.file;
    if (c.transparent) {
        ASSERT_TRUE(image.hasAlphaChannel()) << c.file;
        EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0) << c.file;
        EXPECT_EQ(image.pixelColor(image.width() - 1, image.height() - 1).alpha(), 0) << c.file;
    }
}

// Sizes: the splash near 520 x 300; the help pictures readable in a box over
// the 1080 x 619 window without covering the screen; icons drawn large enough
// to stay crisp at 40 x 40; the background a small tile.
INSTANTIATE_TEST_SUITE_P(
    Resources, ShippedPicture,
    ::testing::Values(PictureCase{"Splash", "splash.jpg", {400, 240}, {640, 400}, false},
                      PictureCase{"Background", "bg.jpg", {64, 64}, {512, 512}, false},
                      PictureCase{"HomeIcon", "主页.png", {80, 80}, {256, 256}, true},
                      PictureCase{"ContactIcon", "微信.png", {80, 80}, {256, 256}, true},
                      PictureCase{"OfficialAccount", "gzh.jpg", {160, 160}, {400, 480}, false},
                      PictureCase{"CustomerService", "wechat.jpg", {160, 160}, {400, 480}, false},
                      PictureCase{"ModesHelp", "功能.jpg", {480, 320}, {900, 600}, false},
                      PictureCase{"BatchHelp", "批量.jpg", {480, 320}, {900, 600}, false},
                      PictureCase{"ReplacementHelp", "替换功能.jpg", {480, 320}, {900, 600}, false}),
    [](const ::testing::TestParamInfo<PictureCase> &info) { return std::string(info.param.test); });

TEST(ShippedIcon, HoldsEveryUsualSize)
{
    QImageReader reader(resource("logo.ico"));
    ASSERT_TRUE(reader.canRead()) << reader.errorString().toStdString();
    QSet<int> sizes;
    for (int i = 0; i < reader.imageCount(); ++i) {
        ASSERT_TRUE(reader.jumpToImage(i));
        const QImage image = reader.read();
        ASSERT_FALSE(image.isNull()) << "entry " << i << ": " << reader.errorString().toStdString();
        EXPECT_EQ(image.width(), image.height()) << "entry " << i;
        sizes.insert(image.width());
    }
    for (const int wanted : {16, 32, 48, 256})
        EXPECT_TRUE(sizes.contains(wanted)) << "no " << wanted << " px image in logo.ico";
}

} // namespace

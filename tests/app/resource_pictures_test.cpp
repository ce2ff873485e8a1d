// Window pictures decoded once at their shown size: the window icon takes
// only an icon file's images of up to 64 pixels (or, lacking those, the
// smallest), a button icon is decoded straight to the button's icon size,
// and a missing or broken file gives the null icon.

#include "ResourcePictures.h"

#include "norvex/test/TempProgramDir.h"

#include <QBuffer>
#include <QImage>
#include <QtEndian>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace norvex::app {
namespace {

QByteArray png(const QSize &size)
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(QColor(20, 140, 90));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// An icon file holding one PNG image per size, as icon editors write them.
QByteArray iconFile(const std::vector<int> &edges)
{
    QByteArray header(6, '\0');
    qToLittleEndian<quint16>(1, header.data() + 2);
    qToLittleEndian<quint16>(static_cast<quint16>(edges.size()), header.data() + 4);
    QByteArray directory;
    QByteArray images;
    const int dataStart = 6 + 16 * static_cast<int>(edges.size());
    for (const int edge : edges) {
        const QByteArray image = png(QSize(edge, edge));
        QByteArray entry(16, '\0');
        entry[0] = static_cast<char>(edge >= 256 ? 0 : edge);
        entry[1] = static_cast<char>(edge >= 256 ? 0 : edge);
        qToLittleEndian<quint16>(1, entry.data() + 4);
        qToLittleEndian<quint16>(32, entry.data() + 6);
        qToLittleEndian<quint32>(static_cast<quint32>(image.size()), entry.data() + 8);
        qToLittleEndian<quint32>(static_cast<quint32>(dataStart + images.size()), entry.data() + 12);
        directory += entry;
        images += image;
    }
    return header + directory + images;
}

QList<int> edges(const QIcon &icon)
{
    QList<int> result;
    for (const QSize &size : icon.availableSizes())
        result.append(size.width());
    std::sort(result.begin(), result.end());
    return result;
}

TEST(WindowIconPicture, DecodesOnlyTheSizesWindowFramesShow)
{
    const struct {
        const char *what;
        QByteArray file; // empty: no file at all
        QList<int> expected;
    } cases[] = {
        {"many sizes", iconFile({16, 24, 32, 48, 64, 128, 256}), {16, 24, 32, 48, 64}},
        {"mixed", iconFile({256, 16, 100}), {16}},
        {"only large ones", iconFile({256, 128}), {128}},
        {"single picture", png(QSize(90, 90)), {90}},
        {"not a picture", QByteArray("not an icon"), {}},
        {"missing", QByteArray(), {}},
    };
    for (const auto &c : cases) {
        test::TempProgramDir dir;
        if (!c.file.isEmpty())
            dir.writeFile(QStringLiteral("logo.ico"), c.file);
        EXPECT_EQ(edges(windowIconPicture(QStringLiteral("logo.ico"))), c.expected) << c.what;
    }
}

TEST(WindowIconPicture, TakesTheShippedLogoUpTo64Pixels)
{
    test::TempProgramDir dir;
    dir.copyResource(QStringLiteral("logo.ico"));
    EXPECT_EQ(edges(windowIconPicture(QStringLiteral("logo.ico"))), (QList<int>{16, 24, 32, 48, 64}));
}

TEST(ButtonIconPicture, IsDecodedAtTheShownSize)
{
    const struct {
        const char *what;
        QByteArray file;
        QList<QSize> expected;
    } cases[] = {
        {"larger square", png(QSize(128, 128)), {QSize(40, 40)}},
        {"wide", png(QSize(100, 50)), {QSize(40, 20)}},
        {"already that size", png(QSize(40, 40)), {QSize(40, 40)}},
        {"broken", QByteArray("\x89PNG broken"), {}},
        {"missing", QByteArray(), {}},
    };
    for (const auto &c : cases) {
        test::TempProgramDir dir;
        if (!c.file.isEmpty())
            dir.writeFile(QStringLiteral("icon.png"), c.file);
        // The test's screen has a pixel ratio of 1, so pixels and points agree.
        EXPECT_EQ(buttonIconPicture(QStringLiteral("icon.png"), QSize(40, 40)).availableSizes(), c.expected) << c.what;
    }
}

} // namespace
} // namespace norvex::app

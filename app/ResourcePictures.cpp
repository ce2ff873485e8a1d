/*
 * Turns resource pictures into icons, decoding only the images actually used. windowIconPicture
 * takes from a multi-image file the images whose longer edge is at most 64 pixels, or the single
 * smallest image when none is that small. buttonIconPicture decodes one image straight to the
 * shown size times the device pixel ratio and tags the pixmap with that ratio.
 */
#include "ResourcePictures.h"

#include "norvex/ProgramDir.h"

#include <QGuiApplication>
#include <QImageReader>
#include <QPixmap>

#include <algorithm>
#include <vector>

namespace norvex::app {
namespace {

constexpr int kLargestWindowIcon = 64;

} // namespace

QIcon windowIconPicture(const QString &fileName)
{
    QImageReader reader(resourcePath(fileName));
    QIcon icon;
    // A file with at most one image is read as is, without looking at sizes.
    if (reader.imageCount() <= 1) {
        if (const QImage image = reader.read(); !image.isNull())
            icon.addPixmap(QPixmap::fromImage(image));
        return icon;
    }
    // The sizes come from the file's directory, before anything is decoded.
    std::vector<QSize> sizes;
    // The loop stops at the first jump that fails, so sizes may be shorter than imageCount; the
    // indices still match image numbers.
    for (int i = 0; i < reader.imageCount() && reader.jumpToImage(i); ++i)
        sizes.push_back(reader.size());
    const auto edge = [](const QSize &size) { return std::max(size.width(), size.height()); };
    const bool anySmall =
        std::any_of(sizes.begin(), sizes.end(), [&](const QSize &size) { return edge(size) <= kLargestWindowIcon; });
    // Without a small image, the smallest one stands for them all.
    const auto smallest =
        std::min_element(sizes.begin(), sizes.end(), [&](const QSize &a, const QSize &b) { return edge(a) < edge(b); });
    for (int i = 0; i < static_cast<int>(sizes.size()); ++i) {
        // For example, sizes 16, 32 and 256 add the 16 and 32 images; sizes 128 and 256 add only
        // the 128 image.
        const bool wanted = anySmall ? edge(sizes[i]) <= kLargestWindowIcon : i == smallest - sizes.begin();
        if (!wanted || !reader.jumpToImage(i))
            continue;
        if (const QImage image = reader.read(); !image.isNull())
            icon.addPixmap(QPixmap::fromImage(image));
    }
    return icon;
}

QIcon buttonIconPicture(const QString &fileName, const QSize &shownSize)
{
    QImageReader reader(resourcePath(fileName));
    const qreal ratio = qApp != nullptr ? qApp->devicePixelRatio() : 1.0;
    // For example, a 24×24 button at ratio 2 needs 48×48 pixels; a 96×64 file is then decoded at
    // 48×32, keeping its aspect.
    const QSize pixels = shownSize * ratio;
    if (const QSize size = reader.size(); size.isValid() && size != pixels)
        reader.setScaledSize(size.scaled(pixels, Qt::KeepAspectRatio));
    const QImage image = reader.read();
    if (image.isNull())
        return QIcon();
    QPixmap pixmap = QPixmap::fromImage(image);
    // Setting the ratio makes the pixmap draw at shownSize instead of twice as large.
    pixmap.setDevicePixelRatio(ratio);
    return QIcon(pixmap);
}

} // namespace norvex::app

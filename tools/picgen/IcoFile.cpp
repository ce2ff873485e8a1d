/*
 * Builds a multi-image Windows icon file in memory. entryFor turns each image into a directory
 * entry without its data offset, plus a payload: a PNG for widths of 256 or more, otherwise the
 * bitmap cut out of Qt's own single-image icon. icoFile then writes the header, every entry with
 * its computed offset, and finally the payloads in the same order. Every integer is written
 * little-endian, and the mask padding is zeroed so that the same images always give the same
 * bytes.
 */
#include "IcoFile.h"

#include <QBuffer>
#include <QImageWriter>

#include <stdexcept>

namespace picgen {
namespace {

// The icon file header holds reserved, type and count fields, each two bytes.
constexpr int headerSize = 6;
// A full directory entry; only its first 12 bytes are kept per image, because the 4-byte offset is
// written last.
constexpr int entrySize = 16;

// Writes the lowest byte first: value 0x0120 with 2 bytes appends 0x20 then 0x01.
void appendLe(QByteArray &out, quint32 value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.append(static_cast<char>((value >> (8 * i)) & 0xff));
}

QByteArray encoded(const QImage &image, const char *format)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    if (!writer.write(image))
        throw std::runtime_error("cannot encode an icon image: " + writer.errorString().toStdString());
    return buffer.data();
}

// Walks from the highest byte down, shifting each one in, so the bytes 0x20 0x00 give 32; the
// caller must keep at + bytes within the array.
quint32 readLe(const QByteArray &in, int at, int bytes)
{
    quint32 value = 0;
    for (int i = bytes - 1; i >= 0; --i)
        value = (value << 8) | static_cast<quint8>(in.at(at + i));
    return value;
}

// Qt leaves the padding at the end of each row of the transparency mask
// uninitialised; zeroing it makes the file the same on every run.
void clearMaskPadding(QByteArray &bitmap, int width, int height)
{
    constexpr int infoHeaderSize = 40;
    // Offset 14 of the 40-byte bitmap info header holds the bit count; only 32-bit bitmaps are
    // touched, and anything shorter or different is left as it is.
    if (bitmap.size() < infoHeaderSize || readLe(bitmap, 14, 2) != 32)
        return;
    // Mask rows are padded to 4 bytes: width 24 gives rowBytes 4 and usedBytes 3, so one byte per
    // row is cleared; width 16 clears two.
    const int rowBytes = (width + 31) / 32 * 4;
    const int usedBytes = (width + 7) / 8;
    // The 1-bit mask follows the colour pixels: for 16 x 16 it starts at 40 + 16*16*4 = 1064.
    const int maskStart = infoHeaderSize + width * height * 4;
    // A bitmap too short to hold the whole mask is left unchanged rather than written past its
    // end.
    if (bitmap.size() < maskStart + rowBytes * height)
        return;
    for (int row = 0; row < height; ++row) {
        for (int i = usedBytes; i < rowBytes; ++i)
            bitmap[maskStart + row * rowBytes + i] = '\0';
    }
}

// One image's share of the file; icoFile places the directory bytes and the data in separate
// regions.
struct Entry {
    QByteArray directory; // the 16-byte directory entry, offset still to fill in
    QByteArray data;
};

Entry entryFor(const QImage &image)
{
    // At 256 pixels the one-byte size fields cannot hold the width, so the image goes in as PNG,
    // with both sizes written as 0.
    if (image.width() >= 256) {
        Entry entry;
        entry.data = encoded(image, "png");
        entry.directory.append(2, '\0'); // width and height 0 mean 256
        entry.directory.append(2, '\0'); // no palette, reserved
        appendLe(entry.directory, 1, 2); // planes
        // Bit count.
        appendLe(entry.directory, 32, 2);
        // Byte size of the PNG payload.
        appendLe(entry.directory, static_cast<quint32>(entry.data.size()), 4);
        return entry;
    }
    // Qt's single-image file: header, one directory entry, then the bitmap.
    const QByteArray single = encoded(image, "ico");
    // Qt's output must hold more than its 6-byte header and one 16-byte entry, or there is no
    // bitmap to take.
    if (single.size() <= headerSize + entrySize)
        throw std::runtime_error("unexpected icon data from Qt's writer");
    // Keeps the 12 entry bytes from width through data size, dropping Qt's offset, and takes
    // everything after the entry as the bitmap.
    Entry entry{single.mid(headerSize, entrySize - 4), single.mid(headerSize + entrySize)};
    clearMaskPadding(entry.data, image.width(), image.height());
    return entry;
}

} // namespace

QByteArray icoFile(const QVector<QImage> &images)
{
    QVector<Entry> entries;
    for (const QImage &image : images)
        entries.append(entryFor(image));

    QByteArray out;
    appendLe(out, 0, 2); // reserved
    appendLe(out, 1, 2); // type: icon
    appendLe(out, static_cast<quint32>(entries.size()), 2);
    // The first payload starts after the header and all entries: seven images give 6 + 16*7 = 118.
    quint32 offset = headerSize + entrySize * static_cast<quint32>(entries.size());
    for (const Entry &entry : entries) {
        out.append(entry.directory);
        appendLe(out, offset, 4);
        // Each following payload starts where the previous one ends, so the data must be appended
        // below in this same order.
        offset += static_cast<quint32>(entry.data.size());
    }
    for (const Entry &entry : entries)
        out.append(entry.data);
    return out;
}

} // namespace picgen

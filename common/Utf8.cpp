#include "norvex/Utf8.h"

#include "norvex/Errors.h"

#include <cstdint>
#include <cstring>

namespace norvex {
namespace {

bool isContinuation(unsigned char byte)
{
    return (byte & 0xC0) == 0x80;
}

// Replies are mostly ASCII: eight bytes at a time while none has its top bit.
int skipAscii(const char *data, int i, int size)
{
    while (i + 8 <= size) {
        std::uint64_t word = 0;
        std::memcpy(&word, data + i, sizeof word);
        if ((word & 0x8080808080808080ULL) != 0)
            break;
        i += 8;
    }
    return i;
}

} // namespace

std::optional<int> invalidUtf8Offset(const QByteArray &bytes)
{
    const int size = bytes.size();
    const char *const data = bytes.constData();
    int i = 0;
    while (i < size) {
        const auto lead = static_cast<unsigned char>(data[i]);
        if (lead < 0x80) {
            i = skipAscii(data, i + 1, size);
            continue;
        }
        // Lead byte: number of continuation bytes and the allowed range of
        // the first one, which rules out overlong forms, surrogates
        // (ED A0..BF) and values above U+10FFFF (F4 90.., F5..FF).
        int follow = 0;
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            follow = 1;
        } else if (lead == 0xE0) {
            follow = 2;
            low = 0xA0;
        } else if (lead == 0xED) {
            follow = 2;
            high = 0x9F;
        } else if (lead >= 0xE1 && lead <= 0xEF) {
            follow = 2;
        } else if (lead == 0xF0) {
            follow = 3;
            low = 0x90;
        } else if (lead >= 0xF1 && lead <= 0xF3) {
            follow = 3;
        } else if (lead == 0xF4) {
            follow = 3;
            high = 0x8F;
        } else {
            return i;
        }
        if (i + follow >= size)
            return i;
        const auto first = static_cast<unsigned char>(data[i + 1]);
        if (first < low || first > high)
            return i;
        for (int k = 2; k <= follow; ++k) {
            if (!isContinuation(static_cast<unsigned char>(data[i + k])))
                return i;
        }
        i += follow + 1;
    }
    return std::nullopt;
}

QString decodeUtf8(const QByteArray &bytes)
{
    if (const auto offset = invalidUtf8Offset(bytes))
        throw EncodingError(QStringLiteral("invalid UTF-8 at byte %1 of %2").arg(*offset).arg(bytes.size()));
    return decodeValidUtf8(bytes);
}

QString decodeValidUtf8(const QByteArray &bytes)
{
    // With the explicit size: the QByteArray overload stops at the first NUL
    // byte. QString::fromUtf8 drops a leading byte-order mark; the text keeps it.
    QString text = QString::fromUtf8(bytes.constData(), bytes.size());
    if (bytes.startsWith("\xEF\xBB\xBF"))
        text.prepend(QChar(0xFEFF));
    return text;
}

} // namespace norvex

#include "GbkConversion.h"

#include <windows.h>

namespace norvex::gbk {
namespace {

constexpr UINT kGbkCodePage = 936;

// Code page 936 gives GBK's user-defined areas and a few unassigned bytes
// (0xFF among them) to the Private Use Area; strict GBK has no such
// characters, in either direction.
bool isPrivateUse(QChar c)
{
    return c.unicode() >= 0xE000 && c.unicode() <= 0xF8FF;
}

bool containsPrivateUse(const QString &text)
{
    for (const QChar c : text) {
        if (isPrivateUse(c))
            return true;
    }
    return false;
}

// One strict conversion of a run of bytes: false when a byte sequence is no
// character of the code page, or when it maps to the Private Use Area.
bool decodeRun(const char *data, int size, QString &out)
{
    const int length = MultiByteToWideChar(kGbkCodePage, MB_ERR_INVALID_CHARS, data, size, nullptr, 0);
    if (length <= 0)
        return false;
    out.resize(length);
    return MultiByteToWideChar(kGbkCodePage, MB_ERR_INVALID_CHARS, data, size, reinterpret_cast<wchar_t *>(out.data()),
                               length) == length &&
           !containsPrivateUse(out);
}

// One strict conversion of a run of UTF-16 units: no best-fit look-alikes, and
// false as soon as any character would become the default character.
bool encodeRun(const QChar *data, int size, QByteArray &out)
{
    const auto *wide = reinterpret_cast<const wchar_t *>(data);
    BOOL usedDefault = FALSE;
    const int length =
        WideCharToMultiByte(kGbkCodePage, WC_NO_BEST_FIT_CHARS, wide, size, nullptr, 0, nullptr, &usedDefault);
    if (length <= 0 || usedDefault)
        return false;
    out.resize(length);
    usedDefault = FALSE;
    return WideCharToMultiByte(kGbkCodePage, WC_NO_BEST_FIT_CHARS, wide, size, out.data(), length, nullptr,
                               &usedDefault) == length &&
           !usedDefault;
}

// The Win32 calls only say that a conversion failed, not where: after a
// failed whole-text call, walk the text one character at a time.
Decoded locateDecodeFailure(const QByteArray &bytes)
{
    const int size = bytes.size();
    int i = 0;
    while (i < size) {
        const int width = IsDBCSLeadByteEx(kGbkCodePage, static_cast<BYTE>(bytes[i])) ? 2 : 1;
        if (i + width > size)
            return {QString(), i, true};
        QString one;
        if (!decodeRun(bytes.constData() + i, width, one))
            return {QString(), i, false};
        i += width;
    }
    // Every character converts alone although the whole did not: name the start.
    return {QString(), 0, false};
}

} // namespace

Decoded fromGbk(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return {};
    QString text;
    if (decodeRun(bytes.constData(), bytes.size(), text))
        return {text};
    return locateDecodeFailure(bytes);
}

Encoded toGbk(const QString &text)
{
    if (text.isEmpty())
        return {};
    QByteArray bytes;
    if (!containsPrivateUse(text) && encodeRun(text.constData(), text.size(), bytes))
        return {bytes};
    for (int i = 0; i < text.size();) {
        const bool pair = text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate();
        const int width = pair ? 2 : 1;
        QByteArray one;
        if (isPrivateUse(text.at(i)) || !encodeRun(text.constData() + i, width, one))
            return {QByteArray(), i};
        i += width;
    }
    return {QByteArray(), 0};
}

} // namespace norvex::gbk

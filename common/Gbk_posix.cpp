#include "GbkConversion.h"

#include "norvex/Errors.h"

#include <iconv.h>

#include <cerrno>
#include <memory>
#include <type_traits>
#include <utility>

namespace norvex::gbk {
namespace {

struct IconvCloser {
    void operator()(iconv_t cd) const { iconv_close(cd); }
};
using IconvHandle = std::unique_ptr<std::remove_pointer_t<iconv_t>, IconvCloser>;

struct Conversion {
    QByteArray output;
    // Byte offset into the input where conversion stopped, or -1 when all of
    // it was converted.
    qsizetype failedAt = -1;
    // True when the input ends inside a multi-byte sequence.
    bool truncated = false;
};

// Converts the whole input or reports where it stopped; iconv without
// //TRANSLIT or //IGNORE stops at the first byte or character it cannot convert.
Conversion convert(const char *to, const char *from, const QByteArray &input)
{
    const iconv_t raw = iconv_open(to, from);
    if (raw == reinterpret_cast<iconv_t>(-1))
        throw EncodingError(QStringLiteral("no converter from %1 to %2").arg(QLatin1String(from), QLatin1String(to)));
    const IconvHandle cd(raw);

    Conversion result;
    QByteArray &output = result.output;
    output.resize(input.size() * 2 + 16);
    char *in = const_cast<char *>(input.constData());
    size_t inLeft = static_cast<size_t>(input.size());
    size_t produced = 0;
    while (inLeft > 0) {
        char *out = output.data() + produced;
        size_t outLeft = static_cast<size_t>(output.size()) - produced;
        const size_t rc = iconv(cd.get(), &in, &inLeft, &out, &outLeft);
        const int error = errno;
        produced = static_cast<size_t>(output.size()) - outLeft;
        if (rc != static_cast<size_t>(-1))
            break;
        if (error == E2BIG) {
            output.resize(output.size() * 2);
            continue;
        }
        result.failedAt = input.size() - static_cast<qsizetype>(inLeft);
        result.truncated = error == EINVAL;
        return result;
    }
    // A final call flushes any shift state (none for these encodings, but cheap).
    char *out = output.data() + produced;
    size_t outLeft = static_cast<size_t>(output.size()) - produced;
    iconv(cd.get(), nullptr, nullptr, &out, &outLeft);
    produced = static_cast<size_t>(output.size()) - outLeft;
    output.truncate(static_cast<int>(produced));
    return result;
}

} // namespace

Decoded fromGbk(const QByteArray &bytes)
{
    const Conversion utf8 = convert("UTF-8", "GBK", bytes);
    if (utf8.failedAt >= 0)
        return {QString(), utf8.failedAt, utf8.truncated};
    // With an explicit size: the QByteArray overload stops at the first NUL.
    return {QString::fromUtf8(utf8.output.constData(), utf8.output.size())};
}

Encoded toGbk(const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    Conversion gbk = convert("GBK", "UTF-8", utf8);
    if (gbk.failedAt >= 0)
        return {QByteArray(), QString::fromUtf8(utf8.constData(), static_cast<int>(gbk.failedAt)).size()};
    return {std::move(gbk.output)};
}

} // namespace norvex::gbk

#include "norvex/Gbk.h"

#include "norvex/Errors.h"

#include <iconv.h>

#include <cerrno>
#include <memory>

namespace norvex {
namespace {

struct IconvCloser {
    void operator()(iconv_t cd) const { iconv_close(cd); }
};
using IconvHandle = std::unique_ptr<std::remove_pointer_t<iconv_t>, IconvCloser>;

// Converts the whole input or throws; iconv without //TRANSLIT or //IGNORE
// stops at the first byte or character it cannot convert.
QByteArray convert(const char *to, const char *from, const QByteArray &input, const char *what)
{
    const iconv_t raw = iconv_open(to, from);
    if (raw == reinterpret_cast<iconv_t>(-1))
        throw EncodingError(QStringLiteral("no converter from %1 to %2").arg(QLatin1String(from), QLatin1String(to)));
    const IconvHandle cd(raw);

    QByteArray output;
    output.resize(input.size() * 2 + 16);
    char *in = const_cast<char *>(input.constData());
    size_t inLeft = static_cast<size_t>(input.size());
    size_t produced = 0;
    while (inLeft > 0) {
        char *out = output.data() + produced;
        size_t outLeft = static_cast<size_t>(output.size()) - produced;
        const size_t rc = iconv(cd.get(), &in, &inLeft, &out, &outLeft);
        produced = static_cast<size_t>(output.size()) - outLeft;
        if (rc != static_cast<size_t>(-1))
            break;
        if (errno == E2BIG) {
            output.resize(output.size() * 2);
            continue;
        }
        const auto offset = static_cast<qsizetype>(input.size() - static_cast<qsizetype>(inLeft));
        throw EncodingError(QStringLiteral("%1 at byte %2").arg(QLatin1String(what)).arg(offset));
    }
    // A final call flushes any shift state (none for these encodings, but cheap).
    char *out = output.data() + produced;
    size_t outLeft = static_cast<size_t>(output.size()) - produced;
    iconv(cd.get(), nullptr, nullptr, &out, &outLeft);
    produced = static_cast<size_t>(output.size()) - outLeft;
    output.truncate(static_cast<int>(produced));
    return output;
}

} // namespace

QString decodeGbk(const QByteArray &bytes)
{
    const QByteArray utf8 = convert("UTF-8", "GBK", bytes, "invalid GBK input");
    return QString::fromUtf8(utf8);
}

QByteArray encodeGbk(const QString &text)
{
    return convert("GBK", "UTF-8", text.toUtf8(), "character not representable in GBK");
}

} // namespace norvex

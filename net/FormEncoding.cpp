#include "norvex/net/FormEncoding.h"

namespace norvex::net {

QByteArray formEncode(const QString &value)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    const QByteArray utf8 = value.toUtf8();
    // Written straight into a buffer of the largest size it can need (three
    // bytes for every byte), then cut to what was written: a piece of some
    // thousand Chinese characters is over ten thousand bytes.
    QByteArray out(utf8.size() * 3, Qt::Uninitialized);
    char *next = out.data();
    for (const char c : utf8) {
        const auto byte = static_cast<unsigned char>(c);
        const bool plain = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
                           (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' || byte == '~';
        if (plain) {
            *next++ = c;
        } else if (byte == ' ') {
            *next++ = '+';
        } else {
            *next++ = '%';
            *next++ = hex[byte >> 4];
            *next++ = hex[byte & 0x0F];
        }
    }
    out.truncate(static_cast<int>(next - out.constData()));
    return out;
}

QByteArray formEncode(const FormFields &fields)
{
    QByteArray out;
    for (const auto &[name, value] : fields) {
        if (!out.isEmpty())
            out.append('&');
        out.append(formEncode(name));
        out.append('=');
        out.append(formEncode(value));
    }
    return out;
}

} // namespace norvex::net

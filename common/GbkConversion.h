#pragma once

#include <QByteArray>
#include <QString>

// The platform's own strict GBK (code page 936) converter, one file per
// platform: Gbk_posix.cpp (iconv) and Gbk_win.cpp (the Win32 code page
// calls). Both accept exactly the GBK table without its user-defined areas,
// so the same text gives the same bytes everywhere; Gbk.cpp turns their
// results into messages.
namespace norvex::gbk {

struct Decoded {
    QString text;
    // Byte offset of the first byte that is no GBK character, or -1 when the
    // whole input was converted.
    qsizetype failedAt = -1;
    // True when the input ends inside a two-byte character.
    bool truncated = false;
};

struct Encoded {
    QByteArray bytes;
    // Index (in UTF-16 units) of the first character GBK has no code for, or
    // -1 when the whole text was converted.
    int failedAt = -1;
};

Decoded fromGbk(const QByteArray &bytes);

// The text holds no unpaired surrogates (Gbk.cpp refuses those first).
Encoded toGbk(const QString &text);

} // namespace norvex::gbk

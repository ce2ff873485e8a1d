#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace norvex {

// Offset of the first byte that breaks strict UTF-8 (an overlong form, an
// encoded surrogate, a value above U+10FFFF, a stray or missing continuation
// byte, a sequence cut off at the end), or nullopt for valid input.
std::optional<int> invalidUtf8Offset(const QByteArray &bytes);

// Strict UTF-8 decoding of every byte, NUL bytes included; a leading
// byte-order mark is kept as U+FEFF (Qt's own conversion would drop it, stop
// at a NUL and replace bad bytes silently). Throws EncodingError naming the
// first offending byte.
QString decodeUtf8(const QByteArray &bytes);

// The same for bytes already known to be strict UTF-8 (invalidUtf8Offset
// gave nullopt), without checking them a second time.
QString decodeValidUtf8(const QByteArray &bytes);

} // namespace norvex

#pragma once

#include "norvex/Config.h"

#include <QString>
#include <QtGlobal>

namespace norvex::engine {

// The 32-bit hash behind the Google token and the Baidu sign: Jenkins'
// one-at-a-time over the text's UTF-8 bytes (an unpaired surrogate gives
// three bytes), started at keyPart1, finished with keyPart2, reduced to six
// digits. Returns n; the token is "n.(n XOR keyPart1)".
quint32 googleTokenHash(const QString &text, quint32 keyPart1, quint32 keyPart2);

// One step of a mixing program such as "+-a^+6", applied to the word.
quint32 mixWord(quint32 word, const char *program);

// The token holder: computes the Google token for exactly the text about to
// be sent. The key comes from configuration (NORVEX_GOOGLE_TKK).
class GoogleToken {
public:
    GoogleToken();
    explicit GoogleToken(config::TokenKey key) : m_key(key) {}

    QString tokenFor(const QString &text) const;

private:
    config::TokenKey m_key;
};

} // namespace norvex::engine

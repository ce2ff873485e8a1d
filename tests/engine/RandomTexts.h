#pragma once

#include <QString>

#include <iterator>
#include <random>

namespace norvex::engine {

// Texts of every kind the service sees: around the sampling threshold and far
// above it, with characters of one to four UTF-8 bytes, surrogate pairs,
// unpaired surrogates and line breaks.
inline QString randomText(std::mt19937 &random)
{
    static const int lengths[] = {0, 1, 9, 10, 29, 30, 31, 32, 35, 40, 41, 60, 61, 99, 1200, 4000};
    std::uniform_int_distribution<int> pickLength(0, static_cast<int>(std::size(lengths)));
    const int pickedIndex = pickLength(random);
    const int length = pickedIndex == static_cast<int>(std::size(lengths))
                           ? std::uniform_int_distribution<int>(0, 300)(random)
                           : lengths[pickedIndex];
    std::uniform_int_distribution<int> kind(0, 19);
    QString text;
    for (int i = 0; i < length; ++i) {
        const int k = kind(random);
        if (k < 6) {
            text += QChar(std::uniform_int_distribution<int>(0x20, 0x7E)(random));
        } else if (k < 11) {
            text += QChar(std::uniform_int_distribution<int>(0x4E00, 0x9FA5)(random));
        } else if (k < 13) {
            text += QChar(std::uniform_int_distribution<int>(0x80, 0x7FF)(random));
        } else if (k < 17) {
            const char32_t c = static_cast<char32_t>(std::uniform_int_distribution<int>(0x10000, 0x10FFFF)(random));
            text += QString::fromUcs4(&c, 1);
        } else if (k < 18) {
            text += QChar(std::uniform_int_distribution<int>(0xD800, 0xDFFF)(random)); // unpaired surrogate
        } else {
            text += k == 18 ? QChar(u'\n') : QChar(u'\r');
        }
    }
    return text;
}

} // namespace norvex::engine

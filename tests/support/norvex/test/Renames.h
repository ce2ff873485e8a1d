#pragma once

#include <QString>

#include <utility>
#include <vector>

namespace norvex::test {

// What a stand-in does to names, as real services do on a round trip:
// each (from, to) replaced in every translation it makes ("诺维" → "诺威").
using Renames = std::vector<std::pair<QString, QString>>;

inline QString renamed(QString text, const Renames &renames)
{
    for (const auto &[from, to] : renames)
        text.replace(from, to);
    return text;
}

} // namespace norvex::test

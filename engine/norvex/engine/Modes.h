#pragma once

#include <QString>

#include <chrono>
#include <optional>
#include <vector>

namespace norvex::engine {

using Pipeline = QString (*)(const QString &);

// One row of the mode table.
struct Mode {
    QString name;  // "AI1" .. "AI4"
    QString label; // text of the mode's radio button
    Pipeline pipeline = nullptr;
    std::chrono::milliseconds batchPause{0};
    // A rewrite by the chat model rather than a round trip of translations:
    // it needs the model set up, and cuts long articles instead of refusing them.
    bool byChatModel = false;
};

const std::vector<Mode> &modeTable();
// The row of that name; throws norvex::Failure for an unknown name.
const Mode &modeByName(const QString &name);

// The longest article, in characters after stripEntities, that the mode's
// first service takes (its splitting limit); a longer one gives the
// over-length marker without a request. The English of a shorter article may
// still run over the second service's limit, which only its answer shows.
// nullopt for a mode that cuts an article of any length into pieces.
std::optional<int> articleLengthLimit(const Mode &mode);

} // namespace norvex::engine

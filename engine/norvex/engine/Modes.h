#pragma once

#include <QString>

#include <chrono>
#include <vector>

namespace norvex::engine {

using Pipeline = QString (*)(const QString &);

// One row of the mode table.
struct Mode {
    QString name;  // "AI1", "AI2", "AI3"
    QString label; // text of the mode's radio button
    Pipeline pipeline = nullptr;
    std::chrono::milliseconds batchPause{0};
};

const std::vector<Mode> &modeTable();
// The row of that name; throws norvex::Failure for an unknown name.
const Mode &modeByName(const QString &name);

// The longest article, in characters after stripEntities, that the mode's
// first service takes (its splitting limit); a longer one gives the
// over-length marker without a request. The English of a shorter article may
// still run over the second service's limit, which only its answer shows.
int articleLengthLimit(const Mode &mode);

} // namespace norvex::engine

#pragma once

#include "norvex/net/ServiceFailure.h"

#include <QDateTime>
#include <QString>

#include <chrono>
#include <optional>

namespace norvex::batch {

// When a batch does better to wait than to try the next article: after
// three articles in a row failed with a block or a rate limit of the same
// service. The first pause is `firstWait`, each further one twice the one
// before, at most an hour; an article that goes through ends the row and
// starts the waits over. A zero firstWait never pauses.
class BlockPause {
public:
    static constexpr int kFailuresInARow = 3;
    static constexpr std::chrono::seconds kLongestWait{3600};

    struct Pause {
        net::FailureInfo failure; // the last of the row
        std::chrono::seconds wait;
    };

    explicit BlockPause(std::chrono::seconds firstWait);

    // An article was written: the row ends and the waits start over.
    void articleWentThrough();
    // An article failed; `failure` is its classified failure, if it had one.
    // Returns the pause to make now, if the row is complete.
    std::optional<Pause> articleFailed(const std::optional<net::FailureInfo> &failure);

private:
    std::chrono::seconds m_firstWait;
    std::chrono::seconds m_nextWait;
    std::optional<net::Service> m_service; // of the row under way
    int m_inARow = 0;
};

// The line shown while a batch waits: "Google 翻译 限制了访问（429），12:40 继续".
QString pauseLine(const net::FailureInfo &failure, const QDateTime &resumeAt);

} // namespace norvex::batch

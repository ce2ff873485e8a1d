#pragma once

#include "norvex/engine/EngineSettings.h"
#include "norvex/engine/RewriteContext.h"
#include "norvex/engine/TranslationBackend.h"
#include "norvex/net/Retry.h"
#include "norvex/net/ServiceFailure.h"

#include <QString>
#include <QVector>

#include <chrono>
#include <exception>
#include <functional>
#include <map>
#include <optional>
#include <utility>

namespace norvex::engine {

// Whether a failure of one back-end is worth the next one's try: it could
// not be reached, was blocked or limited (after its retries), or gave an
// unreadable reply. An abort, a stop or anything about the text itself is not.
bool canFallOver(const std::exception_ptr &failure);

// A back-end's failure for a person, in Chinese: failureInChinese when it
// has a sentence, else a short account.
QString backendFailureInChinese(const std::exception_ptr &failure);

// Serves the hops of one run (a batch run, one rewrite in the window, one
// command): walks a hop's back-ends in order with fall-over, gives each its
// tries under the retry rule (back-off and Retry-After), tells the hop
// observers, and remembers which services keep blocking this run. A service
// that answered with a block or a rate limit (net::isBlockOrRateLimit) after
// its retries kBlocksBeforeCoolDown times in a row, or once with a
// Retry-After, is passed over at once for a cool-down; after it, one request
// (no retries) tells whether the block is over, and a further block starts
// another cool-down; after a short wait the service named itself (no longer
// than a retry may wait) it gets its usual tries. When every way through a
// hop cools down for no longer than that, the hop waits for the soonest. A
// success ends the row. Not thread-safe: a run is on one
// thread.
class HopRunner {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    static constexpr int kBlocksBeforeCoolDown = 2;
    // The cool-down is the service's Retry-After when it gave one, shorter or
    // longer: it knows when it lets us back, and coming sooner only earns
    // another refusal. Without one it starts as long as one retry may wait
    // (so that a hop whose every way through cools down waits instead of
    // failing its article) and doubles with every block that follows one, up
    // to ten minutes, about what the services' blocks of busy clients last:
    // a burst costs a minute, a block that lasts a handful of requests a
    // run. Never more than an hour, the batch's longest block wait.
    static constexpr std::chrono::seconds kCoolDown{600};
    static constexpr std::chrono::seconds kLongestCoolDown{3600};

    // `clock` and `wait` are replaceable so that tests neither wait for a
    // cool-down nor sleep between retries.
    explicit HopRunner(Clock clock = &std::chrono::steady_clock::now,
                       net::RetryWaiter wait = net::standardRetryWaiter());
    HopRunner(const HopRunner &) = delete;
    HopRunner &operator=(const HopRunner &) = delete;

    // Serves one hop of a piece: each back-end of `backends` in turn (those
    // cooling down are passed over), under the context's retry rule, its
    // reply held to withinReplyLimit; the context's hop listener hears how
    // the hop was served. The first back-end's failure is thrown when none
    // serves, so the failure a user sees names the service they chose
    // first; a back-end passed over for its cool-down counts with the block
    // it is cooling down from, so that a batch whose services all block
    // waits (batch::BlockPause) as before instead of trying them per piece.
    QString serve(const QString &hop, const BackendLine &backends, const QString &piece, bool toEnglish,
                  const RewriteContext &context);

    // One service's tries under the retry rule and the memory, with no order
    // to walk (the chat model's rewrite of a piece). A service cooling down
    // for no longer than the rule's longest wait is waited for; one cooling
    // down longer fails at once with the block it is cooling down from.
    QString run(net::Service service, const net::RetryRule &rule, const std::function<QString()> &attempt);

    // How much is left of the service's cool-down; nullopt when it has none.
    std::optional<std::chrono::milliseconds> coolDownLeft(net::Service service) const;

    // The placeholder forms a back-end gets a piece with, in the order tried.
    static QVector<PlaceholderForm> placeholderForms(Backend backend);

    // The run waited out a block (the batch's pause): the cool-downs count as
    // over, and each service cooling down gets its one request next.
    void endCoolDowns();

private:
    struct Memory {
        int blocksInARow = 0;
        int coolDowns = 0; // of our own choosing, since the service last served
        std::optional<std::chrono::steady_clock::time_point> coolUntil;
        net::FailureInfo lastBlock;
    };

    // serve with the piece as it is: each back-end's answer must keep the
    // piece's placeholders (tried in each form); those an answering back-end
    // lost go into `lost`.
    QString serveOnce(const QString &hop, const BackendLine &backends, const QString &piece, bool toEnglish,
                      const RewriteContext &context, QSet<QChar> *lost);
    std::optional<net::FailureInfo> coolingFrom(net::Service service) const;
    void noteBlock(net::Service service, const net::FailureInfo &failure, const net::RetryRule &rule);

    Clock m_clock;
    net::RetryWaiter m_wait;
    std::map<net::Service, Memory> m_memory;
};

// One service's tries under `rule` on a runner of their own, which remembers
// nothing beyond the call (a single exchange outside any run).
QString runWithRetries(net::Service service, const std::function<QString()> &attempt, const net::RetryRule &rule = {});

} // namespace norvex::engine

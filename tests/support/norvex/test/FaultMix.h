#pragma once

#include <QtGlobal>

#include <array>
#include <cstddef>
#include <mutex>

namespace norvex::test {

// The faults of services that refuse in bursts and lose connections, drawn
// request by request from a seed, so that a long run against the stand-ins
// meets the same faults every time it sends the same requests. Each stream
// (a service's endpoint) draws from a generator of its own, so the faults of
// one endpoint do not depend on how the requests of the others interleave.
//
// Per request of a stream: first whether its connection is dropped (before
// the answer or in its middle); if not, whether it is refused. A refusing
// stream refuses in bursts: on a request outside a burst one starts with
// kBurstChance, lasting 1 to kLongestBurst answered requests, this one
// included, all with the same Retry-After (1 or 2 s). Google's web endpoint
// refuses every request it answers. Thread-safe: the stand-ins serve from
// threads of their own.
class FaultMix {
public:
    enum class Stream {
        googleWeb,      // client=webapp: refuses every request
        googleGtx,      // the token-free endpoint: bursts
        baiduPages,     // the portal, the page and language detection: drops only
        baiduTranslate, // /v2transapi: bursts of errno 1022
        baiduApi,       // the open API: bursts of error_code 54003
        chat,           // the chat model: bursts of 429
    };
    static constexpr std::size_t kStreams = 6;

    static constexpr double kDropChance = 0.05;
    static constexpr double kBurstChance = 0.03;
    static constexpr int kLongestBurst = 6;

    struct Fault {
        enum class Drop { none, beforeAnswer, midAnswer };
        Drop drop = Drop::none;
        bool refused = false;
        int retryAfterSeconds = 0; // with refused, for the services that send one
    };

    struct Counts {
        std::size_t requests = 0;
        std::size_t refused = 0;
        std::size_t dropped = 0;
    };

    explicit FaultMix(quint64 seed);
    FaultMix(const FaultMix &) = delete;
    FaultMix &operator=(const FaultMix &) = delete;

    quint64 seed() const { return m_seed; }

    // The fault of the next request of the stream.
    Fault next(Stream stream);
    Counts counts(Stream stream) const;

    // "google-web", "baidu-translate", ...: the stream as the stand-in's
    // messages name it.
    static const char *streamName(Stream stream);

private:
    struct State {
        quint64 generator = 0;
        int burstLeft = 0; // answered requests still to refuse
        int burstRetryAfter = 0;
        Counts counts;
    };

    const quint64 m_seed;
    mutable std::mutex m_mutex;
    std::array<State, kStreams> m_streams;
};

} // namespace norvex::test

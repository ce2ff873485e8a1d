#include "norvex/test/FaultMix.h"

namespace norvex::test {
namespace {

// SplitMix64: small, and the same numbers on every platform and standard
// library, which std::uniform_*_distribution does not promise.
quint64 nextNumber(quint64 &state)
{
    quint64 z = (state += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

// In [0, 1).
double nextFraction(quint64 &state)
{
    return static_cast<double>(nextNumber(state) >> 11) * (1.0 / 9007199254740992.0);
}

bool refusesAll(FaultMix::Stream stream)
{
    return stream == FaultMix::Stream::googleWeb;
}

bool refusesInBursts(FaultMix::Stream stream)
{
    return stream != FaultMix::Stream::googleWeb && stream != FaultMix::Stream::baiduPages;
}

} // namespace

FaultMix::FaultMix(quint64 seed) : m_seed(seed)
{
    for (std::size_t i = 0; i < kStreams; ++i) {
        // A generator per stream, from the seed and the stream alone.
        quint64 mixed = seed ^ (0xD1B54A32D192ED03ULL * (i + 1));
        m_streams[i].generator = nextNumber(mixed);
    }
}

FaultMix::Fault FaultMix::next(Stream stream)
{
    const std::lock_guard lock(m_mutex);
    State &state = m_streams[static_cast<std::size_t>(stream)];
    // The same four draws for every request, whatever they decide, so that
    // a stream's nth request meets the same draws whatever came before.
    const double dropDraw = nextFraction(state.generator);
    const quint64 dropSide = nextNumber(state.generator);
    const double burstDraw = nextFraction(state.generator);
    const quint64 burstShape = nextNumber(state.generator);

    Fault fault;
    ++state.counts.requests;
    if (dropDraw < kDropChance) {
        fault.drop = dropSide % 2 == 0 ? Fault::Drop::beforeAnswer : Fault::Drop::midAnswer;
        ++state.counts.dropped;
        return fault;
    }
    if (refusesAll(stream)) {
        fault.refused = true;
    } else if (refusesInBursts(stream)) {
        if (state.burstLeft == 0 && burstDraw < kBurstChance) {
            state.burstLeft = 1 + static_cast<int>(burstShape % kLongestBurst);
            state.burstRetryAfter = 1 + static_cast<int>((burstShape / kLongestBurst) % 2);
        }
        if (state.burstLeft > 0) {
            --state.burstLeft;
            fault.refused = true;
            fault.retryAfterSeconds = state.burstRetryAfter;
        }
    }
    if (fault.refused)
        ++state.counts.refused;
    return fault;
}

FaultMix::Counts FaultMix::counts(Stream stream) const
{
    const std::lock_guard lock(m_mutex);
    return m_streams[static_cast<std::size_t>(stream)].counts;
}

const char *FaultMix::streamName(Stream stream)
{
    switch (stream) {
    case Stream::googleWeb:
        return "google-web";
    case Stream::googleGtx:
        return "google-gtx";
    case Stream::baiduPages:
        return "baidu-pages";
    case Stream::baiduTranslate:
        return "baidu-translate";
    case Stream::baiduApi:
        return "baidu-api";
    case Stream::chat:
        break;
    }
    return "chat";
}

} // namespace norvex::test

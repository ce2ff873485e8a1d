/*
 * Provides the waiting helpers shared by the platform socket code. Sockets are waited on in slices
 * of at most 200 ms, so an abort is noticed between slices.
 */
#include "TcpStream.h"

#include "norvex/Abort.h"

#include <algorithm>

namespace norvex::net {

namespace {
constexpr long long kSliceMs = 200;
}

int waitSliceMs(SteadyClock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
    // Examples: 1500 ms left gives 200, 50 ms gives 50, and 0 after the deadline makes poll return
    // at once.
    return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, kSliceMs));
}

std::optional<std::variant<bool, SocketError>> afterQuietSlice(SteadyClock::time_point deadline)
{
    if (SteadyClock::now() >= deadline)
        return false;
    if (AbortScope::aborted())
        return SocketError{SocketError::Kind::aborted, {}};
    return std::nullopt;
}

} // namespace norvex::net

#pragma once

#include "norvex/net/ServiceFailure.h"

#include <curl/curl.h>

namespace norvex::net {

// What a failed transfer means to the user, from curl's result, whether the
// request went through a proxy, and the proxy's answer to a CONNECT (0 when
// there was none).
struct TransportClass {
    FailureKind kind = FailureKind::connectionLost;
    long httpStatus = 0; // the proxy's refusing status (407, 502, ...) when it gave one
};

TransportClass classifyTransport(CURLcode code, bool proxyInUse, long connectCode);

} // namespace norvex::net

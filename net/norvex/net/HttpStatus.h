#pragma once

#include "norvex/net/HttpSession.h"
#include "norvex/net/ServiceFailure.h"

namespace norvex::net {

// Throws the ServiceFailure a reply's status stands for before anyone tries
// to read its body: 429 and 503 → rateLimited (with the reply's Retry-After),
// 403 → refused, 407 → proxyFailed, any other 5xx → serverError. Other
// statuses (2xx, 3xx left over, other 4xx) pass: the body's reader decides.
void throwOnFailureStatus(const HttpReply &reply, Service service);

} // namespace norvex::net

/*
 * Maps an HTTP reply status to a failure kind and throws a ServiceFailure built from it; any
 * status other than 403, 407, 429 or 500–599 returns without throwing.
 */
#include "norvex/net/HttpStatus.h"

#include <optional>

namespace norvex::net {
namespace {

std::optional<FailureKind> kindForStatus(long status)
{
    // 503 is tested before the 5xx range, so it counts as a rate limit, not a server error.
    if (status == 429 || status == 503)
        return FailureKind::rateLimited;
    if (status == 403)
        return FailureKind::refused;
    if (status == 407)
        return FailureKind::proxyFailed;
    if (status >= 500 && status <= 599)
        return FailureKind::serverError;
    return std::nullopt;
}

} // namespace

void throwOnFailureStatus(const HttpReply &reply, Service service)
{
    const std::optional<FailureKind> kind = kindForStatus(reply.status);
    if (!kind)
        return;
    FailureInfo info;
    info.service = service;
    info.kind = *kind;
    info.httpStatus = reply.status;
    // Only a rate limit carries the reply's requested wait onward; other kinds leave retryAfter
    // unset.
    if (*kind == FailureKind::rateLimited)
        info.retryAfter = reply.retryAfter;
    info.detail = QStringLiteral("%1 answered HTTP %2").arg(serviceDisplayName(service)).arg(reply.status);
    throw ServiceFailure(std::move(info));
}

} // namespace norvex::net

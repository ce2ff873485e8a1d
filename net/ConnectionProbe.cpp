/*
 * Checks whether a service can be reached along a given route with one GET of its base page,
 * timing the attempt and turning the reply status or the thrown failure into an outcome with a
 * Chinese explanation. probeUrl gives the base address plus '/'; probeService builds a
 * fresh-connection session bounded by the connect time-out, classifies the status through
 * outcomeOf and kindOf, and rethrows only AbortedError, so that giving up still reaches the
 * caller.
 */
#include "norvex/net/ConnectionProbe.h"

#include "norvex/Config.h"
#include "norvex/Errors.h"
#include "norvex/net/HttpSession.h"

#include <chrono>

namespace norvex::net {
namespace {

// What a status says about getting through: the service answering at all
// (even "not found" for its base page) means the route works.
ProbeResult::Outcome outcomeOf(long status)
{
    if ((status >= 200 && status < 400) || status == 404)
        return ProbeResult::Outcome::reachable;
    if (status == 403 || status == 429 || status == 503)
        return ProbeResult::Outcome::blocked;
    return ProbeResult::Outcome::failed;
}

// Only asked for statuses that outcomeOf did not call reachable; for example 502 gives
// serverError, and 401 falls through to unreadableReply.
FailureKind kindOf(long status)
{
    if (status == 403)
        return FailureKind::refused;
    if (status == 429 || status == 503)
        return FailureKind::rateLimited;
    if (status >= 500)
        return FailureKind::serverError;
    return FailureKind::unreadableReply;
}

} // namespace

QByteArray probeUrl(Service service)
{
    const QString base = service == Service::baidu ? config::baiduUrl() : config::googleUrl();
    return (base + QLatin1Char('/')).toUtf8();
}

ProbeResult probeService(Service service, const ProxyChoice &route, const QByteArray &url)
{
    using Clock = std::chrono::steady_clock;
    const auto startedAt = Clock::now();
    ProbeResult result;
    // Every path ends through finish, so took also covers failures, counted from before the
    // session was set up.
    const auto finish = [&result, startedAt]() {
        result.took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - startedAt);
        return result;
    };
    const auto failed = [&result, service](FailureKind kind, long status) {
        FailureInfo info;
        info.service = service;
        info.kind = kind;
        info.httpStatus = status;
        result.outcome = ProbeResult::Outcome::failed;
        result.explanation = explainInChinese(info);
    };

    try {
        HttpSession::Options options;
        options.service = service;
        options.proxy = route;
        options.freshConnectionPerRequest = true;
        // A person waits for the answer: the connect time-out bounds the whole request.
        options.deadline = std::chrono::seconds(config::connectTimeoutSeconds());
        HttpSession session(options);
        const HttpReply reply = session.get(url);
        result.status = reply.status;
        result.outcome = outcomeOf(reply.status);
        if (result.outcome != ProbeResult::Outcome::reachable) {
            FailureInfo info;
            info.service = service;
            info.kind = kindOf(reply.status);
            info.httpStatus = reply.status;
            info.retryAfter = reply.retryAfter;
            result.explanation = explainInChinese(info);
        }
    } catch (const AbortedError &) {
        // Caught first and rethrown, so a given-up probe ends the caller's work instead of turning
        // into a failed outcome.
        throw;
    } catch (const ServiceFailure &failure) {
        result.outcome = ProbeResult::Outcome::failed;
        result.status = failure.info().httpStatus;
        result.explanation = explainInChinese(failure.info());
    } catch (const ReplyFormatError &) {
        // A reply over HttpSession's size cap lands here, with status 0 since no usable status is
        // kept.
        failed(FailureKind::unreadableReply, 0);
    } catch (const Failure &) {
        // The client could not even be set up: nothing reached the network.
        failed(FailureKind::cannotConnect, 0);
    }
    return finish();
}

} // namespace norvex::net

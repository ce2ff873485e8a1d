#pragma once

#include "norvex/Errors.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

namespace norvex::net {

// The outside services a request can be for. A request's service decides its
// route (NetworkSettings), the name in a failure and, in a batch, which
// service is paused after repeated blocks.
enum class Service {
    google,    // Google Translate's web endpoint
    baidu,     // Baidu Translate's web service
    googleGtx, // Google Translate's token-free endpoint
    baiduApi,  // Baidu's open translation API (appid and key)
    llm,       // an OpenAI-style chat completion service
};

// "Google 翻译", "百度翻译", ...: the service as a user knows it.
QString serviceDisplayName(Service service);

// What kind of failure a request met, by what the user can do about it.
enum class FailureKind {
    cannotConnect,   // the name does not resolve or the connection is refused
    connectionLost,  // connect or transfer time-out, a connection reset or cut short
    proxyFailed,     // the proxy cannot be reached, refuses, or wants other credentials (407)
    tls,             // the secure connection failed (handshake, certificate)
    rateLimited,     // 429, 503, Google's "unusual traffic" page, Baidu errno 1022
    refused,         // 403: the service refuses this client
    serverError,     // another 5xx
    sessionRejected, // Baidu errno 997 (cookie) or 998 (sign): the web session was not accepted
    serviceError,    // another error code of the service
    unreadableReply, // a reply that arrived but cannot be read
    scriptTimeout,   // the signing script ran past its deadline
    keyRejected,     // 401: the service does not accept the key it was given
    replyCut,        // the model stopped at its length limit (finish_reason "length")
    replyTooLong,    // a reply longer than any translation of what was sent, or than the next step takes
};

// One classified failure, as data: enough to explain it and to decide on a
// retry or a pause. `detail` is the technical account for logs and the
// command line's standard error; it never holds a password or an article.
struct FailureInfo {
    Service service = Service::google;
    FailureKind kind = FailureKind::cannotConnect;
    long httpStatus = 0;                            // 0 when no HTTP status applies
    int serviceCode = 0;                            // Baidu's errno; 0 when none
    std::optional<std::chrono::seconds> retryAfter; // as the service asked (Retry-After), uncapped
    int tries = 1;                                  // how many times the request was sent
    QString serviceMessage; // the service's own account of an error, in Chinese when known; may be empty
    QString detail;
    // The other ways through that were tried after this one and failed too,
    // for a person ("gtx：Google 翻译 限制了访问（429）…"); empty when none was.
    QStringList alsoTried;
};

// Whether sending the request again may help (time-out, reset, 5xx, 429 and
// the rate-limit codes); permanent failures (403, an unreadable reply, a
// rejected sign after a fresh session) fail at once.
bool isTransient(const FailureInfo &info);

// Whether the failure means the service is blocking or limiting this client,
// so that a batch does better to wait than to try the next article, and a
// run passes the service over for a while. A service that cannot be reached
// at all (cannotConnect: the name does not resolve, nothing listens) is not
// blocking: waiting does not bring it back, another back-end or a proxy does.
bool isBlockOrRateLimit(const FailureInfo &info);

// The Chinese sentence for a person: what happened and what to do, e.g.
// "无法连接 Google 翻译，可能需要在网络设置中配置代理"; names the tries when
// there was more than one ("（已尝试 3 次）").
QString explainInChinese(const FailureInfo &info);

// A request to an outside service that failed, classified.
class ServiceFailure : public NetworkError {
public:
    explicit ServiceFailure(FailureInfo info);
    const FailureInfo &info() const { return m_info; }

private:
    FailureInfo m_info;
};

} // namespace norvex::net

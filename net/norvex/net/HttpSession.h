#pragma once

#include "norvex/net/NetworkSettings.h"
#include "norvex/net/ServiceFailure.h"

#include <QByteArray>
#include <QString>

#include <QList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace norvex::net {

// No reply of the translation services comes near this; a larger one is
// refused rather than held in memory.
inline constexpr qsizetype kMaxReplyBytes = 16 * 1024 * 1024;

struct HttpReply {
    long status = 0;
    QByteArray contentType; // the Content-Type header as received, may be empty
    QByteArray body;
    // The reply's Retry-After (seconds or an HTTP date, as seconds from now); unset when absent.
    std::optional<std::chrono::seconds> retryAfter;
};

// The one owner of libcurl. A session is one curl handle: requests through
// the same session share its connection cache and, when enabled, its cookies.
// Redirects are followed, certificates verified, and the connect time-out,
// stall limit and overall deadline of Config apply. Requests run
// synchronously on the caller's thread; an AbortScope on that thread cancels
// an in-flight request within about a second, in any phase.
// Every request takes the route (proxy) its maker gives in the options
// (the run's settings for its service); the system's when none is given.
// A failed transfer raises ServiceFailure (a NetworkError) classified by what
// the user can do about it, naming the proxy in use without its password;
// a proxy's 407 answer is one too. An abort raises AbortedError, a reply
// larger than kMaxReplyBytes ReplyFormatError.
class HttpSession {
public:
    struct Options {
        // Keep cookies that replies set and send them back by the usual rules.
        bool cookies = false;
        // When set, replaces the client's default header set: this one
        // User-Agent line goes out and curl's own "Accept" is removed; only
        // what the protocol needs (host, cookies, content type and length)
        // is added by the client.
        QByteArray userAgent;
        // A new connection for every request instead of reusing one.
        bool freshConnectionPerRequest = false;
        // Which service the requests are for: the service a failure names.
        net::Service service = net::Service::google;
        // The route to take: the service's in the run's settings, or one
        // the connection test tries before it is saved; unset, the system's.
        std::optional<ProxyChoice> proxy;
        // When set and shorter than Config's, the whole of each request ends
        // by this time (the connection test waits seconds, not minutes).
        std::optional<std::chrono::seconds> deadline;
        // Header lines sent with every request besides the client's own
        // ("Content-Type: application/json", an API key). They never appear
        // in a failure's message.
        QList<QByteArray> headers;
    };

    // Takes a successful reply's body piece by piece as it arrives; what it
    // throws ends the transfer and comes out of post().
    using BodyChunkSink = std::function<void(const QByteArray &chunk)>;

    HttpSession();
    explicit HttpSession(const Options &options);
    ~HttpSession();
    HttpSession(const HttpSession &) = delete;
    HttpSession &operator=(const HttpSession &) = delete;

    HttpReply get(const QByteArray &url);
    // POST of an already encoded application/x-www-form-urlencoded body.
    HttpReply postForm(const QByteArray &url, const QByteArray &formBody);
    // POST of a body whose type the session's headers give. With onData, a
    // 2xx reply's body goes to it as it arrives instead of into the reply;
    // any other reply's body is kept whole, for its error message.
    HttpReply post(const QByteArray &url, const QByteArray &body, const BodyChunkSink &onData = {});

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace norvex::net

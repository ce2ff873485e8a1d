#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

namespace norvex::net {

struct HttpReply {
    long status = 0;
    QByteArray contentType; // the Content-Type header as received, may be empty
    QByteArray body;
};

// The one owner of libcurl. A session is one curl handle: requests through
// the same session share its connection cache and, when enabled, its cookies.
// Redirects are followed, certificates verified, and the connect time-out and
// stall limit of Config apply. Requests run synchronously on the caller's
// thread; an AbortScope on that thread cancels an in-flight request.
// Every failure raises norvex::NetworkError (or AbortedError).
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
    };

    HttpSession();
    explicit HttpSession(const Options &options);
    ~HttpSession();
    HttpSession(const HttpSession &) = delete;
    HttpSession &operator=(const HttpSession &) = delete;

    HttpReply get(const QByteArray &url);
    // POST of an already encoded application/x-www-form-urlencoded body.
    HttpReply postForm(const QByteArray &url, const QByteArray &formBody);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace norvex::net

#pragma once

#include <QByteArray>

#include <curl/curl.h>

#include <memory>

namespace norvex::test {

// The route a request takes: direct when proxy is empty.
struct CurlRoute {
    QByteArray proxy; // "http://127.0.0.1:p", "socks5://..", "socks5h://.."
    QByteArray user;
    QByteArray password;
    bool tunnel = false; // through an HTTP proxy: CONNECT first, then the request
};

struct CurlAnswer {
    CURLcode code = CURLE_OK;
    long status = 0;
    long connectStatus = 0; // the proxy's answer to CONNECT
    QByteArray head;        // every header line received, the proxy's included
    QByteArray body;
    QByteArray error;

    // The value of the last header line with that name (case-insensitive).
    QByteArray header(const QByteArray &name) const;
};

// A bare libcurl client for checking the stand-ins and the proxy themselves,
// independent of the program's own HTTP session. One handle, so cookies set
// by one answer go with the next request. Every transfer has a deadline.
class CurlClient {
public:
    explicit CurlClient(CurlRoute route = {});
    ~CurlClient();
    CurlClient(const CurlClient &) = delete;
    CurlClient &operator=(const CurlClient &) = delete;

    CurlAnswer get(const QByteArray &url);
    CurlAnswer post(const QByteArray &url, const QByteArray &body,
                    const QByteArray &contentType = "application/x-www-form-urlencoded");

private:
    CurlAnswer perform(const QByteArray &url, const QByteArray *body, const QByteArray &contentType);

    CurlRoute m_route;
    CURL *m_handle = nullptr;
};

} // namespace norvex::test

/*
 * Runs GET and POST requests over one reused libcurl easy handle, along the route given at
 * construction, and gathers the result code, statuses, raw headers, body and error text into a
 * CurlAnswer. get and post both go through perform. perform sets every option that varies per
 * request again on each call, so one request's settings do not carry into the next, while the
 * cookie engine stays on the handle. header then searches the raw header text that perform
 * collected.
 */
#include "CurlClient.h"

#include <QList>

#include <stdexcept>

namespace norvex::test {
namespace {

// Serves as both the body and the header callback. It appends size*count bytes to the QByteArray
// passed as user data and returns that full count, because libcurl treats any other return as an
// error and aborts the transfer.
size_t collect(char *data, size_t size, size_t count, void *target)
{
    static_cast<QByteArray *>(target)->append(data, static_cast<int>(size * count));
    return size * count;
}

} // namespace

// Scans every header line, including a proxy's CONNECT answer, so a later match overwrites an
// earlier one. It returns empty when none matches. Trimming drops the trailing "\r": with head
// "Content-Type: text/plain\r\n", header("content-type") gives "text/plain".
QByteArray CurlAnswer::header(const QByteArray &name) const
{
    QByteArray value;
    const QList<QByteArray> lines = head.split('\n');
    for (const QByteArray &line : lines) {
        const int colon = line.indexOf(':');
        // Status lines such as "HTTP/1.1 200 OK" have no colon and are skipped, as is a line that
        // starts with a colon.
        if (colon > 0 && line.left(colon).trimmed().compare(name, Qt::CaseInsensitive) == 0)
            value = line.mid(colon + 1).trimmed();
    }
    return value;
}

CurlClient::CurlClient(CurlRoute route) : m_route(std::move(route)), m_handle(curl_easy_init())
{
    // Throwing here means every other method can rely on a non-null handle.
    if (m_handle == nullptr)
        throw std::runtime_error("curl_easy_init failed");
}

CurlClient::~CurlClient()
{
    curl_easy_cleanup(m_handle);
}

CurlAnswer CurlClient::get(const QByteArray &url)
{
    return perform(url, nullptr, {});
}

CurlAnswer CurlClient::post(const QByteArray &url, const QByteArray &body, const QByteArray &contentType)
{
    return perform(url, &body, contentType);
}

CurlAnswer CurlClient::perform(const QByteArray &url, const QByteArray *body, const QByteArray &contentType)
{
    CurlAnswer answer;
    // The error buffer lives on this stack frame while the handle outlives it, so it is detached
    // again before returning.
    char error[CURL_ERROR_SIZE] = {};
    CURL *const h = m_handle;
    curl_easy_setopt(h, CURLOPT_URL, url.constData());
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    // A 10-second connect limit and a 20-second whole-transfer limit, so a stalled peer cannot
    // hold a test forever.
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, 10000L);
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, 20000L);
    // An empty cookie file name switches on libcurl's cookie engine without reading any file.
    curl_easy_setopt(h, CURLOPT_COOKIEFILE, ""); // cookies kept in the handle only
    // An empty proxy also keeps any proxy of the environment away.
    curl_easy_setopt(h, CURLOPT_PROXY, m_route.proxy.constData());
    // An empty no-proxy list overrides any no_proxy of the environment, so every host, loopback
    // included, goes through a set proxy.
    curl_easy_setopt(h, CURLOPT_NOPROXY, "");
    curl_easy_setopt(h, CURLOPT_HTTPPROXYTUNNEL, m_route.tunnel ? 1L : 0L);
    // Proxy credentials are sent only when a user or password is given, so a route with neither
    // makes no authentication attempt.
    if (!m_route.user.isEmpty() || !m_route.password.isEmpty()) {
        curl_easy_setopt(h, CURLOPT_PROXYUSERNAME, m_route.user.constData());
        curl_easy_setopt(h, CURLOPT_PROXYPASSWORD, m_route.password.constData());
    }
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &answer.body);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, collect);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &answer.head);
    curl_slist *headers = nullptr;
    if (body != nullptr) {
        curl_easy_setopt(h, CURLOPT_POST, 1L);
        // The explicit size makes libcurl send exactly body->size() bytes rather than stop at a
        // zero byte. The body is not copied here, so it must stay alive until curl_easy_perform
        // returns.
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, body->constData());
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
        headers = curl_slist_append(headers, ("Content-Type: " + contentType).constData());
    } else {
        // Switches the reused handle back from a POST that an earlier call may have set.
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    }
    // For a GET this is null, which clears any list left from an earlier POST.
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
    answer.code = curl_easy_perform(h);
    // The handle keeps the list pointer, so it is detached before the list is freed.
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, nullptr);
    curl_slist_free_all(headers);
    // Both statuses stay 0 when no HTTP or CONNECT answer arrived.
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &answer.status);
    curl_easy_getinfo(h, CURLINFO_HTTP_CONNECTCODE, &answer.connectStatus);
    // The text is copied while the buffer still exists; it stays empty on success.
    answer.error = error;
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, nullptr);
    return answer;
}

} // namespace norvex::test

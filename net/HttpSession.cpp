#include "norvex/net/HttpSession.h"

#include "norvex/Abort.h"
#include "norvex/Config.h"
#include "norvex/Errors.h"
#include "norvex/net/SystemProxy.h"

#include "TransportFailure.h"

#include <curl/curl.h>

#include <QUrl>

#include <chrono>
#include <exception>
#include <mutex>
#include <optional>

namespace norvex::net {
namespace {

void initCurlOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct EasyDeleter {
    void operator()(CURL *handle) const { curl_easy_cleanup(handle); }
};
struct SlistDeleter {
    void operator()(curl_slist *list) const { curl_slist_free_all(list); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;
using HeaderList = std::unique_ptr<curl_slist, SlistDeleter>;

// Where a reply's body goes while it arrives; refuses to grow past the cap.
struct BodySink {
    QByteArray *body = nullptr;
    bool overCap = false;
    // A streamed reply: its 2xx body goes here instead; what this throws
    // is kept and thrown again once curl has returned.
    const HttpSession::BodyChunkSink *onData = nullptr;
    CURL *handle = nullptr;
    std::exception_ptr failure;
};

size_t appendBody(char *data, size_t size, size_t count, void *target)
{
    auto *sink = static_cast<BodySink *>(target);
    const size_t bytes = size * count;
    if (sink->onData != nullptr && *sink->onData) {
        long status = 0;
        curl_easy_getinfo(sink->handle, CURLINFO_RESPONSE_CODE, &status);
        if (status >= 200 && status < 300) {
            try {
                (*sink->onData)(QByteArray(data, static_cast<int>(bytes)));
            } catch (...) {
                sink->failure = std::current_exception();
                return 0;
            }
            return bytes;
        }
    }
    if (bytes > static_cast<size_t>(kMaxReplyBytes - sink->body->size())) {
        sink->overCap = true;
        return 0; // anything but `bytes` makes curl stop with CURLE_WRITE_ERROR
    }
    sink->body->append(data, static_cast<int>(bytes));
    return bytes;
}

// Returning non-zero makes curl stop the transfer with CURLE_ABORTED_BY_CALLBACK.
int checkAbort(void *flag, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    return static_cast<AbortFlag *>(flag) != nullptr && static_cast<AbortFlag *>(flag)->isAborted() ? 1 : 0;
}

// The address as a person wants it in a message: without the query, which
// can hold a whole article.
QString describe(const QByteArray &url)
{
    const int query = url.indexOf('?');
    return QString::fromUtf8(query < 0 ? url : url.left(query));
}

HeaderList appendHeader(HeaderList list, const QByteArray &line)
{
    curl_slist *grown = curl_slist_append(list.get(), line.constData());
    if (grown == nullptr)
        throw NetworkError(QStringLiteral("out of memory building request headers"));
    (void)list.release();
    return HeaderList(grown);
}

// curl's own texts name hosts and ports, never credentials; this keeps it so
// should one ever quote the proxy address whole. A very short password is
// replaced only within the address's "user:password@", not all over the text.
QString withoutPassword(QString text, const QString &proxy)
{
    const QUrl parsed(proxy);
    // QUrl refuses userInfo(FullyDecoded) (a decoded ':' or '@' would make it
    // ambiguous) with a warning; the decoded form is put together by hand.
    const QString decodedUserInfo =
        parsed.password().isEmpty()
            ? parsed.userName(QUrl::FullyDecoded)
            : parsed.userName(QUrl::FullyDecoded) + QLatin1Char(':') + parsed.password(QUrl::FullyDecoded);
    for (const QString &userInfo : {parsed.userInfo(QUrl::FullyEncoded), decodedUserInfo}) {
        if (!userInfo.isEmpty())
            text.replace(userInfo + QLatin1Char('@'), QStringLiteral("***@"));
    }
    for (const QString &password : {parsed.password(QUrl::FullyEncoded), parsed.password(QUrl::FullyDecoded)}) {
        if (password.size() >= 4)
            text.replace(password, QStringLiteral("***"));
    }
    return text;
}

} // namespace

struct HttpSession::Impl {
    Options options;
    ProxyChoice route;
    EasyHandle handle;
    HeaderList headers;
    char errorBuffer[CURL_ERROR_SIZE] = {};
    long requestTimeoutSeconds = 0;
    bool deadlineShortened = false; // by Options::deadline, below Config's

    HttpReply perform(const QByteArray &url, const QByteArray *formBody, const BodyChunkSink *onData = nullptr);
    [[noreturn]] void throwFailure(FailureKind kind, long httpStatus, const QString &detail,
                                   const std::optional<QString> &proxy) const;
};

void HttpSession::Impl::throwFailure(FailureKind kind, long httpStatus, const QString &detail,
                                     const std::optional<QString> &proxy) const
{
    FailureInfo info;
    info.service = options.service;
    info.kind = kind;
    info.httpStatus = httpStatus;
    info.detail = detail;
    if (proxy) {
        info.detail = withoutPassword(info.detail, *proxy);
        info.detail += QStringLiteral(" (through the proxy %1)").arg(shownProxyAddress(*proxy));
    }
    throw ServiceFailure(std::move(info));
}

HttpSession::HttpSession() : HttpSession(Options{}) {}

HttpSession::HttpSession(const Options &options) : d(std::make_unique<Impl>())
{
    initCurlOnce();
    d->options = options;
    d->route = options.proxy.value_or(ProxyChoice{});
    d->handle.reset(curl_easy_init());
    if (!d->handle)
        throw NetworkError(QStringLiteral("cannot create an HTTP client handle"));
    CURL *h = d->handle.get();
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 20L);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, config::connectTimeoutSeconds());
    // A transfer that receives nothing for the stall limit is given up.
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, config::stallTimeoutSeconds());
    // ... and one that trickles a byte now and then still ends at the deadline.
    d->requestTimeoutSeconds = config::requestTimeoutSeconds();
    if (options.deadline && options.deadline->count() > 0 && options.deadline->count() < d->requestTimeoutSeconds) {
        d->requestTimeoutSeconds = static_cast<long>(options.deadline->count());
        d->deadlineShortened = true;
    }
    curl_easy_setopt(h, CURLOPT_TIMEOUT, d->requestTimeoutSeconds);
    // A declared length above the cap fails before any of the body is read;
    // appendBody enforces the cap on bodies without one.
    curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kMaxReplyBytes));
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, d->errorBuffer);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &checkAbort);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &appendBody);
    // The route decides alone: curl's own reading of no_proxy stays out.
    curl_easy_setopt(h, CURLOPT_NOPROXY, "");
    // Credentials in a proxy address go out as Basic, at once.
    curl_easy_setopt(h, CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_BASIC));
    if (options.cookies)
        curl_easy_setopt(h, CURLOPT_COOKIEFILE, ""); // enables the cookie engine, in memory only
    if (options.freshConnectionPerRequest) {
        curl_easy_setopt(h, CURLOPT_FRESH_CONNECT, 1L);
        curl_easy_setopt(h, CURLOPT_FORBID_REUSE, 1L);
    }
    if (!options.userAgent.isEmpty() || !options.headers.isEmpty()) {
        HeaderList list;
        if (!options.userAgent.isEmpty()) {
            list = appendHeader(std::move(list), "User-Agent: " + options.userAgent);
            list = appendHeader(std::move(list), "Accept:"); // drop curl's default
        }
        list = appendHeader(std::move(list), "Expect:"); // never wait for 100-continue
        for (const QByteArray &line : options.headers)
            list = appendHeader(std::move(list), line);
        d->headers = std::move(list);
        curl_easy_setopt(h, CURLOPT_HTTPHEADER, d->headers.get());
    }
}

HttpSession::~HttpSession() = default;

HttpReply HttpSession::get(const QByteArray &url)
{
    return d->perform(url, nullptr);
}

HttpReply HttpSession::postForm(const QByteArray &url, const QByteArray &formBody)
{
    return d->perform(url, &formBody);
}

HttpReply HttpSession::post(const QByteArray &url, const QByteArray &body, const BodyChunkSink &onData)
{
    return d->perform(url, &body, &onData);
}

HttpReply HttpSession::Impl::perform(const QByteArray &url, const QByteArray *formBody, const BodyChunkSink *onData)
{
    if (AbortScope::aborted())
        throw AbortedError(QStringLiteral("request to %1 abandoned").arg(describe(url)));

    CURL *h = handle.get();
    HttpReply reply;
    BodySink sink{&reply.body, false, onData, h, nullptr};
    errorBuffer[0] = '\0';
    curl_easy_setopt(h, CURLOPT_URL, url.constData());
    // Per request: the system's settings can exempt one host and not another.
    // The empty text means no proxy, whatever the environment says.
    const std::optional<QString> proxy = proxyForRoute(route, url);
    const QByteArray proxyAddress = proxy ? proxy->toUtf8() : QByteArray();
    curl_easy_setopt(h, CURLOPT_PROXY, proxyAddress.constData());
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, AbortScope::current());
    if (formBody != nullptr) {
        curl_easy_setopt(h, CURLOPT_POST, 1L);
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(formBody->size()));
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, formBody->constData());
    } else {
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    }

    const auto startedAt = std::chrono::steady_clock::now();
    const CURLcode rc = curl_easy_perform(h);
    const auto took = std::chrono::steady_clock::now() - startedAt;
    curl_easy_setopt(h, CURLOPT_WRITEDATA, nullptr);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, nullptr);
    const QString request = (formBody != nullptr ? QStringLiteral("POST ") : QStringLiteral("GET ")) + describe(url);
    if (sink.failure)
        std::rethrow_exception(sink.failure);
    if (rc == CURLE_ABORTED_BY_CALLBACK)
        throw AbortedError(QStringLiteral("request to %1 abandoned").arg(describe(url)));
    if (sink.overCap || rc == CURLE_FILESIZE_EXCEEDED)
        throw ReplyFormatError(QStringLiteral("%1 failed: the reply is larger than %2 MiB, far more than any "
                                              "translation, and is refused")
                                   .arg(request)
                                   .arg(kMaxReplyBytes / (1024 * 1024)));
    if (rc != CURLE_OK) {
        QString detail =
            errorBuffer[0] != '\0' ? QString::fromUtf8(errorBuffer) : QString::fromUtf8(curl_easy_strerror(rc));
        // Which limit ran out, so that the message names the setting to change.
        // curl measures the deadline with its own clock and may stop a few
        // milliseconds before ours says the time is up.
        if (rc == CURLE_OPERATION_TIMEDOUT &&
            took + std::chrono::milliseconds(500) >= std::chrono::seconds(requestTimeoutSeconds))
            detail += deadlineShortened
                          ? QStringLiteral(" (this request may take at most %1 s)").arg(requestTimeoutSeconds)
                          : QStringLiteral(" (a request may take at most %1 s, NORVEX_REQUEST_TIMEOUT)")
                                .arg(requestTimeoutSeconds);
        long connectCode = 0;
        curl_easy_getinfo(h, CURLINFO_HTTP_CONNECTCODE, &connectCode);
        const TransportClass failure = classifyTransport(rc, proxy.has_value(), connectCode);
        throwFailure(failure.kind, failure.httpStatus, QStringLiteral("%1 failed: %2").arg(request, detail), proxy);
    }
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &reply.status);
    // A plain-HTTP request through a proxy gets the proxy's own refusal as its reply.
    if (proxy && reply.status == 407)
        throwFailure(FailureKind::proxyFailed, 407,
                     QStringLiteral("%1 failed: the proxy wants other credentials (HTTP 407)").arg(request), proxy);
    const char *contentType = nullptr;
    curl_easy_getinfo(h, CURLINFO_CONTENT_TYPE, &contentType);
    if (contentType != nullptr)
        reply.contentType = QByteArray(contentType);
    curl_off_t retryAfter = 0;
    if (curl_easy_getinfo(h, CURLINFO_RETRY_AFTER, &retryAfter) == CURLE_OK && retryAfter > 0)
        reply.retryAfter = std::chrono::seconds(retryAfter);
    return reply;
}

} // namespace norvex::net

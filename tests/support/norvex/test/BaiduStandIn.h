#pragma once

#include "norvex/net/FormEncoding.h"
#include "norvex/test/FaultMix.h"
#include "norvex/test/Renames.h"
#include "norvex/test/ScopedEnv.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QtGlobal>

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

namespace norvex::test {

// A loopback stand-in of the Baidu portal and the Baidu Translate web
// service: a real HTTP server on 127.0.0.1 (an ephemeral port unless one is
// given), on a thread of its own. One server serves both settings:
//
//   portalUrl()  = baseUrl() + "/portal"  -> NORVEX_BAIDU_PORTAL_URL
//   baseUrl()    = "http://127.0.0.1:<port>" -> NORVEX_BAIDU_URL
//
//   GET  /portal       sets the cookie BAIDUID=portal<k> (k: number of the visit)
//   GET  /             the translator page; sets FANYI_SESSION=page<k> and holds
//                      "token: '<token>'" and "window.gtk = '<gtk>'"
//   POST /langdetect   {"error":0,"msg":"success","lan":"zh"} when the query
//                      holds a CJK ideograph, "lan":"en" otherwise
//   POST /v2transapi   checks the cookies, the token and the sign (against
//                      expectedSign(), the C++ twin of webtrans.js) and answers
//                      {"trans_result":{"from":..,"to":..,"data":[{"dst":..,"src":..},..]}}
//                      with one passage per non-empty line of the query, its
//                      dst being "EN<line>" for to=en, "ZH<line>" for to=zh
//                      (the upper-cased code for any other target); so a
//                      client's translation of "a\nb" to Chinese is
//                      "ZH<a>\n\nZH<b>\n\n". A wrong cookie, token or sign gets
//                      {"errno":..,"errmsg":..} without trans_result instead.
//
// Every request is recorded as it arrives, before it is answered. Faults can
// be scripted per endpoint and per visit. The destructor releases hanging
// answers, stops the server and joins its thread.
class BaiduStandIn {
public:
    enum class Endpoint { Portal, Page, LangDetect, Translate, Other };

    enum class Fault {
        InvalidUtf8,       // the normal answer with a byte that breaks UTF-8 (any endpoint)
        NotJson,           // an HTML error page (any endpoint)
        NoToken,           // the page without "token: '...'" (Page)
        NoGtk,             // the page without "window.gtk = '...'" (Page)
        NoLan,             // a JSON object without "lan" (LangDetect)
        NoTransResult,     // the service's error object, no trans_result (Translate)
        ElementWithoutDst, // trans_result.data holds an element without dst (Translate)
        NoPassages,        // a well-formed answer whose trans_result.data is empty (Translate)
        Reset,             // the connection is reset before any byte of an answer (any)
        Close,             // the connection is closed before any byte of an answer (any)
        CloseMidBody,      // headers and part of the body, then the connection is dropped (any)
        Hang,              // no answer until releaseWaiting() or the destructor (any)
    };

    enum class PageVariant {
        Plain,
        // Each of "token: '" and "window.gtk = '" first stands once without a
        // closing "'" on its line (and with a decoy value on the next line),
        // then once properly; a client must take the second.
        UnclosedFirst,
    };

    // One request as the stand-in received it.
    struct Request {
        Endpoint endpoint = Endpoint::Other;
        QByteArray method; // "GET", "POST"
        QByteArray path;   // as received, without the query
        QByteArray body;
        // Header lines as received (names as the client spelled them), in
        // case-insensitive name order; cpp-httplib's own pseudo-headers
        // (REMOTE_ADDR, LOCAL_PORT, ...) are left out.
        std::vector<std::pair<QByteArray, QByteArray>> headers;
        // The pairs of the Cookie header, in the order sent.
        std::vector<std::pair<QByteArray, QByteArray>> cookies;
        // The form fields of a POST body, decoded, in the order sent.
        net::FormFields form;
        int remotePort = 0;
        // Translate only: whether cookies, token and sign were accepted.
        bool accepted = false;

        bool hasHeader(const QByteArray &name) const; // case-insensitive
        QByteArray header(const QByteArray &name) const;
        QList<QByteArray> headerNames() const; // lower-case, sorted
        QByteArray cookie(const QByteArray &name) const;
        QString field(const QString &name) const;
    };

    // The overrides that point the program at this stand-in.
    struct Environment {
        ScopedEnv portal; // NORVEX_BAIDU_PORTAL_URL
        ScopedEnv url;    // NORVEX_BAIDU_URL
    };

    static constexpr const char kDefaultToken[] = "a1f5b3c9d2e7f8a0b4c6d1e3f5a7b9c2";
    static constexpr const char kDefaultGtk[] = "320305.131321201";

    // Listens on host:port; port 0 takes an ephemeral one. Throws
    // std::runtime_error when the address cannot be bound.
    explicit BaiduStandIn(quint16 port = 0, const QByteArray &host = "127.0.0.1");
    ~BaiduStandIn();
    BaiduStandIn(const BaiduStandIn &) = delete;
    BaiduStandIn &operator=(const BaiduStandIn &) = delete;

    quint16 port() const { return m_port; }
    QString baseUrl() const;   // "http://<host>:<port>"
    QString portalUrl() const; // baseUrl() + "/portal"

    // Sets NORVEX_BAIDU_PORTAL_URL and NORVEX_BAIDU_URL to this stand-in
    // until the returned value goes out of scope.
    [[nodiscard]] Environment useForBaidu() const;

    void setToken(const QString &token);
    void setGtk(const QString &gtk);
    QString token() const;
    QString gtk() const;
    void setPageVariant(PageVariant variant);
    // Answers every language detection with this code; empty: by content.
    void setDetectedLanguage(const QString &lan);

    // Makes the nth request (counting from 1, over the stand-in's life) to
    // the endpoint fail that way; nth 0 makes every request to it fail.
    // Throws std::invalid_argument for a fault that does not fit the endpoint.
    void setFault(Endpoint endpoint, Fault fault, int nth = 0);
    void clearFaults();

    // The translation endpoint refusing a run of requests with one of the
    // service's error codes, whatever they carry: 997 and 998 (the session is
    // not accepted), 1022 ("访问出现异常，请刷新后重试！", the service limiting
    // this client) or any other. The answer is the service's error object
    // {"errno":code,"errmsg":..,"from":..,"to":..,"query":..}, status 200.
    struct ServiceError {
        static constexpr int kAll = -1;
        int code = 1022;
        int count = kAll; // how many of the next translation requests get it; kAll: every one until cleared
    };
    // Replaces any earlier plan; its count starts with the next translation
    // request. It comes before setFault's faults and the service's own checks.
    void setServiceError(const ServiceError &error);
    void clearServiceError();
    // How many translation requests the plan has answered so far.
    std::size_t serviceErrorCount() const;
    // The errmsg the service sends with a code.
    static QString serviceErrorMessage(int code);

    // Requests that no fault, service error plan or queued translation
    // answers meet the mix's faults: dropped connections on the portal, the
    // page, language detection and translation, and errno 1022 in bursts on
    // translation.
    void setFaultMix(std::shared_ptr<FaultMix> mix);
    // Translations rename as given.
    void setRenames(Renames renames);

    // The next accepted translation requests, one each in the order queued,
    // get these bodies (status 200, JSON) in place of their translation.
    void enqueueTranslation(const QByteArray &body);

    // Called on the server's thread with each request as it is recorded.
    void setObserver(std::function<void(const Request &)> observer);

    std::vector<Request> requests() const;
    std::size_t requestCount() const;
    // Waits until at least count requests have arrived; false on time-out.
    bool waitForRequests(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(30)) const;
    void clearRequests();

    // Lets every hanging answer go on now and from now on (it answers 503).
    void releaseWaiting();

    // The sign the service accepts for text under gtk: the token hash
    // (norvex::engine::googleTokenHash) keyed with gtk "m.s" over the signed sample of the
    // text, written "n.(n XOR m)". Written independently of webtrans.js, so
    // that each checks the other.
    static QString expectedSign(const QString &text, const QString &gtk);
    // What a client makes of the stand-in's answer for query and target
    // code: each passage followed by two line feeds.
    static QString fakeTranslation(const QString &query, const QString &to);

private:
    void handle(const httplib::Request &request, const QByteArray &body, httplib::Response &response);
    static QByteArray pageBody(int visit, const QString &token, const QString &gtk, PageVariant variant, bool withToken,
                               bool withGtk);

    httplib::Server m_server;
    std::thread m_thread;
    QByteArray m_host;
    quint16 m_port = 0;

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed; // new request recorded, or release
    QString m_token = QString::fromLatin1(kDefaultToken);
    QString m_gtk = QString::fromLatin1(kDefaultGtk);
    PageVariant m_variant = PageVariant::Plain;
    QString m_detectedLanguage;
    std::vector<std::tuple<Endpoint, Fault, int>> m_faults;
    std::optional<ServiceError> m_serviceError;
    int m_serviceErrorsLeft = 0; // ServiceError::kAll: no end
    std::size_t m_serviceErrorsSent = 0;
    std::deque<QByteArray> m_translations;
    std::shared_ptr<FaultMix> m_mix;
    Renames m_renames;
    std::map<Endpoint, int> m_visits;
    std::function<void(const Request &)> m_observer;
    std::vector<Request> m_requests;
    bool m_released = false;
};

} // namespace norvex::test

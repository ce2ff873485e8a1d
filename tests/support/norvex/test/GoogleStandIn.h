#pragma once

#include "norvex/test/FaultMix.h"
#include "norvex/test/Renames.h"
#include "norvex/test/ScopedEnv.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QtGlobal>

#include <chrono>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace norvex::test {

// One request as the stand-in received it.
struct RecordedRequest {
    QByteArray method;   // "GET", "POST"
    QByteArray path;     // as received, not decoded: "/translate_a/single"
    QByteArray rawQuery; // everything after the first '?', byte for byte; empty when none
    QByteArray body;     // request body (POST)
    // Header lines as received: names as the client spelled them, in order.
    std::vector<std::pair<QByteArray, QByteArray>> headers;
    int remotePort = 0; // client side of the connection: equal ports = one reused connection

    // Form-decoded values of rawQuery ('+' is a blank); empty when absent.
    QString q;
    QString tk;
    QString sl;
    QString tl;

    bool hasHeader(const QByteArray &name) const; // case-insensitive
    QByteArray header(const QByteArray &name) const;
    QList<QByteArray> headerNames() const; // lower-case, sorted
};

// A loopback stand-in of the Google Translate web endpoint: a real HTTP/1.1
// server on 127.0.0.1 at an ephemeral port, answering every path and method.
// Connections are kept alive unless the client asks otherwise, and request
// lines of any length are taken (a piece of 1200 Chinese characters makes a
// query of over 10 KB, more than common embedded servers accept).
//
// Default answer (when no scripted reply is queued), 200 with
// "application/json; charset=utf-8", chosen so that results are predictable:
//   sl=zh-CN (to English): [[["EN(<q>)","<q>"],[null,null,null,"Pinyin"]],null,"zh-CN"]
//       a request to English gives "EN(q)", googleToEnglish of two pieces "EN(p1)EN(p2)".
//   sl=en (to Chinese):    [[["ZH(<q>)","<q>"],[null,null,null,"Pinyin"]],null,"en"]
//       one to Chinese gives "ZH(q)"; so googleRoundTrip of a one-piece text t gives
//       "ZH(EN(t))" and rewriteViaGoogle of t gives "ZH(EN(EN(t)))".
//   The last segment is the romanisation segment the real service ends with.
//   any other sl: 400 with a plain-text explanation.
// A fault plan (setFault) answers first, as long as it lasts; then scripted
// replies, in the order queued, one per request (a redirect's second leg
// takes the next one, or the default); then the fault mix, when one is set.
//
// Every request is recorded before it is answered. The destructor releases
// hanging and delayed answers, closes every connection and joins its threads.
class GoogleStandIn {
public:
    struct Reply {
        enum class Kind {
            Normal,             // status, content type, body, extra headers
            Redirect,           // 302 to "/moved" + the original target on this server
            Hang,               // never answers until released or destroyed
            CloseMidBody,       // declares a longer Content-Length, sends body, then drops the connection
            Trickle,            // sends the head, then the body one byte per `interval`
            Chunked,            // the body in chunked transfer encoding, without a Content-Length
            CloseWithoutAnswer, // the connection is closed before any byte of an answer
        };
        Kind kind = Kind::Normal;
        int status = 200;
        QByteArray contentType = "application/json; charset=utf-8";
        QByteArray body;
        std::vector<std::pair<QByteArray, QByteArray>> headers;
        std::chrono::milliseconds delay{0};    // waited before answering
        std::chrono::milliseconds interval{0}; // Trickle: between two bytes of the body

        static Reply json(const QByteArray &body);
        // Any status, content type and body, exactly as given.
        static Reply raw(int status, const QByteArray &contentType, const QByteArray &body);
        static Reply htmlError500();
        // The page the service shows a client it takes for a robot ("Sorry...",
        // "unusual traffic from your computer network"), with the given status
        // and, when given, a Retry-After header in seconds.
        static Reply unusualTraffic(int status = 429, std::optional<int> retryAfterSeconds = std::nullopt);
        static Reply redirect();
        static Reply hang();
        static Reply closeMidBody(const QByteArray &partialBody = "[[[\"partial");
        // A server that is slow but never quite stalls: every byte of body
        // (200 with a JSON content type) comes `interval` after the one before.
        static Reply trickle(const QByteArray &body, std::chrono::milliseconds interval);
        // 200 with the body in chunks, so the client cannot know its length up front.
        static Reply chunked(const QByteArray &body);
        static Reply closeWithoutAnswer();
        // The default answer's body for a query text, to queue it explicitly.
        static QByteArray defaultBody(bool toEnglish, const QString &q);

        Reply &withHeader(const QByteArray &name, const QByteArray &value);
        Reply &withDelay(std::chrono::milliseconds wait);
    };

    // The service refusing or failing a run of requests, whatever they ask:
    // 429 and 503 answer the "unusual traffic" page, any other status the
    // service's plain error page.
    struct Fault {
        static constexpr int kAll = -1;
        int status = 429;
        int count = kAll;                     // how many of the next requests get it; kAll: every one until cleared
        std::optional<int> retryAfterSeconds; // sent as Retry-After when given
        // Only the web endpoint's requests (client=webapp) are failed; the
        // token-free endpoint (client=gtx) on the same port keeps answering.
        bool webOnly = false;

        Reply reply() const;
    };

    // The overrides that point the program at this stand-in.
    struct Environment {
        ScopedEnv url; // NORVEX_GOOGLE_URL
        ScopedEnv tkk; // NORVEX_GOOGLE_TKK
    };
    // The token key tests use unless they choose another.
    static constexpr const char kTestTokenKey[] = "406398.2087938574";

    GoogleStandIn();
    ~GoogleStandIn();
    GoogleStandIn(const GoogleStandIn &) = delete;
    GoogleStandIn &operator=(const GoogleStandIn &) = delete;

    quint16 port() const { return m_port; }
    QString baseUrl() const; // "http://127.0.0.1:<port>"

    // Sets NORVEX_GOOGLE_URL to baseUrl() and NORVEX_GOOGLE_TKK to tokenKey
    // until the returned value goes out of scope.
    [[nodiscard]] Environment useForGoogle(const QByteArray &tokenKey = kTestTokenKey) const;

    void enqueue(Reply reply);

    // Replaces any earlier fault plan; its count starts with the next request.
    void setFault(const Fault &fault);
    void clearFault();
    // The default answers rename as given, both ways.
    void setRenames(Renames renames);
    // How many requests the fault plan has answered so far.
    std::size_t faultedCount() const;

    // Requests no fault plan or scripted reply answers meet the mix's faults:
    // the web endpoint's (client=webapp) refused with 429 and the
    // unusual-traffic page, the others' (the token-free endpoint) in bursts
    // with Retry-After, and dropped connections on both.
    void setFaultMix(std::shared_ptr<FaultMix> mix);

    std::vector<RecordedRequest> requests() const;
    std::size_t requestCount() const;
    // Waits until at least count requests have arrived; false on time-out.
    bool waitForRequests(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(30)) const;
    void clearRequests();

    // Lets every hanging or delayed answer go on now, and from now on
    // (a released hang answers 503).
    void releaseWaiting();

private:
    struct State;
    std::unique_ptr<State> d;
    quint16 m_port = 0;
};

} // namespace norvex::test

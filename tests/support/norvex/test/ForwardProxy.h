#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace norvex::test {

// A loopback forward proxy, to prove that a client's requests take the route
// it was given: a real server on 127.0.0.1 at an ephemeral port that speaks,
// on the same port,
//   - HTTP proxying: absolute-form requests ("GET http://host:port/path
//     HTTP/1.1"), forwarded to the origin one per connection, and CONNECT
//     tunnels;
//   - SOCKS5 (a first byte 0x05): no authentication or user name and password,
//     CONNECT to an IPv4 address or a domain name (socks5h sends names).
//
// Only loopback is ever contacted. A host name is resolved by the proxy alone:
// from the names the test maps (e.g. "google.standin" -> the Google
// stand-in's port, whatever port the client asked for), or "localhost" /
// "127.0.0.1" at the port asked for. Any other name or address is refused
// (HTTP 502, SOCKS5 reply 4 "host unreachable", 2 for another IPv4 address),
// so a client that reaches "google.standin" at all went through the proxy.
//
// With credentials set, every request must carry them: HTTP Basic in
// Proxy-Authorization (otherwise 407 with Proxy-Authenticate), or the SOCKS5
// user name and password sub-negotiation (otherwise it fails).
//
// Every read has a size cap, every wait the idle deadline: a client or an
// origin that stalls longer has its connection closed. The destructor closes
// every connection and joins every thread.
class ForwardProxy {
public:
    struct Credentials {
        QByteArray user;
        QByteArray password;
    };

    struct Options {
        // Names only this proxy resolves, each to a port on 127.0.0.1.
        std::map<QByteArray, quint16> names;
        // When set, every request must carry exactly these.
        std::optional<Credentials> credentials;
        // How long a read or a silent tunnel may wait before the connection closes.
        std::chrono::milliseconds idleTimeout{5000};
    };

    // One request the proxy handled, recorded once its outcome was decided
    // (before any byte is relayed).
    struct Request {
        enum class Kind {
            Http,    // an absolute-form request, forwarded
            Connect, // an HTTP CONNECT tunnel
            Socks5,  // a SOCKS5 CONNECT
        };
        enum class Outcome {
            Forwarded,         // connected to the origin; bytes are relayed
            AuthRefused,       // credentials missing or wrong (407, or the SOCKS5 negotiation failed)
            UnknownHost,       // a name or address the proxy does not resolve
            OriginUnreachable, // resolved, but the origin refused the connection
            BadRequest,        // a request the proxy does not understand or support
        };
        Kind kind = Kind::Http;
        Outcome outcome = Outcome::BadRequest;
        QByteArray method;      // Http and Connect: the request's method; empty for Socks5
        QByteArray target;      // "host:port" as the client named it; empty when not reached
        QByteArray path;        // Http: the origin-form target sent on ("/translate_a/single?..")
        quint16 originPort = 0; // the 127.0.0.1 port connected to; 0 when none
        bool credentialsGiven = false;
        bool credentialsAccepted = false; // also true when the proxy needs none
        QByteArray user;                  // the user name given (never the password)
    };

    ForwardProxy();
    explicit ForwardProxy(Options options);
    ~ForwardProxy();
    ForwardProxy(const ForwardProxy &) = delete;
    ForwardProxy &operator=(const ForwardProxy &) = delete;

    quint16 port() const { return m_port; }
    QString httpUrl() const;    // "http://127.0.0.1:<port>"
    QString socks5Url() const;  // "socks5://127.0.0.1:<port>": the client resolves names
    QString socks5hUrl() const; // "socks5h://127.0.0.1:<port>": the proxy resolves names

    // Adds or changes a name only this proxy resolves.
    void mapName(const QByteArray &name, quint16 port);

    // Called on a connection's thread with each request as it is recorded.
    void setObserver(std::function<void(const Request &)> observer);

    std::vector<Request> requests() const;
    std::size_t requestCount() const;
    // Waits until at least count requests were recorded; false on time-out.
    bool waitForRequests(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(30)) const;
    void clearRequests();

    // "http", "connect", "socks5"; "forwarded", "auth refused", ...: for logs
    // and test messages.
    static const char *kindName(Request::Kind kind);
    static const char *outcomeName(Request::Outcome outcome);

private:
    struct State;
    std::unique_ptr<State> d;
    quint16 m_port = 0;
};

} // namespace norvex::test

// norvex-standin: the loopback stand-ins of Google Translate and Baidu
// Translate, the feedback server and the home page as a program of its own,
// so the application (or the command-line tool) can be tried without
// reaching any outside server. It prints the environment lines that point
// the program at them and serves until it is interrupted.

#include "HomePage.h"
#include "StopSignal.h"

#include "norvex/Gbk.h"
#include "norvex/test/BaiduApiStandIn.h"
#include "norvex/test/BaiduStandIn.h"
#include "norvex/test/ChatStandIn.h"
#include "norvex/test/FaultMix.h"
#include "norvex/test/FeedbackListener.h"
#include "norvex/test/ForwardProxy.h"
#include "norvex/test/GoogleStandIn.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <vector>

namespace {

using norvex::test::BaiduApiStandIn;
using norvex::test::BaiduStandIn;
using norvex::test::ChatStandIn;
using norvex::test::FaultMix;
using norvex::test::FeedbackListener;
using norvex::test::ForwardProxy;
using norvex::test::GoogleStandIn;

// The names only the proxy resolves (--proxy-names).
constexpr const char kGoogleName[] = "google.standin";
// Both names are printed in the export lines only with --proxy-names.
constexpr const char kBaiduName[] = "baidu.standin";

// Single-quoted for a POSIX shell, so any token or address can be pasted.
std::string shellQuoted(const QString &value)
{
    // Each single quote becomes '\'' (close, escaped quote, reopen): it's gives 'it'\''s'.
    std::string quoted = "'";
    for (const char c : value.toStdString()) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

// Values go to stdout. All other messages go to stderr, so stdout carries only these lines.
void printExport(const char *name, const QString &value)
{
#ifdef Q_OS_WIN
    // For the Command Prompt that starts norvexai.exe; the values hold no blanks or quotes.
    std::cout << "set " << name << '=' << value.toStdString() << '\n';
#else
    std::cout << "export " << name << '=' << shellQuoted(value) << '\n';
#endif
}

// Shows each feedback text once its connection has closed, as the server
// would receive it (GBK).
void reportFeedback(const FeedbackListener &feedback, std::size_t &reported)
{
    // Works on a copy of the list; `reported` is kept by the caller across calls and counts the
    // connections already shown from the front.
    const std::vector<FeedbackListener::Connection> connections = feedback.connections();
    // Stops at the first connection still open, even if later ones have closed, so texts appear in
    // arrival order and each appears only once.
    for (; reported < connections.size() && connections[reported].closed; ++reported) {
        const QByteArray &bytes = connections[reported].received;
        QString text;
        try {
            text = norvex::decodeGbk(bytes);
        } catch (const std::exception &) {
            // Text that fails to decode is reported by its byte count instead.
            text = QStringLiteral("(not GBK: %1 bytes)").arg(bytes.size());
        }
        std::cerr << "norvex-standin: feedback received: " << text.toStdString() << '\n';
    }
}

// Rejects text that is not a number, and values above 65535; the default "0" passes.
std::optional<quint16> portOption(const QCommandLineParser &parser, const QString &name)
{
    bool ok = false;
    const uint port = parser.value(name).toUInt(&ok);
    if (!ok || port > 65535)
        return std::nullopt;
    return static_cast<quint16>(port);
}

// "CODE:COUNT" or "CODE:all" (also "CODE" alone: all), the code within
// [lowest, highest]; count -1 stands for all.
struct FaultRun {
    // Within the range the caller passes.
    int code = 0;
    // -1 for every request.
    int count = -1;
};

// "429:2" gives {429, 2}; "429" and "429:all" give {429, -1}; "429:0", "429:x" and "1:2:3" give
// nullopt.
std::optional<FaultRun> faultRunOption(const QString &text, int lowest, int highest)
{
    const QStringList parts = text.split(QLatin1Char(':'));
    if (parts.size() > 2)
        return std::nullopt;
    bool ok = false;
    FaultRun run;
    // split always yields at least one part, so parts[0] exists; an empty text fails toInt.
    run.code = parts[0].toInt(&ok);
    if (!ok || run.code < lowest || run.code > highest)
        return std::nullopt;
    if (parts.size() == 2 && parts[1] != QLatin1String("all")) {
        run.count = parts[1].toInt(&ok);
        if (!ok || run.count < 1)
            return std::nullopt;
    }
    return run;
}

std::string countText(int count)
{
    // -1 gives "every request", and 2 gives "the next 2 request(s)".
    return count < 0 ? std::string("every request") : "the next " + std::to_string(count) + " request(s)";
}

// One line per request the proxy handled, written at once so that lines from
// several connections never interleave. Never the password.
void logProxyRequest(const ForwardProxy::Request &request)
{
    // One mutex for all callers, since the observer is called for several connections.
    static std::mutex writing;
    std::ostringstream line;
    line << "norvex-standin: proxy: " << ForwardProxy::kindName(request.kind);
    // Only plain HTTP requests have a method worth showing.
    if (!request.method.isEmpty() && request.kind == ForwardProxy::Request::Kind::Http)
        line << ' ' << request.method.constData();
    line << ' ' << (request.target.isEmpty() ? "(no target)" : request.target.constData());
    // A zero origin port is left out.
    if (request.originPort != 0)
        line << " -> 127.0.0.1:" << request.originPort;
    line << ", " << ForwardProxy::outcomeName(request.outcome);
    // Only the user name is shown.
    if (request.credentialsGiven)
        line << " (user " << request.user.constData() << ')';
    line << '\n';
    // The line is built before locking, so the lock covers only the write.
    const std::lock_guard lock(writing);
    std::cerr << line.str() << std::flush;
}

// One line per service endpoint with what it received and, under a fault
// mix, what the mix did to it, for a script to read after a run.
void reportEndpoints(const GoogleStandIn &google, const BaiduStandIn &baidu, const BaiduApiStandIn *baiduApi,
                     const ChatStandIn *chat, const FaultMix *mix)
{
    // A Google request counts as web only if one of its query parameters is exactly client=webapp;
    // every other request counts toward the token-free endpoint.
    std::size_t googleWeb = 0;
    std::size_t googleOther = 0;
    for (const auto &request : google.requests()) {
        if (request.rawQuery.split('&').contains("client=webapp"))
            ++googleWeb;
        else
            ++googleOther;
    }
    std::size_t baiduTranslate = 0;
    std::size_t baiduPages = 0;
    for (const auto &request : baidu.requests()) {
        // Translate requests are counted on their own; Other is ignored and any other endpoint
        // counts as a page.
        if (request.endpoint == BaiduStandIn::Endpoint::Translate)
            ++baiduTranslate;
        else if (request.endpoint != BaiduStandIn::Endpoint::Other)
            ++baiduPages;
    }
    // Without a fault mix, only the request count is printed.
    const auto line = [mix](FaultMix::Stream stream, std::size_t requests) {
        std::cerr << "norvex-standin: endpoint " << FaultMix::streamName(stream) << ": " << requests << " requests";
        if (mix) {
            const FaultMix::Counts counts = mix->counts(stream);
            std::cerr << ", " << counts.refused << " refused, " << counts.dropped << " dropped";
        }
        std::cerr << '\n';
    };
    line(FaultMix::Stream::googleWeb, googleWeb);
    line(FaultMix::Stream::googleGtx, googleOther);
    line(FaultMix::Stream::baiduPages, baiduPages);
    line(FaultMix::Stream::baiduTranslate, baiduTranslate);
    // The optional back-ends exist only with --backends.
    if (baiduApi)
        line(FaultMix::Stream::baiduApi, baiduApi->requests().size());
    if (chat)
        line(FaultMix::Stream::chat, chat->requests().size());
}

} // namespace

// Every option is checked before any server starts; a bad value or combination exits with
// EXIT_FAILURE and opens no port.
int main(int argc, char **argv)
{
    // Before any server thread starts (see StopSignal.h).
    StopSignal stop;

    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("norvex-standin"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Serves stand-ins of the Google and Baidu translation services, the feedback server and\n"
                       "the home page on 127.0.0.1 and prints the export lines that point NorvexAI at them.\n"
                       "Stops on Ctrl+C."));
    parser.addHelpOption();
    parser.addOption({QStringLiteral("baidu-port"),
                      QStringLiteral("Port of the Baidu stand-in (portal and service); 0 picks a free one."),
                      QStringLiteral("port"), QStringLiteral("0")});
    parser.addOption({QStringLiteral("token"), QStringLiteral("Token on the Baidu translator page."),
                      QStringLiteral("text"), QString::fromLatin1(BaiduStandIn::kDefaultToken)});
    parser.addOption({QStringLiteral("gtk"), QStringLiteral("Signing key \"m.s\" on the Baidu translator page."),
                      QStringLiteral("key"), QString::fromLatin1(BaiduStandIn::kDefaultGtk)});
    parser.addOption({QStringLiteral("google-fault"),
                      QStringLiteral("Google answers every request (\"429:all\") or the first N (\"429:2\") with this "
                                     "status: 429 and 503 with the unusual-traffic page, others with an error page."),
                      QStringLiteral("status:count|all")});
    parser.addOption({QStringLiteral("web-only"),
                      QStringLiteral("With --google-fault: fail only the web endpoint (client=webapp), so the "
                                     "token-free endpoint on the same port keeps answering.")});
    parser.addOption({QStringLiteral("backends"),
                      QStringLiteral("Also serve the alternative back-ends: Google's token-free endpoint (on the "
                                     "Google stand-in), Baidu's open translation API and a chat model; prints their "
                                     "export lines.")});
    parser.addOption({QStringLiteral("retry-after"),
                      QStringLiteral("With --google-fault: the Retry-After header, in seconds."),
                      QStringLiteral("seconds")});
    parser.addOption({QStringLiteral("baidu-errno"),
                      QStringLiteral("Baidu's translation answers every request (\"1022:all\") or the first N "
                                     "(\"997:1\") with this error code (997, 998, 1022, ...)."),
                      QStringLiteral("code:count|all")});
    parser.addOption({QStringLiteral("fault-mix"),
                      QStringLiteral("Play the faults of busy services, the same for the same seed: Google's web "
                                     "endpoint refuses every request (429), the token-free endpoint, Baidu's "
                                     "translation (errno 1022), its open API (54003) and the chat model (429) refuse "
                                     "in bursts of 1 to 6 requests, and 5 % of requests lose their connection."),
                      QStringLiteral("seed")});
    parser.addOption({QStringLiteral("proxy"),
                      QStringLiteral("Also serve a forward proxy (HTTP, CONNECT and SOCKS5 on one port) that logs each "
                                     "request; prints NORVEX_STANDIN_PROXY.")});
    parser.addOption(
        {QStringLiteral("proxy-user"), QStringLiteral("User name the proxy requires."), QStringLiteral("name")});
    parser.addOption(
        {QStringLiteral("proxy-password"), QStringLiteral("Password the proxy requires."), QStringLiteral("password")});
    parser.addOption({QStringLiteral("proxy-names"),
                      QStringLiteral("With --proxy: print service addresses under host names only the proxy resolves "
                                     "(google.standin, baidu.standin), so requests work only through it.")});
    // Qt's parser answers --help and unknown options itself and exits there.
    parser.process(app);

    const std::optional<quint16> baiduPort = portOption(parser, QStringLiteral("baidu-port"));
    if (!baiduPort) {
        std::cerr << "norvex-standin: --baidu-port takes a number from 0 to 65535\n";
        return EXIT_FAILURE;
    }

    std::optional<GoogleStandIn::Fault> googleFault;
    if (parser.isSet(QStringLiteral("google-fault"))) {
        // Statuses are limited to 400 to 599.
        const std::optional<FaultRun> run = faultRunOption(parser.value(QStringLiteral("google-fault")), 400, 599);
        if (!run) {
            std::cerr << "norvex-standin: --google-fault takes STATUS:COUNT or STATUS:all, STATUS from 400 to 599\n";
            return EXIT_FAILURE;
        }
        // Retry-After stays unset unless --retry-after is given below.
        googleFault = GoogleStandIn::Fault{run->code, run->count, std::nullopt};
        googleFault->webOnly = parser.isSet(QStringLiteral("web-only"));
    }
    // Checked after --google-fault, so a --retry-after without it is refused.
    if (parser.isSet(QStringLiteral("retry-after"))) {
        bool ok = false;
        const int seconds = parser.value(QStringLiteral("retry-after")).toInt(&ok);
        if (!ok || seconds < 0 || !googleFault) {
            std::cerr << "norvex-standin: --retry-after takes a number of seconds and goes with --google-fault\n";
            return EXIT_FAILURE;
        }
        googleFault->retryAfterSeconds = seconds;
    }
    if (parser.isSet(QStringLiteral("web-only")) && !googleFault) {
        std::cerr << "norvex-standin: --web-only goes with --google-fault\n";
        return EXIT_FAILURE;
    }
    const bool withBackends = parser.isSet(QStringLiteral("backends"));
    std::optional<BaiduStandIn::ServiceError> baiduError;
    if (parser.isSet(QStringLiteral("baidu-errno"))) {
        // Any code from 1 to 999999 is accepted.
        const std::optional<FaultRun> run = faultRunOption(parser.value(QStringLiteral("baidu-errno")), 1, 999999);
        if (!run) {
            std::cerr << "norvex-standin: --baidu-errno takes CODE:COUNT or CODE:all, e.g. 1022:all\n";
            return EXIT_FAILURE;
        }
        baiduError = BaiduStandIn::ServiceError{run->code, run->count};
    }
    std::shared_ptr<FaultMix> faultMix;
    if (parser.isSet(QStringLiteral("fault-mix"))) {
        bool ok = false;
        // The same seed gives the same faults, per the option's help.
        const quint64 seed = parser.value(QStringLiteral("fault-mix")).toULongLong(&ok);
        if (!ok) {
            std::cerr << "norvex-standin: --fault-mix takes a seed, a whole number from 0 to 18446744073709551615\n";
            return EXIT_FAILURE;
        }
        faultMix = std::make_shared<FaultMix>(seed);
    }
    const bool withProxy = parser.isSet(QStringLiteral("proxy"));
    const bool userSet = parser.isSet(QStringLiteral("proxy-user"));
    const bool passwordSet = parser.isSet(QStringLiteral("proxy-password"));
    // The proxy options are refused without --proxy.
    if (!withProxy && (userSet || passwordSet || parser.isSet(QStringLiteral("proxy-names")))) {
        std::cerr << "norvex-standin: --proxy-user, --proxy-password and --proxy-names go with --proxy\n";
        return EXIT_FAILURE;
    }
    // Credentials come in pairs: both or neither.
    if (userSet != passwordSet) {
        std::cerr << "norvex-standin: --proxy-user and --proxy-password go together\n";
        return EXIT_FAILURE;
    }
    const bool proxyNames = parser.isSet(QStringLiteral("proxy-names"));

    // A failure to start any server is reported below; leaving the block destroys the servers
    // started so far.
    try {
        // The Google stand-in always takes a free port of its own.
        GoogleStandIn google;
        // Port 0 asks for a free port.
        BaiduStandIn baidu(*baiduPort);
        // --token and --gtk have default values, so these two setters always run.
        baidu.setToken(parser.value(QStringLiteral("token")));
        baidu.setGtk(parser.value(QStringLiteral("gtk")));
        if (googleFault)
            google.setFault(*googleFault);
        if (baiduError)
            baidu.setServiceError(*baiduError);
        const FeedbackListener feedback;
        // Throws if no loopback port can be bound.
        const HomePage home;
        // Null without --backends; later code checks the pointers.
        std::unique_ptr<BaiduApiStandIn> baiduApi;
        std::unique_ptr<ChatStandIn> chat;
        if (withBackends) {
            baiduApi = std::make_unique<BaiduApiStandIn>();
            chat = std::make_unique<ChatStandIn>();
        }
        if (faultMix) {
            google.setFaultMix(faultMix);
            baidu.setFaultMix(faultMix);
            if (baiduApi)
                baiduApi->setFaultMix(faultMix);
            if (chat)
                chat->setFaultMix(faultMix);
        }
        std::unique_ptr<ForwardProxy> proxy;
        if (withProxy) {
            ForwardProxy::Options options;
            options.names = {{kGoogleName, google.port()}, {kBaiduName, baidu.port()}};
            if (userSet)
                options.credentials =
                    ForwardProxy::Credentials{parser.value(QStringLiteral("proxy-user")).toUtf8(),
                                              parser.value(QStringLiteral("proxy-password")).toUtf8()};
            proxy = std::make_unique<ForwardProxy>(std::move(options));
            // Each handled request is logged through logProxyRequest.
            proxy->setObserver(logProxyRequest);
        }
        // Under the proxy's own names, a service answers only through it.
        const auto serviceUrl = [proxyNames](const QString &url, const char *name) {
            return proxyNames ? QString(url).replace(QStringLiteral("127.0.0.1"), QString::fromLatin1(name)) : url;
        };

        printExport("NORVEX_GOOGLE_URL", serviceUrl(google.baseUrl(), kGoogleName));
        printExport("NORVEX_GOOGLE_TKK", QString::fromLatin1(GoogleStandIn::kTestTokenKey));
        printExport("NORVEX_BAIDU_PORTAL_URL", serviceUrl(baidu.portalUrl(), kBaiduName));
        printExport("NORVEX_BAIDU_URL", serviceUrl(baidu.baseUrl(), kBaiduName));
        printExport("NORVEX_FEEDBACK_HOST", QStringLiteral("127.0.0.1"));
        printExport("NORVEX_FEEDBACK_PORT", QString::number(feedback.port()));
        printExport("NORVEX_HOME_URL", home.url());
        if (proxy)
            printExport("NORVEX_STANDIN_PROXY", proxy->httpUrl());
        if (withBackends) {
            // The Google stand-in answers the token-free endpoint's path too.
            printExport("NORVEX_GOOGLE_GTX_URL", google.baseUrl());
            // Non-null here, because withBackends created both.
            printExport("NORVEX_BAIDU_API_URL", baiduApi->baseUrl());
            printExport("NORVEX_LLM_URL", chat->baseUrl());
            printExport("NORVEX_LLM_KEY", QString::fromLatin1(ChatStandIn::kKey));
            printExport("NORVEX_LLM_MODEL", QString::fromLatin1(ChatStandIn::kModel));
        }
        // The export lines reach the terminal before the stderr notes below.
        std::cout.flush();
        // The appid and key go to stderr, keeping stdout to export lines only.
        if (withBackends)
            std::cerr << "# Baidu's open API stand-in takes: --baidu-appid " << BaiduApiStandIn::kAppid
                      << " --baidu-key " << BaiduApiStandIn::kKey << '\n';
        if (googleFault) {
            std::cerr << "norvex-standin: Google answers " << googleFault->status << " to "
                      << countText(googleFault->count);
            // Printed only when --retry-after set it.
            if (googleFault->retryAfterSeconds)
                std::cerr << " with Retry-After: " << *googleFault->retryAfterSeconds;
            if (googleFault->webOnly)
                std::cerr << " of the web endpoint; the token-free endpoint answers";
            std::cerr << '\n';
        }
        if (baiduError)
            std::cerr << "norvex-standin: Baidu's translation answers errno " << baiduError->code << " to "
                      << countText(baiduError->count) << '\n';
        // The chances are fractions, printed multiplied by 100 as percentages.
        if (faultMix)
            std::cerr << "norvex-standin: fault mix of seed " << faultMix->seed()
                      << ": Google's web endpoint refuses every request (429); the token-free endpoint (429, "
                         "Retry-After 1 or 2), Baidu's translation (errno 1022)"
                      << (withBackends ? ", its open API (54003) and the chat model (429, Retry-After 1 or 2)" : "")
                      << " refuse in bursts of 1 to " << FaultMix::kLongestBurst << " requests, a burst starting at "
                      << FaultMix::kBurstChance * 100 << " % of requests; " << FaultMix::kDropChance * 100
                      << " % of the requests to any of them lose their connection\n";
        if (proxy) {
            std::cerr << "norvex-standin: proxy on 127.0.0.1:" << proxy->port()
                      << " (HTTP, CONNECT and SOCKS5 on the same port"
                      << (userSet ? ", user and password required" : "") << "); e.g. --proxy "
                      << proxy->httpUrl().toStdString() << " or --proxy " << proxy->socks5hUrl().toStdString() << '\n';
            // Names without the proxy are left out of this note, since they are printed only under
            // --proxy-names.
            if (proxyNames)
                std::cerr << "norvex-standin: " << kGoogleName << " and " << kBaiduName
                          << " are known to the proxy only\n";
        }
        std::cerr << "norvex-standin: serving; paste the lines above into the shell that starts NorvexAI. "
                     "Ctrl+C stops.\n";

        // Wakes every fifth of a second to show feedback that has arrived.
        std::size_t reported = 0;
        // A timeout returns false and reports any feedback that has closed meanwhile; a stop ends
        // the loop.
        while (!stop.waitFor(std::chrono::milliseconds(200)))
            reportFeedback(feedback, reported);
        // A sender may have just closed its connection: give its reader a
        // moment to notice, so that what arrived is not left unreported.
        feedback.waitForClosed(feedback.connections().size(), std::chrono::seconds(2));
        // Picks up connections that closed during the wait above.
        reportFeedback(feedback, reported);
        // Totals per service, printed once on the way out.
        std::cerr << "norvex-standin: stopping after " << google.requestCount() << " Google, " << baidu.requestCount()
                  << " Baidu, " << feedback.connections().size() << " feedback and " << home.requestCount()
                  << " home-page requests";
        if (proxy)
            std::cerr << "; the proxy handled " << proxy->requestCount();
        std::cerr << '\n';
        // Per-endpoint lines come last; null pointers skip the back-ends and the fault counts.
        reportEndpoints(google, baidu, baiduApi.get(), chat.get(), faultMix.get());
    } catch (const std::exception &error) {
        // Also catches failures from the servers' constructors, such as a port that cannot be
        // bound.
        std::cerr << "norvex-standin: " << error.what() << '\n';
        return EXIT_FAILURE;
    }
    // Reached only after a stop signal.
    return EXIT_SUCCESS;
}

// norvex-standin: the loopback stand-ins of Google Translate and Baidu
// Translate, the feedback server and the home page as a program of its own,
// so the application (or the command-line tool) can be tried without
// reaching any outside server. It prints the environment lines that point
// the program at them and serves until it is interrupted.

#include "HomePage.h"
#include "StopSignal.h"

#include "norvex/Gbk.h"
#include "norvex/test/BaiduStandIn.h"
#include "norvex/test/FeedbackListener.h"
#include "norvex/test/GoogleStandIn.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <optional>
#include <vector>

namespace {

using norvex::test::BaiduStandIn;
using norvex::test::FeedbackListener;
using norvex::test::GoogleStandIn;

// Single-quoted for a POSIX shell, so any token or address can be pasted.
std::string shellQuoted(const QString &value)
{
    std::string quoted = "'";
    for (const char c : value.toStdString()) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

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
    const std::vector<FeedbackListener::Connection> connections = feedback.connections();
    for (; reported < connections.size() && connections[reported].closed; ++reported) {
        const QByteArray &bytes = connections[reported].received;
        QString text;
        try {
            text = norvex::decodeGbk(bytes);
        } catch (const std::exception &) {
            text = QStringLiteral("(not GBK: %1 bytes)").arg(bytes.size());
        }
        std::cerr << "norvex-standin: feedback received: " << text.toStdString() << '\n';
    }
}

std::optional<quint16> portOption(const QCommandLineParser &parser, const QString &name)
{
    bool ok = false;
    const uint port = parser.value(name).toUInt(&ok);
    if (!ok || port > 65535)
        return std::nullopt;
    return static_cast<quint16>(port);
}

} // namespace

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
    parser.process(app);

    const std::optional<quint16> baiduPort = portOption(parser, QStringLiteral("baidu-port"));
    if (!baiduPort) {
        std::cerr << "norvex-standin: --baidu-port takes a number from 0 to 65535\n";
        return EXIT_FAILURE;
    }

    try {
        // The Google stand-in always takes a free port of its own.
        const GoogleStandIn google;
        BaiduStandIn baidu(*baiduPort);
        baidu.setToken(parser.value(QStringLiteral("token")));
        baidu.setGtk(parser.value(QStringLiteral("gtk")));
        const FeedbackListener feedback;
        const HomePage home;

        printExport("NORVEX_GOOGLE_URL", google.baseUrl());
        printExport("NORVEX_GOOGLE_TKK", QString::fromLatin1(GoogleStandIn::kTestTokenKey));
        printExport("NORVEX_BAIDU_PORTAL_URL", baidu.portalUrl());
        printExport("NORVEX_BAIDU_URL", baidu.baseUrl());
        printExport("NORVEX_FEEDBACK_HOST", QStringLiteral("127.0.0.1"));
        printExport("NORVEX_FEEDBACK_PORT", QString::number(feedback.port()));
        printExport("NORVEX_HOME_URL", home.url());
        std::cout.flush();
        std::cerr << "norvex-standin: serving; paste the lines above into the shell that starts NorvexAI. "
                     "Ctrl+C stops.\n";

        // Wakes every fifth of a second to show feedback that has arrived.
        std::size_t reported = 0;
        while (!stop.waitFor(std::chrono::milliseconds(200)))
            reportFeedback(feedback, reported);
        // A sender may have just closed its connection: give its reader a
        // moment to notice, so that what arrived is not left unreported.
        feedback.waitForClosed(feedback.connections().size(), std::chrono::seconds(2));
        reportFeedback(feedback, reported);
        std::cerr << "norvex-standin: stopping after " << google.requestCount() << " Google, " << baidu.requestCount()
                  << " Baidu, " << feedback.connections().size() << " feedback and " << home.requestCount()
                  << " home-page requests\n";
    } catch (const std::exception &error) {
        std::cerr << "norvex-standin: " << error.what() << '\n';
        return EXIT_FAILURE;
    }
    return EXIT_SUCCESS;
}

#include "norvex/Abort.h"
#include "norvex/Errors.h"
#include "norvex/net/FeedbackSender.h"
#include "norvex/test/FeedbackListener.h"
#include "norvex/test/LoopbackSocket.h"
#include "norvex/test/ScopedEnv.h"
#include "norvex/test/SilentListener.h"

#include <QElapsedTimer>
#include <QString>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <iostream>
#include <ostream>

using norvex::test::FeedbackListener;
using norvex::test::ScopedEnv;
using norvex::test::SilentListener;
using ::testing::HasSubstr;

namespace {

struct WireCase {
    const char *name;
    QString text;
    QByteArray expected; // the GBK bytes, as a GBK table gives them
};

void PrintTo(const WireCase &c, std::ostream *out)
{
    *out << c.name;
}

class FeedbackWire : public ::testing::TestWithParam<WireCase> {};

TEST_P(FeedbackWire, ServerReceivesExactlyTheGbkBytesThenTheClose)
{
    const WireCase &c = GetParam();
    FeedbackListener listener;

    norvex::net::sendFeedback(c.text);

    ASSERT_TRUE(listener.waitForClosed(1));
    const auto connections = listener.connections();
    ASSERT_EQ(connections.size(), 1u);
    EXPECT_EQ(connections[0].received.toHex(' '), c.expected.toHex(' '));
    EXPECT_FALSE(connections[0].reset) << "the connection should end with an orderly close";
}

INSTANTIATE_TEST_SUITE_P(Texts, FeedbackWire,
                         ::testing::Values(WireCase{"Ascii", QStringLiteral("hello"), QByteArray("hello")},
                                           WireCase{"Chinese", QStringLiteral("中文"), QByteArray("\xD6\xD0\xCE\xC4")},
                                           WireCase{"ChineseThenAscii", QStringLiteral("建议abc"),
                                                    QByteArray("\xBD\xA8\xD2\xE9"
                                                               "abc")},
                                           WireCase{"AsciiThenChinese", QStringLiteral("NorvexAI很好用"),
                                                    QByteArray("NorvexAI\xBA\xDC\xBA\xC3\xD3\xC3")},
                                           WireCase{"FullWidthPunctuation", QStringLiteral("加油！，Go!"),
                                                    QByteArray("\xBC\xD3\xD3\xCD\xA3\xA1\xA3\xAC"
                                                               "Go!")},
                                           WireCase{"BlanksOnly", QStringLiteral("   "), QByteArray("   ")}),
                         [](const ::testing::TestParamInfo<WireCase> &info) { return std::string(info.param.name); });

TEST(FeedbackSender, EachTextTravelsOnItsOwnConnection)
{
    FeedbackListener listener;

    norvex::net::sendFeedback(QStringLiteral("第一条"));
    norvex::net::sendFeedback(QStringLiteral("second"));

    ASSERT_TRUE(listener.waitForClosed(2));
    const auto connections = listener.connections();
    ASSERT_EQ(connections.size(), 2u);
    EXPECT_EQ(connections[0].received, QByteArray("\xB5\xDA\xD2\xBB\xCC\xF5"));
    EXPECT_EQ(connections[1].received, QByteArray("second"));
}

TEST(FeedbackSender, HostNameResolvesToIpv4)
{
    FeedbackListener listener;
    const ScopedEnv host("NORVEX_FEEDBACK_HOST", "localhost");

    norvex::net::sendFeedback(QStringLiteral("ok"));

    ASSERT_TRUE(listener.waitForClosed(1));
    EXPECT_EQ(listener.connections().at(0).received, QByteArray("ok"));
}

// The text is encoded only after the connection is made, so the server sees a
// connection that closes without a byte, not a partial text.
TEST(FeedbackSender, CharacterOutsideGbkFailsAndClosesWithoutData)
{
    FeedbackListener listener;

    EXPECT_THROW(norvex::net::sendFeedback(QStringLiteral("好评\U0001F600")), norvex::EncodingError);

    ASSERT_TRUE(listener.waitForClosed(1));
    const auto connections = listener.connections();
    ASSERT_EQ(connections.size(), 1u);
    EXPECT_TRUE(connections[0].received.isEmpty()) << connections[0].received.toHex(' ').constData();
}

// A port nobody listens on: bound for a moment, then given back.
quint16 closedLoopbackPort()
{
    quint16 port = 0;
    norvex::test::loopback::close(norvex::test::loopback::bindOnly(port));
    return port;
}

TEST(FeedbackSender, RefusedConnectionFailsAtOnce)
{
    const quint16 port = closedLoopbackPort();
    ASSERT_NE(port, 0);
    const ScopedEnv host("NORVEX_FEEDBACK_HOST", "127.0.0.1");
    const ScopedEnv portEnv("NORVEX_FEEDBACK_PORT", QByteArray::number(port));
    // A long time-out: a refused connection must not wait for it.
    const ScopedEnv timeout("NORVEX_CONNECT_TIMEOUT", "60");

    QElapsedTimer clock;
    clock.start();
    try {
        norvex::net::sendFeedback(QStringLiteral("反馈"));
        FAIL() << "a refused connection should fail";
    } catch (const norvex::NetworkError &error) {
        EXPECT_THAT(error.message().toStdString(), HasSubstr("refused"));
    }
    EXPECT_LT(clock.elapsed(), 30'000);
}

TEST(FeedbackSender, UnansweredConnectGivesUpAfterItsTimeout)
{
    const SilentListener silent;
    if (!silent.ready())
        GTEST_SKIP() << "cannot make an unanswering loopback listener on this system";
    const ScopedEnv host("NORVEX_FEEDBACK_HOST", "127.0.0.1");
    const ScopedEnv port("NORVEX_FEEDBACK_PORT", QByteArray::number(silent.port()));
    const ScopedEnv timeout("NORVEX_CONNECT_TIMEOUT", "1");

    QElapsedTimer clock;
    clock.start();
    try {
        norvex::net::sendFeedback(QStringLiteral("还在吗"));
        FAIL() << "a connect without answer should time out";
    } catch (const norvex::NetworkError &error) {
        EXPECT_THAT(error.message().toStdString(), HasSubstr("within 1 second"));
    }
    // Our own second, not the system's minutes of SYN retries.
    EXPECT_GE(clock.elapsed(), 900);
    EXPECT_LT(clock.elapsed(), 20'000);
}

} // namespace

// A server that takes the connection but never reads: the text cannot all be
// handed over. The stall limit would wait a minute; the request deadline
// ends the send first.
TEST(FeedbackSender, ASendThatCannotFinishEndsAtTheRequestDeadline)
{
    // A small receive buffer, taken over by the connection, keeps the system
    // from buffering megabytes.
    quint16 listenPort = 0;
    const norvex::test::loopback::Handle listener =
        norvex::test::loopback::listen(listenPort, 4, "a server that reads nothing", 4096);
    const ScopedEnv host("NORVEX_FEEDBACK_HOST", "127.0.0.1");
    const ScopedEnv port("NORVEX_FEEDBACK_PORT", QByteArray::number(listenPort));
    const ScopedEnv stall("NORVEX_STALL_TIMEOUT", "60");
    const ScopedEnv deadline("NORVEX_REQUEST_TIMEOUT", "1");

    QElapsedTimer clock;
    clock.start();
    try {
        norvex::net::sendFeedback(QString(8 * 1024 * 1024, QLatin1Char('a')));
        ADD_FAILURE() << "8 MB went to a server that reads nothing";
    } catch (const norvex::NetworkError &error) {
        EXPECT_THAT(error.message().toStdString(), HasSubstr("NORVEX_REQUEST_TIMEOUT"));
    }
    EXPECT_GE(clock.elapsed(), 900);
    EXPECT_LT(clock.elapsed(), 10'000);
    norvex::test::loopback::close(listener);
}

// Closing the window gives up a send at once, whether it waits for the
// connection or for the server to take the text; the limits alone would hold
// it for a minute.
TEST(FeedbackSender, AnAbortGivesUpTheSendWithinAFractionOfASecond)
{
    const SilentListener silent;
    quint16 readsNothingPort = 0;
    const norvex::test::loopback::Handle readsNothing =
        norvex::test::loopback::listen(readsNothingPort, 4, "a server that reads nothing", 4096);
    const struct {
        const char *what;
        quint16 port;
        int textSize;
    } cases[] = {
        {"waiting for the connection", silent.port(), 10},
        {"waiting for the server to take the text", readsNothingPort, 8 * 1024 * 1024},
    };
    const ScopedEnv host("NORVEX_FEEDBACK_HOST", "127.0.0.1");
    const ScopedEnv connect("NORVEX_CONNECT_TIMEOUT", "60");
    const ScopedEnv stall("NORVEX_STALL_TIMEOUT", "60");
    const ScopedEnv deadline("NORVEX_REQUEST_TIMEOUT", "60");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.port == silent.port() && !silent.ready()) {
            std::cout << "[ no unanswering loopback listener here: the connect case is left out ]\n";
            continue;
        }
        const ScopedEnv port("NORVEX_FEEDBACK_PORT", QByteArray::number(c.port));
        norvex::AbortFlag flag;
        auto send = std::async(std::launch::async, [&flag, size = c.textSize]() -> std::string {
            const norvex::AbortScope scope(flag);
            try {
                norvex::net::sendFeedback(QString(size, QLatin1Char('a')));
                return "sent";
            } catch (const norvex::AbortedError &) {
                return {};
            } catch (const std::exception &e) {
                return e.what();
            }
        });
        ASSERT_EQ(send.wait_for(std::chrono::milliseconds(500)), std::future_status::timeout)
            << "ended before the abort";
        QElapsedTimer clock;
        clock.start();
        flag.abort();
        ASSERT_EQ(send.wait_for(std::chrono::seconds(20)), std::future_status::ready);
        EXPECT_LT(clock.elapsed(), 2000);
        EXPECT_EQ(send.get(), std::string());
    }
    norvex::test::loopback::close(readsNothing);
}

namespace {

// A server that takes the connection but reads nothing, as a loopback listener
// with a small receive buffer; closed with the object.
class ReadsNothing {
public:
    ReadsNothing() : m_handle(norvex::test::loopback::listen(m_port, 4, "a server that reads nothing", 4096)) {}
    ~ReadsNothing() { norvex::test::loopback::close(m_handle); }
    ReadsNothing(const ReadsNothing &) = delete;
    ReadsNothing &operator=(const ReadsNothing &) = delete;

    quint16 port() const { return m_port; }
    norvex::test::loopback::Handle handle() const { return m_handle; }

private:
    quint16 m_port = 0;
    norvex::test::loopback::Handle m_handle;
};

std::string sendFailure(const QString &text)
{
    try {
        norvex::net::sendFeedback(text);
        return "sent";
    } catch (const norvex::NetworkError &error) {
        return error.message().toStdString();
    }
}

} // namespace

// The system takes nothing more for the stall limit while the request
// deadline is far: the stall limit ends the send, and says so.
TEST(FeedbackSender, ASendTheServerStopsTakingEndsAtTheStallLimit)
{
    const ReadsNothing server;
    const ScopedEnv host("NORVEX_FEEDBACK_HOST", "127.0.0.1");
    const ScopedEnv port("NORVEX_FEEDBACK_PORT", QByteArray::number(server.port()));
    const ScopedEnv stall("NORVEX_STALL_TIMEOUT", "1");
    const ScopedEnv deadline("NORVEX_REQUEST_TIMEOUT", "60");

    QElapsedTimer clock;
    clock.start();
    EXPECT_THAT(sendFailure(QString(8 * 1024 * 1024, QLatin1Char('a'))), HasSubstr("took no data for 1 seconds"));
    EXPECT_GE(clock.elapsed(), 900);
    EXPECT_LT(clock.elapsed(), 30'000);
}

// The server accepts and goes away while the text is still being handed
// over: the send fails with the socket's reason, without waiting for a limit.
TEST(FeedbackSender, AServerThatClosesDuringTheSendFailsIt)
{
    const ReadsNothing server;
    std::thread closer([&server] {
        const norvex::test::loopback::Handle accepted = norvex::test::loopback::accept(server.handle());
        if (accepted != norvex::test::loopback::kNoSocket)
            norvex::test::loopback::close(accepted);
    });
    const ScopedEnv host("NORVEX_FEEDBACK_HOST", "127.0.0.1");
    const ScopedEnv port("NORVEX_FEEDBACK_PORT", QByteArray::number(server.port()));
    const ScopedEnv stall("NORVEX_STALL_TIMEOUT", "60");
    const ScopedEnv deadline("NORVEX_REQUEST_TIMEOUT", "60");

    const std::string failure = sendFailure(QString(8 * 1024 * 1024, QLatin1Char('a')));
    norvex::test::loopback::wakeAccept(server.handle(), server.port());
    closer.join();
    EXPECT_THAT(failure, HasSubstr("failed: "));
    EXPECT_THAT(failure, ::testing::Not(HasSubstr("took no data")));
    EXPECT_THAT(failure, ::testing::Not(HasSubstr("NORVEX_REQUEST_TIMEOUT")));
}

// IPv4 only: an IPv6 address (here one that needs no name server) is never
// connected to; used, it would be refused on this closed port instead.
TEST(FeedbackSender, AnIpv6AddressIsNotUsed)
{
    const ScopedEnv host("NORVEX_FEEDBACK_HOST", "::1");
    const ScopedEnv port("NORVEX_FEEDBACK_PORT", "9");

    EXPECT_THAT(sendFailure(QStringLiteral("ok")), HasSubstr("IPv4 address"));
}

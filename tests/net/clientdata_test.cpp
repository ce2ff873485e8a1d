/*
 * Tests client_send_liuyan against local TCP listeners: each call opens one connection, sends the
 * text encoded as GBK and ends with an orderly close, and FeedbackListener records each
 * connection's received bytes and whether it ended in a reset. Host, port and connect time-out are
 * set per test through ScopedEnv objects for NORVEX_FEEDBACK_HOST, NORVEX_FEEDBACK_PORT and
 * NORVEX_CONNECT_TIMEOUT. Failures are checked by exception type: EncodingError for text GBK
 * cannot hold, and NetworkError for a refused or an unanswered connect. The unanswered one comes
 * from a SilentListener, whose full accept queue leaves new connects without a reply.
 */
#include "norvex/Errors.h"
#include "norvex/net/clientdata.h"
#include "norvex/test/FeedbackListener.h"
#include "norvex/test/ScopedEnv.h"

#include <QElapsedTimer>
#include <QString>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <ostream>
#include <thread>
#include <vector>

using norvex::test::FeedbackListener;
using norvex::test::ScopedEnv;
using ::testing::HasSubstr;

namespace {

struct WireCase {
    const char *name;
    QString text;
    QByteArray expected; // the GBK bytes, as a GBK table gives them
};

// Lets gtest print a case by its name in failure messages instead of its QString and byte fields.
void PrintTo(const WireCase &c, std::ostream *out)
{
    *out << c.name;
}

class FeedbackWire : public ::testing::TestWithParam<WireCase> {};

TEST_P(FeedbackWire, ServerReceivesExactlyTheGbkBytesThenTheClose)
{
    const WireCase &c = GetParam();
    FeedbackListener listener;

    norvex::net::client_send_liuyan(c.text);

    // Waits for one connection to close before reading what it received, so the bytes are
    // complete; hex with spaces shows a mismatch byte by byte.
    ASSERT_TRUE(listener.waitForClosed(1));
    const auto connections = listener.connections();
    ASSERT_EQ(connections.size(), 1u);
    EXPECT_EQ(connections[0].received.toHex(' '), c.expected.toHex(' '));
    EXPECT_FALSE(connections[0].reset) << "the connection should end with an orderly close";
}

// ASCII-only and blank-only texts must arrive byte for byte, blanks not trimmed; the mixed cases
// check that ASCII stays one byte each next to two-byte characters, in either order.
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

    norvex::net::client_send_liuyan(QStringLiteral("第一条"));
    norvex::net::client_send_liuyan(QStringLiteral("second"));

    ASSERT_TRUE(listener.waitForClosed(2));
    const auto connections = listener.connections();
    // The first connection must carry the first text and the second the second, each whole; no
    // text shares a connection with another.
    ASSERT_EQ(connections.size(), 2u);
    EXPECT_EQ(connections[0].received, QByteArray("\xB5\xDA\xD2\xBB\xCC\xF5"));
    EXPECT_EQ(connections[1].received, QByteArray("second"));
}

TEST(FeedbackSender, HostNameResolvesToIpv4)
{
    FeedbackListener listener;
    // A host name instead of an address, so the sender must resolve it before connecting; the text
    // arriving shows the resolved address reaches the listener.
    const ScopedEnv host("NORVEX_FEEDBACK_HOST", "localhost");

    norvex::net::client_send_liuyan(QStringLiteral("ok"));

    ASSERT_TRUE(listener.waitForClosed(1));
    EXPECT_EQ(listener.connections().at(0).received, QByteArray("ok"));
}

// The text is encoded only after the connection is made, so the server sees a
// connection that closes without a byte, not a partial text.
TEST(FeedbackSender, CharacterOutsideGbkFailsAndClosesWithoutData)
{
    FeedbackListener listener;

    // The emoji lies outside GBK; the two Chinese characters before it must not be sent either, as
    // the empty data below shows.
    EXPECT_THROW(norvex::net::client_send_liuyan(QStringLiteral("好评\U0001F600")), norvex::EncodingError);

    ASSERT_TRUE(listener.waitForClosed(1));
    const auto connections = listener.connections();
    ASSERT_EQ(connections.size(), 1u);
    EXPECT_TRUE(connections[0].received.isEmpty()) << connections[0].received.toHex(' ').constData();
}

quint16 closedLoopbackPort()
{
    // Binds to port 0 so the kernel picks a free loopback port, reads the port back and closes
    // without listening, so a connect there is refused unless something else takes the port
    // meanwhile. Any failure, including a failed socket call, gives 0.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    const bool bound = ::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof(address)) == 0 &&
                       ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) == 0;
    ::close(fd);
    return bound ? ntohs(address.sin_port) : 0;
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
        norvex::net::client_send_liuyan(QStringLiteral("反馈"));
        FAIL() << "a refused connection should fail";
    } catch (const norvex::NetworkError &error) {
        EXPECT_THAT(error.message().toStdString(), HasSubstr("refused"));
    }
    // Far below the 60-second time-out, so the refusal was reported when it came, not after a
    // wait.
    EXPECT_LT(clock.elapsed(), 30'000);
}

// A loopback listener whose accept queue is full: the kernel drops further
// SYNs, so a connect to it gets no answer, like a server that is gone.
class SilentListener {
public:
    SilentListener()
    {
        // Listens with a backlog of 0, then opens up to 8 filler connections that are never
        // accepted, stopping once the accept queue reports full; ready only then. Any failed step
        // leaves ready false, and the test using it is skipped.
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        if (::bind(m_fd, reinterpret_cast<const sockaddr *>(&address), sizeof(address)) != 0 ||
            ::listen(m_fd, 0) != 0 || ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&address), &length) != 0)
            return;
        m_port = ntohs(address.sin_port);
        for (int i = 0; i < 8 && !queueFull(); ++i) {
            if (!addFiller(address))
                return;
        }
        m_ready = queueFull();
    }
    ~SilentListener()
    {
        for (const int fd : m_fillers)
            ::close(fd);
        ::close(m_fd);
    }
    SilentListener(const SilentListener &) = delete;
    SilentListener &operator=(const SilentListener &) = delete;

    bool ready() const { return m_ready; }
    quint16 port() const { return m_port; }

private:
    // For a listening socket Linux reports the accept queue's length and
    // limit in tcpi_unacked and tcpi_sacked.
    bool queueInfo(tcp_info &info) const
    {
        socklen_t length = sizeof(info);
        return ::getsockopt(m_fd, IPPROTO_TCP, TCP_INFO, &info, &length) == 0;
    }
    bool queueFull() const
    {
        tcp_info info{};
        // Full means the length is above the limit, not equal to it: with a limit of 0, one queued
        // connection is enough.
        return queueInfo(info) && info.tcpi_unacked > info.tcpi_sacked;
    }
    unsigned queued() const
    {
        tcp_info info{};
        // 0 when the query fails, which makes addFiller's wait run to its deadline.
        return queueInfo(info) ? info.tcpi_unacked : 0;
    }

    bool addFiller(const sockaddr_in &address)
    {
        const unsigned before = queued();
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        // Recorded before the connect, so the destructor closes it even when this filler fails.
        m_fillers.push_back(fd);
        // A non-blocking connect returns at once with EINPROGRESS while the handshake goes on.
        if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof(address)) != 0 && errno != EINPROGRESS)
            return false;
        pollfd entry{fd, POLLOUT, 0};
        // Waits up to 5000 ms for the socket to become writable or to report an error; a time-out
        // or a poll failure gives up.
        if (::poll(&entry, 1, 5000) != 1)
            return false;
        // The final ACK reaches the listener right after the client sees the
        // SYN-ACK; wait for the queue to show it.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (queued() <= before) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::yield();
        }
        return true;
    }

    int m_fd = -1;
    quint16 m_port = 0;
    bool m_ready = false;
    // Client ends of the filler connections, kept open for the listener's lifetime so they stay in
    // its queue.
    std::vector<int> m_fillers;
};

TEST(FeedbackSender, UnansweredConnectGivesUpAfterItsTimeout)
{
    const SilentListener silent;
    if (!silent.ready())
        GTEST_SKIP() << "cannot make an unanswering loopback listener on this system";
    const ScopedEnv host("NORVEX_FEEDBACK_HOST", "127.0.0.1");
    const ScopedEnv port("NORVEX_FEEDBACK_PORT", QByteArray::number(silent.port()));
    // A one-second time-out, which the error message must name.
    const ScopedEnv timeout("NORVEX_CONNECT_TIMEOUT", "1");

    QElapsedTimer clock;
    clock.start();
    try {
        norvex::net::client_send_liuyan(QStringLiteral("还在吗"));
        FAIL() << "a connect without answer should time out";
    } catch (const norvex::NetworkError &error) {
        EXPECT_THAT(error.message().toStdString(), HasSubstr("within 1 second"));
    }
    // Our own second, not the system's minutes of SYN retries.
    EXPECT_GE(clock.elapsed(), 900);
    // The 900 ms lower bound allows for timer rounding below one second; 20 seconds leaves room
    // for a slow machine.
    EXPECT_LT(clock.elapsed(), 20'000);
}

} // namespace

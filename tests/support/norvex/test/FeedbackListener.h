#pragma once

#include "norvex/test/LoopbackSocket.h"
#include "norvex/test/ScopedEnv.h"

#include <QByteArray>
#include <QtGlobal>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <list>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace norvex::test {

// The feedback server, as a real listener on 127.0.0.1 (ephemeral port). A
// thread accepts every connection, and a thread per connection records what
// arrives on it until the peer closes; nothing is ever written back. While the listener lives,
// NORVEX_FEEDBACK_HOST and NORVEX_FEEDBACK_PORT point the sender at it.
class FeedbackListener {
public:
    struct Connection {
        QByteArray received;
        bool closed = false; // the peer closed (orderly or by reset)
        bool reset = false;  // ... by a reset rather than an orderly close
    };

    FeedbackListener();
    ~FeedbackListener();
    FeedbackListener(const FeedbackListener &) = delete;
    FeedbackListener &operator=(const FeedbackListener &) = delete;

    quint16 port() const { return m_port; }

    // A copy of every connection accepted so far, in the order accepted.
    std::vector<Connection> connections() const;

    // Wait until at least `count` connections have been accepted and closed by
    // the peer. False when the deadline passes first.
    bool waitForClosed(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

private:
    struct Reader {
        loopback::Handle socket; // kNoSocket once closed; guarded by m_mutex
        std::thread thread;
    };

    void acceptLoop();
    void read(Reader &reader, std::size_t index);

    loopback::Handle m_listenFd = loopback::kNoSocket;
    quint16 m_port = 0;
    std::optional<ScopedEnv> m_hostEnv;
    std::optional<ScopedEnv> m_portEnv;

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::vector<Connection> m_connections;
    std::list<Reader> m_readers; // a list: each reader thread keeps a reference to its entry
    bool m_stopping = false;
    std::thread m_acceptThread;
};

} // namespace norvex::test

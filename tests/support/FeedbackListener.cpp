/*
 * Records the raw bytes the program under test sends to a loopback TCP listener that the
 * environment points it at. One accept thread gives each connection a reader thread, and readers
 * append data and closure flags to a shared list of Connection records under one mutex, signalling
 * m_changed on each change. Tests read snapshots with connections() or block in waitForClosed
 * until enough connections have ended.
 */
#include "norvex/test/FeedbackListener.h"

#include "norvex/test/LoopbackSocket.h"

namespace norvex::test {

FeedbackListener::FeedbackListener()
{
    m_listenFd = loopback::listen(m_port, 16, "the feedback listener");
    m_hostEnv.emplace("NORVEX_FEEDBACK_HOST", QByteArray("127.0.0.1"));
    m_portEnv.emplace("NORVEX_FEEDBACK_PORT", QByteArray::number(m_port));
    // Started last, once the port and environment are set.
    m_acceptThread = std::thread([this] { acceptLoop(); });
}

FeedbackListener::~FeedbackListener()
{
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    // Unblocks the pending accept so the thread sees m_stopping and returns.
    loopback::wakeAccept(m_listenFd, m_port);
    m_acceptThread.join();
    loopback::close(m_listenFd);
    {
        // Wake every reader that still waits for its client.
        const std::lock_guard lock(m_mutex);
        for (const Reader &reader : m_readers) {
            if (reader.socket != loopback::kNoSocket)
                loopback::shutdownBoth(reader.socket);
        }
    }
    // Joined outside the lock, since each reader takes m_mutex before it finishes.
    for (Reader &reader : m_readers)
        reader.thread.join();
}

std::vector<FeedbackListener::Connection> FeedbackListener::connections() const
{
    const std::lock_guard lock(m_mutex);
    return m_connections;
}

bool FeedbackListener::waitForClosed(std::size_t count, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, timeout, [&] {
        std::size_t closed = 0;
        for (const Connection &connection : m_connections)
            closed += connection.closed ? 1 : 0;
        return closed >= count;
    });
}

// Accepts every connection and gives each a reader thread of its own.
void FeedbackListener::acceptLoop()
{
    for (;;) {
        const loopback::Handle client = loopback::accept(m_listenFd);
        if (client == loopback::kNoSocket)
            return; // the listener was shut down
        const std::lock_guard lock(m_mutex);
        // A connection accepted during shutdown is closed without being recorded.
        if (m_stopping) {
            loopback::close(client);
            return;
        }
        m_connections.push_back({});
        const std::size_t index = m_connections.size() - 1;
        m_readers.push_back({client, {}});
        Reader &reader = m_readers.back();
        reader.thread = std::thread([this, &reader, index] { read(reader, index); });
        m_changed.notify_all();
    }
}

// Records what arrives until the peer closes; an orderly end or a reset marks
// the connection closed.
void FeedbackListener::read(Reader &reader, std::size_t index)
{
    char buffer[4096];
    bool reset = false;
    for (;;) {
        const long got = loopback::receive(reader.socket, buffer, sizeof buffer);
        if (got <= 0) {
            // Zero is an orderly end, a negative count a reset.
            reset = got < 0;
            break;
        }
        const std::lock_guard lock(m_mutex);
        m_connections[index].received.append(buffer, static_cast<int>(got));
    }
    const std::lock_guard lock(m_mutex);
    loopback::close(reader.socket);
    reader.socket = loopback::kNoSocket;
    // Once stopping, the close came from the destructor's shutdown, so it is not recorded as the
    // peer's.
    if (!m_stopping) {
        m_connections[index].closed = true;
        m_connections[index].reset = reset;
    }
    m_changed.notify_all();
}

} // namespace norvex::test

#pragma once

#include <QtGlobal>

#include <netinet/in.h>

#include <vector>

namespace norvex::test {

// A loopback listener whose accept queue is full: the kernel drops further
// SYNs, so a connect to it gets no answer, like a server that is gone. A
// client stays in its connect phase until it gives up.
class SilentListener {
public:
    SilentListener();
    ~SilentListener();
    SilentListener(const SilentListener &) = delete;
    SilentListener &operator=(const SilentListener &) = delete;

    // False when this system would not let the queue fill (tests then skip).
    bool ready() const { return m_ready; }
    quint16 port() const { return m_port; }

private:
    bool queueFull() const;
    unsigned queued() const;
    bool addFiller(const sockaddr_in &address);

    int m_fd = -1;
    quint16 m_port = 0;
    bool m_ready = false;
    std::vector<int> m_fillers;
};

} // namespace norvex::test

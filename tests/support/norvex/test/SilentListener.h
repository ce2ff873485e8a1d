#pragma once

#include <QtGlobal>

#include <cstdint>
#include <vector>

namespace norvex::test {

// A loopback listener whose accept queue is full: the system drops further
// connection requests, so a connect to it gets no answer, like a server that
// is gone. A client stays in its connect phase until it gives up. One file
// per platform: SilentListener.cpp fills the queue while watching its length
// (Linux reports it); SilentListener_win.cpp, without such a report, fills it
// until a connection gets no answer.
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
    std::intptr_t m_socket = -1;
    quint16 m_port = 0;
    bool m_ready = false;
    std::vector<std::intptr_t> m_fillers;
};

} // namespace norvex::test

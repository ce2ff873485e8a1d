#pragma once

#include <QtGlobal>

#include <cstdint>
#include <vector>

namespace norvex::test {

// A loopback listener whose accept queue is full: the system drops further
// connection requests, so a connect to it gets no answer, like a server that
// is gone. One file per platform: SilentListener_posix.cpp fills the queue
// while watching its length (Linux reports it); Windows has no such report,
// so SilentListener_win.cpp never becomes ready and the tests that need it
// skip.
class SilentListener {
public:
    SilentListener();
    ~SilentListener();
    SilentListener(const SilentListener &) = delete;
    SilentListener &operator=(const SilentListener &) = delete;

    bool ready() const { return m_ready; }
    quint16 port() const { return m_port; }

private:
    std::intptr_t m_socket = -1;
    quint16 m_port = 0;
    bool m_ready = false;
    std::vector<std::intptr_t> m_fillers;
};

} // namespace norvex::test

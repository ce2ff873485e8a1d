#pragma once

#include <QString>
#include <QtGlobal>

#include <functional>
#include <memory>
#include <thread>

namespace httplib {
class Server;
}

namespace norvex::test {

// A cpp-httplib server on 127.0.0.1 at an ephemeral port, serving on a
// thread of its own from construction to destruction; the destructor stops
// it and joins the thread. `routes` installs the handlers before it starts.
class LoopbackHttpServer {
public:
    LoopbackHttpServer(const std::function<void(httplib::Server &)> &routes, const char *what);
    ~LoopbackHttpServer();
    LoopbackHttpServer(const LoopbackHttpServer &) = delete;
    LoopbackHttpServer &operator=(const LoopbackHttpServer &) = delete;

    quint16 port() const { return m_port; }
    QString baseUrl() const; // "http://127.0.0.1:<port>"

private:
    std::unique_ptr<httplib::Server> m_server;
    std::thread m_thread;
    quint16 m_port = 0;
};

} // namespace norvex::test

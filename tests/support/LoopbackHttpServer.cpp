#include "norvex/test/LoopbackHttpServer.h"

#include <httplib.h>

#include <atomic>
#include <stdexcept>
#include <string>

namespace norvex::test {

LoopbackHttpServer::LoopbackHttpServer(const std::function<void(httplib::Server &)> &routes, const char *what)
    : m_server(std::make_unique<httplib::Server>())
{
    // A short keep-alive wait, so that stopping never waits long on a client
    // that keeps its connection open.
    m_server->set_keep_alive_timeout(1);
    routes(*m_server);
    const int bound = m_server->bind_to_any_port("127.0.0.1");
    if (bound <= 0)
        throw std::runtime_error(std::string(what) + " cannot bind a port on 127.0.0.1");
    m_port = static_cast<quint16>(bound);
    const auto loopEnded = std::make_shared<std::atomic<bool>>(false);
    m_thread = std::thread([this, loopEnded] {
        m_server->listen_after_bind();
        loopEnded->store(true);
    });
    // stop() does nothing until the loop has marked itself running; a server
    // destroyed before that would serve forever and hang the join.
    while (!m_server->is_running() && !loopEnded->load())
        std::this_thread::yield();
}

LoopbackHttpServer::~LoopbackHttpServer()
{
    m_server->stop();
    if (m_thread.joinable())
        m_thread.join();
}

QString LoopbackHttpServer::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(m_port);
}

} // namespace norvex::test

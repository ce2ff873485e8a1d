/*
 * Serves one fixed HTML page at "/" from an httplib server bound to a free loopback port. The
 * constructor binds, runs the listen loop on its own thread and waits until the loop runs. The
 * destructor stops the server and joins that thread. The request count is atomic because the
 * handler runs on the server's threads while url and requestCount are read from others.
 */
#include "HomePage.h"

#include <memory>
#include <stdexcept>

namespace {

const char kPage[] = R"(<!DOCTYPE html>
<html lang="zh-CN"><head><meta charset="utf-8"><title>NorvexAI 官网（离线替身）</title></head>
<body style="font-family: sans-serif; margin: 3em;">
<h1>NorvexAI 官网</h1>
<p>This page is served by norvex-standin on 127.0.0.1: the home-page button of NorvexAI works.</p>
<p>这是 norvex-standin 在本机提供的替身页面：“打开软件官网”按钮工作正常。</p>
</body></html>
)";

} // namespace

HomePage::HomePage()
{
    // Idle keep-alive connections are held for at most one second.
    m_server.set_keep_alive_timeout(1);
    m_server.Get("/", [this](const httplib::Request &, httplib::Response &response) {
        ++m_requests;
        response.set_content(kPage, "text/html; charset=utf-8");
    });
    // Anything else (a browser's favicon request) is simply not found.
    const int bound = m_server.bind_to_any_port("127.0.0.1");
    // A non-positive result means no port could be bound.
    if (bound <= 0)
        throw std::runtime_error("the home page cannot bind a port on 127.0.0.1");
    m_port = static_cast<quint16>(bound);
    // Shared with the thread so that a listen loop that ends at once still releases the wait
    // below.
    const auto loopEnded = std::make_shared<std::atomic<bool>>(false);
    m_thread = std::thread([this, loopEnded] {
        m_server.listen_after_bind();
        loopEnded->store(true);
    });
    // stop() is ignored until the loop runs; wait for it so the destructor
    // cannot hang.
    while (!m_server.is_running() && !loopEnded->load())
        std::this_thread::yield();
}

HomePage::~HomePage()
{
    m_server.stop();
    if (m_thread.joinable())
        m_thread.join();
}

QString HomePage::url() const
{
    return QStringLiteral("http://127.0.0.1:%1/").arg(m_port);
}

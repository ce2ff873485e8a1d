#pragma once

#include <httplib.h>

#include <QString>
#include <QtGlobal>

#include <atomic>
#include <thread>

// A stand-in of the makers' home page on 127.0.0.1, so that the home-page
// button opens a local page instead of the real site.
class HomePage {
public:
    HomePage();
    ~HomePage();
    HomePage(const HomePage &) = delete;
    HomePage &operator=(const HomePage &) = delete;

    QString url() const; // "http://127.0.0.1:<port>/"
    int requestCount() const { return m_requests.load(); }

private:
    httplib::Server m_server;
    quint16 m_port = 0;
    std::atomic<int> m_requests{0};
    std::thread m_thread;
};

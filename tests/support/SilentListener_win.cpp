#include "norvex/test/SilentListener.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

namespace norvex::test {
namespace {

enum class Attempt { connected, unanswered, refused };

// One more connection to the listener, which never accepts: it either joins
// the accept queue, or, once the queue is full, gets no answer at all (where
// the system drops such requests) or a refusal (where it resets them, as
// Windows itself does).
Attempt addFiller(const sockaddr_in &address, std::vector<std::intptr_t> &fillers)
{
    const SOCKET socket = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (socket == INVALID_SOCKET)
        return Attempt::refused;
    u_long nonBlocking = 1;
    ::ioctlsocket(socket, FIONBIO, &nonBlocking);
    fillers.push_back(static_cast<std::intptr_t>(socket));
    if (::connect(socket, reinterpret_cast<const sockaddr *>(&address), sizeof(address)) == 0)
        return Attempt::connected;
    if (WSAGetLastError() != WSAEWOULDBLOCK)
        return Attempt::refused;
    fd_set writable;
    FD_ZERO(&writable);
    FD_SET(socket, &writable);
    fd_set failed;
    FD_ZERO(&failed);
    FD_SET(socket, &failed);
    timeval wait{0, 500'000}; // a loopback answer comes at once
    if (::select(0, nullptr, &writable, &failed, &wait) == 0)
        return Attempt::unanswered;
    return FD_ISSET(socket, &writable) ? Attempt::connected : Attempt::refused;
}

} // namespace

// Winsock cannot tell how full an accept queue is, so the queue is filled
// until a connection gets no answer: that one stays pending, and so will the
// test's own. Under Wine the Linux kernel drops such requests; Windows resets
// them, so there ready() stays false.
SilentListener::SilentListener()
{
    WSADATA data;
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0)
        return;
    const SOCKET listener = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    m_socket = static_cast<std::intptr_t>(listener);
    if (listener == INVALID_SOCKET)
        return;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof(address);
    if (::bind(listener, reinterpret_cast<const sockaddr *>(&address), sizeof(address)) != 0 ||
        ::listen(listener, 0) != 0 || ::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length) != 0)
        return;
    m_port = ntohs(address.sin_port);
    for (int i = 0; i < 8; ++i) {
        const Attempt attempt = addFiller(address, m_fillers);
        if (attempt == Attempt::unanswered)
            m_ready = true;
        if (attempt != Attempt::connected)
            return;
    }
}

SilentListener::~SilentListener()
{
    for (const std::intptr_t socket : m_fillers)
        ::closesocket(static_cast<SOCKET>(socket));
    if (m_socket != static_cast<std::intptr_t>(INVALID_SOCKET))
        ::closesocket(static_cast<SOCKET>(m_socket));
}

} // namespace norvex::test

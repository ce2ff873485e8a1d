/*
 * Winsock counterparts of the loopback socket helpers, keeping the same contract, with each SOCKET
 * value carried unchanged in a Handle. Winsock is started once, on first use, by the functions
 * that create sockets (bound, connectTo, findServerSide). A blocked accept is ended by wakeAccept,
 * which makes a throwaway connection to the listener's port. findServerSide works by probing
 * candidate handle values rather than listing them, and resetConnection ends the connection
 * without closing the handle, which stays with the server library.
 */
#include "norvex/test/LoopbackSocket.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <algorithm>
#include <climits>
#include <stdexcept>
#include <string>

namespace norvex::test::loopback {
namespace {

// Every function here converts a Handle back to a SOCKET through this cast.
SOCKET socketOf(Handle socket)
{
    return static_cast<SOCKET>(socket);
}

// One WSAStartup before any other call, never undone.
void startWinsock()
{
    // The static local is initialised once and in a thread-safe way; later calls only check the
    // stored result, and a failed start throws on every call.
    static const bool ready = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    if (!ready)
        throw std::runtime_error("Winsock could not be started");
}

sockaddr_in loopbackAddress(quint16 port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    return address;
}

Handle bound(quint16 &port, int backlog, const char *who, int receiveBuffer)
{
    startWinsock();
    // WSA_FLAG_NO_HANDLE_INHERIT keeps the socket from being inherited by child processes.
    const SOCKET socket = ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
    if (socket == INVALID_SOCKET)
        throw std::runtime_error(std::string(who) + " cannot create a socket: error " +
                                 std::to_string(WSAGetLastError()));
    if (receiveBuffer > 0)
        ::setsockopt(socket, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char *>(&receiveBuffer),
                     sizeof receiveBuffer);
    // Windows would otherwise let another socket bind the same port.
    const BOOL exclusive = TRUE;
    ::setsockopt(socket, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char *>(&exclusive), sizeof exclusive);
    sockaddr_in address = loopbackAddress(0);
    int length = sizeof address;
    // The conditions short-circuit: a negative backlog skips listen, and getsockname reads back
    // the port the system chose.
    if (::bind(socket, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        (backlog >= 0 && ::listen(socket, backlog) != 0) ||
        ::getsockname(socket, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
        // The error code is read before closesocket, which could replace it.
        const int error = WSAGetLastError();
        ::closesocket(socket);
        throw std::runtime_error(std::string(who) + " cannot listen on 127.0.0.1: error " + std::to_string(error));
    }
    port = ntohs(address.sin_port);
    return static_cast<Handle>(socket);
}

} // namespace

Handle listen(quint16 &port, int backlog, const char *who, int receiveBuffer)
{
    return bound(port, backlog, who, receiveBuffer);
}

Handle bindOnly(quint16 &port)
{
    // A backlog of -1 skips listen, so the port is held while connections to it fail.
    return bound(port, -1, "a reserved port", 0);
}

Handle accept(Handle listener, quint16 *peerPort)
{
    for (;;) {
        sockaddr_in peer{};
        int peerLength = sizeof peer;
        const SOCKET socket = ::accept(socketOf(listener), reinterpret_cast<sockaddr *>(&peer), &peerLength);
        if (socket != INVALID_SOCKET) {
            if (peerPort != nullptr)
                *peerPort = ntohs(peer.sin_port);
            return static_cast<Handle>(socket);
        }
        const int error = WSAGetLastError();
        // WSAECONNRESET means a client reset before being accepted, so waiting goes on; any other
        // error returns kNoSocket.
        if (error != WSAEINTR && error != WSAECONNRESET)
            return kNoSocket;
    }
}

// Shutting down a listening socket does not end a blocked accept on Windows;
// one connection of our own does, and the caller sees that it is stopping.
void wakeAccept(Handle, quint16 port)
{
    // The listener handle is ignored here; only the port is needed. If the socket cannot be made
    // or the connect fails, nothing is woken.
    const SOCKET socket = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (socket == INVALID_SOCKET)
        return;
    const sockaddr_in address = loopbackAddress(port);
    ::connect(socket, reinterpret_cast<const sockaddr *>(&address), sizeof address);
    ::closesocket(socket);
}

void setNoDelay(Handle socket)
{
    // Turns off Nagle's algorithm so small writes go out at once.
    const BOOL noDelay = TRUE;
    ::setsockopt(socketOf(socket), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char *>(&noDelay), sizeof noDelay);
}

long receive(Handle socket, char *buffer, long size)
{
    for (;;) {
        // recv takes an int length, so the size is clamped; a request of 3000000000 bytes reads at
        // most 2147483647.
        const int n = ::recv(socketOf(socket), buffer, static_cast<int>(std::min<long>(size, INT_MAX)), 0);
        if (n == SOCKET_ERROR && WSAGetLastError() == WSAEINTR)
            continue;
        return n == SOCKET_ERROR ? -1 : n;
    }
}

bool sendAll(Handle socket, const QByteArray &bytes)
{
    qsizetype sent = 0;
    while (sent < bytes.size()) {
        // A partial send moves the offset forward, and a result of 0 counts as failure.
        const int n = ::send(socketOf(socket), bytes.constData() + sent, static_cast<int>(bytes.size() - sent), 0);
        if (n == SOCKET_ERROR && WSAGetLastError() == WSAEINTR)
            continue;
        if (n <= 0)
            return false;
        sent += n;
    }
    return true;
}

Handle connectTo(quint16 port)
{
    startWinsock();
    // Unlike the POSIX version there is no EINTR retry; any connect failure closes the socket and
    // returns kNoSocket.
    const SOCKET socket = ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
    if (socket == INVALID_SOCKET)
        return kNoSocket;
    const sockaddr_in address = loopbackAddress(port);
    if (::connect(socket, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        ::closesocket(socket);
        return kNoSocket;
    }
    return static_cast<Handle>(socket);
}

int waitReadable(const Handle *sockets, int count, int timeoutMilliseconds)
{
    // At most eight sockets; a count outside 1 to 8 returns -1, just as a timeout does.
    WSAPOLLFD polled[8];
    if (count <= 0 || count > 8)
        return -1;
    for (int i = 0; i < count; ++i) {
        polled[i] = WSAPOLLFD{};
        polled[i].fd = socketOf(sockets[i]);
        // POLLRDNORM is the read event requested here, in place of POLLIN.
        polled[i].events = POLLRDNORM;
    }
    // Both a timeout (0) and an error (SOCKET_ERROR) come back as -1.
    if (::WSAPoll(polled, static_cast<ULONG>(count), timeoutMilliseconds) <= 0)
        return -1;
    // The lowest index with any reported event wins, errors and hangups included.
    for (int i = 0; i < count; ++i) {
        if (polled[i].revents != 0)
            return i;
    }
    return -1;
}

void shutdownBoth(Handle socket)
{
    ::shutdown(socketOf(socket), SD_BOTH);
}

void close(Handle socket)
{
    ::closesocket(socketOf(socket));
}

// Socket handles are small multiples of four; asking each possible value for
// its two addresses finds the one wanted (others fail with WSAENOTSOCK).
Handle findServerSide(quint16 localPort, quint16 peerPort)
{
    startWinsock();
    // Tries 16383 values, from 4 up to 65532; getsockname is checked first, so most candidates are
    // rejected before getpeername is called.
    for (std::uintptr_t value = 4; value < (1u << 16); value += 4) {
        const auto socket = static_cast<SOCKET>(value);
        sockaddr_in local{};
        sockaddr_in peer{};
        int localSize = sizeof local;
        int peerSize = sizeof peer;
        if (::getsockname(socket, reinterpret_cast<sockaddr *>(&local), &localSize) != 0 ||
            local.sin_family != AF_INET || ntohs(local.sin_port) != localPort)
            continue;
        // Example: a listener on 8080 whose client connected from 50000 matches only for the
        // arguments (8080, 50000).
        if (::getpeername(socket, reinterpret_cast<sockaddr *>(&peer), &peerSize) != 0 || peer.sin_family != AF_INET ||
            ntohs(peer.sin_port) != peerPort)
            continue;
        return static_cast<Handle>(socket);
    }
    return kNoSocket;
}

// A socket cannot be swapped for a null device here, and closing it under
// the server library would let the library close whatever socket gets the
// handle next. So the connection is shut down in order; with a zero linger
// time the library's own close then resets it.
void resetConnection(Handle socket)
{
    // The setsockopt result is not checked; the shutdown goes ahead either way.
    const linger abortive{1, 0};
    ::setsockopt(socketOf(socket), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char *>(&abortive), sizeof abortive);
    ::shutdown(socketOf(socket), SD_BOTH);
}

// Linger is left as it was, so the peer sees an orderly end of stream, and the handle stays open
// for its owner to close.
void closeConnection(Handle socket)
{
    ::shutdown(socketOf(socket), SD_BOTH);
}

} // namespace norvex::test::loopback

#include "norvex/test/LoopbackSocket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace norvex::test::loopback {
namespace {

// Every function here turns a Handle back into its descriptor through this cast.
int fdOf(Handle socket)
{
    return static_cast<int>(socket);
}

sockaddr_in loopbackAddress(quint16 port)
{
    // Zero-initialised so the sin_zero padding is clear; a port of 0 asks the kernel to choose a
    // free one.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    return address;
}

// Binds a new socket to an ephemeral loopback port, listening when
// backlog >= 0.
Handle bound(quint16 &port, int backlog, const char *who, int receiveBuffer)
{
    // SOCK_CLOEXEC keeps the descriptor out of any child process the tests start.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        throw std::runtime_error(std::string(who) + " cannot create a socket: " + std::strerror(errno));
    // A receiveBuffer of zero or below leaves the system default in place; setsockopt failure is
    // not checked.
    if (receiveBuffer > 0)
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in address = loopbackAddress(0);
    socklen_t length = sizeof address;
    // The conditions short-circuit: a negative backlog skips listen, so the port is held but
    // refuses connections, and getsockname reads back the port the kernel chose.
    if (::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        (backlog >= 0 && ::listen(fd, backlog) != 0) ||
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
        // errno is saved first because close may overwrite it before the message is built.
        const int error = errno;
        ::close(fd);
        throw std::runtime_error(std::string(who) + " cannot listen on 127.0.0.1: " + std::strerror(error));
    }
    // The port comes back in network order; if the kernel picked 45012, ntohs hands 45012 to the
    // caller.
    port = ntohs(address.sin_port);
    return fd;
}

} // namespace

Handle listen(quint16 &port, int backlog, const char *who, int receiveBuffer)
{
    return bound(port, backlog, who, receiveBuffer);
}

Handle bindOnly(quint16 &port)
{
    // A backlog of -1 skips listen, so connections to this port are refused for as long as the
    // descriptor stays open.
    return bound(port, -1, "a reserved port", 0);
}

Handle accept(Handle listener, quint16 *peerPort)
{
    for (;;) {
        sockaddr_in peer{};
        socklen_t peerLength = sizeof peer;
        // accept4 sets close-on-exec atomically, in the same call that creates the descriptor.
        const int fd = ::accept4(fdOf(listener), reinterpret_cast<sockaddr *>(&peer), &peerLength, SOCK_CLOEXEC);
        if (fd >= 0) {
            if (peerPort != nullptr)
                *peerPort = ntohs(peer.sin_port);
            return fd;
        }
        // ECONNABORTED means a client gave up before being accepted, so waiting simply goes on.
        if (errno != EINTR && errno != ECONNABORTED)
            return kNoSocket; // the listening socket was shut down
    }
}

// The port is unused on POSIX; shutting the listener down makes a blocked accept fail, so it
// returns kNoSocket.
void wakeAccept(Handle listener, quint16)
{
    ::shutdown(fdOf(listener), SHUT_RDWR);
}

void setNoDelay(Handle socket)
{
    // Turns off Nagle's algorithm so small writes leave at once instead of waiting to be
    // coalesced.
    const int noDelay = 1;
    ::setsockopt(fdOf(socket), IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
}

long receive(Handle socket, char *buffer, long size)
{
    for (;;) {
        // Returns 0 when the peer has closed, -1 on error, and otherwise the number of bytes read.
        const ssize_t n = ::recv(fdOf(socket), buffer, static_cast<size_t>(size), 0);
        if (n < 0 && errno == EINTR)
            continue;
        return n < 0 ? -1 : static_cast<long>(n);
    }
}

// MSG_NOSIGNAL: a reset peer is an error, not SIGPIPE.
bool sendAll(Handle socket, const QByteArray &bytes)
{
    qsizetype sent = 0;
    // send may write only part of the buffer, so the loop goes on from the offset reached; a
    // result of 0 also counts as failure, which keeps the loop from spinning.
    while (sent < bytes.size()) {
        const ssize_t n =
            ::send(fdOf(socket), bytes.constData() + sent, static_cast<size_t>(bytes.size() - sent), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        sent += n;
    }
    return true;
}

Handle connectTo(quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return kNoSocket;
    const sockaddr_in address = loopbackAddress(port);
    for (;;) {
        if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0)
            return fd;
        // Any error other than EINTR closes the new descriptor and returns kNoSocket.
        if (errno != EINTR)
            break;
    }
    ::close(fd);
    return kNoSocket;
}

int waitReadable(const Handle *sockets, int count, int timeoutMilliseconds)
{
    pollfd polled[8];
    // At most eight sockets are polled; a count outside 1 to 8 returns -1, just as a timeout does.
    if (count <= 0 || count > 8)
        return -1;
    for (int i = 0; i < count; ++i)
        polled[i] = pollfd{fdOf(sockets[i]), POLLIN, 0};
    if (::poll(polled, static_cast<nfds_t>(count), timeoutMilliseconds) <= 0)
        return -1; // an interrupted wait counts as time run out; callers wait again
    // Returns the lowest index with any event, so a socket with only an error or a hangup counts
    // as readable too.
    for (int i = 0; i < count; ++i) {
        if (polled[i].revents != 0)
            return i;
    }
    return -1;
}

void shutdownBoth(Handle socket)
{
    ::shutdown(fdOf(socket), SHUT_RDWR);
}

void close(Handle socket)
{
    ::close(fdOf(socket));
}

// The test process also holds the client's end, whose ports are the other
// way round; /proc/self/fd lists every descriptor.
Handle findServerSide(quint16 localPort, quint16 peerPort)
{
    std::error_code error;
    // The error_code overload leaves the loop empty if the directory cannot be read, instead of
    // throwing.
    for (const auto &entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
        int fd = -1;
        try {
            // Names that do not parse as numbers are skipped.
            fd = std::stoi(entry.path().filename().string());
        } catch (const std::exception &) {
            continue;
        }
        sockaddr_storage local{};
        sockaddr_storage peer{};
        socklen_t localSize = sizeof local;
        socklen_t peerSize = sizeof peer;
        // Descriptors that are not connected sockets fail one of these two calls and are skipped.
        if (getsockname(fd, reinterpret_cast<sockaddr *>(&local), &localSize) != 0 ||
            getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &peerSize) != 0)
            continue;
        if (local.ss_family != AF_INET || peer.ss_family != AF_INET)
            continue;
        const auto &localIn = reinterpret_cast<const sockaddr_in &>(local);
        const auto &peerIn = reinterpret_cast<const sockaddr_in &>(peer);
        // Example: a client on port 50000 connects to a listener on 8080; the client end has local
        // 50000 and peer 8080, the server end local 8080 and peer 50000, so the arguments (8080,
        // 50000) match only the server end.
        if (ntohs(localIn.sin_port) == localPort && ntohs(peerIn.sin_port) == peerPort)
            return fd;
    }
    return kNoSocket;
}

// With a zero linger time the last close sends a reset. The descriptor number
// is handed to /dev/null at the same moment, so the server library goes on
// writing into nothing and closes that.
void resetConnection(Handle socket)
{
    const int fd = fdOf(socket);
    const linger abortive{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
    // /dev/null is opened first so that dup2 can swap it in over the socket's number in a single
    // step.
    const int nothing = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (nothing < 0) {
        ::shutdown(fd, SHUT_RDWR);
        return;
    }
    ::dup2(nothing, fd);
    ::close(nothing);
}

// Linger is left alone here, so the peer sees an orderly end of stream and the owner still closes
// the descriptor.
void closeConnection(Handle socket)
{
    ::shutdown(fdOf(socket), SHUT_RDWR);
}

} // namespace norvex::test::loopback

#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <cstdint>

// The socket calls of the loopback stand-ins and listeners, one file per
// platform (LoopbackSocket_posix.cpp: BSD sockets; LoopbackSocket_win.cpp:
// Winsock). Every socket is on 127.0.0.1; calls block, and a blocked call is
// ended from another thread with wakeAccept or shutdownBoth.
namespace norvex::test::loopback {

// A descriptor or a SOCKET.
using Handle = std::intptr_t;
constexpr Handle kNoSocket = -1;

// A listening socket on an ephemeral port (written to `port`), with the given
// receive buffer size when it is not 0 (its connections take it over).
// Throws std::runtime_error naming `who` when it cannot be made.
Handle listen(quint16 &port, int backlog, const char *who, int receiveBuffer = 0);

// A socket bound to an ephemeral port that never listens: the port is taken
// and a connection to it is refused. Throws std::runtime_error.
Handle bindOnly(quint16 &port);

// The next connection of a listening socket, or kNoSocket once the listener
// is shut down or failed. `peerPort` (when given) receives the client's port.
Handle accept(Handle listener, quint16 *peerPort = nullptr);

// Ends a blocked accept on `listener` (listening on `port`); accept then
// returns kNoSocket or one last connection, which the caller closes.
void wakeAccept(Handle listener, quint16 port);

// Sends answers at once instead of after a delayed acknowledgement.
void setNoDelay(Handle socket);

// Bytes received (> 0), 0 when the peer closed in order, -1 on a reset or
// another failure. Interrupted calls are repeated.
long receive(Handle socket, char *buffer, long size);

// Hands every byte to the connection; false when the connection failed.
bool sendAll(Handle socket, const QByteArray &bytes);

// A connection to 127.0.0.1:port, or kNoSocket when it is refused or fails.
Handle connectTo(quint16 port);

// Waits at most `timeout` until one of the sockets has something to read
// (bytes, an orderly close or a failure): the index of the first such socket,
// -1 when the time ran out first or the wait failed.
int waitReadable(const Handle *sockets, int count, int timeoutMilliseconds);

// Ends both directions; a thread blocked in receive on it returns.
void shutdownBoth(Handle socket);

void close(Handle socket);

// The server-side socket of one of this process's own loopback connections,
// found by its local and its peer port, or kNoSocket.
Handle findServerSide(quint16 localPort, quint16 peerPort);

// Breaks a connection under a server library that will still write to and
// close the socket afterwards: resetConnection makes the client see a reset
// (where the platform allows it; otherwise an orderly close), and
// closeConnection an orderly close without an answer.
void resetConnection(Handle socket);
void closeConnection(Handle socket);

} // namespace norvex::test::loopback

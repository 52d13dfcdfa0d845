// The few socket calls the loopback servers make, on POSIX and on Winsock.
// Descriptors are ints on both (a Winsock SOCKET of a test fits).
//
//   int listener = socket(AF_INET, SOCK_STREAM, 0);
//   ...
//   Velgar::Testing::closeSocket(listener);
#pragma once

#if defined(_WIN32)
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#if defined(_WIN32) && !defined(MSG_NOSIGNAL)
// Winsock raises no SIGPIPE.
#define MSG_NOSIGNAL 0
#endif

namespace Velgar::Testing {

#if defined(_WIN32)
using socklen_t = int;
// Winsock wants WSAStartup before the first socket; cheap to repeat.
inline void startSockets() {
    static const bool started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    (void)started;
}
inline int closeSocket(int socket) { return ::closesocket(static_cast<SOCKET>(socket)); }
// A TCP socket whose connect returns at once.
inline int nonBlockingSocket() {
    const SOCKET created = ::socket(AF_INET, SOCK_STREAM, 0);
    u_long on = 1;
    if (created != INVALID_SOCKET) {
        ::ioctlsocket(created, FIONBIO, &on);
    }
    return static_cast<int>(created);
}
inline int pollSockets(pollfd* sockets, unsigned long count, int timeoutMs) {
    return ::WSAPoll(sockets, count, timeoutMs);
}
#else
inline void startSockets() {}
inline int closeSocket(int socket) { return ::close(socket); }
inline int nonBlockingSocket() { return ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0); }
inline int pollSockets(pollfd* sockets, unsigned long count, int timeoutMs) {
    return ::poll(sockets, static_cast<nfds_t>(count), timeoutMs);
}
#endif

}  // namespace Velgar::Testing

// A listening socket on 127.0.0.1 at a port the system chooses, for the
// benchmarks that serve themselves instead of through nginx.
//
//   int port = 0;
//   const int listener = OrbBench::listenOnLoopback(16, port, "sink");
//   // accept(listener, ...) in a thread of the benchmark
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdio>
#include <cstdlib>

namespace OrbBench {

// Ends the process, naming `what`, when no socket can listen: a benchmark
// without its server has nothing to measure.
inline int listenOnLoopback(int backlog, int& port, const char* what) {
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(listener, backlog) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        std::perror(what);
        std::exit(1);
    }
    port = ntohs(address.sin_port);
    return listener;
}

}  // namespace OrbBench

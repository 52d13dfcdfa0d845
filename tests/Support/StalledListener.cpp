/*
 * Fills a listening socket's queue with connections of its own that are never accepted, so a
 * client's later attempt stays unanswered. The constructor finds the port, then starts the
 * fillers, which stay open until the destructor.
 */
#include "StalledListener.h"

#include "Sockets.h"

#include <chrono>
#include <stdexcept>
#include <thread>

namespace Velgar::Testing {

StalledListener::StalledListener() {
    startSockets();
    listener_ = static_cast<int>(socket(AF_INET, SOCK_STREAM, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // Port zero lets the system choose; getsockname writes the chosen one back into address, which
    // the fillers then connect to.
    if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        listen(listener_, 0) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        // The destructor does not run when a constructor throws.
        if (listener_ >= 0) {
            closeSocket(listener_);
        }
        throw std::runtime_error("stalled listener: cannot listen on 127.0.0.1");
    }
    port_ = ntohs(address.sin_port);
    // Queued and never accepted, they fill the queue; the kernel then drops
    // every further SYN.
    for (int& filler : fillers_) {
        filler = nonBlockingSocket();
        connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address);
    }
    // Gives the fillers' handshakes time to settle.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

StalledListener::~StalledListener() {
    for (const int filler : fillers_) {
        if (filler >= 0) {
            closeSocket(filler);
        }
    }
    closeSocket(listener_);
}

std::string StalledListener::url() const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/";
}

}  // namespace Velgar::Testing

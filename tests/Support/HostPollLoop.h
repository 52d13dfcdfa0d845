// A host's own event loop, as a test drives a TransferLoop (or its core) with
// it: poll() over what descriptors() names, for at most timeout(), then
// process() for each socket that became ready, or processTimeout().
//
//   int polls = Velgar::Testing::driveFromHostLoop(loop);   // until idle()
//
// A host's loop wakes now and then for its own work anyway: it waits at most
// `longestWait` even when the loop names no time.
#pragma once

#include <algorithm>
#include <chrono>
#include <vector>

#include <Networking/Http/TransferLoop.h>

#ifdef _WIN32
#include <winsock2.h>
#else
#include <poll.h>
#endif

namespace Velgar::Testing {

template <typename Loop>
int driveFromHostLoop(Loop& loop,
                      std::chrono::milliseconds longestWait = std::chrono::milliseconds(100)) {
    using namespace Velgar::Networking;
    int polls = 0;
    while (!loop.idle()) {
        ++polls;
#ifdef _WIN32
        std::vector<WSAPOLLFD> polled;
#else
        std::vector<pollfd> polled;
#endif
        for (const SocketInterest& interest : loop.descriptors()) {
            short events = 0;
            events |= interest.read ? POLLIN : 0;
            events |= interest.write ? POLLOUT : 0;
            polled.push_back({static_cast<decltype(polled[0].fd)>(interest.socket), events, 0});
        }
        const long long timeout = loop.timeout().count();
        const int wait = static_cast<int>(
            timeout < 0 ? longestWait.count() : std::min<long long>(timeout, longestWait.count()));
#ifdef _WIN32
        const int ready = polled.empty()
                              ? (Sleep(static_cast<DWORD>(wait)), 0)
                              : WSAPoll(polled.data(), static_cast<ULONG>(polled.size()), wait);
#else
        const int ready = poll(polled.data(), polled.size(), wait);
#endif
        if (ready <= 0) {
            loop.processTimeout();
            continue;
        }
        for (const auto& entry : polled) {
            int events = 0;
            events |= (entry.revents & (POLLIN | POLLHUP)) != 0 ? SocketReadable : 0;
            events |= (entry.revents & POLLOUT) != 0 ? SocketWritable : 0;
            events |= (entry.revents & (POLLERR | POLLNVAL)) != 0 ? SocketFailed : 0;
            if (events != 0) {
                loop.process(static_cast<NativeSocket>(entry.fd), events);
            }
        }
    }
    return polls;
}

}  // namespace Velgar::Testing

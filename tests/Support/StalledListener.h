// StalledListener: a listening socket on 127.0.0.1 whose accept queue is kept
// full, so a connection attempt gets no answer and connecting stalls until a
// time-out ends it (a connect time-out test that never leaves loopback).
//
//   Velgar::Testing::StalledListener stalled;
//   client->get(request for stalled.url(), ...);   // connecting never completes
#pragma once

#include <string>

namespace Velgar::Testing {

class StalledListener {
public:
    // Throws std::runtime_error if it cannot listen.
    StalledListener();
    ~StalledListener();
    StalledListener(const StalledListener&) = delete;
    StalledListener& operator=(const StalledListener&) = delete;

    // "http://127.0.0.1:<port>/".
    std::string url() const;

private:
    int listener_ = -1;
    int fillers_[2] = {-1, -1};
    int port_ = 0;
};

}  // namespace Velgar::Testing

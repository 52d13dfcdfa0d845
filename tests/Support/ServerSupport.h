// Pieces shared by the loopback servers; internal to the support library.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

#include <httplib.h>

namespace Velgar::Testing::detail {

// Lets slow endpoints wait without holding up a server that is stopping.
class StopSignal {
public:
    // False as soon as stop() has been called, otherwise true after `duration`.
    bool sleepFor(std::chrono::milliseconds duration);
    void stop();

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool stopping_ = false;
};

// The echo report of a request whose body has been read into `request.body`.
std::string echoText(const httplib::Request& request, bool viaProxy);

// Registers GET and POST handlers for `pattern` that answer with the echo
// report of the request.
void installEcho(httplib::Server& server, const std::string& pattern, bool viaProxy);

}  // namespace Velgar::Testing::detail

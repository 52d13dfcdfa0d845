/*
 * Turns HTTP requests into echo reports and provides an interruptible wait for slow handlers. The
 * echo handlers first collect method, target and headers, then add the body, which is either
 * already in the request or has to be pulled through a content reader, and send the formatted
 * report as plain text.
 */
#include "ServerSupport.h"

#include <memory>
#include <vector>

#include "EchoReport.h"

namespace Velgar::Testing::Detail {
namespace {

// httplib files the peer's and its own address among the request headers.
bool isAddedByServer(const std::string& name) {
    return name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" ||
           name == "LOCAL_PORT";
}

// Leaves the body out, since where it is found depends on how the handler was registered; callers
// add it.
EchoReport reportOf(const httplib::Request& request, bool viaProxy) {
    EchoReport report;
    report.method = request.method;
    report.target = request.target;
    report.viaProxy = viaProxy;
    for (const auto& [name, value] : request.headers) {
        if (!isAddedByServer(name)) {
            report.headers.emplace_back(name, value);
        }
    }
    return report;
}

void answer(httplib::Response& response, const EchoReport& report) {
    response.set_content(formatEchoReport(report), "text/plain");
}

}  // namespace

std::string echoText(const httplib::Request& request, bool viaProxy) {
    EchoReport report = reportOf(request, viaProxy);
    report.body = request.body;
    return formatEchoReport(report);
}

bool StopSignal::sleepFor(std::chrono::milliseconds duration) {
    std::unique_lock<std::mutex> lock(mutex_);
    // wait_for returns the predicate's value, so a stop gives false and a full wait gives true.
    // The predicate is tested before waiting, so once stopped, even a wait of 5000 ms returns at
    // once.
    return !changed_.wait_for(lock, duration, [this] { return stopping_; });
}

void StopSignal::stop() {
    {
        // Without the lock the flag could change between a waiter's test and its sleep; the
        // notification would be lost and the waiter would sleep its full duration.
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
}

void installEcho(httplib::Server& server, const std::string& pattern, bool viaProxy) {
    server.Get(pattern, [viaProxy](const httplib::Request& request, httplib::Response& response) {
        answer(response, reportOf(request, viaProxy));
    });
    // With a content reader httplib leaves the body unread, so this handler must read it itself;
    // that is what gives access to the separate multipart parts.
    server.Post(pattern, [viaProxy](const httplib::Request& request, httplib::Response& response,
                                    const httplib::ContentReader& reader) {
        EchoReport report = reportOf(request, viaProxy);
        if (request.is_multipart_form_data()) {
            reader(
                [&report](const httplib::MultipartFormData& header) {
                    report.parts.push_back({header.name, header.content_type, header.filename, {}});
                    return true;
                },
                [&report](const char* data, std::size_t length) {
                    // A part's content may arrive in several pieces, each after the header
                    // callback that added the part, so the last part is the one to extend.
                    report.parts.back().content.append(data, length);
                    return true;
                });
        } else {
            reader([&report](const char* data, std::size_t length) {
                report.body.append(data, length);
                return true;
            });
        }
        answer(response, report);
    });
    // The other methods with a body: it arrives in request.body.
    const auto withBody = [viaProxy](const httplib::Request& request, httplib::Response& response) {
        EchoReport report = reportOf(request, viaProxy);
        report.body = request.body;
        answer(response, report);
    };
    server.Put(pattern, withBody);
    server.Patch(pattern, withBody);
    server.Delete(pattern, withBody);
    server.Options(pattern, withBody);
}

}  // namespace Velgar::Testing::Detail

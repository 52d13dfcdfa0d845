// StreamingHttpClient: a RecordingHttpClient that plays one scripted transfer
// per call, in order, through the call's Options as the network client does:
// the head to headCallback (false aborts with RequestCancelled), then each
// chunk to writeCallback (or into Response::text), with progress after each
// chunk and isCancelled polled before it, then the scripted ending.
//
//   using namespace Velgar::Networking::Testing;
//   Transfer first{200, {{"ETag", "\"v1\""}, {"Content-Length", "6"}}, {"abc"},
//                  ErrorCode::OperationTimedOut};
//   Transfer rest{206, {{"Content-Range", "bytes 3-5/6"}}, {"def"}};
//   auto base = std::make_shared<StreamingHttpClient>(std::vector<Transfer>{first, rest});
//
// A call beyond the end of the script throws std::logic_error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "RecordingHttpClient.h"
#include "Script.h"

namespace Velgar::Networking::Testing {

struct Transfer {
    std::int32_t status = 200;
    HeaderMap headers;
    std::vector<std::string> chunks;
    // How the transfer ends once every chunk is out.
    ErrorCode end = ErrorCode::Ok;
    // False for a client that never calls headCallback.
    bool reportsHead = true;
    // The ending's Error::transportCode (libcurl's own result).
    std::int32_t transportCode = 0;
};

// What one streamed call handed the caller: the body its writeCallback got,
// the statuses its headCallback saw, its progress reports, and the response.
struct Streamed {
    std::string written;
    std::vector<std::int32_t> headsSeen;
    std::vector<std::pair<std::int64_t, std::int64_t>> progress;
    Response response;
};

// A get of `request` through `client`, streamed into a Streamed.
inline Streamed streamGet(IHttpClient& client, const Request& request) {
    Streamed out;
    Options options;
    options.writeCallback = [&](std::string chunk) { out.written += chunk; };
    options.headCallback = [&](std::int32_t status, const HeaderMap&) {
        out.headsSeen.push_back(status);
        return true;
    };
    options.progressCallback = [&](std::int64_t received, std::int64_t total) {
        out.progress.emplace_back(received, total);
    };
    out.response = client.get(request, options);
    return out;
}

class StreamingHttpClient : public RecordingHttpClient {
public:
    explicit StreamingHttpClient(std::vector<Transfer> script)
        : script_("StreamingHttpClient", std::move(script)) {
        setResponder(
            [this](const RecordedCall& call) { return play(script_.next(), call.options); });
    }

private:
    static Response play(const Transfer& transfer, const Options& options) {
        Response response = makeResponse(ErrorCode::Ok, transfer.status);
        response.headers = transfer.headers;
        if (transfer.reportsHead && options.headCallback &&
            !options.headCallback(transfer.status, transfer.headers)) {
            response.error = {ErrorCode::RequestCancelled, "aborted at the head"};
            return response;
        }
        std::int64_t total = 0;
        const auto length = transfer.headers.find("Content-Length");
        if (length != transfer.headers.end()) {
            total = std::stoll(length->second);
        }
        std::int64_t received = 0;
        for (const std::string& chunk : transfer.chunks) {
            if (options.isCancelled && options.isCancelled()) {
                response.error = {ErrorCode::RequestCancelled, "cancelled"};
                return response;
            }
            received += static_cast<std::int64_t>(chunk.size());
            if (options.writeCallback) {
                options.writeCallback(chunk);
            } else {
                response.text += chunk;
            }
            if (options.progressCallback) {
                options.progressCallback(received, total);
            }
        }
        if (transfer.end != ErrorCode::Ok) {
            response.error = {transfer.end, "scripted failure", transfer.transportCode};
        }
        return response;
    }

    Script<Transfer> script_;
};

}  // namespace Velgar::Networking::Testing

// Invocation: what one run of orbfetch is to do, with every argument checked.
#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <Networking/Networking.h>

namespace Orbfetch {

// Send: any method (-X, -T) with `body`, through IHttpClient::send.
enum class Method { Get, Head, PostBody, PostForm, Send };

enum class ProgressMode {
    // A bar for downloads to a file when stderr is a terminal.
    Automatic,
    Always,
    Never,
};

enum class OutputMode {
    StandardOutput,
    // Each URL to its own -o file (`outputPaths`, in the order of the URLs).
    File,
    // Each URL to a file in the working folder named after its last path
    // segment (-O).
    RemoteName,
};

struct Invocation {
    std::vector<Velgar::Networking::Url> urls;
    Method method = Method::Get;
    // For Method::Send.
    std::string methodName;
    std::string body;
    // -T: the file streamed as the body of Method::Send ("-": standard input).
    std::string uploadPath;
    std::vector<Velgar::Networking::MultipartPart> parts;
    Velgar::Networking::HeaderMap headers;
    // Sent to the host of every URL (-b NAME=VALUE), through the cookie jar.
    std::map<std::string, std::string> cookies;
    // cookies.txt files read into the jar first (-b FILE).
    std::vector<std::string> cookieFiles;
    // Where the jar is written at the end (-c FILE); empty: nowhere.
    std::string cookieJarPath;
    // Timeout, redirects, low-speed limit and proxy; the callables are set per
    // transfer.
    Velgar::Networking::Options options;
    // TLS, connect time-out and HTTP version; the trace is set from `verbose`.
    // Connections are always reused between the URLs of a run.
    Velgar::Networking::ClientSettings settings;
    // The wire trace on stderr (-v).
    bool verbose = false;
    // One attempt per entry; empty: no retries adapter.
    std::vector<std::chrono::seconds> retryTimeouts;
    // Retries after the retry policy's answers and failures (--retry); 0: no
    // retry policy adapter.
    int retries = 0;
    // No retry starts once this much time has passed since a transfer began.
    std::optional<std::chrono::seconds> retryMaxTime;
    bool systemProxy = false;
    std::optional<Velgar::Networking::ForceProtocolSettings> forceProtocol;
    OutputMode output = OutputMode::StandardOutput;
    // With OutputMode::File, one per URL; "" for standard output (-o -).
    std::vector<std::string> outputPaths;
    // -C -: ask only for what an existing output file lacks.
    bool resume = false;
    bool includeHeaders = false;
    bool lastModified = false;
    bool failOnHttpError = false;
    // Stop at the first URL that fails instead of going on with the next.
    bool failEarly = false;
    // -Z: the URLs run at once on one loop, at most `parallelMax` at a time.
    bool parallel = false;
    std::size_t parallelMax = 50;
    // -w: printed after each transfer, its %{variables} replaced.
    std::string writeOut;
    ProgressMode progress = ProgressMode::Automatic;
    // -s without -S: no messages on stderr.
    bool silent = false;
};

}  // namespace Orbfetch

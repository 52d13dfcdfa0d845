// Invocation: what one run of orbfetch is to do, with every argument checked.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <Networking/Networking.h>

namespace Orbfetch {

enum class Method { Get, Head, PostBody, PostForm };

enum class ProgressMode {
    // A bar for downloads to a file when stderr is a terminal.
    Automatic,
    Always,
    Never,
};

enum class OutputMode {
    StandardOutput,
    // Every URL to `outputPath`.
    File,
    // Each URL to a file in the working folder named after its last path
    // segment (-O).
    RemoteName,
};

struct Invocation {
    std::vector<Velgar::Networking::Url> urls;
    Method method = Method::Get;
    std::string body;
    std::vector<Velgar::Networking::MultipartPart> parts;
    Velgar::Networking::HeaderMap headers;
    // Sent to the host of every URL (-b NAME=VALUE), through the cookie jar.
    std::map<std::string, std::string> cookies;
    // Timeout, redirects, low-speed limit and proxy; the callables are set per
    // transfer.
    Velgar::Networking::Options options;
    // One attempt per entry; empty: no retries adapter.
    std::vector<std::chrono::seconds> retryTimeouts;
    bool systemProxy = false;
    std::optional<Velgar::Networking::ForceProtocolSettings> forceProtocol;
    OutputMode output = OutputMode::StandardOutput;
    std::string outputPath;
    // -C -: ask only for what an existing output file lacks.
    bool resume = false;
    bool includeHeaders = false;
    bool lastModified = false;
    bool failOnHttpError = false;
    // Stop at the first URL that fails instead of going on with the next.
    bool failEarly = false;
    ProgressMode progress = ProgressMode::Automatic;
};

}  // namespace Orbfetch

// Invocation: what one run of orbfetch is to do, with every argument checked.
#pragma once

#include <chrono>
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

struct Invocation {
    std::vector<Velgar::Networking::Url> urls;
    Method method = Method::Get;
    std::string body;
    std::vector<Velgar::Networking::MultipartPart> parts;
    Velgar::Networking::HeaderMap headers;
    // Timeout, redirects, low-speed limit and proxy; the callables are set per
    // transfer.
    Velgar::Networking::Options options;
    // One attempt per entry; empty: no retries adapter.
    std::vector<std::chrono::seconds> retryTimeouts;
    bool systemProxy = false;
    std::optional<Velgar::Networking::ForceProtocolSettings> forceProtocol;
    // Empty: the body goes to standard output.
    std::string outputPath;
    bool includeHeaders = false;
    bool lastModified = false;
    bool failOnHttpError = false;
    ProgressMode progress = ProgressMode::Automatic;
};

}  // namespace Orbfetch

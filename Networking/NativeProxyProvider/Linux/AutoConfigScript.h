// Running a proxy auto-config (PAC) script: FindProxyForURL(url, host) in a
// fresh Duktape heap, bounded in time and memory, with the classic helper
// functions (isPlainHostName, dnsDomainIs, shExpMatch, isInNet, ...).
//
//   std::string answer = runAutoConfigScript(
//       "function FindProxyForURL(url, host) { return 'PROXY proxy.corp:8080'; }",
//       "https://example.com/a", "example.com");          // "PROXY proxy.corp:8080"
//   autoConfigAnswerToList(answer);                      // "proxy.corp:8080"
//
// Internal.
#pragma once

#include <chrono>
#include <cstddef>
#include <stdexcept>
#include <string>

namespace Velgar::Networking::detail {

struct AutoConfigLimits {
    // Wall time of one run: compiling the script, running its top level and
    // FindProxyForURL.
    std::chrono::milliseconds time{1000};
    // Everything the script's heap may hold at once, the script text included.
    std::size_t memory = 32u << 20;
    // The caller's wait for an answer, whatever the run does: the engine
    // stops at `time`, and a run that somehow goes on is left to end by
    // itself.
    std::chrono::milliseconds answerBound{1500};
};

// A failure of the script. `forEveryUrl`: it failed before FindProxyForURL
// was called (or was too large to run), so no other URL fares better.
struct AutoConfigScriptError : std::runtime_error {
    AutoConfigScriptError(const std::string& what, bool forEveryUrl);
    bool forEveryUrl;
};

// The largest script that is fetched and run.
constexpr std::size_t maxAutoConfigScriptBytes = 4u << 20;

// The answer of FindProxyForURL(url, host), passed as string values, run in
// a fresh heap on a thread of its own. Throws AutoConfigScriptError (or, when
// runs that overran are still going, std::runtime_error) whose text begins
// with ": " and says why (a syntax error, an exception, the time or memory
// bound, no FindProxyForURL, an answer that is no string).
std::string runAutoConfigScript(const std::string& script, const std::string& url,
                                const std::string& host, const AutoConfigLimits& limits = {});

// The proxy list for an answer such as "SOCKS s:1; PROXY p:8080; DIRECT": the
// first PROXY entry as host ":" port (which serves every protocol), or "" when
// a DIRECT entry comes first. SOCKS and other entries are passed over. Throws
// std::runtime_error when no entry is usable.
std::string autoConfigAnswerToList(const std::string& answer);

// The URL as the script sees it: scheme, host, port and path only, without
// user information, query or anchor. Empty when `url` does not parse.
std::string autoConfigScriptUrl(const std::string& url);

}  // namespace Velgar::Networking::detail

#include <Networking/Transport/WireTrace.h>

#include <string_view>

#include <Networking/Detail/AsciiCase.h>

namespace Velgar::Networking::detail {
namespace {

// The field's name and "[redacted]" for a field that carries credentials
// (cookies are session credentials too, unless the caller asked to see them);
// libcurl's remark on the credentials it sends ("Proxy auth using Basic with
// user 'bob'") without the user.
std::string shown(std::string_view line, TraceKind kind, bool showCookies) {
    if (kind == TraceKind::Info) {
        const std::string_view user = " with user '";
        const std::size_t at = line.find(user);
        if (at != std::string_view::npos && line.find(" auth using ") != std::string_view::npos) {
            return std::string(line.substr(0, at)) + " with user [redacted]";
        }
    } else {
        for (std::string_view name : {std::string_view("authorization:"),
                                      std::string_view("proxy-authorization:")}) {
            if (startsWithIgnoringCase(line, name)) {
                return std::string(line.substr(0, name.size())) + " [redacted]";
            }
        }
        for (std::string_view name :
             {std::string_view("cookie:"), std::string_view("set-cookie:")}) {
            if (!showCookies && startsWithIgnoringCase(line, name)) {
                return std::string(line.substr(0, name.size())) + " [redacted]";
            }
        }
    }
    return std::string(line);
}

}  // namespace

void traceLines(const TraceFunction& trace, TraceKind kind, const char* text, std::size_t size,
                bool showCookies) {
    std::string_view rest(text, size);
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        if (!line.empty()) {
            trace(kind, shown(line, kind, showCookies));
        }
    }
}

int onWireTrace(CURL*, curl_infotype type, char* data, std::size_t size, void* settings) {
    TraceKind kind = TraceKind::Info;
    switch (type) {
        case CURLINFO_TEXT:
            kind = TraceKind::Info;
            break;
        case CURLINFO_HEADER_OUT:
            kind = TraceKind::RequestHead;
            break;
        case CURLINFO_HEADER_IN:
            kind = TraceKind::ResponseHead;
            break;
        default:
            // Body bytes and TLS records are never traced.
            return 0;
    }
    try {
        const auto& client = *static_cast<const ClientSettings*>(settings);
        traceLines(client.trace, kind, data, size, client.traceCookies);
    } catch (...) {
        // See the header: dropped, the transfer goes on.
    }
    return 0;
}

}  // namespace Velgar::Networking::detail

#include <Networking/Transport/WireTrace.h>

#include <string_view>

#include <Networking/Detail/AsciiCase.h>

namespace Velgar::Networking::detail {
namespace {

// The field's name and "[redacted]" for a field that carries credentials;
// libcurl's remark on the credentials it sends ("Proxy auth using Basic with
// user 'bob'") without the user.
std::string shown(std::string_view line, TraceKind kind) {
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
    }
    return std::string(line);
}

}  // namespace

void traceLines(const TraceFunction& trace, TraceKind kind, const char* text, std::size_t size) {
    std::string_view rest(text, size);
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        if (!line.empty()) {
            trace(kind, shown(line, kind));
        }
    }
}

int onWireTrace(CURL*, curl_infotype type, char* data, std::size_t size, void* trace) {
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
        traceLines(*static_cast<const TraceFunction*>(trace), kind, data, size);
    } catch (...) {
        // See the header: dropped, the transfer goes on.
    }
    return 0;
}

}  // namespace Velgar::Networking::detail

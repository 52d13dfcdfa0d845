#include "Trace.h"

#include <algorithm>
#include <cstdio>
#include <strings.h>

#include "Printable.h"

namespace Orbfetch {

using Velgar::Networking::TraceKind;

namespace {

bool namesCredentials(const std::string& line) {
    for (const char* name : {"authorization:", "proxy-authorization:"}) {
        // Field names are case-insensitive, and the colon in the compared prefix keeps longer
        // names that merely begin alike from matching.
        if (strncasecmp(line.c_str(), name, std::char_traits<char>::length(name)) == 0) {
            return true;
        }
    }
    return false;
}

// "scheme://user:password@host" becomes "scheme://user:***@host", for every
// URL in `line`.
std::string withoutPasswords(std::string line) {
    for (std::size_t scheme = line.find("://"); scheme != std::string::npos; scheme = line.find("://", scheme + 3)) {
        const std::size_t start = scheme + 3;
        const std::size_t end = std::min(line.find_first_of("/?#'\" \t", start), line.size());
        const std::size_t at = line.rfind('@', end);
        const std::size_t colon = line.find(':', start);
        if (at == std::string::npos || at < start || colon == std::string::npos || colon > at) {
            continue;
        }
        line.replace(colon + 1, at - colon - 1, "***");
    }
    return line;
}

}  // namespace

std::string traceLine(TraceKind kind, const std::string& line) {
    const char* mark = kind == TraceKind::RequestHead ? "> " : kind == TraceKind::ResponseHead ? "< " : "* ";
    if (kind == TraceKind::RequestHead && namesCredentials(line)) {
        return mark + line.substr(0, line.find(':') + 1) + " [hidden]";
    }
    return mark + printable(kind == TraceKind::RequestHead || kind == TraceKind::ResponseHead ? line
                                                                                             : withoutPasswords(line));
}

std::function<void(TraceKind, const std::string&)> standardErrorTrace() {
    return [](TraceKind kind, const std::string& line) {
        std::fprintf(stderr, "%s\n", traceLine(kind, line).c_str());
    };
}

}  // namespace Orbfetch

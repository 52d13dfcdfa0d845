/*
 * Turns a trace event into one marked line, with credentials in a request head withheld and other
 * text escaped by printable().
 */
#include "Trace.h"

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

}  // namespace

std::string traceLine(TraceKind kind, const std::string& line) {
    const char* mark = kind == TraceKind::RequestHead ? "> " : kind == TraceKind::ResponseHead ? "< " : "* ";
    if (kind == TraceKind::RequestHead && namesCredentials(line)) {
        // The field name stays: "Authorization: Basic x" prints as "> Authorization: [hidden]".
        return mark + line.substr(0, line.find(':') + 1) + " [hidden]";
    }
    return mark + printable(line);
}

std::function<void(TraceKind, const std::string&)> standardErrorTrace() {
    return [](TraceKind kind, const std::string& line) {
        std::fprintf(stderr, "%s\n", traceLine(kind, line).c_str());
    };
}

}  // namespace Orbfetch

/*
 * Expands a -w format in one left-to-right pass that both public functions share. checkWriteOut()
 * runs it without a response and drops the text. Whether a name is known does not depend on the
 * response, so a format that passes the check is not refused by formatWriteOut() after the
 * transfer.
 */
#include "WriteOut.h"

#include <cstdio>

#include "Arguments.h"
#include "Printable.h"

namespace Orbfetch {
namespace {

using Velgar::Networking::Response;

// The value of `name`, or false for an unknown one.
bool variable(const std::string& name, const Response* response, std::int64_t downloaded, std::string& value) {
    char text[64];
    if (name == "http_code") {
        std::snprintf(text, sizeof text, "%03d", response ? static_cast<int>(response->statusCode) : 0);
    } else if (name == "url_effective") {
        value = response ? printable(response->url) : "";
        return true;
    } else if (name == "time_total") {
        // Dividing the elapsed count by 1000 turns milliseconds into seconds: 1234 gives 1.234000.
        std::snprintf(text, sizeof text, "%.6f", response ? response->elapsed.count() / 1000.0 : 0.0);
    } else if (name == "size_download") {
        std::snprintf(text, sizeof text, "%lld", static_cast<long long>(downloaded));
    } else if (name == "num_redirects") {
        std::snprintf(text, sizeof text, "%d", response ? static_cast<int>(response->redirectCount) : 0);
    } else {
        return false;
    }
    value = text;
    return true;
}

// Walks `format`; with `response` null it only checks it.
std::string expand(const std::string& format, const Response* response, std::int64_t downloaded) {
    std::string out;
    for (std::size_t i = 0; i < format.size(); ++i) {
        const char c = format[i];
        // The zero byte stands for the end of the format, so a lone '%' or backslash there is
        // copied as it is.
        const char next = i + 1 < format.size() ? format[i + 1] : '\0';
        if (c == '\\' && (next == 'n' || next == 'r' || next == 't')) {
            out += next == 'n' ? '\n' : next == 'r' ? '\r' : '\t';
            ++i;
        } else if (c == '%' && next == '%') {
            out += '%';
            ++i;
        } else if (c == '%' && next == '{') {
            const auto end = format.find('}', i);
            // Leaves out the two characters "%{": in "%{http_code}" the closing brace is at 11, so
            // 11 - 0 - 2 gives the 9 characters of the name.
            const std::string name = format.substr(i + 2, end == std::string::npos ? std::string::npos : end - i - 2);
            std::string value;
            // The missing brace is tested first, so "%{http_code" is refused although its name is
            // known.
            if (end == std::string::npos || !variable(name, response, downloaded, value)) {
                throw InvalidArgument("-w: unknown variable '%{" + printable(name) +
                                      "}' (known: http_code, url_effective, time_total, size_download,"
                                      " num_redirects)");
            }
            out += value;
            // The loop's own step then passes the brace.
            i = end;
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace

void checkWriteOut(const std::string& format) {
    expand(format, nullptr, 0);
}

std::string formatWriteOut(const std::string& format, const Response& response, std::int64_t downloaded) {
    return expand(format, &response, downloaded);
}

}  // namespace Orbfetch

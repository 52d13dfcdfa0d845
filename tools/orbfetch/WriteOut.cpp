#include "WriteOut.h"

#include <cstdio>
#include <map>
#include <vector>

#include "Arguments.h"
#include "Printable.h"

namespace Orbfetch {
namespace {

using Velgar::Networking::Response;

const char* const knownNames =
    "http_code, url_effective, num_redirects, size_download, size_upload, speed_download, time_connect,"
    " time_starttransfer, time_total, content_type, exitcode, errormsg, header_json";

// Seconds with microseconds, as curl prints its times.
std::string seconds(std::chrono::microseconds time) {
    const long long count = time.count();
    char text[48];
    std::snprintf(text, sizeof text, "%lld.%06lld", count / 1000000, count % 1000000);
    return text;
}

// A JSON string as curl writes one: quotes, backslashes and control bytes
// escaped, other bytes as they are.
std::string jsonString(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (static_cast<unsigned char>(c) < 0x20) {
                    char escape[8];
                    std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(c));
                    out += escape;
                } else {
                    out += c;
                }
        }
    }
    return out + "\"";
}

// The final response's fields as one JSON object: names in lower case, in
// the order they first came, each with the list of its values.
std::string headerJson(const Response& response) {
    std::vector<std::string> order;
    std::map<std::string, std::vector<std::string>> values;
    for (const auto& [name, value] : response.fields) {
        std::string lower = name;
        for (char& c : lower) {
            if (c >= 'A' && c <= 'Z') {
                c = static_cast<char>(c - 'A' + 'a');
            }
        }
        auto& list = values[lower];
        if (list.empty()) {
            order.push_back(lower);
        }
        list.push_back(value);
    }
    std::string out = "{";
    for (std::size_t i = 0; i < order.size(); ++i) {
        out += (i == 0 ? "" : ",") + jsonString(order[i]) + ":[";
        const auto& list = values[order[i]];
        for (std::size_t j = 0; j < list.size(); ++j) {
            out += (j == 0 ? "" : ",") + jsonString(list[j]);
        }
        out += "]\n";
    }
    return out + "}";
}

// The value of `name`, or false for an unknown one. With no response (the
// check at the command line) every known name gives an empty value.
bool variable(const std::string& name, const WriteOutFigures& figures, std::string& value) {
    static const Response none;
    const Response& response = figures.response ? *figures.response : none;
    const auto& info = response.transferInfo;
    char text[64];
    text[0] = '\0';
    if (name == "http_code") {
        std::snprintf(text, sizeof text, "%03d", static_cast<int>(response.statusCode));
    } else if (name == "url_effective") {
        value = printable(response.url);
        return true;
    } else if (name == "num_redirects") {
        std::snprintf(text, sizeof text, "%d", static_cast<int>(response.redirectCount));
    } else if (name == "size_download") {
        std::snprintf(text, sizeof text, "%lld", static_cast<long long>(figures.downloaded));
    } else if (name == "size_upload") {
        std::snprintf(text, sizeof text, "%lld", static_cast<long long>(info.uploadedBytes));
    } else if (name == "speed_download") {
        // Bytes per second over the whole transfer, in whole bytes as curl
        // prints it.
        const long long total = info.total.count();
        std::snprintf(text, sizeof text, "%lld",
                      total > 0 ? static_cast<long long>(static_cast<double>(figures.downloaded) * 1e6 /
                                                         static_cast<double>(total))
                                : 0LL);
    } else if (name == "time_connect") {
        value = seconds(info.connect);
        return true;
    } else if (name == "time_starttransfer") {
        value = seconds(info.startTransfer);
        return true;
    } else if (name == "time_total") {
        value = seconds(info.total);
        return true;
    } else if (name == "content_type") {
        const auto type = response.headers.find("Content-Type");
        value = type == response.headers.end() ? "" : printable(type->second);
        return true;
    } else if (name == "exitcode") {
        std::snprintf(text, sizeof text, "%d", figures.exitCode);
    } else if (name == "errormsg") {
        value = printable(figures.errorMessage);
        return true;
    } else if (name == "header_json") {
        value = headerJson(response);
        return true;
    } else {
        return false;
    }
    value = text;
    return true;
}

std::string expand(const std::string& format, const WriteOutFigures& figures) {
    std::string out;
    for (std::size_t i = 0; i < format.size(); ++i) {
        const char c = format[i];
        const char next = i + 1 < format.size() ? format[i + 1] : '\0';
        if (c == '\\' && (next == 'n' || next == 'r' || next == 't')) {
            out += next == 'n' ? '\n' : next == 'r' ? '\r' : '\t';
            ++i;
        } else if (c == '%' && next == '%') {
            out += '%';
            ++i;
        } else if (c == '%' && next == '{') {
            const auto end = format.find('}', i);
            const std::string name = format.substr(i + 2, end == std::string::npos ? std::string::npos : end - i - 2);
            std::string value;
            if (end == std::string::npos || !variable(name, figures, value)) {
                throw InvalidArgument("-w: unknown variable '%{" + printable(name) + "}' (known: " + knownNames + ")");
            }
            out += value;
            i = end;
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace

void checkWriteOut(const std::string& format) {
    expand(format, WriteOutFigures{});
}

std::string formatWriteOut(const std::string& format, const WriteOutFigures& figures) {
    return expand(format, figures);
}

}  // namespace Orbfetch

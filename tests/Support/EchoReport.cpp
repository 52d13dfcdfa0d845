/*
 * Turns an EchoReport into lines of space-separated fields and back, and looks up parts of the
 * target and headers in it. Escaping carries the format: formatEchoReport escapes each field, so
 * spaces and newlines in the text can only be separators, and parseEchoReport can split first and
 * unescape afterwards. The two must change together, since the parser rejects unknown keys and
 * wrong field counts.
 */
#include "EchoReport.h"

#include <cctype>
#include <stdexcept>

namespace Velgar::Testing {
namespace {

bool equalsIgnoringCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        // The casts matter because tolower is undefined for negative values other than EOF, which
        // a plain char can hold for bytes of 0x80 and up.
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

// Returns 0 to 15, or -1 for a character that is no hex digit; 'c' and 'C' both give 12.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Keeps empty fields, so "body " yields "body" and "", and an empty value does not upset the
// parser's field counts. The result has at least one element, even for an empty line.
std::vector<std::string> splitFields(const std::string& line) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    while (true) {
        const std::size_t space = line.find(' ', start);
        if (space == std::string::npos) {
            fields.push_back(line.substr(start));
            return fields;
        }
        fields.push_back(line.substr(start, space - start));
        start = space + 1;
    }
}

}  // namespace

std::string EchoReport::path() const { return target.substr(0, target.find('?')); }

// Splits at the first "?" only: "/a?b=1?2" gives "b=1?2". "/a" and "/a?" both give an empty
// string.
std::string EchoReport::query() const {
    const std::size_t mark = target.find('?');
    return mark == std::string::npos ? std::string() : target.substr(mark + 1);
}

// An absent header and one with an empty value look alike here; hasHeader tells them apart.
std::string EchoReport::header(const std::string& name) const {
    for (const auto& [key, value] : headers) {
        if (equalsIgnoringCase(key, name)) {
            return value;
        }
    }
    return {};
}

bool EchoReport::hasHeader(const std::string& name) const { return headerCount(name) != 0; }

std::size_t EchoReport::headerCount(const std::string& name) const {
    std::size_t count = 0;
    for (const auto& header : headers) {
        count += equalsIgnoringCase(header.first, name) ? 1 : 0;
    }
    return count;
}

std::string escapeEchoField(const std::string& raw) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : raw) {
        // As a signed char, a byte such as 0xC3 would be negative and give a wrong index into
        // digits; unsigned, it becomes "%C3".
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte >= 0x7f || c == '%') {
            out += '%';
            out += digits[byte >> 4];
            out += digits[byte & 0x0f];
        } else {
            out += c;
        }
    }
    return out;
}

// Decodes in a single pass, so "%2520" becomes "%20" and is not decoded again. A "%" without two
// hex digits after it is copied unchanged.
std::string unescapeEchoField(const std::string& escaped) {
    std::string out;
    for (std::size_t i = 0; i < escaped.size(); ++i) {
        if (escaped[i] == '%' && i + 2 < escaped.size() && hexValue(escaped[i + 1]) >= 0 &&
            hexValue(escaped[i + 2]) >= 0) {
            out += static_cast<char>(hexValue(escaped[i + 1]) * 16 + hexValue(escaped[i + 2]));
            i += 2;
        } else {
            out += escaped[i];
        }
    }
    return out;
}

std::string formatEchoReport(const EchoReport& report) {
    std::string text = "method " + escapeEchoField(report.method) + "\n";
    text += "target " + escapeEchoField(report.target) + "\n";
    if (report.viaProxy) {
        text += "proxy yes\n";
    }
    for (const auto& [name, value] : report.headers) {
        text += "header " + escapeEchoField(name) + " " + escapeEchoField(value) + "\n";
    }
    // Written even for an empty body, as the key and a trailing space.
    text += "body " + escapeEchoField(report.body) + "\n";
    for (const EchoPart& part : report.parts) {
        // An empty filename leaves two spaces in a row, which splitFields reads back as an empty
        // field, so the line still has five.
        text += "part " + escapeEchoField(part.name) + " " + escapeEchoField(part.contentType) +
                " " + escapeEchoField(part.filename) + " " + escapeEchoField(part.content) + "\n";
    }
    return text;
}

// Accepts lines in any order and a last line without a newline. A blank line, or any other that
// fits no branch, throws.
EchoReport parseEchoReport(const std::string& text) {
    EchoReport report;
    bool sawMethod = false;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        const std::vector<std::string> fields = splitFields(text.substr(start, end - start));
        start = end + 1;
        const std::string& key = fields[0];
        if (key == "method" && fields.size() == 2) {
            report.method = unescapeEchoField(fields[1]);
            sawMethod = true;
        } else if (key == "target" && fields.size() == 2) {
            report.target = unescapeEchoField(fields[1]);
        } else if (key == "proxy" && fields.size() == 2) {
            report.viaProxy = fields[1] == "yes";
        } else if (key == "header" && fields.size() == 3) {
            report.headers.emplace_back(unescapeEchoField(fields[1]), unescapeEchoField(fields[2]));
        } else if (key == "body" && fields.size() == 2) {
            report.body = unescapeEchoField(fields[1]);
        } else if (key == "part" && fields.size() == 5) {
            // The order follows the member order of EchoPart, which this aggregate initialisation
            // relies on.
            report.parts.push_back({unescapeEchoField(fields[1]), unescapeEchoField(fields[2]),
                                    unescapeEchoField(fields[3]), unescapeEchoField(fields[4])});
        } else {
            throw std::runtime_error("not an echo report line: " + key);
        }
    }
    // Catches empty text, which never enters the loop. The method is the only required line; other
    // members keep their defaults when their lines are absent.
    if (!sawMethod) {
        throw std::runtime_error("not an echo report");
    }
    return report;
}

}  // namespace Velgar::Testing

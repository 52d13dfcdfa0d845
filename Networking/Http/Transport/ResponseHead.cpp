#include <Networking/Http/Transport/ResponseHead.h>

#include <cctype>

#include <Networking/Detail/FieldText.h>
#include <Networking/Http/Detail/AsciiCase.h>

namespace Velgar::Networking::detail {
namespace {

// "HTTP/1.1 404 Not Found" -> 404; 0 when there is no code.
std::int32_t statusOf(std::string_view statusLine) {
    std::size_t i = statusLine.find(' ');
    if (i == std::string_view::npos) {
        return 0;
    }
    while (i < statusLine.size() && statusLine[i] == ' ') {
        ++i;
    }
    std::int32_t status = 0;
    int digits = 0;
    for (; i < statusLine.size() && digits < 3 &&
           std::isdigit(static_cast<unsigned char>(statusLine[i])) != 0;
         ++i, ++digits) {
        status = status * 10 + (statusLine[i] - '0');
    }
    // Fewer than three digits count as no code, so "HTTP/1.1 20" gives 0; a fourth digit is never
    // read.
    return digits == 3 ? status : 0;
}

}  // namespace

bool ResponseHead::addLine(std::string_view line) {
    if (line.substr(0, 5) == "HTTP/") {
        statusLine_ = std::string(trimmed(line));
        status_ = statusOf(statusLine_);
        complete_ = false;
        fields_.clear();
        trailers_.clear();
        return false;
    }
    FieldList& target = complete_ ? trailers_ : fields_;
    if (trimmed(line).empty()) {
        if (complete_ || statusLine_.empty()) {
            return false;  // the end of the trailers, or of nothing
        }
        complete_ = true;
        return true;
    }
    if ((line[0] == ' ' || line[0] == '\t') && !target.empty()) {
        // An obsolete folded continuation of the field before.
        std::string& value = target.back().second;
        if (!value.empty()) {
            value += ' ';
        }
        value += trimmed(line);
        return false;
    }
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0) {
        return false;
    }
    target.emplace_back(std::string(line.substr(0, colon)),
                        std::string(trimmed(line.substr(colon + 1))));
    return false;
}

std::string ResponseHead::reason() const {
    std::size_t i = statusLine_.find(' ');
    if (i == std::string::npos) {
        return {};
    }
    while (i < statusLine_.size() && statusLine_[i] == ' ') {
        ++i;
    }
    while (i < statusLine_.size() && std::isdigit(static_cast<unsigned char>(statusLine_[i]))) {
        ++i;
    }
    while (i < statusLine_.size() && (statusLine_[i] == ' ' || statusLine_[i] == '\t')) {
        ++i;
    }
    // With no phrase, as in "HTTP/2 200", the index equals the size and substr gives "".
    return statusLine_.substr(i);
}

std::string ResponseHead::firstValue(std::string_view name) const {
    for (const auto& [fieldName, value] : fields_) {
        if (equalIgnoringCase(fieldName, name)) {
            return value;
        }
    }
    return {};
}

HeaderMap ResponseHead::headerMap() const {
    HeaderMap headers;
    for (const auto& [name, value] : fields_) {
        const auto [entry, inserted] = headers.emplace(name, value);
        if (!inserted) {
            entry->second += equalIgnoringCase(name, "Set-Cookie") ? "\n" : ", ";
            entry->second += value;
        }
    }
    return headers;
}

}  // namespace Velgar::Networking::detail

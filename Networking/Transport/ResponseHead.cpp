#include <Networking/Transport/ResponseHead.h>

#include <algorithm>
#include <cctype>
#include <iterator>
#include <tuple>
#include <utility>

#include <Networking/Detail/FieldText.h>
#include <Networking/Detail/AsciiCase.h>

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
    return digits == 3 ? status : 0;
}

}  // namespace

bool ResponseHead::addLine(std::string_view line) {
    if (line.substr(0, 5) == "HTTP/") {
        const std::string_view text = trimmed(line);
        statusLine_.assign(text.data(), text.size());
        status_ = statusOf(statusLine_);
        complete_ = false;
        fields_.clear();
        trailers_.clear();
        return false;
    }
    FieldList& target = complete_ ? trailers_ : fields_;
    // A field line starts with its name; only a blank line starts blank.
    if (line.empty() || (isFieldBlank(line[0]) && trimmed(line).empty())) {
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
    if (target.empty()) {
        target.reserve(16);  // a typical head, in one allocation
    }
    const std::string_view value = trimmed(line.substr(colon + 1));
    // Built in place: no temporary strings to move and destroy.
    target.emplace_back(std::piecewise_construct, std::forward_as_tuple(line.data(), colon),
                        std::forward_as_tuple(value.data(), value.size()));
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
    return statusLine_.substr(i);
}

FieldList ResponseHead::takeAllFields() {
    FieldList all = std::move(fields_);
    fields_.clear();
    all.insert(all.end(), std::make_move_iterator(trailers_.begin()),
               std::make_move_iterator(trailers_.end()));
    trailers_.clear();
    return all;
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
    // Sorted first (arrival order kept among equal names), so that each
    // entry goes in at the end of the map instead of after a search.
    // A typical head's order fits on the stack.
    constexpr std::size_t inPlace = 32;
    const FieldList::value_type* small[inPlace];
    std::vector<const FieldList::value_type*> large;
    const FieldList::value_type** order = small;
    const std::size_t count = fields_.size();
    if (count > inPlace) {
        large.resize(count);
        order = large.data();
    }
    for (std::size_t i = 0; i < count; ++i) {
        order[i] = &fields_[i];
    }
    const auto less = [](const auto* a, const auto* b) { return lessIgnoringCase(a->first, b->first); };
    if (count <= inPlace) {
        // A typical head: an insertion sort, stable and without the buffer
        // std::stable_sort allocates.
        for (std::size_t i = 1; i < count; ++i) {
            const FieldList::value_type* field = order[i];
            std::size_t j = i;
            for (; j > 0 && less(field, order[j - 1]); --j) {
                order[j] = order[j - 1];
            }
            order[j] = field;
        }
    } else {
        std::stable_sort(order, order + count, less);
    }
    HeaderMap headers;
    for (std::size_t i = 0; i < count; ++i) {
        const FieldList::value_type* field = order[i];
        const std::size_t before = headers.size();
        const auto entry = headers.emplace_hint(headers.end(), field->first, field->second);
        if (headers.size() == before) {
            entry->second += equalIgnoringCase(field->first, "Set-Cookie") ? "\n" : ", ";
            entry->second += field->second;
        }
    }
    return headers;
}

}  // namespace Velgar::Networking::detail

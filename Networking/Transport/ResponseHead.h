// ResponseHead: the head of one HTTP response as libcurl's header callback
// delivers it, line by line: status line, fields in wire order, and the
// trailer fields of a chunked body. Internal to the library.
//
//   detail::ResponseHead head;
//   head.addLine("HTTP/1.1 302 Found\r\n");
//   head.addLine("Location: /next\r\n");
//   bool ended = head.addLine("\r\n");   // true: the head is complete
//   head.status();                       // 302
//   head.firstValue("location");         // "/next"
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <Networking/Http/CaseInsensitiveCompare.h>

namespace Velgar::Networking::detail {

using FieldList = std::vector<std::pair<std::string, std::string>>;

class ResponseHead {
public:
    // Takes one line with its line end. A status line starts a new response
    // (a redirect hop, "100 Continue"), forgetting the one before. Returns
    // true for the empty line that ends a head.
    bool addLine(std::string_view line);

    bool complete() const { return complete_; }
    std::int32_t status() const { return status_; }
    // "HTTP/1.1 404 Not Found" without the line end, and its "Not Found".
    const std::string& statusLine() const { return statusLine_; }
    std::string reason() const;
    const FieldList& fields() const { return fields_; }
    // Fields that came after the body of a chunked response.
    const FieldList& trailers() const { return trailers_; }
    // The fields, then the trailers, moved out of the head.
    FieldList takeAllFields();
    // The status line, moved out of the head (reason() is then empty).
    std::string takeStatusLine() { return std::move(statusLine_); }
    // The first value of `name` (ASCII case ignored); "" when absent.
    std::string firstValue(std::string_view name) const;

    // One entry per name; repeated values joined in arrival order by ", "
    // (RFC 9110 section 5.3), but Set-Cookie values, which may hold commas
    // and must not be combined, by "\n". Trailers are not included.
    HeaderMap headerMap() const;

private:
    std::int32_t status_ = 0;
    bool complete_ = false;
    std::string statusLine_;
    FieldList fields_;
    FieldList trailers_;
};

}  // namespace Velgar::Networking::detail

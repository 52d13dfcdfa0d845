// -w/--write-out: a line of figures after each transfer, curl's way:
// %{http_code}, %{url_effective}, %{time_total}, %{size_download},
// %{num_redirects}; "%%" is a percent sign and "\n", "\r", "\t" are line
// end, carriage return and tab.
#pragma once

#include <cstdint>
#include <string>

#include <Networking/Http/Response.h>

namespace Orbfetch {

// Throws InvalidArgument for a variable it does not know.
void checkWriteOut(const std::string& format);

// `downloaded`: the body bytes the transfer delivered.
std::string formatWriteOut(const std::string& format, const Velgar::Networking::Response& response,
                           std::int64_t downloaded);

}  // namespace Orbfetch

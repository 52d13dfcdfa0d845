// -w/--write-out: a line of figures after each transfer, curl's way, with
// curl's common variables: %{http_code}, %{url_effective}, %{num_redirects},
// %{size_download}, %{size_upload}, %{speed_download}, %{time_connect},
// %{time_starttransfer}, %{time_total}, %{content_type}, %{exitcode},
// %{errormsg} and %{header_json}. "%%" is a percent sign and "\n", "\r",
// "\t" are line end, carriage return and tab.
//
//   checkWriteOut(format);   // at the command line: unknown names are refused
//   std::string line = formatWriteOut(format, {&response, downloaded, status, message});
#pragma once

#include <cstdint>
#include <string>

#include <Networking/Http/Response.h>

namespace Orbfetch {

// What one transfer left for -w to print.
struct WriteOutFigures {
    const Velgar::Networking::Response* response = nullptr;
    // The body bytes the transfer delivered.
    std::int64_t downloaded = 0;
    // orbfetch's status for the transfer.
    int exitCode = 0;
    // What orbfetch reported about it; empty when all went well.
    std::string errorMessage;
};

// Throws InvalidArgument for a variable it does not know.
void checkWriteOut(const std::string& format);

std::string formatWriteOut(const std::string& format, const WriteOutFigures& figures);

}  // namespace Orbfetch

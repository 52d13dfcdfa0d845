// EchoReport: what the loopback servers saw of one request, as they write it
// into the body of their echo answers, and the parser that reads it back.
//
// The report is plain text, one item per line, fields separated by single
// spaces; every field is escaped (see escapeEchoField) so that it holds no
// space, control byte, byte of 0x80 and up, or "%":
//
//   method GET
//   target /echo?q=a%2520b          the request target exactly as received
//   proxy yes                       only in answers of the ProxyServer
//   header Host 127.0.0.1:4711      one line per header
//   body hello%20world
//   part <name> <content-type> <filename> <content>   one per multipart part
//
//   Velgar::Testing::EchoReport echo = Velgar::Testing::parseEchoReport(response.text);
//   EXPECT_EQ(echo.method, "POST");
//   EXPECT_EQ(echo.header("Content-Type"), "text/plain");
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace Velgar::Testing {

struct EchoPart {
    std::string name;
    std::string contentType;
    std::string filename;
    std::string content;
};

struct EchoReport {
    std::string method;
    // Request target as it arrived: origin form "/path?query", or absolute
    // form "http://host/path?query" when the request came through a proxy.
    std::string target;
    bool viaProxy = false;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::vector<EchoPart> parts;

    // The target up to "?" and what follows it (raw, not decoded).
    std::string path() const;
    std::string query() const;
    // Value of the first header of that name (ASCII case ignored); "" if absent.
    std::string header(const std::string& name) const;
    bool hasHeader(const std::string& name) const;
    std::size_t headerCount(const std::string& name) const;
};

// Percent-encodes space, controls, bytes of 0x80 and up, and "%".
std::string escapeEchoField(const std::string& raw);
std::string unescapeEchoField(const std::string& escaped);

std::string formatEchoReport(const EchoReport& report);
// Throws std::runtime_error when `text` is not a report.
EchoReport parseEchoReport(const std::string& text);

}  // namespace Velgar::Testing

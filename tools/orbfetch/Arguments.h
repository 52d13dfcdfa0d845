// The checks and readings of orbfetch's argument texts: URLs, headers, form
// fields, bodies, cookies and file names. Each throws InvalidArgument with a
// message that names the argument; the command line turns it into an error
// line and exit status 2.
#pragma once

#include <map>
#include <stdexcept>
#include <string>
#include <utility>

#include <Networking/Networking.h>

namespace Orbfetch {

struct InvalidArgument : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// RFC 9110 section 5.6.2: what header names and methods consist of.
bool isHttpToken(const std::string& text);

// `what` names the argument in the message ("URL", "--proxy").
Velgar::Networking::Url parseUrl(const std::string& text, const std::string& what);
// "Name: value", with the value's surrounding blanks dropped.
std::pair<std::string, std::string> parseHeader(const std::string& line);
// The value of a header an option names (-A, -e): no line breaks.
std::string headerValue(const std::string& option, const std::string& value);
// "name=value[;type=TYPE]".
Velgar::Networking::MultipartPart parseFormField(const std::string& text);
// TEXT itself, the bytes of FILE for "@FILE", standard input for "@-".
std::string readBodySource(const std::string& text, const std::string& option);
// "name=value" as application/x-www-form-urlencoded.
std::string urlEncodedField(const std::string& text);
// "name=value; name2=value2" (-b).
std::map<std::string, std::string> parseCookies(const std::string& text);
// The last path segment of `url`, as a file name in the working folder (-O).
std::string remoteFileName(const Velgar::Networking::Url& url);

}  // namespace Orbfetch

// -u/--user: HTTP basic authentication (RFC 7617). The password is read from
// the terminal with echo off when the argument has none, and appears in no
// message.
#pragma once

#include <string>

namespace Orbfetch {

// The Authorization value ("Basic ...") for "USER[:PASSWORD]". Throws
// InvalidArgument when the password cannot be read.
std::string basicAuthorization(const std::string& userArgument);

}  // namespace Orbfetch

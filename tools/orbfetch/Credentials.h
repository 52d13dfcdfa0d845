// -u/--user: HTTP basic authentication (RFC 7617). The password is read from
// the terminal with echo off when the argument has none, and appears in no
// message. The same for the pass phrase of an encrypted --key.
#pragma once

#include <string>

namespace Orbfetch {

// The Authorization value ("Basic ...") for "USER[:PASSWORD]". Throws
// InvalidArgument when the password cannot be read.
std::string basicAuthorization(const std::string& userArgument);

// The pass phrase of the PEM key in `keyFile`: asked for on the terminal with
// echo off when the key is encrypted; empty when it is not, or when there is
// no terminal (the request then fails at once, naming the file).
std::string keyPassword(const std::string& keyFile);

}  // namespace Orbfetch

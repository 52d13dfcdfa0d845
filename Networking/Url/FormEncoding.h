// encodeForm: name and value pairs as an application/x-www-form-urlencoded
// body, in the order given.
//
//   const std::string body = Velgar::Networking::encodeForm({{"user", "bob"}, {"password", "p&w"}});
//   // body == "user=bob&password=p%26w"
//   request.headers["Content-Type"] = "application/x-www-form-urlencoded";
//
// Every byte of a name or value but letters, digits, "-", ".", "_" and "~" is
// percent-encoded ("a b+c" becomes "a%20b%2Bc"), the same escaping as a value
// given to Url::addParameter() gets on the wire, so that a form decoder reads
// back exactly what was given. Repeated names are kept.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include <Networking/Export.h>

namespace Velgar::Networking {

ORB_NETWORKING_API std::string encodeForm(
    const std::vector<std::pair<std::string, std::string>>& fields);

}  // namespace Velgar::Networking

// CaseInsensitiveCompare: the ordering of HTTP header names.
//
// Names are compared byte by byte with the ASCII letters A to Z lower-cased
// and every other byte as it is, whatever the process's locale (in a Turkish
// one, tolower('I') is not 'i'): "Content-Type" and "content-type" are one
// key. A header map keeps the spelling with which a name was first inserted.
//
//   Velgar::Networking::HeaderMap headers;
//   headers.emplace("Content-Type", "text/plain");
//   headers.emplace("content-type", "ignored");   // same key: not inserted
//   headers.at("CONTENT-TYPE");                   // "text/plain"
#pragma once

#include <map>
#include <string>

#include <Networking/Export.h>

namespace Velgar::Networking {

struct ORB_NETWORKING_API CaseInsensitiveCompare {
    // True when `a` sorts before `b` by their ASCII-lower-cased bytes.
    bool operator()(const std::string& a, const std::string& b) const;
};

// Header name to value, one value per name, names compared without ASCII case.
using HeaderMap = std::map<std::string, std::string, CaseInsensitiveCompare>;

}  // namespace Velgar::Networking

// A request for a URL text with nothing else set, as most tests need one.
//
//   client->get(Velgar::Testing::requestFor(server.url("/echo")), options);
#pragma once

#include <string>

#include <Networking/Http/Request.h>

namespace Velgar::Testing {

inline Networking::Request requestFor(const std::string& url) {
    Networking::Request request;
    request.url = Networking::Url(url);
    return request;
}

}  // namespace Velgar::Testing

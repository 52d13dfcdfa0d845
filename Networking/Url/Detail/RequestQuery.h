// The query a request sends for a Url. Internal to the library.
//
//   Url url("http://h.example/p?b=2&a=1&b=3");
//   url.addParameter("q", "a+b");
//   detail::requestQuery(url);   // "b=2&a=1&b=3&q=a%2Bb"
//
// Every item in the Url's order, repeats included, joined with "&": items
// read from URL text as written (a bare name stays bare), names and values
// given to addParameter() or setParameters() percent-encoded as encodeForm()
// does. Written text is not escaped here; the transport escapes what cannot
// stand in a URL (a space, say) and leaves every escape as it is.
#pragma once

#include <string>

#include <Networking/Url/Url.h>

namespace Velgar::Networking::detail {

std::string requestQuery(const Url& url);

}  // namespace Velgar::Networking::detail

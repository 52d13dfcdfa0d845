// Uses one piece of every exported family through the installed headers, so
// that a header missing from the install or a symbol missing from the shared
// library fails the build or the run.
#include <Networking/Networking.h>

#include <iostream>

using namespace Velgar::Networking;

namespace {

int failures = 0;

void check(bool condition, const char* what) {
    if (!condition) {
        std::cerr << "consumer: failed: " << what << '\n';
        ++failures;
    }
}

}  // namespace

int main() {
    Url url("https://example.com:8443/a?x=1");
    check(url.isValid() && url.host() == "example.com", "Url parses");
    url.addParameter("y", "2");
    check(url.toString() == "https://example.com:8443/a?x=1&y=2", "Url serialises");

    Response response;
    check(response.error.code == ErrorCode::NotPerformed, "default Response");
    check(response.getLastModified() == 0, "getLastModified without header");

    HeaderMap headers;
    headers["Content-Type"] = "text/plain";
    check(headers.count("content-type") == 1, "CaseInsensitiveCompare");

    if (failures == 0) {
        std::cout << "consumer: OrbNetworking works\n";
    }
    return failures == 0 ? 0 : 1;
}

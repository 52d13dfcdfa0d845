// A short tour of Velgar::Networking::Url: parse, inspect, edit, print.
//
//   UrlTour                 runs the tour over a few built-in texts
//   UrlTour TEXT...         parses and prints each TEXT instead
#include <Networking/Url/Url.h>

#include <iostream>
#include <string>
#include <vector>

using Velgar::Networking::Url;

namespace {

void show(const std::string& text) {
    const Url url(text);
    std::cout << "'" << text << "'\n";
    if (!url.isValid()) {
        std::cout << "  does not parse: empty, invalid Url\n\n";
        return;
    }
    std::cout << "  protocol '" << url.protocol() << "'\n"
              << "  user     '" << url.userInfo().user << "'\n"
              << "  password '" << url.userInfo().password << "'\n"
              << "  host     '" << url.host() << "'\n"
              << "  port     '" << url.port() << "'\n"
              << "  path     '" << url.path() << "'\n"
              << "  anchor   '" << url.anchor() << "'\n";
    for (const auto& [name, value] : url.parameters()) {
        std::cout << "  param    '" << name << "' = '" << value << "'\n";
    }
    std::cout << "  toString '" << url.toString() << "'\n\n";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1) {
        for (int i = 1; i < argc; ++i) {
            show(argv[i]);
        }
        return 0;
    }

    std::cout << "== Parsing: every component is kept exactly as written\n\n";
    for (const std::string text : {
             "https://user@host.a:8080/a/b/c.txt?x=1&y=2;z=#top",
             "http://alice:s3cret@files.example/docs/a%20b?q=a+b",
             "http://host?b=2&a=1&b=3",  // the first "b" wins
             "http://host:abc/",         // a port must be digits
             "http://a/",                // a host needs two characters
         }) {
        show(text);
    }

    std::cout << "== Editing: setters store what they are given\n\n";
    Url url("http://example.org/search?q=orb");
    std::cout << "start:            " << url.toString() << '\n';
    url.setProtocol("https");
    url.setPort("8443");
    std::cout << "https, port 8443: " << url.toString() << '\n';
    url.addParameter("page", "2");
    url.addParameter("q", "networking");
    std::cout << "parameters:       " << url.toString() << '\n';
    url.removeParameter("page");
    url.setAnchor("results");
    std::cout << "anchor:           " << url.toString() << '\n';
    url.setUserInfo({"", "secret"});
    std::cout << "password, no user (invalid, prints empty): '" << url.toString() << "'\n";
    url.setUserInfo({"me", "secret"});
    std::cout << "with a user:      " << url.toString() << "\n\n";

    std::cout << "== Comparing: field by field, byte for byte\n\n";
    const Url a("http://host?a=1&b=2");
    const Url b("http://host?b=2&a=1");
    const Url c("http://Host?a=1&b=2");
    std::cout << std::boolalpha << "'" << a.toString() << "' == '" << b.toString()
              << "': " << (a == b) << '\n'
              << "'" << a.toString() << "' == '" << c.toString() << "': " << (a == c) << '\n';
    return 0;
}

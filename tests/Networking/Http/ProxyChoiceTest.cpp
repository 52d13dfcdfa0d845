// How Options::proxy and the environment's proxy variables are read into the
// route of a hop.
#include <Networking/Http/Detail/ProxyChoice.h>

#include "../NativeProxyProvider/ScopedProxyEnvironment.h"

#include <gtest/gtest.h>

#include <Support/WindowsLimits.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

// Changes a to z only, whatever the locale, and leaves other bytes alone. It works on its own
// copy, so the case tables stay as they are.
std::string asciiUpper(std::string text) {
    for (char& c : text) {
        c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    }
    return text;
}

using Velgar::Networking::detail::environmentRoute;
using Velgar::Networking::detail::ProxyChoice;
using Velgar::Networking::detail::ProxyRoute;
using Velgar::Networking::detail::readProxyOption;

struct Expected {
    std::string address;
    std::string shown;
    std::optional<std::pair<std::string, std::string>> credentials;
};

// Compares a route field by field, with name telling which case failed. User and password are
// looked at only when credentials are expected; otherwise hasCredentials being false is enough.
void expectRoute(const ProxyRoute& route, const Expected& expected, const std::string& name) {
    EXPECT_EQ(route.address, expected.address) << name;
    EXPECT_EQ(route.shown, expected.shown) << name;
    EXPECT_EQ(route.hasCredentials, expected.credentials.has_value()) << name;
    if (expected.credentials) {
        EXPECT_EQ(route.user, expected.credentials->first) << name;
        EXPECT_EQ(route.password, expected.credentials->second) << name;
    }
}

TEST(ProxyOption, AcceptedForms) {
    using Credentials = std::pair<std::string, std::string>;
    struct Case {
        std::string text;
        Expected expected;
    };
    const Case cases[] = {
        // The scheme plays no part: it is an HTTP proxy.
        {"proxy.example:3128", {"http://proxy.example:3128", "http://proxy.example:3128", {}}},
        {"h:1", {"http://h:1", "http://h:1", {}}},
        {"h", {"http://h", "http://h:1080", {}}},
        {"https://h/", {"http://h", "http://h:1080", {}}},
        {"socks5://h:1080", {"http://h:1080", "http://h:1080", {}}},
        {"HTTP://H:8080/any/path?q#f", {"http://H:8080", "http://H:8080", {}}},
        {"[::1]:3128", {"http://[::1]:3128", "http://[::1]:3128", {}}},
        {"http://bob:p%40ss%3Aw@h:8443", {"http://h:8443", "http://h:8443", Credentials{"bob", "p@ss:w"}}},
        // Credentials end at the last "@".
        {"bob:p@ss@h:1", {"http://h:1", "http://h:1", Credentials{"bob", "p@ss"}}},
        {"bob@h:1", {"http://h:1", "http://h:1", Credentials{"bob", ""}}},
        {"@h:1", {"http://h:1", "http://h:1", {}}},
    };
    for (const Case& c : cases) {
        std::string problem;
        const std::optional<ProxyChoice> choice = readProxyOption(c.text, problem);
        // An assertion, because the lines below dereference choice; problem carries the reader's
        // reason into the failure message.
        ASSERT_TRUE(choice) << c.text << ": " << problem;
        EXPECT_FALSE(choice->fromEnvironment) << c.text;
        expectRoute(choice->route, c.expected, c.text);
        // The same route for every hop.
        expectRoute(choice->routeFor("https", "other.example"), c.expected, c.text);
    }
}

TEST(ProxyOption, EmptyLeavesItToTheEnvironmentAndDirectGoesDirect) {
    std::string problem;
    EXPECT_TRUE(readProxyOption("", problem)->fromEnvironment);
    // The word is matched in either letter case. Going direct shows as a route with an empty
    // address, and fromEnvironment stays false, which sets it apart from the empty option.
    for (const char* direct : {"direct://", "DIRECT://"}) {
        const std::optional<ProxyChoice> choice = readProxyOption(direct, problem);
        ASSERT_TRUE(choice);
        EXPECT_FALSE(choice->fromEnvironment);
        expectRoute(choice->route, {"", "", {}}, direct);
    }
}

// Read as curl reads the variables, with their scheme (an HTTPS or SOCKS
// proxy stays one).
TEST(EnvironmentRoute, ReadsTheVariablesAsCurlDoes) {
    using Credentials = std::pair<std::string, std::string>;
    using Variables = std::vector<std::pair<const char*, std::string>>;
    struct Case {
        const char* name;
        Variables variables;
        std::string scheme;
        std::string host;
        Expected expected;
    };
    const Case cases[] = {
        {"nothing set", {}, "http", "a.example", {"", "", {}}},
        {"http_proxy", {{"http_proxy", "bob:pw@p:1"}}, "http", "a.example",
         {"http://p:1", "http://p:1", Credentials{"bob", "pw"}}},
        {"HTTP_PROXY is not read", {{"HTTP_PROXY", "p:1"}}, "http", "a.example", {"", "", {}}},
        {"HTTPS_PROXY", {{"HTTPS_PROXY", "https://s"}}, "https", "a.example",
         {"https://s", "https://s:443", {}}},
        {"lower case first", {{"https_proxy", "s:2"}, {"HTTPS_PROXY", "t:3"}}, "https", "a.example",
         {"http://s:2", "http://s:2", {}}},
        {"all_proxy for the rest", {{"http_proxy", "p:1"}, {"all_proxy", "socks5h://a:3"}}, "https",
         "a.example", {"socks5h://a:3", "socks5h://a:3", {}}},
        {"an empty variable ends the search", {{"https_proxy", ""}, {"all_proxy", "a:3"}}, "https",
         "a.example", {"", "", {}}},
        {"no_proxy", {{"http_proxy", "p:1"}, {"no_proxy", "localhost,.corp.example"}}, "http",
         "x.corp.example", {"", "", {}}},
        {"no_proxy elsewhere", {{"http_proxy", "p:1"}, {"no_proxy", ".corp.example"}}, "http",
         "a.example", {"http://p:1", "http://p:1", {}}},
        {"NO_PROXY", {{"http_proxy", "p:1"}, {"NO_PROXY", "*"}}, "http", "a.example", {"", "", {}}},
        {"what this library cannot read goes to libcurl as it is",
         {{"http_proxy", "http://p:port"}}, "http", "a.example", {"http://p:port", "", {}}},
    };
    // Remember why cases were left out, so that the skip message at the end names only the reasons
    // that applied.
    bool leftOutCase = false;
    bool leftOutEmpty = false;
    for (const Case& c : cases) {
        bool namesDifferInCaseOnly = false;
        bool setsAnEmptyValue = false;
        for (std::size_t i = 0; i < c.variables.size(); ++i) {
            for (std::size_t j = 0; j < c.variables.size(); ++j) {
                // Compares each name with the others in upper case; i != j keeps a name from
                // matching itself. For https_proxy beside HTTPS_PROXY this gives true, for
                // http_proxy beside all_proxy it stays false.
                namesDifferInCaseOnly = namesDifferInCaseOnly ||
                                        (i != j && asciiUpper(c.variables[i].first) == asciiUpper(c.variables[j].first));
            }
            // HTTP_PROXY counts even when it is set alone: its case expects the variable to be
            // ignored, which cannot hold where the name also means http_proxy.
            namesDifferInCaseOnly = namesDifferInCaseOnly || std::string(c.variables[i].first) == "HTTP_PROXY";
            setsAnEmptyValue = setsAnEmptyValue || c.variables[i].second.empty();
        }
        // Leaves out single cases instead of the whole test, so the remaining ones still run on
        // Windows. This comes before the environment is touched.
        if (Velgar::Testing::onWindows() && (namesDifferInCaseOnly || setsAnEmptyValue)) {
            leftOutCase = leftOutCase || namesDifferInCaseOnly;
            leftOutEmpty = leftOutEmpty || setsAnEmptyValue;
            continue;
        }
        // Made inside the loop, so that one case's variables do not reach the next. The cases
        // count on starting without proxy variables: the first sets nothing and expects an empty
        // route.
        OrbTest::ScopedProxyEnvironment environment;
        for (const auto& [name, value] : c.variables) {
            environment.set(name, value);
        }
        expectRoute(environmentRoute(c.scheme, c.host), c.expected, c.name);
        std::string problem;
        // The same route must come out when the empty option defers to the environment. The choice
        // is read while the variables are still set, since environment lives to the end of this
        // turn.
        expectRoute(readProxyOption("", problem)->routeFor(c.scheme, c.host), c.expected, c.name);
    }
    // Windows's variable names ignore case, so http_proxy and HTTP_PROXY are
    // one variable (curl reads them alike there); its C runtime removes a
    // variable set to the empty text.
    if (leftOutCase || leftOutEmpty) {
        // Stands after the loop because GTEST_SKIP returns from the test; any earlier and the
        // cases that can run would be lost.
        GTEST_SKIP() << "the cases that need "
                     << (leftOutCase ? "variable names that differ in case only" : "")
                     << (leftOutCase && leftOutEmpty ? " or " : "")
                     << (leftOutEmpty ? "an empty variable" : "")
                     << ": Windows's names ignore case and its C runtime removes a variable set to \"\"";
    }
}

}  // namespace

// Where a request's own cookies go when the transfer follows redirects: to the
// host of the request URL on every hop, never to another host; and what the
// response reports as cookies. 127.0.0.1 and localhost are two hosts to the
// transport, though both reach the same loopback servers.
#include <Networking/Adapters/Adapters.h>
#include <Networking/Http/HttpClient.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <Support/EchoReport.h>
#include <Support/RawServer.h>
#include <Support/TestServer.h>

#include "LoopbackClient.h"

namespace {

using namespace Velgar::Networking;
using Velgar::Testing::EchoReport;
using Velgar::Testing::parseEchoReport;
using Velgar::Testing::RawServer;
using Velgar::Testing::TestServer;
using CookieMap = std::map<std::string, std::string>;

// Escapes every byte but letters and digits, so that a URL fits into a query
// value (and one escaped URL into another).
std::string escaped(const std::string& text) {
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte >= '0' && byte <= '9') || (byte >= 'a' && byte <= 'z') ||
            (byte >= 'A' && byte <= 'Z')) {
            out += c;
        } else {
            char escape[4];
            std::snprintf(escape, sizeof escape, "%%%02X", byte);
            out += escape;
        }
    }
    return out;
}

// A URL on the TestServer at `origin` that answers 302 to `target`.
std::string redirectTo(const std::string& origin, const std::string& target) {
    return origin + "/redirect-to?url=" + escaped(target);
}

std::string onLocalhost(int port, const std::string& path) {
    return "http://localhost:" + std::to_string(port) + path;
}

using Velgar::Testing::headLines;

// Lines of a RawServer's echoed head that carry cookies.
std::vector<std::string> cookieLines(const std::string& head) {
    std::vector<std::string> found;
    for (const std::string& line : headLines(head)) {
        if (line.size() >= 7 &&
            std::equal(line.begin(), line.begin() + 7, "cookie:", [](char a, char b) {
                return std::tolower(static_cast<unsigned char>(a)) == b;
            })) {
            found.push_back(line);
        }
    }
    return found;
}

// "b=2; a=1" -> {"a=1", "b=2"}: the order of the pairs is the transport's.
std::vector<std::string> sortedPairs(const std::string& value) {
    std::vector<std::string> pairs;
    std::size_t start = 0;
    for (std::size_t end; (end = value.find("; ", start)) != std::string::npos; start = end + 2) {
        pairs.push_back(value.substr(start, end - start));
    }
    pairs.push_back(value.substr(start));
    std::sort(pairs.begin(), pairs.end());
    return pairs;
}

std::vector<std::string> sortedPairs(const CookieMap& cookies) {
    std::vector<std::string> pairs;
    for (const auto& [name, value] : cookies) {
        pairs.push_back(name + "=" + value);
    }
    std::sort(pairs.begin(), pairs.end());
    return pairs;
}

// The pairs of the only Cookie field a TestServer saw.
std::vector<std::string> echoedCookiePairs(const EchoReport& echo) {
    EXPECT_EQ(echo.headerCount("Cookie"), 1u);
    return sortedPairs(echo.header("Cookie"));
}

// Cookie sets that travel through the cookie engine and sets that it cannot
// take unchanged; each must reach the request host, whole and in one field.
struct CookieCase {
    const char* name;
    CookieMap cookies;
    HeaderMap headers;
    // Small enough for the HTTP test server's limit on one header line.
    bool fitsTestServer = true;
};

std::vector<CookieCase> cookieCases() {
    CookieMap many;
    for (int i = 0; i < 200; ++i) {
        many["c" + std::to_string(i)] = "v" + std::to_string(i);
    }
    return {
        {"plain", {{"session", "s1"}, {"theme", "dark"}}, {}},
        {"secure prefixes over http",
         {{"__Secure-sid", "s1"}, {"__Host-id", "h"}, {"plain", "p"}},
         {}},
        {"empty name and value", {{"", "anonymous"}, {"session", "s1"}, {"empty", ""}}, {}},
        {"more than the engine sends", many, {}},
        {"own Host field", {{"session", "s1"}}, {{"Host", "app.example"}}},
        {"longer than the engine sends",
         {{"big", std::string(9000, 'x')}, {"session", "s1"}},
         {},
         false},
    };
}

class CookieScopeTest : public Velgar::Testing::LoopbackClientTest {
protected:
    Response get(const std::string& url, const CookieMap& cookies, const HeaderMap& headers = {}) {
        Request request;
        request.url = Url(url);
        EXPECT_TRUE(request.url.isValid()) << url;
        request.cookies = cookies;
        request.headers = headers;
        const Response response = client->get(request, options);
        EXPECT_EQ(response.error.code, ErrorCode::Ok) << url << ": " << response.error.message;
        return response;
    }

    TestServer first;   // reached as 127.0.0.1, the host of every request URL
    TestServer second;  // reached as localhost
    RawServer raw{RawServer::Mode::EchoRawHead};
};

TEST_F(CookieScopeTest, RequestHostGetsEveryCookieOnceInOneField) {
    for (const CookieCase& c : cookieCases()) {
        SCOPED_TRACE(c.name);
        const std::vector<std::string> lines =
            cookieLines(get(raw.url("/"), c.cookies, c.headers).text);
        ASSERT_EQ(lines.size(), 1u);
        ASSERT_EQ(lines[0].compare(0, 8, "Cookie: "), 0) << lines[0];
        EXPECT_EQ(sortedPairs(lines[0].substr(8)), sortedPairs(c.cookies));
    }
}

TEST_F(CookieScopeTest, RedirectToAnotherHostCarriesNoneOfThem) {
    for (const CookieCase& c : cookieCases()) {
        if (!c.fitsTestServer) {
            continue;
        }
        SCOPED_TRACE(c.name);
        // The first hop answers only when it could read the request.
        const Response response =
            get(redirectTo(first.url(), onLocalhost(raw.port(), "/")), c.cookies, c.headers);
        ASSERT_EQ(headLines(response.text).at(0), "GET / HTTP/1.1");
        EXPECT_TRUE(cookieLines(response.text).empty()) << response.text;
    }
}

TEST_F(CookieScopeTest, RedirectBackToTheRequestHostCarriesThemAgain) {
    for (const CookieCase& c : cookieCases()) {
        if (!c.fitsTestServer) {
            continue;
        }
        SCOPED_TRACE(c.name);
        // 127.0.0.1 -> localhost -> 127.0.0.1, on the port of the request URL.
        const Response response = get(
            redirectTo(first.url(), redirectTo(onLocalhost(second.port(), ""), first.url("/echo"))),
            c.cookies, c.headers);
        const EchoReport echo = parseEchoReport(response.text);
        ASSERT_EQ(echo.target, "/echo");
        EXPECT_EQ(echoedCookiePairs(echo), sortedPairs(c.cookies));
    }
}

TEST_F(CookieScopeTest, CookieSetOnTheWayJoinsTheRequestCookiesInOneField) {
    const Response response =
        get(first.url("/cookies/redirect?hop=42"), {{"session", "s1"}, {"theme", "dark"}});
    const EchoReport echo = parseEchoReport(response.text);
    ASSERT_EQ(echo.target, "/echo");
    EXPECT_EQ(echoedCookiePairs(echo),
              (std::vector<std::string>{"hop=42", "session=s1", "theme=dark"}));
    EXPECT_EQ(response.cookies, (CookieMap{{"hop", "42"}}));
}

TEST_F(CookieScopeTest, ResponseCookiesAreWhatTheServersSet) {
    const CookieMap sent = {{"session", "s1"}, {"theme", "dark"}};
    struct Case {
        const char* name;
        std::string url;
        CookieMap expected;
    };
    const std::vector<Case> cases = {
        {"nothing set", first.url("/echo"), {}},
        {"a new cookie", first.url("/cookies/set?lang=en"), {{"lang", "en"}}},
        {"a request cookie renewed",
         first.url("/cookies/redirect?session=renewed"),
         {{"session", "renewed"}}},
        {"a request cookie set again unchanged",
         first.url("/cookies/set?session=s1"),
         {{"session", "s1"}}},
        {"another host using a request cookie's name",
         redirectTo(first.url(), onLocalhost(second.port(), "/cookies/set?session=other")),
         {{"session", "other"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(get(c.url, sent).cookies, c.expected);
    }
}

TEST_F(CookieScopeTest, RenewedCookieReplacesTheRequestCookieOnTheNextHop) {
    const Response response =
        get(first.url("/cookies/redirect?session=renewed"), {{"session", "s1"}, {"theme", "dark"}});
    EXPECT_EQ(echoedCookiePairs(parseEchoReport(response.text)),
              (std::vector<std::string>{"session=renewed", "theme=dark"}));
}

TEST_F(CookieScopeTest, CallersOwnCookieFieldWins) {
    const std::string head = get(raw.url("/"), {{"session", "s1"}}, {{"Cookie", "mine=1"}}).text;
    EXPECT_EQ(cookieLines(head), std::vector<std::string>{"Cookie: mine=1"});
}

TEST_F(CookieScopeTest, JarCookiesOfOneHostDoNotFollowARedirectToAnother) {
    auto jar = std::make_shared<CookieJar>();
    const std::shared_ptr<IHttpClient> network = createHttpClient(HttpClientType::Cpr);
    const std::unique_ptr<IHttpClient> cookieClient =
        addCookieJarAdapter(Velgar::NotNull(network), jar);
    auto through = [&](const std::string& url) {
        Request request;
        request.url = Url(url);
        const Response response = cookieClient->get(request, options);
        EXPECT_EQ(response.error.code, ErrorCode::Ok) << url << ": " << response.error.message;
        return response;
    };

    ASSERT_EQ(through(first.url("/cookies/set?session=secret")).cookies,
              (CookieMap{{"session", "secret"}}));
    // The stored cookie goes with requests to its host, redirect hops included...
    const EchoReport echo =
        parseEchoReport(through(redirectTo(first.url(), first.url("/echo"))).text);
    ASSERT_EQ(echo.target, "/echo");
    EXPECT_EQ(echoedCookiePairs(echo), std::vector<std::string>{"session=secret"});
    // ...and not to the host a redirect leads to.
    const std::string head = through(redirectTo(first.url(), onLocalhost(raw.port(), "/"))).text;
    ASSERT_EQ(headLines(head).at(0), "GET / HTTP/1.1");
    EXPECT_TRUE(cookieLines(head).empty()) << head;
}

}  // namespace

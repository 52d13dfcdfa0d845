// RFC 6265 behaviour of the cookie adapter over a BrowserCookieJar, on the
// wire: requests for many host names go through one loopback server used as
// a proxy (BrowserCookieSites.h), so domain rules work without DNS.
#include <Networking/Adapters/Adapters.h>
#include <Networking/CookieJar/BrowserCookieJar.h>

#include <Support/EchoReport.h>
#include <Support/RawServer.h>
#include <Support/TestServer.h>

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "BrowserCookieSites.h"

namespace Velgar::Networking {
namespace {

using namespace std::chrono_literals;
using Testing::encoded;
using Testing::pairsOf;
using Testing::setting;
using Testing::SiteServer;
using TimePoint = std::chrono::system_clock::time_point;

// Formats a time for an Expires attribute. The result has whole seconds only, so a test must step
// its clock well past the moment it asked for: an expiry of 3 s is checked after 4 s.
std::string httpDate(TimePoint time) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    std::tm parts{};
    gmtime_r(&seconds, &parts);
    // Such a date, like "Thu, 01 Jan 1970 00:00:01 GMT", takes 29 characters and the terminator,
    // so the buffer has ample room.
    char text[64];
    std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &parts);
    return text;
}

class BrowserCookieEndToEndTest : public ::testing::Test {
protected:
    // Declared first and therefore destroyed last, so the server still runs while the client is
    // torn down.
    SiteServer sites;
    // The jar's clock. Tests advance it through this pointer instead of sleeping; it starts at the
    // real time, so dates derived from it are realistic.
    std::shared_ptr<TimePoint> now = std::make_shared<TimePoint>(std::chrono::system_clock::now());
    // The lambda holds its own shared pointer to the same time point: a change to *now is seen at
    // the jar's next lookup, and the clock lives as long as the jar.
    std::shared_ptr<BrowserCookieJar> jar =
        std::make_shared<BrowserCookieJar>([now = now] { return *now; });
    std::shared_ptr<IHttpClient> client = addCookieJarAdapter(
        NotNull<std::shared_ptr<IHttpClient>>(
            std::shared_ptr<IHttpClient>(createHttpClient(HttpClientType::Cpr))),
        jar);

    // Sends one request through the cookie adapter. Failures are recorded without stopping the
    // test, because the function must return a response.
    Response get(const std::string& url, bool viaProxy = true) {
        Request request;
        request.url = Url(url);
        EXPECT_TRUE(request.url.isValid()) << url;
        Options options;
        options.timeout = 10s;
        if (viaProxy) {
            // With the proxy set, the made-up host names never need resolving; the server learns
            // the intended site from the Host field.
            options.proxy = sites.address();
        }
        Response response = client->get(request, options);
        EXPECT_EQ(response.error.code, ErrorCode::Ok) << url << ": " << response.error.message;
        return response;
    }
    // The Cookie fields the site saw, "\n"-joined.
    std::string sentTo(const std::string& url) { return get(url).text; }
    // Goes through the same client as every other request, so the cookies reach the jar by way of
    // the adapter. The request path is "/set", which makes "/" the default path of cookies without
    // a Path.
    void set(const std::string& origin, const std::vector<std::string>& cookies) {
        get(origin + setting(cookies));
    }
};

TEST_F(BrowserCookieEndToEndTest, HostOnlyAndDomainCookies) {
    set("http://www.shop.example", {"hostonly=1", "wide=2; Domain=shop.example"});
    EXPECT_EQ(sentTo("http://www.shop.example/page"), "hostonly=1; wide=2");
    EXPECT_EQ(sentTo("http://shop.example/"), "wide=2");
    EXPECT_EQ(sentTo("http://img.shop.example/"), "wide=2");
    // Even a subdomain of the host that set it does not get the host-only cookie, while the domain
    // cookie reaches any depth.
    EXPECT_EQ(sentTo("http://sub.www.shop.example/"), "wide=2");
    EXPECT_EQ(sentTo("http://other.example/"), "");
    // The name ends in "shop.example" as text, but a domain match must begin at a dot.
    EXPECT_EQ(sentTo("http://notshop.example/"), "");

    // A Domain the host does not belong to is refused.
    set("http://www.shop.example", {"foreign=1; Domain=other.example"});
    EXPECT_EQ(sentTo("http://other.example/"), "");
}

TEST_F(BrowserCookieEndToEndTest, PublicSuffixDomainsAreRefused) {
    set("http://shop.example.co.uk",
        {"suffix=1; Domain=co.uk", "tld=1; Domain=uk", "site=1; Domain=example.co.uk"});
    EXPECT_EQ(sentTo("http://rival.co.uk/"), "");
    // Of the three cookies only the one for the registrable domain was kept; "co.uk" and "uk" are
    // public suffixes.
    EXPECT_EQ(sentTo("http://www.example.co.uk/"), "site=1");
    set("http://blog.user.github.io", {"pages=1; Domain=github.io"});
    EXPECT_EQ(sentTo("http://someone-else.github.io/"), "");
    // The cookie is dropped altogether and not turned into a host-only one, so even the host that
    // set it gets nothing back.
    EXPECT_EQ(sentTo("http://blog.user.github.io/"), "");
}

TEST_F(BrowserCookieEndToEndTest, PathScopingAndOrderOnTheWire) {
    set("http://app.example", {"root=1; Path=/", "admin=2; Path=/admin"});
    get("http://app.example" + setting({"deflt=3"}, "/admin/tools/set"));
    // The longest path comes first. The cookie without a Path was set from "/admin/tools/set" and
    // so has the path "/admin/tools".
    EXPECT_EQ(sentTo("http://app.example/admin/tools/x"), "deflt=3; admin=2; root=1");
    EXPECT_EQ(sentTo("http://app.example/admin"), "admin=2; root=1");
    // "/administrator" begins with "/admin", but the next character is not "/", so the path does
    // not match.
    EXPECT_EQ(sentTo("http://app.example/administrator"), "root=1");
    EXPECT_EQ(sentTo("http://app.example/"), "root=1");
}

TEST_F(BrowserCookieEndToEndTest, DeletionByMaxAgeAndByAPastDate) {
    set("http://app.example", {"a=1", "b=2", "c=3; Path=/x"});
    set("http://app.example", {"a=; Max-Age=0", "b=gone; Expires=Thu, 01 Jan 1970 00:00:01 GMT"});
    // The first two cookies have the path "/" and would match here too, so their absence shows
    // that they were deleted and not merely out of scope.
    EXPECT_EQ(sentTo("http://app.example/x"), "c=3");
    // Only the cookie of the same path is deleted.
    set("http://app.example", {"c=; Max-Age=0"});
    EXPECT_EQ(sentTo("http://app.example/x"), "c=3");
    set("http://app.example", {"c=; Max-Age=0; Path=/x"});
    // Name, host and path now all agree with the stored cookie, so this deletion takes effect.
    EXPECT_EQ(sentTo("http://app.example/x"), "");
}

TEST_F(BrowserCookieEndToEndTest, ServerSetExpiryIsCheckedAtLookup) {
    set("http://app.example",
        {"soon=1; Expires=" + httpDate(*now + 3s), "age=1; Max-Age=60", "session=1"});
    EXPECT_EQ(sentTo("http://app.example/"), "soon=1; age=1; session=1");
    *now += 4s;
    // Four seconds on, the three-second cookie has lapsed, though no response has touched the jar
    // since.
    EXPECT_EQ(sentTo("http://app.example/"), "age=1; session=1");
    *now += 60s;
    // The clock now stands 64 s after the start, past the 60 s of Max-Age. A cookie without an
    // expiry is not affected by time.
    EXPECT_EQ(sentTo("http://app.example/"), "session=1");
}

TEST_F(BrowserCookieEndToEndTest, PrefixesAndSecureAreRefusedFromPlainHttp) {
    set("http://app.example", {"s=1; Secure", "__Secure-a=1; Secure", "__Host-b=1; Secure; Path=/",
                               "__Secure-c=1", "plain=1"});
    EXPECT_EQ(sentTo("http://app.example/"), "plain=1");
    // Looks into the jar itself: a stored Secure cookie would also be withheld from plain HTTP, so
    // the request above cannot tell refusal from withholding.
    EXPECT_EQ(jar->allCookies().size(), 1u);
}

TEST_F(BrowserCookieEndToEndTest, CookiesOfRedirectHopsAreFiledUnderTheHostThatSetThem) {
    // www.shop.example sets one cookie of its own and one for shop.example,
    // then sends the client to tracker.example, which sets its own and
    // redirects back to www.shop.example, which sets a last one.
    const std::string viaTracker =
        "http://tracker.example" + setting({"track=3"}, "/redirect") +
        "&to=" + encoded("http://www.shop.example" + setting({"last=4"}));
    get("http://www.shop.example" + setting({"own=1", "wide=2; Domain=shop.example"}, "/redirect") +
        "&to=" + encoded(viaTracker));
    // Must come before the lookups below, since each of those adds its own host to the list.
    ASSERT_EQ(sites.hostsSeen(), (std::vector<std::string>{"www.shop.example", "tracker.example",
                                                           "www.shop.example"}));

    // The hops' cookies come in the transport's order: compare as sets.
    EXPECT_EQ(pairsOf(sentTo("http://www.shop.example/")),
              (std::set<std::string>{"own=1", "wide=2", "last=4"}));
    EXPECT_EQ(sentTo("http://tracker.example/"), "track=3");
    // The cookie with a Domain is the only one of the four that leaves the host which set it.
    EXPECT_EQ(sentTo("http://shop.example/"), "wide=2");
}

TEST_F(BrowserCookieEndToEndTest, PerSiteLimitKeepsRequestsWorking) {
    // Four responses of fifty cookies each to one site: 200 cookies, of which
    // the 180 most recent stay, and every request still goes out whole.
    for (int round = 0; round < 4; ++round) {
        std::vector<std::string> cookies;
        for (int i = 0; i < 50; ++i) {
            cookies.push_back("r" + std::to_string(round) + "c" + std::to_string(i) + "=" +
                              std::string(20, 'v'));
        }
        set("http://big.example", cookies);
    }
    const std::string sent = sentTo("http://big.example/");
    // The values consist of "v" alone, so each cookie contributes exactly one "=" and counting
    // them counts the cookies.
    EXPECT_EQ(std::count(sent.begin(), sent.end(), '='), 180);
    // 200 less 180 leaves 20 to drop, the oldest being numbers 0 to 19 of the first round. This
    // line and the next pin both sides of that boundary.
    EXPECT_EQ(sent.find("r0c19="), std::string::npos);
    EXPECT_NE(sent.find("r0c20="), std::string::npos);
    EXPECT_NE(sent.find("r3c49="), std::string::npos);
    // The server joins several Cookie fields with a newline, so none here means that all 180 went
    // out in one field.
    EXPECT_EQ(sent.find('\n'), std::string::npos);
}

// Two names of one machine, reached directly: 127.0.0.1 redirects to
// localhost, which sets a cookie; with either store it goes back to localhost,
// never to 127.0.0.1.
TEST(CookieHostsEndToEndTest, ACookieSetByLocalhostAfterARedirectFrom127001StaysWithLocalhost) {
    SiteServer sites;
    const std::string port = std::to_string(sites.port());
    const std::vector<std::shared_ptr<ICookieJar>> stores = {std::make_shared<CookieJar>(),
                                                             std::make_shared<BrowserCookieJar>()};
    // Every store gets its own client, so the second pass cannot profit from cookies of the first.
    for (const std::shared_ptr<ICookieJar>& store : stores) {
        // Tells the stores apart for failure messages: the condition asks whether the optional
        // holds a value, not whether the text is empty. An empty BrowserCookieJar still returns a
        // value, while CookieJar returns none.
        SCOPED_TRACE(store->cookieHeaderForUrl(Url("http://x/")) ? "BrowserCookieJar" : "CookieJar");
        auto client = addCookieJarAdapter(
            NotNull<std::shared_ptr<IHttpClient>>(
                std::shared_ptr<IHttpClient>(createHttpClient(HttpClientType::Cpr))),
            store);
        // The options name no proxy, so the host in the URL is the one really contacted.
        auto get = [&](const std::string& url) {
            Request request;
            request.url = Url(url);
            const Response response = client->get(request, Options{});
            EXPECT_EQ(response.error.code, ErrorCode::Ok) << url << ": " << response.error.message;
            return response.text;
        };
        get("http://127.0.0.1:" + port + setting({"ip=1"}, "/redirect") + "&to=" +
            encoded("http://localhost:" + port + setting({"lh=1"})));
        EXPECT_EQ(get("http://127.0.0.1:" + port + "/"), "ip=1");
        EXPECT_EQ(get("http://localhost:" + port + "/"), "lh=1");
    }
}

TEST(BrowserCookieWireTest, OneCookieFieldWithNamesAndValuesAsTheServerSetThem) {
    // Answers with fixed bytes, so the odd cookie values reach the client exactly as written here.
    Testing::RawServer raw([](const std::string&, std::size_t index) -> std::string {
        // Only the first request is given cookies; the second is there to show what is sent back.
        if (index == 0) {
            return "HTTP/1.1 200 OK\r\nSet-Cookie: q=\"a b\"\r\n"
                   "Set-Cookie: deep=%41%zz; Path=/next\r\nSet-Cookie: eq==x=\r\n"
                   "Content-Length: 0\r\n\r\n";
        }
        return "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n";
    });
    auto client = addCookieJarAdapter(
        NotNull<std::shared_ptr<IHttpClient>>(
            std::shared_ptr<IHttpClient>(createHttpClient(HttpClientType::Cpr))),
        std::make_shared<BrowserCookieJar>());
    // The first path collects the cookies. The second lies below "/next", so the cookie limited to
    // that path applies as well.
    for (const char* path : {"/start", "/next/page"}) {
        Request request;
        request.url = Url(raw.url(path));
        // Stops the test on failure, as the lookup of the second recorded request below needs both
        // to have arrived.
        ASSERT_EQ(client->get(request, Options{}).error.code, ErrorCode::Ok);
    }
    const std::string head = raw.requests().at(1);
    // The longest path leads, then the others in the order they were set. Quotes, the space and
    // the malformed "%zz" stay untouched, and "eq==x=" splits at its first "=" only. The line
    // breaks in the pattern make it match the whole field.
    EXPECT_NE(head.find("\r\nCookie: deep=%41%zz; q=\"a b\"; eq==x=\r\n"), std::string::npos)
        << head;
    // First and last occurrence coincide, so there is one field. With none at all they would be
    // equal too, which the check above rules out.
    EXPECT_EQ(head.find("Cookie:"), head.rfind("Cookie:")) << head;
}

TEST(BrowserCookieSecureEndToEndTest, SecureCookiesTravelOverHttpsOnly) {
    Testing::TestServer https(Testing::TestServer::Tls::On);
    Testing::TestServer http;
    auto jar = std::make_shared<BrowserCookieJar>();
    ClientSettings settings;
    // Lets the client accept the TLS test server without verifying its certificate; the first
    // request below finds out whether the setting is honoured.
    settings.tls.verifyPeer = false;
    auto client = addCookieJarAdapter(
        NotNull<std::shared_ptr<IHttpClient>>(
            std::shared_ptr<IHttpClient>(createHttpClient(HttpClientType::Cpr, settings))),
        jar);
    // Returns the Cookie field as the server saw it, so the checks cover what was sent and not
    // just what the jar holds.
    auto cookieSent = [&](const std::string& url) {
        Request request;
        request.url = Url(url);
        const Response response = client->get(request, Options{});
        EXPECT_EQ(response.error.code, ErrorCode::Ok) << url << ": " << response.error.message;
        return Testing::parseEchoReport(response.text).header("Cookie");
    };
    // One cookie per answer: a Url holds one value per parameter name.
    auto setCookie = [&](const Testing::TestServer& server, const std::string& cookie) {
        Request set;
        set.url = Url(server.url("/response-headers?Set-Cookie=" + encoded(cookie)));
        return client->get(set, Options{});
    };
    // The response is kept because a certificate error here means that the rest cannot run, and
    // the test is then skipped instead of failed.
    const Response first = setCookie(https, "sid=1; Secure; HttpOnly");
    if (first.error.code == ErrorCode::SslRemoteCertificateError) {
        GTEST_SKIP() << "this build does not honour ClientSettings::tls.verifyPeer";
    }
    ASSERT_EQ(first.error.code, ErrorCode::Ok) << first.error.message;
    // A name with the "__Host-" prefix is accepted only with Secure, the path "/" and no Domain,
    // over a secure connection.
    setCookie(https, "__Host-id=2; Secure; Path=/");
    setCookie(https, "plain=3");

    // Cookies do not depend on the port: both servers are 127.0.0.1.
    EXPECT_EQ(cookieSent(https.url("/echo")), "sid=1; __Host-id=2; plain=3");
    // It was set over https but without Secure, so it may travel over plain HTTP as well.
    EXPECT_EQ(cookieSent(http.url("/echo")), "plain=3");

    // Plain http can neither replace nor delete the Secure cookies.
    setCookie(http, "sid=forged");
    setCookie(http, "__Host-id=; Max-Age=0");
    // Values and order are both unchanged: the forged value was not stored and the deletion did
    // nothing.
    EXPECT_EQ(cookieSent(https.url("/echo")), "sid=1; __Host-id=2; plain=3");
}

}  // namespace
}  // namespace Velgar::Networking

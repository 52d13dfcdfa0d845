// What the cookie adapter sends and files, over a recording client: for a
// store that writes its own Cookie field (BrowserCookieJar, or a double that
// says it does) and for CookieJar, with cookies set by the request host, by
// other hosts on redirect hops, and by the final response.
#include <Networking/Adapters/Adapters.h>
#include <Networking/CookieJar/BrowserCookieJar.h>

#include <Support/Doubles/RecordingHttpClient.h>

#include <Support/RequestFor.h>

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Velgar::Networking {
namespace {

using Velgar::Testing::requestFor;
using namespace std::chrono_literals;
using Testing::makeResponse;
using Testing::RecordingHttpClient;

// Says it writes the Cookie field itself, and keeps what it is handed.
class FieldWritingJar : public ICookieJar {
public:
    // Counts its calls, so a test can show that the adapter does not also ask for single cookies
    // when the store writes the field itself. The counter is mutable because lookups are const.
    std::vector<Cookie> cookiesForUrl(const Url&) const override {
        ++cookieLookups;
        return {};
    }
    bool deleteCookie(const Cookie&) override { return false; }
    // Both overloads record into the same list, so a test need not care which one the adapter
    // calls.
    void insertCookie(Cookie&& cookie) override { inserted.push_back(std::move(cookie)); }
    void insertCookie(const Cookie& cookie) override { inserted.push_back(cookie); }
    std::optional<std::string> cookieHeaderForUrl(const Url&) const override { return field; }

    std::string field;
    mutable int cookieLookups = 0;
    std::vector<Cookie> inserted;
};

// Builds an entry as a client would list it in Response::cookieList. Unless told otherwise it is
// host-only with the path "/"; tests add Secure, HttpOnly and expiry themselves.
ResponseCookie transportCookie(const std::string& name, const std::string& value,
                               const std::string& domain, bool hostOnly = true,
                               const std::string& path = "/") {
    ResponseCookie cookie;
    cookie.name = name;
    cookie.value = value;
    cookie.domain = domain;
    cookie.hostOnly = hostOnly;
    cookie.path = path;
    return cookie;
}

class CookieAdapterHostsTest : public ::testing::Test {
protected:
    // Shared with the adapter, so the recorded calls can still be read once the adapter is gone.
    std::shared_ptr<RecordingHttpClient> base = std::make_shared<RecordingHttpClient>();

    // Tests often use the result as a temporary that dies with its statement. What must last
    // between requests lives in the jar and the base client.
    std::unique_ptr<IHttpClient> over(const std::shared_ptr<ICookieJar>& jar) {
        return addCookieJarAdapter(NotNull<std::shared_ptr<IHttpClient>>(base), jar);
    }
};

TEST_F(CookieAdapterHostsTest, AStoresOwnFieldGoesOutAsTheRequestsCookieHeader) {
    auto jar = std::make_shared<FieldWritingJar>();
    jar->field = "b=2; a=\"1\"";
    auto adapter = over(jar);
    Request request = requestFor("http://h.example/");
    // The store's field replaces these cookies: the request that goes out must have an empty
    // cookie map, or two sources would compete for one header.
    request.cookies = {{"mine", "1"}};
    adapter->get(request, Options{});

    const Request& sent = base->lastCall().request;
    EXPECT_TRUE(sent.cookies.empty());
    EXPECT_EQ(sent.headers.at("cookie"), "b=2; a=\"1\"");
    // The ready-made field was enough; the adapter did not fall back to looking up cookies one by
    // one.
    EXPECT_EQ(jar->cookieLookups, 0);

    // A caller's own Cookie field stands; no field at all when none applies.
    request.headers["Cookie"] = "caller=1";
    adapter->get(request, Options{});
    EXPECT_EQ(base->lastCall().request.headers.at("Cookie"), "caller=1");
    jar->field = "";
    // Uses a new request, because the earlier one still carries the caller's header. An empty
    // field must lead to no Cookie header, not to an empty one.
    adapter->get(requestFor("http://h.example/"), Options{});
    EXPECT_EQ(base->lastCall().request.headers.count("Cookie"), 0u);
}

// The request goes to a.example but the response comes from b.example, so anything filed by the
// request URL shows up at once.
TEST_F(CookieAdapterHostsTest, FinalSetCookieFieldsAreReadAgainstTheFinalUrl) {
    auto jar = std::make_shared<FieldWritingJar>();
    Response response = makeResponse(ErrorCode::Ok, 200);
    response.url = "https://b.example/docs/page";
    // Several Set-Cookie fields arrive as one header value, separated by newlines. The comma
    // inside the Expires date must not split a cookie.
    response.headers["Set-Cookie"] =
        "plain=1\nscoped=2; Path=/; Secure; HttpOnly\ngone=; Max-Age=0\nwide=3; Domain=.B.example; "
        "Expires=Fri, 01 Jan 2100 00:00:00 GMT";
    // The transport lists what it still holds of them, with its own reading.
    response.cookieList = {transportCookie("plain", "1", "b.example", true, "/docs"),
                           transportCookie("scoped", "2", "b.example"),
                           transportCookie("wide", "3", "b.example", false, "/docs")};
    base->setResponse(response);
    over(jar)->get(requestFor("http://a.example/start"), Options{});

    // Four fields give four insertions. The three list entries belong to the same final host and
    // must not be added a second time.
    ASSERT_EQ(jar->inserted.size(), 4u);
    const Cookie& plain = jar->inserted[0];
    EXPECT_EQ(plain.name, "plain");
    EXPECT_EQ(plain.url, Url("https://b.example/docs/page"));
    // Derived from the final URL: "/docs/page" up to its last slash gives "/docs".
    EXPECT_EQ(plain.path, "/docs");
    // An empty domain marks a host-only cookie; the host is then taken from its URL.
    EXPECT_EQ(plain.domain, "");
    const Cookie& scoped = jar->inserted[1];
    EXPECT_TRUE(scoped.secure && scoped.httpOnly);
    EXPECT_EQ(scoped.path, "/");
    // The deletion the transport's list cannot show.
    const Cookie& gone = jar->inserted[2];
    EXPECT_EQ(gone.name, "gone");
    ASSERT_TRUE(gone.expiry.has_value());
    // Max-Age=0 is turned into an expiry in the past, so the jar receives a deletion as an
    // ordinary insertion.
    EXPECT_LT(*gone.expiry, std::chrono::system_clock::now());
    // The leading dot is dropped and the name put in lower case: ".B.example" becomes "b.example".
    EXPECT_EQ(jar->inserted[3].domain, "b.example");
    EXPECT_TRUE(jar->inserted[3].expiry.has_value());
}

// The final response's header covers its own cookie alone, so those of earlier hosts can be learnt
// only from the list.
TEST_F(CookieAdapterHostsTest, CookiesOfEarlierHopsAreFiledUnderTheHostThatSetThem) {
    auto jar = std::make_shared<FieldWritingJar>();
    Response response = makeResponse(ErrorCode::Ok, 200);
    response.url = "http://final.example/";
    response.headers["Set-Cookie"] = "last=4";
    ResponseCookie secure = transportCookie("hop", "1", "first.example", true, "/app");
    secure.secure = true;
    secure.httpOnly = true;
    secure.expires = std::chrono::system_clock::now() + 1h;
    // One host-only cookie of the first host, one domain cookie, and the final host's cookie,
    // which the header above reports as well.
    response.cookieList = {secure, transportCookie("wide", "2", "shop.example", false),
                           transportCookie("last", "4", "final.example")};
    base->setResponse(response);
    over(jar)->get(requestFor("https://first.example/go"), Options{});

    ASSERT_EQ(jar->inserted.size(), 3u);
    const Cookie& hop = jar->inserted[0];
    // The list gives no URL, so one is made from the cookie's domain with "/" as path; the
    // cookie's own path is kept apart, as checked below.
    EXPECT_EQ(hop.url, Url("https://first.example/"));
    EXPECT_EQ(hop.domain, "");
    EXPECT_EQ(hop.path, "/app");
    EXPECT_TRUE(hop.secure && hop.httpOnly);
    EXPECT_EQ(hop.expiry, secure.expires);
    // This cookie is not Secure and the final URL is plain http, yet its URL uses https, like the
    // original request.
    EXPECT_EQ(jar->inserted[1].url, Url("https://shop.example/"));
    // It is not host-only, so the domain stays set; for the first cookie it was left empty.
    EXPECT_EQ(jar->inserted[1].domain, "shop.example");
    // The final host's cookie once, as its own field says.
    EXPECT_EQ(jar->inserted[2].name, "last");
    EXPECT_EQ(jar->inserted[2].url, Url("http://final.example/"));
}

// Here the response fills in the name and value map but neither a cookie list nor Set-Cookie
// fields, so no attributes are known.
TEST_F(CookieAdapterHostsTest, AClientReportingOnlyNamesGivesHostOnlyCookiesOfTheRequestHost) {
    auto jar = std::make_shared<BrowserCookieJar>();
    Response response = makeResponse(ErrorCode::Ok, 200);
    response.cookies = {{"a", "1"}};
    base->setResponse(response);
    over(jar)->get(requestFor("http://h.example/deep/page"), Options{});
    // Set from "/deep/page" but sent to "/" as well: without attributes the cookie gets the path
    // "/" and not the directory of the request.
    EXPECT_EQ(jar->cookieHeaderForUrl(Url("http://h.example/")).value(), "a=1");
    // Calling value() on the result is valid because this jar returns a value even when no cookie
    // applies.
    EXPECT_EQ(jar->cookieHeaderForUrl(Url("http://sub.h.example/")).value(), "");
}

TEST_F(CookieAdapterHostsTest, CookieJarFilesAnotherHostsCookieUnderThatHost) {
    auto jar = std::make_shared<CookieJar>();
    Response response = makeResponse(ErrorCode::Ok, 200);
    response.url = "http://localhost:8080/landing";
    // The map holds the cookies of all hosts without saying whose they are; filing by it alone
    // would give all three to 127.0.0.1.
    response.cookies = {{"ip", "1"}, {"lh", "2"}, {"wide", "3"}};
    ResponseCookie own = transportCookie("ip", "1", "127.0.0.1", true, "/app");
    own.httpOnly = true;
    response.cookieList = {own, transportCookie("lh", "2", "localhost"),
                           transportCookie("wide", "3", "example.com", false)};
    base->setResponse(response);
    const Request request = requestFor("http://127.0.0.1:8080/start?x=1");
    over(jar)->get(request, Options{});

    // The request host's cookie exactly as before, now with its attributes.
    const std::vector<Cookie> mine = jar->cookiesForUrl(request.url);
    // The cookie's path is "/app" and the lookup is for "/start", yet it is found: this jar's
    // lookup does not narrow by path.
    ASSERT_EQ(mine.size(), 1u);
    EXPECT_EQ(mine[0].name, "ip");
    // The request host's own cookie keeps the complete request URL, with port and query, unlike
    // those of other hosts.
    EXPECT_EQ(mine[0].url, request.url);
    EXPECT_EQ(mine[0].path, "/app");
    EXPECT_TRUE(mine[0].httpOnly);

    const std::vector<Cookie> theirs = jar->cookiesForUrl(Url("http://localhost/"));
    ASSERT_EQ(theirs.size(), 1u);
    EXPECT_EQ(theirs[0].name, "lh");
    // The made-up URL has no port, although the landing page was on 8080.
    EXPECT_EQ(theirs[0].url, Url("http://localhost/"));
    const std::vector<Cookie> domain = jar->cookiesForUrl(Url("http://example.com/"));
    ASSERT_EQ(domain.size(), 1u);
    EXPECT_EQ(domain[0].domain, "example.com");

    // So the next request to 127.0.0.1 carries its own cookie only.
    base->setResponse(makeResponse(ErrorCode::Ok, 200));
    over(jar)->get(request, Options{});
    // CookieJar supplies single cookies, so they go out in the request's cookie map and not as a
    // finished header.
    EXPECT_EQ(base->lastCall().request.cookies, (std::map<std::string, std::string>{{"ip", "1"}}));
}

}  // namespace
}  // namespace Velgar::Networking

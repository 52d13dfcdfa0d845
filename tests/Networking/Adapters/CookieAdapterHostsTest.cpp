// What the cookie adapter sends and files over clients of the caller's own:
// for a store that writes its own Cookie field (BrowserCookieJar, or a double
// that says it does) and for CookieJar, with a client that ignores
// Options::cookieJar and one that takes the jar as its engine.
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

TEST_F(CookieAdapterHostsTest, AClientThatIgnoresTheJarGetsItsSetCookieFieldsReadAgainstTheRequestUrl) {
    auto jar = std::make_shared<FieldWritingJar>();
    Response response = makeResponse(ErrorCode::Ok, 200);
    response.headers["Set-Cookie"] =
        "plain=1\nscoped=2; Path=/; Secure; HttpOnly\ngone=; Max-Age=0\nwide=3; Domain=.B.example; "
        "Expires=Fri, 01 Jan 2100 00:00:00 GMT";
    base->setResponse(response);
    const Request request = requestFor("https://b.example/docs/page");
    over(jar)->get(request, Options{});

    ASSERT_EQ(jar->inserted.size(), 4u);
    const Cookie& plain = jar->inserted[0];
    EXPECT_EQ(plain.name, "plain");
    EXPECT_EQ(plain.url, request.url);
    EXPECT_EQ(plain.path, "/docs");
    EXPECT_EQ(plain.domain, "");
    const Cookie& scoped = jar->inserted[1];
    EXPECT_TRUE(scoped.secure && scoped.httpOnly);
    EXPECT_EQ(scoped.path, "/");
    const Cookie& gone = jar->inserted[2];
    EXPECT_EQ(gone.name, "gone");
    ASSERT_TRUE(gone.expiry.has_value());
    EXPECT_LT(*gone.expiry, std::chrono::system_clock::now());
    EXPECT_EQ(jar->inserted[3].domain, "b.example");
    EXPECT_TRUE(jar->inserted[3].expiry.has_value());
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

TEST_F(CookieAdapterHostsTest, CookieJarFilesTheResponsesNamesUnderTheRequestUrl) {
    auto jar = std::make_shared<CookieJar>();
    Response response = makeResponse(ErrorCode::Ok, 200);
    response.cookies = {{"ip", "1"}, {"lh", "2"}};
    base->setResponse(response);
    const Request request = requestFor("http://127.0.0.1:8080/start?x=1");
    over(jar)->get(request, Options{});
    ASSERT_EQ(jar->cookiesForUrl(request.url).size(), 2u);
    EXPECT_EQ(jar->cookiesForUrl(request.url)[0].url, request.url);

    base->setResponse(makeResponse(ErrorCode::Ok, 200));
    over(jar)->get(request, Options{});
    EXPECT_EQ(base->lastCall().request.cookies,
              (std::map<std::string, std::string>{{"ip", "1"}, {"lh", "2"}}));
}

// A client that takes Options::cookieJar as its engine, as the library's own
// does: it files a cookie through it and reports the field as well.
class JarTakingClient : public IHttpClient {
public:
    Response get(const Request&, const Options& options) override {
        handedJar = options.cookieJar != nullptr;
        if (options.cookieJar) {
            options.cookieJar->cookieHeaderForUrl(Url("http://h.example/"));
            options.cookieJar->insertCookie(Cookie("hop", "1", Url("http://other.example/")));
        }
        Response response = makeResponse(ErrorCode::Ok, 200);
        response.headers["Set-Cookie"] = "hop=1";
        response.cookies = {{"hop", "1"}};
        return response;
    }
    Response head(const Request& request, const Options& options) override {
        return get(request, options);
    }
    Response post(const Request& request, const std::vector<MultipartPart>&,
                  const Options& options) override {
        return get(request, options);
    }
    Response post(const Request& request, const std::string&, const Options& options) override {
        return get(request, options);
    }
    bool handedJar = false;
};

TEST(CookieAdapterEngineTest, AClientTakingTheJarFilesEveryCookieItselfAndTheAdapterNoneAgain) {
    auto below = std::make_shared<JarTakingClient>();
    for (const bool browser : {true, false}) {
        SCOPED_TRACE(browser ? "FieldWritingJar" : "CookieJar");
        std::shared_ptr<ICookieJar> jar;
        auto fieldJar = std::make_shared<FieldWritingJar>();
        if (browser) {
            jar = fieldJar;
        } else {
            jar = std::make_shared<CookieJar>();
        }
        auto adapter = addCookieJarAdapter(NotNull<std::shared_ptr<IHttpClient>>(below), jar);
        Options options;
        adapter->get(requestFor("http://h.example/"), options);
        EXPECT_TRUE(below->handedJar);
        EXPECT_EQ(options.cookieJar, nullptr);  // the caller's options stay as they were
        if (browser) {
            ASSERT_EQ(fieldJar->inserted.size(), 1u);
            EXPECT_EQ(fieldJar->inserted[0].url, Url("http://other.example/"));
        } else {
            EXPECT_TRUE(jar->cookiesForUrl(Url("http://h.example/")).empty());
            EXPECT_EQ(jar->cookiesForUrl(Url("http://other.example/")).size(), 1u);
        }
    }
}

}  // namespace
}  // namespace Velgar::Networking

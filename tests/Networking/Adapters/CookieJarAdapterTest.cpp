/*
 * Exercises the client that addCookieJarAdapter puts around a base client: cookies found in a
 * store go out with the request, and cookies of the response go into the store. The fixture tests
 * run it over a real CookieJar and read the outcome from the request that reached the recording
 * base client, or from the jar. The store tests use a scripted jar instead, which pins the calls
 * the adapter makes and what happens when one throws. The last test passes no jar at all.
 */
#include <Networking/Adapters/Adapters.h>

#include <Support/Doubles/RecordingHttpClient.h>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace Velgar::Networking {
namespace {

using Testing::makeResponse;
using Testing::RecordedCall;
using Testing::RecordingHttpClient;
using CookieMap = std::map<std::string, std::string>;

// A store that hands out a fixed list and counts what the adapter does with it.
class ScriptedJar : public ICookieJar {
public:
    std::vector<Cookie> cookiesForUrl(const Url& url) const override {
        ++lookups;
        lastLookup = url;
        // The list goes back whole whatever the URL, so a test decides the order and can include
        // duplicate names.
        return answer;
    }
    bool deleteCookie(const Cookie&) override {
        ++deletions;
        return false;
    }
    void insertCookie(Cookie&& cookie) override {
        // The size plus one is the 1-based number of the insert in progress. With failOnInsert = 2
        // the first cookie is kept (0 + 1) and the second throws (1 + 1) before it is appended.
        if (failOnInsert != 0 && movedIn.size() + 1 == failOnInsert) {
            throw std::runtime_error("store full");
        }
        movedIn.push_back(cookie);
    }
    void insertCookie(const Cookie& cookie) override { copiedIn.push_back(cookie); }

    std::vector<Cookie> answer;
    std::size_t failOnInsert = 0;  // 1-based; 0: never
    // Mutable because cookiesForUrl is const and still has to record the call and its URL.
    mutable int lookups = 0;
    mutable Url lastLookup;
    int deletions = 0;
    // The two insertCookie overloads fill separate lists, which is how a test tells a moved insert
    // from a copied one.
    std::vector<Cookie> movedIn;
    std::vector<Cookie> copiedIn;
};

Request requestTo(const std::string& url, CookieMap cookies = {}) {
    Request request;
    request.url = Url(url);
    request.cookies = std::move(cookies);
    return request;
}

// Fills the parsed cookies directly and adds no Set-Cookie header, so the adapter has to take them
// from Response::cookies.
Response settingCookies(CookieMap cookies) {
    Response response = makeResponse(ErrorCode::Ok, 200);
    response.cookies = std::move(cookies);
    return response;
}

class CookieJarAdapterTest : public ::testing::Test {
protected:
    // Members are initialised in declaration order: base and jar must stay above adapter, whose
    // initialiser uses both.
    std::shared_ptr<RecordingHttpClient> base = std::make_shared<RecordingHttpClient>();
    std::shared_ptr<CookieJar> jar = std::make_shared<CookieJar>();
    std::unique_ptr<IHttpClient> adapter =
        addCookieJarAdapter(NotNull<std::shared_ptr<IHttpClient>>(base), jar);
    Options options;

    // Sends through the given client but reads from the shared base, so it also works for a second
    // adapter over the same base.
    CookieMap sentWith(IHttpClient& client, const Request& request) {
        client.get(request, options);
        return base->lastCall().request.cookies;
    }
};

TEST_F(CookieJarAdapterTest, CallersCookiesAreReplacedByTheStores) {
    // The caller's cookie is dropped even though the empty store has nothing to put in its place.
    EXPECT_EQ(sentWith(*adapter, requestTo("http://h.example/", {{"mine", "1"}})), CookieMap{});

    jar->insertCookie(Cookie("stored", "2", Url("http://h.example/")));
    EXPECT_EQ(sentWith(*adapter, requestTo("http://h.example/", {{"mine", "1"}})),
              (CookieMap{{"stored", "2"}}));
}

TEST_F(CookieJarAdapterTest, ResponseCookiesComeBackOnLaterRequestsToTheSameHostOnly) {
    base->setResponse(settingCookies({{"a", "1"}, {"b", "x=y/z"}}));
    adapter->get(requestTo("https://h.example:8443/login"), options);
    // Without this, later answers would set a and b again, for the other hosts too.
    base->setResponse(makeResponse(ErrorCode::Ok, 200));

    // Protocol, port and path all differ from the login URL; the host alone decides the match.
    EXPECT_EQ(sentWith(*adapter, requestTo("http://h.example/other?q=1")),
              (CookieMap{{"a", "1"}, {"b", "x=y/z"}}));
    EXPECT_EQ(sentWith(*adapter, requestTo("http://other.example/")), CookieMap{});
    // The host must match exactly, so a subdomain gets nothing.
    EXPECT_EQ(sentWith(*adapter, requestTo("http://sub.h.example/")), CookieMap{});

    // Another adapter over the same store sees them as well.
    auto sibling = addCookieJarAdapter(NotNull<std::shared_ptr<IHttpClient>>(base), jar);
    EXPECT_EQ(sentWith(*sibling, requestTo("http://h.example/")),
              (CookieMap{{"a", "1"}, {"b", "x=y/z"}}));
}

TEST_F(CookieJarAdapterTest, ReceivedCookiesAreStoredUnderTheWholeRequestUrl) {
    base->setResponse(settingCookies({{"a", "1"}}));
    const Request request = requestTo("https://user@h.example:8443/login?next=1#x");
    adapter->get(request, options);

    const std::vector<Cookie> stored = jar->cookiesForUrl(request.url);
    ASSERT_EQ(stored.size(), 1u);
    // This would fail if the adapter cut the URL down to its host or dropped the user, port, query
    // or fragment.
    EXPECT_EQ(stored[0].url, request.url);
}

TEST_F(CookieJarAdapterTest, ANewValueReplacesTheStoredOne) {
    base->setResponse(settingCookies({{"a", "1"}, {"empty", "set"}}));
    adapter->get(requestTo("http://h.example/"), options);
    // An empty value is stored and sent like any other; it does not remove the cookie.
    base->setResponse(settingCookies({{"a", "2"}, {"empty", ""}}));
    adapter->get(requestTo("http://h.example/"), options);

    EXPECT_EQ(sentWith(*adapter, requestTo("http://h.example/")),
              (CookieMap{{"a", "2"}, {"empty", ""}}));
    // Two entries after several answers show that a repeated name overwrites its entry instead of
    // adding one.
    EXPECT_EQ(jar->cookiesForUrl(Url("http://h.example/")).size(), 2u);
}

TEST_F(CookieJarAdapterTest, CookiesOfAFailedTransferAreStoredToo) {
    // The response carries both an error and cookies, so storing must not depend on the error
    // code.
    Response failed = makeResponse(ErrorCode::OperationTimedOut);
    failed.cookies = {{"partial", "1"}};
    base->setResponse(failed);
    adapter->get(requestTo("http://h.example/"), options);
    EXPECT_EQ(jar->cookiesForUrl(Url("http://h.example/")).size(), 1u);
}

TEST_F(CookieJarAdapterTest, ResponseAndCallersRequestComeThroughUnchanged) {
    Response answer = settingCookies({{"a", "1"}});
    answer.text = "body";
    answer.headers["Set-Cookie"] = "a=1";
    answer.statusLine = "HTTP/1.1 201 Created";
    answer.reason = "Created";
    answer.statusCode = 201;
    base->setResponse(answer);
    jar->insertCookie(Cookie("stored", "2", Url("http://h.example/")));

    const Request request = requestTo("http://h.example/p", {{"mine", "1"}});
    const Response response = adapter->get(request, options);

    EXPECT_EQ(response.statusCode, 201);
    EXPECT_EQ(response.text, "body");
    EXPECT_EQ(response.headers, answer.headers);
    // The store receives cookies by move, so this makes sure that the caller's response still has
    // its own.
    EXPECT_EQ(response.cookies, answer.cookies);
    EXPECT_EQ(response.statusLine, answer.statusLine);
    EXPECT_EQ(response.reason, answer.reason);
    // The stored cookie takes the place of "mine" in what is sent, not in the caller's request.
    EXPECT_EQ(request.cookies, (CookieMap{{"mine", "1"}}));
    EXPECT_EQ(base->lastCall().request.url, request.url);
}

TEST(CookieJarAdapterStoreTest, OneLookupOneMovedInsertPerCookieAndFirstOfANameWins) {
    auto base = std::make_shared<RecordingHttpClient>(settingCookies({{"x", "1"}, {"y", "2"}}));
    auto store = std::make_shared<ScriptedJar>();
    const Url url("http://h.example/");
    // The store's order settles a name clash: "first" must survive, so a later duplicate may not
    // overwrite the earlier one.
    store->answer = {Cookie("dup", "first", url), Cookie("dup", "second", url),
                     Cookie("other", "3", url)};
    auto adapter = addCookieJarAdapter(NotNull<std::shared_ptr<IHttpClient>>(base), store);

    const Request request = requestTo("http://h.example/page");
    adapter->head(request, Options{});

    EXPECT_EQ(store->lookups, 1);
    EXPECT_EQ(store->lastLookup, request.url);
    EXPECT_EQ(base->lastCall().request.cookies, (CookieMap{{"dup", "first"}, {"other", "3"}}));
    ASSERT_EQ(store->movedIn.size(), 2u);
    // The inserts follow the key order of the response's std::map, x before y.
    EXPECT_EQ(store->movedIn[0].name, "x");
    EXPECT_EQ(store->movedIn[1].name, "y");
    EXPECT_TRUE(store->copiedIn.empty());
    // Replacing an old value is left to the store; the adapter does not delete first.
    EXPECT_EQ(store->deletions, 0);
}

TEST(CookieJarAdapterStoreTest, NothingIsStoredWhenTheClientThrows) {
    auto base = std::make_shared<RecordingHttpClient>();
    base->setResponder([](const RecordedCall&) -> Response { throw std::runtime_error("down"); });
    auto store = std::make_shared<ScriptedJar>();
    auto adapter = addCookieJarAdapter(NotNull<std::shared_ptr<IHttpClient>>(base), store);

    EXPECT_THROW(adapter->get(requestTo("http://h.example/"), Options{}), std::runtime_error);
    EXPECT_TRUE(store->movedIn.empty());
}

TEST(CookieJarAdapterStoreTest, AStoreFailureKeepsEarlierCookiesAndPropagates) {
    auto base =
        std::make_shared<RecordingHttpClient>(settingCookies({{"a", "1"}, {"b", "2"}, {"c", "3"}}));
    auto store = std::make_shared<ScriptedJar>();
    // The cookies arrive as a, b, c, so the insert of b throws. What was stored before it is not
    // rolled back.
    store->failOnInsert = 2;
    auto adapter = addCookieJarAdapter(NotNull<std::shared_ptr<IHttpClient>>(base), store);

    EXPECT_THROW(adapter->get(requestTo("http://h.example/"), Options{}), std::runtime_error);
    ASSERT_EQ(store->movedIn.size(), 1u);
    EXPECT_EQ(store->movedIn[0].name, "a");
}

TEST(CookieJarAdapterPrivateJarTest, ANullJarGivesEachAdapterItsOwnStore) {
    auto base = std::make_shared<RecordingHttpClient>(settingCookies({{"a", "1"}}));
    const NotNull<std::shared_ptr<IHttpClient>> client(base);
    auto first = addCookieJarAdapter(client, nullptr);
    auto second = addCookieJarAdapter(client, nullptr);
    const Request request = requestTo("http://h.example/");

    first->get(request, Options{});  // the answer sets a=1
    first->get(request, Options{});
    EXPECT_EQ(base->lastCall().request.cookies, (CookieMap{{"a", "1"}}));

    // The second adapter shares the client but not the store. Its lookup comes before its own
    // first answer is stored, so it sends nothing.
    second->get(request, Options{});
    EXPECT_EQ(base->lastCall().request.cookies, CookieMap{});
}

}  // namespace
}  // namespace Velgar::Networking

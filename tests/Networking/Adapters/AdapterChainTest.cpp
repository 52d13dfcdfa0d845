// What every adapter shares: the same operation goes down once with the form or
// body unchanged, the caller's records stay as they were, exceptions pass
// through, ownership of the wrapped client; and chains in every order.
#include <Networking/Adapters/Adapters.h>

#include <tests/Support/Doubles/RecordingHttpClient.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace Velgar::Networking {
namespace {

using Testing::makeResponse;
using Testing::Operation;
using Testing::RecordedCall;
using Testing::RecordingHttpClient;
using ClientPointer = std::shared_ptr<IHttpClient>;

// The name only labels failures through SCOPED_TRACE. The factory takes the pointer by const
// reference, so the tests that count references see only what the adapter itself keeps once the
// call expression has ended.
struct AdapterKind {
    const char* name;
    std::function<std::unique_ptr<IHttpClient>(const ClientPointer&)> wrap;
};

// The list is built on the first call and then shared by the tests that loop over it. A kind added
// here must forward a successful call exactly once, and a throwing one too, because those loops
// expect a call count of 1 for either.
const std::vector<AdapterKind>& adapterKinds() {
    static const std::vector<AdapterKind> kinds = {
        {"cookie jar",
         [](const ClientPointer& c) { return addCookieJarAdapter(NotNull(c), nullptr); }},
        {"retries",
         [](const ClientPointer& c) {
             // One entry keeps this to a single attempt. With two entries a timed-out first
             // attempt would lead to a second call below.
             return addRetriesAdapter(NotNull(c), {{std::chrono::seconds(3), nullptr}});
         }},
        {"retry policy",
         [](const ClientPointer& c) { return addRetryPolicyAdapter(NotNull(c), RetryPolicy{}); }},
        {"force http",
         [](const ClientPointer& c) {
             return addForceProtocolAdapter(NotNull(c), ForceProtocolSettings::ForceHttp);
         }},
    };
    return kinds;
}

// Host, path and headers are compared after the call. The protocol is already http, so the
// single-adapter tests show nothing about forcing it; the chain test switches it to https for
// that.
Request sampleRequest() {
    Request request;
    request.url = Url("http://example.com:8080/a/b?x=1&y=2#top");
    request.headers["Accept"] = "text/plain";
    request.headers["X-Trace"] = "abc";
    return request;
}

// The three integers 7, 10 and 20 differ from one another, so an adapter that mixed up these
// fields would be caught.
Options sampleOptions() {
    Options options;
    options.timeout = std::chrono::seconds(3);
    options.proxy = "http://proxy.example:3128";
    options.maxRedirects = 7;
    options.followRedirects = false;
    options.lowSpeedLimit = 10;
    options.lowSpeedTime = 20;
    return options;
}

// Binary on purpose: NUL, CR LF and high bytes must pass untouched.
const std::string body = std::string("line1\r\nline2\0\xff\xfe tail", 20);
// The second value needs its explicit length of 3: built from the literal alone it would end at
// the leading NUL and be empty. Its content type is left empty so that this case is forwarded as
// well.
const std::vector<MultipartPart> parts = {{"field", "value with = and /", "text/plain"},
                                          {"file", std::string("\0\x01\x02", 3), ""}};

// The same parts and body are offered for every operation, and makeCall builds the record from
// them. Callers therefore compare these fields only where the operation carries them, or against
// another makeCall result.
Response callOperation(IHttpClient& client, Operation operation, const Request& request,
                       const Options& options) {
    return Testing::invoke(client, Testing::makeCall(operation, request, options, parts, body));
}

// The four-iterator form of std::equal also compares lengths, so a missing or extra part gives
// false instead of a read past the end. Order counts too.
bool sameParts(const std::vector<MultipartPart>& a, const std::vector<MultipartPart>& b) {
    return std::equal(
        a.begin(), a.end(), b.begin(), b.end(), [](const MultipartPart& x, const MultipartPart& y) {
            return x.name == y.name && x.value == y.value && x.contentType == y.contentType;
        });
}

TEST(AdapterChainTest, EachAdapterCallsTheSameOperationOnceAndLeavesTheCallersRecords) {
    for (const AdapterKind& kind : adapterKinds()) {
        for (Operation operation : Testing::everyOperation) {
            SCOPED_TRACE(std::string(kind.name) + ", operation " +
                         std::to_string(static_cast<int>(operation)));
            // A fresh client for each pair of kind and operation starts the call count at zero.
            auto base = std::make_shared<RecordingHttpClient>();
            auto adapter = kind.wrap(base);
            const Request request = sampleRequest();
            const Options options = sampleOptions();

            Response response = callOperation(*adapter, operation, request, options);

            EXPECT_EQ(response.statusCode, 200);
            // This has to be an ASSERT, since lastCall() below is only meaningful once a call was
            // recorded. A failure leaves the whole test, so later kinds and operations are not
            // tried.
            ASSERT_EQ(base->callCount(), 1u);
            const RecordedCall call = base->lastCall();
            EXPECT_EQ(call.operation, operation);
            if (operation == Operation::PostBody || operation == Operation::Send) {
                EXPECT_EQ(call.body, body);
            }
            if (operation == Operation::Send) {
                // callOperation passes no method, so "PUT" is what makeCall fills in for Send.
                EXPECT_EQ(call.method, "PUT");
            }
            if (operation == Operation::PostMultipart) {
                EXPECT_TRUE(sameParts(call.parts, parts));
            }
            // None of these adapters has reason to touch the following.
            EXPECT_EQ(call.request.url.host(), "example.com");
            EXPECT_EQ(call.request.url.path(), "/a/b");
            // Headers are compared as a whole map, so an added header fails as well as a lost one.
            // The timeout is not compared, because the retries adapter sets its own.
            EXPECT_EQ(call.request.headers, request.headers);
            EXPECT_EQ(call.options.proxy, options.proxy);
            EXPECT_EQ(call.options.maxRedirects, 7);
            EXPECT_FALSE(call.options.followRedirects);
            EXPECT_EQ(call.options.lowSpeedLimit, 10);
            EXPECT_EQ(call.options.lowSpeedTime, 20);
        }
    }
}

TEST(AdapterChainTest, ExceptionsFromBelowPassThroughEveryAdapter) {
    for (const AdapterKind& kind : adapterKinds()) {
        SCOPED_TRACE(kind.name);
        auto base = std::make_shared<RecordingHttpClient>();
        base->setResponder(
            [](const RecordedCall&) -> Response { throw std::runtime_error("from below"); });
        auto adapter = kind.wrap(base);
        try {
            adapter->get(sampleRequest(), sampleOptions());
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "from below");
        }
        // Exactly one call means that neither retrying adapter treats an exception as a reason for
        // another attempt.
        EXPECT_EQ(base->callCount(), 1u);
    }
}

TEST(AdapterChainTest, AdapterKeepsTheBaseClientAliveAfterTheHostLetsGo) {
    for (const AdapterKind& kind : adapterKinds()) {
        SCOPED_TRACE(kind.name);
        auto base = std::make_shared<RecordingHttpClient>();
        std::weak_ptr<RecordingHttpClient> watch = base;
        auto adapter = kind.wrap(base);
        // One reference is the local variable and the other the adapter's. The temporary made by
        // converting to the interface pointer is gone by the end of the previous statement.
        EXPECT_EQ(base.use_count(), 2);
        base.reset();

        // If the adapter held no reference, the client would already be destroyed here and
        // watch.lock() below would give null.
        ASSERT_FALSE(watch.expired());
        EXPECT_EQ(adapter->get(sampleRequest(), sampleOptions()).statusCode, 200);
        EXPECT_EQ(watch.lock()->callCount(), 1u);

        adapter.reset();
        // The adapter was the last owner, so a reference that leaked or formed a cycle would keep
        // the client alive and fail here.
        EXPECT_TRUE(watch.expired());
    }
}

TEST(AdapterChainTest, TwoAdaptersOverOneClientAreIndependent) {
    for (const AdapterKind& kind : adapterKinds()) {
        SCOPED_TRACE(kind.name);
        auto base = std::make_shared<RecordingHttpClient>();
        auto first = kind.wrap(base);
        auto second = kind.wrap(base);
        EXPECT_EQ(base.use_count(), 3);

        // Dropping one adapter must release exactly its own reference, taking the count from 3 to
        // 2, and leave the other one working.
        first.reset();
        EXPECT_EQ(base.use_count(), 2);
        EXPECT_EQ(second->get(sampleRequest(), sampleOptions()).statusCode, 200);
        EXPECT_EQ(base->callCount(), 1u);
    }
}

TEST(AdapterChainTest, EmptyRetriesLeaveTheReferenceCountUnchanged) {
    ClientPointer base = std::make_shared<RecordingHttpClient>();
    const NotNull<ClientPointer> client(base);
    // The count is read after the NotNull wrapper exists, so whatever that wrapper holds is in
    // both readings and only the failed call can make them differ.
    const long before = base.use_count();
    try {
        addRetriesAdapter(client, {});
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Empty vector of retries provided");
    }
    EXPECT_EQ(base.use_count(), before);
}

// All three adapters in every order over one base, for every operation:
// whatever the order, the request below carries the forced protocol, the jar's
// cookies and the retry's timeout, and the response's cookies land in the jar.
TEST(AdapterChainTest, ChainsInEveryOrderApplyEveryAdapterToEveryOperation) {
    // next_permutation returns false after the last ordering, so starting from the sorted one is
    // what makes the loop visit all six.
    std::array<int, 3> order = {0, 1, 2};
    do {
        for (Operation operation : Testing::everyOperation) {
            SCOPED_TRACE("order " + std::to_string(order[0]) + std::to_string(order[1]) +
                         std::to_string(order[2]) + ", operation " +
                         std::to_string(static_cast<int>(operation)));
            auto base = std::make_shared<RecordingHttpClient>();
            Response answer = makeResponse(ErrorCode::Ok, 200);
            answer.cookies["fresh"] = "new=value/x";
            base->setResponse(answer);

            auto jar = std::make_shared<CookieJar>();
            jar->insertCookie(Cookie("kept", "old", Url("http://example.com/")));

            ClientPointer chain = base;
            // Each step wraps the chain so far, so the first number is the adapter nearest the
            // base. For 012 a call passes the forced protocol first, then the retries, then the
            // jar.
            for (int step : order) {
                switch (step) {
                    case 0:
                        chain = addCookieJarAdapter(NotNull(chain), jar);
                        break;
                    case 1:
                        chain = addRetriesAdapter(NotNull(chain),
                                                  {{std::chrono::seconds(9), nullptr}});
                        break;
                    case 2:
                        chain = addForceProtocolAdapter(NotNull(chain),
                                                        ForceProtocolSettings::ForceHttp);
                        break;
                }
            }

            Request request = sampleRequest();
            // Starting from https makes the forced http visible below, just as 9 seconds differs
            // from the 3 in the sample options.
            request.url.setProtocol("https");
            const Response response = callOperation(*chain, operation, request, sampleOptions());

            ASSERT_EQ(base->callCount(), 1u);
            const RecordedCall call = base->lastCall();
            EXPECT_EQ(call.operation, operation);
            // The record made from the same inputs gives the expected body and method for each
            // operation, so no per-operation conditions are needed here.
            const RecordedCall made =
                Testing::makeCall(operation, request, sampleOptions(), parts, body);
            EXPECT_EQ(call.body, made.body);
            EXPECT_EQ(call.method, made.method);
            EXPECT_EQ(call.request.url.protocol(), "http");
            EXPECT_EQ(call.request.cookies, (std::map<std::string, std::string>{{"kept", "old"}}));
            EXPECT_EQ(call.options.timeout, std::chrono::seconds(9));
            EXPECT_EQ(response.cookies, answer.cookies);

            const std::vector<Cookie> stored = jar->cookiesForUrl(Url("http://example.com/"));
            // The size check guards the indexing that follows, which relies on "fresh" being
            // returned before "kept". The lookup names neither the port 8080 nor the path /a/b of
            // the request that brought the new cookie.
            ASSERT_EQ(stored.size(), 2u);
            EXPECT_EQ(stored[0].name, "fresh");
            EXPECT_EQ(stored[0].value, "new=value/x");
        }
    } while (std::next_permutation(order.begin(), order.end()));
}

}  // namespace
}  // namespace Velgar::Networking

/*
 * Exercises the client that addForceProtocolAdapter puts around a base client, which rewrites the
 * protocol of the request URL and passes the rest of the call on. Each test sends a request
 * through the adapter and compares what the recording base client received with what the caller
 * gave. The caller's own request has to stay as it was.
 */
#include <Networking/Adapters/Adapters.h>

#include <Support/Doubles/RecordingHttpClient.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace Velgar::Networking {
namespace {

using Testing::RecordingHttpClient;
using ClientPointer = std::shared_ptr<IHttpClient>;

// Parses first and changes the protocol afterwards, so the expected URL starts from the same parse
// as the given one.
Url urlWith(const std::string& text, const std::string& protocol) {
    Url url(text);
    url.setProtocol(protocol);
    return url;
}

TEST(ForceProtocolAdapterTest, ReplacesOnlyTheProtocol) {
    const auto http = ForceProtocolSettings::ForceHttp;
    const auto https = ForceProtocolSettings::ForceHttps;
    // Port 443 is the default of https, yet it was written out and has to stay when the protocol
    // becomes http.
    const std::string full = "https://user:pw@example.com:443/a/b?x=1&y=2#frag";
    struct Case {
        const char* name;
        ForceProtocolSettings settings;
        Url given;
        Url expected;
    };
    const Case cases[] = {
        {"http to https", https, Url("http://example.com/p"), Url("https://example.com/p")},
        {"https stays https", https, Url("https://example.com/p"), Url("https://example.com/p")},
        {"upper-case HTTPS to http", http, Url("HTTPS://example.com/p"),
         Url("http://example.com/p")},
        {"ftp to http", http, Url("ftp://example.com/p"), Url("http://example.com/p")},
        {"explicit port and the rest survive", http, Url(full), urlWith(full, "http")},
        {"value 2 passes through", static_cast<ForceProtocolSettings>(2), Url(full), Url(full)},
        {"value -1 passes through", static_cast<ForceProtocolSettings>(-1),
         Url("ftp://example.com/"), Url("ftp://example.com/")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.given.isValid());
        auto base = std::make_shared<RecordingHttpClient>();
        auto adapter = addForceProtocolAdapter(NotNull<ClientPointer>(base), c.settings);
        Request request;
        request.url = c.given;
        request.headers["Accept"] = "*/*";
        request.cookies["id"] = "1";

        adapter->get(request, Options{});

        const Request sent = base->lastCall().request;
        EXPECT_EQ(sent.url, c.expected);
        // Compared separately, so the check on the port holds whatever Url's equality takes into
        // account.
        EXPECT_EQ(sent.url.port(), c.expected.port());
        EXPECT_EQ(sent.headers, request.headers);
        EXPECT_EQ(sent.cookies, request.cookies);
        // The adapter has to change a copy of the request.
        EXPECT_EQ(request.url, c.given);
    }
}

// Validity is that of the changed URL: a missing protocol is supplied, a
// missing host is not.
TEST(ForceProtocolAdapterTest, ValidityFollowsTheForcedUrl) {
    auto base = std::make_shared<RecordingHttpClient>();
    auto adapter =
        addForceProtocolAdapter(NotNull<ClientPointer>(base), ForceProtocolSettings::ForceHttps);

    Request noProtocol;
    noProtocol.url.setHost("example.com");
    // Guards the premise: if a URL without a protocol were valid already, the check after the call
    // would prove nothing.
    ASSERT_FALSE(noProtocol.url.isValid());
    adapter->get(noProtocol, Options{});
    EXPECT_TRUE(base->lastCall().request.url.isValid());
    EXPECT_EQ(base->lastCall().request.url.toString(), "https://example.com");

    Request noHost;
    noHost.url.setPath("/p");
    // A URL without a host is not refused by the adapter; it reaches the base client, still
    // invalid.
    adapter->get(noHost, Options{});
    EXPECT_FALSE(base->lastCall().request.url.isValid());
}

TEST(ForceProtocolAdapterTest, OptionsAndBodyReachTheClientUnchanged) {
    auto base = std::make_shared<RecordingHttpClient>();
    auto adapter =
        addForceProtocolAdapter(NotNull<ClientPointer>(base), ForceProtocolSettings::ForceHttp);
    Request request;
    request.url = Url("https://example.com/upload");
    Options options;
    options.timeout = std::chrono::seconds(12);
    options.proxy = "http://proxy.example:8080";
    bool cancelledAsked = false;
    // Sets a local flag and returns true, so calling the recorded callback shows that it is the
    // caller's own and not just some non-empty function.
    options.isCancelled = [&] { return cancelledAsked = true; };
    const std::vector<MultipartPart> parts = {{"f", "v=/", "text/plain"}};

    adapter->post(request, parts, options);

    const auto call = base->lastCall();
    EXPECT_EQ(call.request.url.protocol(), "http");
    EXPECT_EQ(call.options.timeout, options.timeout);
    EXPECT_EQ(call.options.proxy, options.proxy);
    // Must come before the call below, since calling an empty std::function throws.
    ASSERT_TRUE(call.options.isCancelled);
    EXPECT_TRUE(call.options.isCancelled());
    EXPECT_TRUE(cancelledAsked);
    ASSERT_EQ(call.parts.size(), 1u);
    EXPECT_EQ(call.parts[0].value, "v=/");
    EXPECT_EQ(request.url.protocol(), "https");
}

}  // namespace
}  // namespace Velgar::Networking

/*
 * Pins down the defaults and the copy behaviour of the two values that describe a request: Request
 * with its URL, headers and cookies, and Options with its limits and callables. The Request tests
 * also fix how the two maps compare names, as headers ignore case and cookies do not. The Options
 * tests call the stored callables directly, so no transfer runs. Each test builds its own objects,
 * which makes their order irrelevant.
 */
#include <Networking/Http/Request.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

using Velgar::Networking::Options;
using Velgar::Networking::Request;
using Velgar::Networking::Url;

namespace {

TEST(Request, DefaultHoldsAnInvalidUrlAndEmptyMaps) {
    const Request request;
    EXPECT_EQ(request.url, Url());
    EXPECT_FALSE(request.url.isValid());
    EXPECT_TRUE(request.headers.empty());
    EXPECT_TRUE(request.cookies.empty());
}

// The second emplace finds an equal key and inserts nothing, so both the spelling and the value of
// the first one stay.
TEST(Request, HeaderNamesIgnoreCaseAndKeepTheFirstForm) {
    Request request;
    request.headers.emplace("Last-Modified", "one");
    request.headers.emplace("last-modified", "two");
    ASSERT_EQ(request.headers.size(), 1u);
    EXPECT_EQ(request.headers.begin()->first, "Last-Modified");
    EXPECT_EQ(request.headers.begin()->second, "one");
}

TEST(Request, CookieNamesAreCaseSensitive) {
    Request request;
    request.cookies.emplace("session", "1");
    request.cookies.emplace("Session", "2");
    EXPECT_EQ(request.cookies.size(), 2u);
    EXPECT_EQ(request.cookies.at("session"), "1");
    EXPECT_EQ(request.cookies.at("Session"), "2");
}

TEST(Request, CopiesAreIndependent) {
    Request request;
    request.url = Url("http://host/p?a=1");
    request.headers["Accept"] = "*/*";
    request.cookies["c"] = "v";
    Request copy = request;
    copy.url.setProtocol("https");
    // Overwrites the copy's "Accept" entry, because the key matches in any letter case. If the map
    // were shared, the original's value would change with it.
    copy.headers["accept"] = "text/plain";
    copy.cookies.clear();
    EXPECT_EQ(request.url.toString(), "http://host/p?a=1");
    EXPECT_EQ(request.headers.at("Accept"), "*/*");
    EXPECT_EQ(request.cookies.size(), 1u);
}

// A change to one of these defaults alters the behaviour of callers that never set the field, so
// it has to be made here as well.
TEST(Options, DefaultsAreDocumented) {
    const Options options;
    EXPECT_EQ(options.lowSpeedLimit, 0);
    EXPECT_EQ(options.lowSpeedTime, 0);
    EXPECT_EQ(options.timeout, std::chrono::seconds(0));
    EXPECT_TRUE(options.followRedirects);
    EXPECT_EQ(options.maxRedirects, 50);
    EXPECT_EQ(options.progressInterval, std::chrono::milliseconds(100));
    EXPECT_TRUE(options.proxy.empty());
    EXPECT_FALSE(options.isCancelled);
    EXPECT_FALSE(options.progressCallback);
    EXPECT_FALSE(options.writeCallback);
}

TEST(Options, CopyOfEmptyCallablesIsEmpty) {
    const Options options;
    const Options copy = options;
    EXPECT_FALSE(copy.isCancelled);
    EXPECT_FALSE(copy.progressCallback);
    EXPECT_FALSE(copy.writeCallback);
}

// Each callable counts its own calls in captured state; a copy that shared
// its target with the original would see the original's calls.
TEST(Options, CopyHoldsIndependentCallables) {
    Options options;
    // False on the first call and true from the second on, so the result shows how many calls this
    // particular target has seen.
    options.isCancelled = [calls = 0]() mutable { return ++calls > 1; };
    std::vector<std::int64_t> progress;
    // The thousands digit carries the call count and the rest the two arguments: a first call with
    // 1 and 2 pushes 1003.
    options.progressCallback = [&progress, calls = 0](std::int64_t now, std::int64_t total) mutable {
        progress.push_back(++calls * 1000 + now + total);
    };
    std::vector<std::string> chunks;
    options.writeCallback = [&chunks, calls = 0](std::string chunk) mutable {
        chunks.push_back(std::to_string(++calls) + chunk);
    };

    EXPECT_FALSE(options.isCancelled());
    options.progressCallback(1, 2);
    options.writeCallback("a");

    const Options copy = options;
    // Clearing the original after the copy must leave the copy's predicate in place.
    options.isCancelled = nullptr;
    EXPECT_TRUE(copy.isCancelled);
    EXPECT_FALSE(options.isCancelled);

    // The copy's state was copied at the moment of copying: one call each.
    EXPECT_TRUE(copy.isCancelled());
    copy.progressCallback(10, 20);
    options.progressCallback(0, 0);
    copy.writeCallback("b");
    options.writeCallback("c");
    // Both second calls count 2: the copy gives 2 * 1000 + 10 + 20 = 2030 and the original 2 *
    // 1000 + 0 + 0 = 2000. With shared state the last entry would be 3000.
    EXPECT_EQ(progress, (std::vector<std::int64_t>{1003, 2030, 2000}));
    EXPECT_EQ(chunks, (std::vector<std::string>{"1a", "2b", "2c"}));
}

}  // namespace

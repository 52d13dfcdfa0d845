#include "../LogCapture.h"
#include "../ScriptedProxyQuery.h"

#include <Networking/NativeProxyProvider/Linux/AutoConfigScript.h>
#include <Networking/NativeProxyProvider/Linux/AutoConfigScriptCache.h>
#include <Networking/NativeProxyProvider/ProxyLookup.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

namespace {

using OrbTest::LogCapture;
using OrbTest::ScriptedProxyQuery;
using Velgar::Networking::IProxyProvider;
using Velgar::Networking::Response;
using Velgar::Networking::detail::AutoConfigFetch;
using Velgar::Networking::detail::AutoConfigLimits;
using Velgar::Networking::detail::AutoConfigScriptCache;
using Velgar::Networking::detail::autoConfigAnswerToList;
using Velgar::Networking::detail::autoConfigFailureLifetime;
using Velgar::Networking::detail::autoConfigFetchTimeout;
using Velgar::Networking::detail::autoConfigScriptLifetime;
using Velgar::Networking::detail::autoConfigScriptRunner;
using Velgar::Networking::detail::autoConfigScriptUrl;
using Velgar::Networking::detail::maxAutoConfigScriptBytes;
using Velgar::Networking::detail::ProxyLookup;
using Velgar::Networking::detail::ProxyQuery;
using Velgar::Networking::detail::runAutoConfigScript;
using Type = IProxyProvider::ProxyType;

// A script whose answer is the value of `expression`, as text.
std::string answering(const std::string& expression) {
    return "function FindProxyForURL(url, host) { return String(" + expression + "); }";
}

std::string evaluate(const std::string& expression, const std::string& url = "http://a.test/",
                     const std::string& host = "a.test") {
    return runAutoConfigScript(answering(expression), url, host);
}

TEST(AutoConfigScript, HelperFunctions) {
    struct Case {
        const char* expression;
        const char* value;
    };
    const Case cases[] = {
        {"isPlainHostName('intranet')", "true"},
        {"isPlainHostName('a.test')", "false"},
        {"dnsDomainIs('www.corp.test', '.corp.test')", "true"},
        {"dnsDomainIs('www.other.test', '.corp.test')", "false"},
        {"localHostOrDomainIs('www', 'www.corp.test')", "true"},
        {"localHostOrDomainIs('www.corp.test', 'www.corp.test')", "true"},
        {"localHostOrDomainIs('www.other.test', 'www.corp.test')", "false"},
        {"dnsDomainLevels('a.b.test')", "2"},
        {"dnsDomainLevels('intranet')", "0"},
        {"shExpMatch('http://a.corp.test/x', '*.corp.test/*')", "true"},
        {"shExpMatch('a.corp.test', '?.corp.test')", "true"},
        {"shExpMatch('ab.corp.test', '?.corp.test')", "false"},
        {"shExpMatch('axcorp.test', 'a.corp.test')", "false"},
        {"shExpMatch('a(b)+c', 'a(b)+c')", "true"},
        {"isInNet('10.1.2.3', '10.0.0.0', '255.0.0.0')", "true"},
        {"isInNet('11.1.2.3', '10.0.0.0', '255.0.0.0')", "false"},
        {"isInNet('localhost', '127.0.0.0', '255.0.0.0')", "true"},
        {"isInNet('a.test', '0.0.0.0', '0.0.0.0')", "false"},
        {"dnsResolve('192.0.2.7')", "192.0.2.7"},
        {"dnsResolve('localhost')", "127.0.0.1"},
        {"dnsResolve('a.test')", "null"},
        {"isResolvable('a.invalid')", "false"},
        {"isResolvable('localhost')", "true"},
        {"/^\\d+\\.\\d+\\.\\d+\\.\\d+$/.test(myIpAddress())", "true"},
        {"weekdayRange('SUN', 'SAT')", "true"},
        {"weekdayRange('SUN', 'SAT', 'GMT')", "true"},
        {"weekdayRange('XYZ')", "false"},
        {"dateRange(1, 31)", "true"},
        {"dateRange('JAN', 'DEC', 'GMT')", "true"},
        {"dateRange(1995, 1996)", "false"},
        {"dateRange(1, 'JAN', 1995, 31, 'DEC', 9999)", "true"},
        {"timeRange(0, 24)", "true"},
        {"timeRange(0, 0, 0, 23, 59, 59, 'GMT')", "true"},
        {"timeRange(new Date().getHours())", "true"},
        {"timeRange(1, 2, 3)", "false"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expression);
        EXPECT_EQ(evaluate(c.expression), c.value);
    }
}

// The URL and host arrive as values: a quote cannot end a string literal and
// run code, and the script sees no user information and no query.
TEST(AutoConfigScript, UrlAndHostArriveAsStrings) {
    EXPECT_EQ(evaluate("url + ' ' + host", "http://a.test/'+(x=1)+'", "a.test\"); throw 1; //"),
              "http://a.test/'+(x=1)+' a.test\"); throw 1; //");
    struct Case {
        const char* url;
        const char* seen;
    };
    const Case cases[] = {
        {"https://user:secret@a.test:8443/path/x?token=123#part", "https://a.test:8443/path/x"},
        {"http://a.test", "http://a.test/"},
        {"not a url", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(autoConfigScriptUrl(c.url), c.seen) << c.url;
    }
}

TEST(AutoConfigScript, AnswerToList) {
    struct Case {
        const char* answer;
        const char* list;
    };
    const Case cases[] = {
        {"PROXY proxy.test:8080", "proxy.test:8080"},
        {"PROXY first.test:1; PROXY second.test:2", "first.test:1"},
        {"SOCKS socks.test:1080; PROXY web.test:3128; DIRECT", "web.test:3128"},
        {"  proxy   spaced.test:80  ;DIRECT", "spaced.test:80"},
        {"DIRECT", ""},
        {"DIRECT; PROXY late.test:1", ""},
        {"PROXY noport.test; PROXY ok.test:2", "ok.test:2"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(autoConfigAnswerToList(c.answer), c.list) << c.answer;
    }
    for (const char* unusable : {"", "SOCKS s.test:1080", "HTTPS h.test:443", "PROXY a=b:1",
                                 "PROXY h.test:x", "nonsense"}) {
        EXPECT_THROW(autoConfigAnswerToList(unusable), std::runtime_error) << unusable;
    }
}

// A lookup whose settings name a script (beside a manual list it must not
// fall back to), run by the provider's runner over a cache whose fetch is
// `fetch`.
struct ScriptLookup {
    explicit ScriptLookup(AutoConfigScriptCache::Fetch fetch)
        : query(settings()), lookup(withRunner(query, std::move(fetch))) {}

    static ScriptedProxyQuery::Script settings() {
        ScriptedProxyQuery::Script script;
        script.proxy = u"http=manual.test:80";
        script.autoConfigUrl = u"http://config.test/proxy.pac";
        return script;
    }
    static ProxyQuery withRunner(const ScriptedProxyQuery& query,
                                 AutoConfigScriptCache::Fetch fetch) {
        ProxyQuery withScript = query.query();
        auto cache = std::make_shared<AutoConfigScriptCache>(std::move(fetch));
        withScript.automatic = autoConfigScriptRunner(cache);
        withScript.pendingFetch = [cache](const std::string& url) {
            return cache->pendingFetch(url);
        };
        return withScript;
    }

    ScriptedProxyQuery query;
    ProxyLookup lookup;
};

AutoConfigScriptCache::Fetch serving(const std::string& script) {
    return [script](const std::string&) { return script; };
}

// Hostile or broken scripts, run the way the provider runs them: each ends
// within its bound, answers NoProxy, and leaves one error record. The answer
// comes within 1.5 s whatever the script does; the test allows for a loaded
// machine.
TEST(AutoConfigScript, HostileScriptsGiveNoProxyAndOneRecord) {
    struct Case {
        const char* name;
        std::string script;
        std::string message;
    };
    const Case cases[] = {
        {"endless loop", "function FindProxyForURL(url, host) { for (;;) {} }",
         ": the auto-config script ran out of time"},
        {"endless loop that catches",
         "function FindProxyForURL(u, h) { for (;;) { try { for (;;) {} } catch (e) {} } }",
         ": the auto-config script ran out of time"},
        {"endless top level", "while (true) {}", ": the auto-config script ran out of time"},
        {"memory hog", "var s = 'x'; for (;;) { s = s + s; }",
         ": the auto-config script ran out of memory"},
        {"memory hog that catches", "var s = 'x'; for (;;) { try { s = s + s; } catch (e) {} }",
         ": the auto-config script ran out of memory"},
        {"heap filled by a catching loop",
         "var a = []; for (;;) { try { a.push(new Array(10000).join('x')); } catch (e) {} }",
         // Which bound it meets first depends on the machine.
         ": the auto-config script ran out of "},
        {"a string grown in place", "var s = 'x'; for (;;) { s += 'xyzxyzxyz'; }",
         ": the auto-config script ran out of time"},
        {"backtracking regular expression",
         "function FindProxyForURL(u, h) { return String(/(a+)+b/.test("
         "'aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa')); }",
         ": the auto-config script ran out of time"},
        {"backtracking regular expression that catches",
         "function FindProxyForURL(u, h) { for (;;) { try { /^(a|aa)*$/.test("
         "new Array(80).join('a') + 'b'); } catch (e) {} } }",
         ": the auto-config script ran out of time"},
        {"a long sort in native code",
         "var a = []; for (var i = 0; i < 300000; i++) a.push(String(i * 7919 % 1000003));"
         "for (;;) a.sort();",
         ": the auto-config script ran out of time"},
        {"syntax error", "function FindProxyForURL(url, host) { return 'DIRECT' ",
         ": the auto-config script does not compile: SyntaxError"},
        {"throw", "function FindProxyForURL(url, host) { throw new Error('no'); }",
         ": the auto-config script threw: Error: no"},
        {"no function", "var x = 1;", ": the auto-config script defines no FindProxyForURL"},
        {"no string", "function FindProxyForURL(url, host) { return 42; }",
         ": the auto-config script answered with no string"},
        {"only SOCKS", "function FindProxyForURL(url, host) { return 'SOCKS s.test:1'; }",
         ": the auto-config script's answer has no usable entry"},
        {"10 MiB", "// " + std::string(10u << 20, 'x'),
         ": the auto-config script is larger than 4 MiB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        ScriptLookup scripted(serving(c.script));
        const auto start = std::chrono::steady_clock::now();
        const IProxyProvider::Proxy proxy = scripted.lookup.getProxy("http://a.test/");
        const auto elapsed = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(proxy.type, Type::NoProxy);
        EXPECT_EQ(proxy.host, "");
        EXPECT_LT(elapsed, std::chrono::seconds(2));
        const auto records = log.records();
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].severity, google::GLOG_ERROR);
        EXPECT_EQ(records[0].message.rfind("Error getting system proxy" + c.message, 0), 0u)
            << records[0].message;
    }
}

TEST(AutoConfigScript, ScriptAnswerServesTheRequestProtocol) {
    ScriptLookup scripted(serving(R"(
        function FindProxyForURL(url, host) {
          if (dnsDomainIs(host, '.corp.test')) return 'DIRECT';
          if (url.substring(0, 6) == 'https:') return 'PROXY secure.test:443';
          return 'PROXY web.test:3128; DIRECT';
        })"));
    ProxyLookup& lookup = scripted.lookup;
    const IProxyProvider::Proxy web = lookup.getProxy("http://a.test/");
    EXPECT_EQ(web.type, Type::Http);
    EXPECT_EQ(web.host, "web.test");
    EXPECT_EQ(web.port, 3128);
    const IProxyProvider::Proxy secure = lookup.getProxy("https://a.test/");
    EXPECT_EQ(secure.type, Type::Https);
    EXPECT_EQ(secure.host, "secure.test");
    EXPECT_EQ(lookup.getProxy("http://www.corp.test/").type, Type::NoProxy);
}

// Overlapping lookups each run the script in a heap of their own and share
// one fetch.
TEST(AutoConfigScript, OverlappingLookupsShareTheCache) {
    std::atomic<int> fetches{0};
    ScriptLookup scripted([&fetches](const std::string&) {
        ++fetches;
        return std::string("function FindProxyForURL(url, host) {"
                           "  return 'PROXY ' + host.split('.')[0] + '.proxy.test:81'; }");
    });
    ProxyLookup& lookup = scripted.lookup;
    lookup.getProxy("http://warm.test/");
    constexpr int threads = 4;
    std::vector<int> wrong(threads, 0);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&lookup, &wrong, t] {
            const std::string name = "t" + std::to_string(t);
            for (int i = 0; i < 20; ++i) {
                if (lookup.getProxy("https://" + name + ".test/").host != name + ".proxy.test") {
                    ++wrong[t];
                }
            }
        });
    }
    for (std::thread& worker : workers) {
        worker.join();
    }
    EXPECT_EQ(wrong, std::vector<int>(threads, 0));
    EXPECT_EQ(fetches.load(), 1);
}

// A failed run is remembered like a failed fetch: for the URL it failed for,
// or for every URL when it failed before FindProxyForURL was called. A run of
// an endless loop cannot end before the 1 s bound, so a lookup that ends
// sooner was answered from the cache.
TEST(AutoConfigScriptCache, RemembersFailedRuns) {
    using Clock = std::chrono::steady_clock;
    auto now = Clock::time_point{};
    std::string script =
        "function FindProxyForURL(u, h) { if (h == 'slow.test') for (;;) {} return 'PROXY p.test:1'; }";
    auto cache = std::make_shared<AutoConfigScriptCache>(
        [&script](const std::string&) { return script; }, [&now] { return now; });
    auto run = autoConfigScriptRunner(cache);
    const std::string address = "http://config.test/proxy.pac";
    const auto timed = [&](const std::string& url) {
        const auto start = Clock::now();
        std::string message;
        try {
            run(false, address, url);
        } catch (const std::exception& error) {
            message = error.what();
        }
        return std::pair(message, Clock::now() - start);
    };
    const std::string outOfTime = ": the auto-config script ran out of time";
    auto [message, took] = timed("http://slow.test/a");
    EXPECT_EQ(message, outOfTime);
    EXPECT_GE(took, std::chrono::seconds(1));
    std::tie(message, took) = timed("http://slow.test/a");
    EXPECT_EQ(message, outOfTime);
    EXPECT_LT(took, std::chrono::seconds(1));
    // Other URLs are not held up by it.
    EXPECT_EQ(run(false, address, "http://fast.test/"), std::optional<std::string>("p.test:1"));
    // Tried again once the failure is old enough.
    now += autoConfigFailureLifetime;
    std::tie(message, took) = timed("http://slow.test/a");
    EXPECT_EQ(message, outOfTime);
    EXPECT_GE(took, std::chrono::seconds(1));

    // A failure of the top level holds for every URL.
    cache = std::make_shared<AutoConfigScriptCache>(
        [](const std::string&) { return std::string("for (;;) {}"); }, [&now] { return now; });
    run = autoConfigScriptRunner(cache);
    std::tie(message, took) = timed("http://a.test/");
    EXPECT_GE(took, std::chrono::seconds(1));
    std::tie(message, took) = timed("http://b.test/");
    EXPECT_EQ(message, outOfTime);
    EXPECT_LT(took, std::chrono::seconds(1));
}

TEST(AutoConfigScriptCache, KeepsScriptsForAWhileAndFailuresForLess) {
    auto now = std::chrono::steady_clock::time_point{};
    int fetches = 0;
    bool failing = false;
    AutoConfigScriptCache cache(
        [&](const std::string& url) -> std::string {
            ++fetches;
            if (failing) {
                throw std::runtime_error(": down");
            }
            return "script of " + url + " #" + std::to_string(fetches);
        },
        [&] { return now; });
    EXPECT_EQ(cache.script("http://a.test/p.pac"), "script of http://a.test/p.pac #1");
    now += std::chrono::minutes(4);
    EXPECT_EQ(cache.script("http://a.test/p.pac"), "script of http://a.test/p.pac #1");
    // Each address has its own entry.
    EXPECT_EQ(cache.script("http://b.test/p.pac"), "script of http://b.test/p.pac #2");
    now += std::chrono::minutes(2);
    failing = true;
    EXPECT_THROW(cache.script("http://a.test/p.pac"), std::runtime_error);
    EXPECT_EQ(fetches, 3);
    // The failure is remembered, then tried again.
    now += std::chrono::seconds(20);
    EXPECT_THROW(cache.script("http://a.test/p.pac"), std::runtime_error);
    EXPECT_EQ(fetches, 3);
    failing = false;
    now += std::chrono::seconds(15);
    EXPECT_EQ(cache.script("http://a.test/p.pac"), "script of http://a.test/p.pac #4");
}

// The path of a lookup that must not block: the fetch of a missing script is
// handed out instead of made, and once kept serves every lookup after it.
TEST(AutoConfigScriptCache, HandsOutTheFetchOfAMissingScriptAndKeepsWhatItBrings) {
    auto now = std::chrono::steady_clock::time_point{};
    int fetches = 0;
    AutoConfigScriptCache cache(
        [&](const std::string&) -> std::string {
            ++fetches;
            return "fetched by the cache";
        },
        [&] { return now; });
    for (const char* elsewhere : {"file:///etc/proxy.pac", "ftp://a.test/p.pac", "proxy.pac"}) {
        EXPECT_EQ(cache.pendingFetch(elsewhere), nullptr) << elsewhere;
    }
    const std::string url = "http://a.test/p.pac";
    std::unique_ptr<AutoConfigFetch> fetch = cache.pendingFetch(url);
    ASSERT_NE(fetch, nullptr);
    EXPECT_EQ(fetch->request().url.toString(), url);
    EXPECT_EQ(fetch->options().timeout, autoConfigFetchTimeout);
    fetch->options().writeCallback("var a;");
    Response served;
    served.error.code = Velgar::Networking::ErrorCode::Ok;
    served.statusCode = 200;
    fetch->keep(served);
    EXPECT_EQ(cache.pendingFetch(url), nullptr);
    EXPECT_EQ(cache.script(url), "var a;");
    now += autoConfigScriptLifetime;
    EXPECT_NE(cache.pendingFetch(url), nullptr) << "an old script is fetched again";

    // A failure is kept as a failed fetch of the cache's own would be.
    fetch = cache.pendingFetch(url);
    served.statusCode = 404;
    fetch->keep(served);
    EXPECT_EQ(cache.pendingFetch(url), nullptr);
    EXPECT_THROW(cache.script(url), std::runtime_error);
    now += autoConfigFailureLifetime;
    fetch = cache.pendingFetch(url);
    ASSERT_NE(fetch, nullptr);
    fetch->options().writeCallback(std::string(maxAutoConfigScriptBytes + 1, 'x'));
    EXPECT_TRUE(fetch->options().isCancelled()) << "an oversized script ends its fetch";
    served.statusCode = 200;
    fetch->keep(served);
    try {
        cache.script(url);
        ADD_FAILURE() << "an oversized script is a failure";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(std::string(error.what()), ": the auto-config script is larger than 4 MiB");
    }
    EXPECT_EQ(fetches, 0);
}

TEST(AutoConfigScript, ALookupThatMustNotBlockGetsTheFetchFirstThenTheScriptsAnswer) {
    int fetches = 0;
    ScriptLookup scripted([&](const std::string&) -> std::string {
        ++fetches;
        return "";
    });
    ProxyLookup::Answer answer = scripted.lookup.getProxyOrFetch("http://example.com/");
    ASSERT_NE(answer.fetchFirst, nullptr);
    EXPECT_EQ(answer.fetchFirst->request().url.toString(), "http://config.test/proxy.pac");
    answer.fetchFirst->options().writeCallback(
        "function FindProxyForURL(url, host) { return 'PROXY pac.test:3128'; }");
    Response served;
    served.error.code = Velgar::Networking::ErrorCode::Ok;
    served.statusCode = 200;
    answer.fetchFirst->keep(served);
    EXPECT_EQ(scripted.lookup.getProxy("http://example.com/").host, "pac.test");
    answer = scripted.lookup.getProxyOrFetch("http://other.test/");
    EXPECT_EQ(answer.fetchFirst, nullptr);
    EXPECT_EQ(answer.proxy.host, "pac.test");
    EXPECT_EQ(answer.proxy.port, 3128);
    EXPECT_EQ(fetches, 0) << "nothing was fetched inside a lookup";
}

}  // namespace

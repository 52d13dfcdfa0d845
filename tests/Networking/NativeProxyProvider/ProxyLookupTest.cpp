#include "LogCapture.h"
#include "ScriptedProxyQuery.h"

#include <Networking/NativeProxyProvider/ProxyLookup.h>

#include <glog/logging.h>
#include <gtest/gtest.h>

#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using OrbTest::LogCapture;
using OrbTest::ScriptedProxyQuery;
using Velgar::Networking::IProxyProvider;
using Velgar::Networking::detail::ProxyChar;
using Velgar::Networking::Url;
using Velgar::Networking::detail::ProxyLookup;
using Velgar::Networking::detail::ProxyQuery;
using Velgar::Networking::detail::readUrlText;
using Velgar::Networking::detail::unitsToUtf8;
using Velgar::Networking::detail::UrlText;
using Type = IProxyProvider::ProxyType;
using Script = ScriptedProxyQuery::Script;

// Builds a successful query result that holds only a manual list: no auto-detect, no script
// address and no bypass list.
Script listOf(std::u16string list) {
    Script script;
    script.proxy = std::move(list);
    return script;
}

// The cases sit on both sides of each length boundary: 0x7F is the last one-byte unit, 0x80 to
// 0x7FF take two bytes and 0x800 upwards take three. Surrogates get no special treatment, so
// 0xD83D alone becomes ED A0 BD.
TEST(UnitsToUtf8, EncodesEachUnitOnItsOwn) {
    struct Case {
        std::u16string units;
        std::string utf8;
    };
    const Case cases[] = {
        {u"", ""},
        {u"http=a:1", "http=a:1"},
        {u"\u007F", "\x7F"},
        {u"\u0080", "\xC2\x80"},
        {u"\u07FF", "\xDF\xBF"},
        {u"\u0800", "\xE0\xA0\x80"},
        {u"\uFFFF", "\xEF\xBF\xBF"},
        // A pair is two three-byte sequences, not one four-byte one.
        {u"\U0001F600", "\xED\xA0\xBD\xED\xB8\x80"},
        {std::u16string(1, char16_t(0xDC00)), "\xED\xB0\x80"},
        {std::u16string(1, char16_t(0xD800)) + u"x", "\xED\xA0\x80x"},
    };
    for (const Case& c : cases) {
        std::vector<ProxyChar> text(c.units.begin(), c.units.end());
        // unitsToUtf8 receives only a pointer, so the text needs a terminating zero. For the empty
        // case the zero is the whole buffer.
        text.push_back(0);
        EXPECT_EQ(unitsToUtf8(text.data()), c.utf8);
    }
}

// Text that is not ASCII, even malformed UTF-16, must survive the path from the record to the host
// name without stopping the parse: the port after it is still read.
TEST(ProxyLookup, WideUnitsReachTheHostName) {
    std::u16string list = u"http=h\u00E9\u4E2D";
    list += char16_t(0xD83D);  // lone high surrogate
    list += u":8080";
    ScriptedProxyQuery query(listOf(list));
    ProxyLookup lookup(query.query());
    const IProxyProvider::Proxy proxy = lookup.getProxy("http://example.com/");
    EXPECT_EQ(proxy.type, Type::Http);
    // Two bytes for U+00E9, three for U+4E2D and three for the lone surrogate.
    EXPECT_EQ(proxy.host, "h\xC3\xA9\xE4\xB8\xAD\xED\xA0\xBD");
    EXPECT_EQ(proxy.port, 8080);
}

TEST(ReadUrlText, ReadsProtocolAndHostWhateverFollows) {
    struct Case {
        const char* text;
        const char* protocol;
        const char* host;
        const char* port;
        const char* path;
        bool readable;
    };
    const Case cases[] = {
        {"https://example.com:8443/a?b=c", "https", "example.com", "8443", "/a", true},
        {"http://example.com/login?next=/home", "http", "example.com", "", "/login", true},
        {"http://example.com/p?sig=a+b/c==&u=https://x/?y#z", "http", "example.com", "", "/p", true},
        {"http://example.com?q=a?b", "http", "example.com", "", "", true},
        {"http://h#top", "http", "h", "", "", true},
        {"http://u:p@ss@example.com:81/", "http", "example.com", "81", "/", true},
        {"http://[::1]:8080/x", "http", "[::1]", "8080", "/x", true},
        {"http://[::1]/", "http", "[::1]", "", "/", true},
        {"not a url", "", "", "", "", false},
        {"http:///path", "http", "", "", "/path", false},
        {"", "", "", "", "", false},
    };
    for (const Case& c : cases) {
        const UrlText read = readUrlText(c.text);
        EXPECT_EQ(read.protocol, c.protocol) << c.text;
        EXPECT_EQ(read.host, c.host) << c.text;
        EXPECT_EQ(read.port, c.port) << c.text;
        EXPECT_EQ(read.path, c.path) << c.text;
        EXPECT_EQ(read.readable, c.readable) << c.text;
    }
}

TEST(ProxyLookup, TakesTheProtocolFromTheUrl) {
    ScriptedProxyQuery query(listOf(u"http=alpha:80;https=beta:443;=gamma:1"));
    ProxyLookup lookup(query.query());
    EXPECT_EQ(lookup.getProxy("https://example.com:8443/a?b=c").host, "beta");
    EXPECT_EQ(lookup.getProxy("http://example.com/").host, "alpha");
    // Texts the Url grammar does not read back: the lookup does not care.
    EXPECT_EQ(lookup.getProxy("http://example.com/login?next=/home").host, "alpha");
    EXPECT_EQ(lookup.getProxy("https://h/?redirect_uri=https://a/b#c").host, "beta");
    // Not a URL: logged, and the empty protocol picks the entry without a
    // scheme name, which serves no known protocol.
    LogCapture log;
    const IProxyProvider::Proxy unparsed = lookup.getProxy("not a url");
    EXPECT_EQ(unparsed.type, Type::NoProxy);
    EXPECT_EQ(unparsed.host, "gamma");
    ASSERT_EQ(log.records().size(), 1u);
    EXPECT_EQ(log.records()[0].message,
              "Error getting system proxy: the URL names no protocol and host to look the proxy up "
              "for");
}

// Where the settings decided (a Linux desktop's), what they leave unproxied
// is Direct; elsewhere, and on failure, NoProxy.
TEST(ProxyLookup, DirectWhereTheSettingsDecide) {
    struct Case {
        const char* name;
        Script script;
        const char* url;
        std::optional<std::string> automaticAnswer;
        Type decided;
    };
    Script none;
    Script manual = listOf(u"http=alpha:80");
    manual.proxyBypass = u"intranet";
    Script automatic;
    automatic.autoConfigUrl = u"http://config.test/proxy.pac";
    const Case cases[] = {
        {"no proxy at all", none, "http://example.com/", std::nullopt, Type::Direct},
        {"a host the list exempts", manual, "http://intranet/", std::nullopt, Type::Direct},
        {"a protocol the list leaves out", manual, "https://example.com/", std::nullopt,
         Type::Direct},
        {"a proxy", manual, "http://example.com/", std::nullopt, Type::Http},
        {"a script's DIRECT", automatic, "http://example.com/", std::string(), Type::Direct},
        {"a script's proxy", automatic, "http://example.com/", std::string("p:1"), Type::Http},
    };
    for (const Case& c : cases) {
        for (const bool decisive : {false, true}) {
            Script script = c.script;
            script.directOtherwise = decisive;
            ScriptedProxyQuery query(script);
            ProxyQuery scripted = query.query();
            scripted.bypassed = [](const std::string&, const Url& url) {
                return url.host() == "intranet";
            };
            scripted.automatic = [&c](bool, const std::string&, const std::string&) {
                return c.automaticAnswer;
            };
            ProxyLookup lookup(scripted);
            const Type expected = c.decided == Type::Direct && !decisive ? Type::NoProxy : c.decided;
            EXPECT_EQ(lookup.getProxy(c.url).type, expected) << c.name << (decisive ? " decided" : "");
        }
    }
    // A failure decides nothing.
    LogCapture log;
    Script failing;
    failing.autoConfigUrl = u"http://config.test/proxy.pac";
    failing.directOtherwise = true;
    ScriptedProxyQuery query(failing);
    ProxyQuery scripted = query.query();
    scripted.automatic = [](bool, const std::string&, const std::string&) -> std::optional<std::string> {
        throw std::runtime_error(": broken");
    };
    ProxyLookup lookup(scripted);
    EXPECT_EQ(lookup.getProxy("http://example.com/").type, Type::NoProxy);
    EXPECT_EQ(log.records().size(), 1u);
}

// Credentials go with the proxy whose host and port they were given for.
TEST(ProxyLookup, CredentialsComeWithTheirProxy) {
    Script script = listOf(u"http=alpha:80;https=beta:443");
    script.credentials = {{"alpha:80", {"bob", "p@ss"}}, {"beta:8443", {"eve", "x"}}};
    ScriptedProxyQuery query(script);
    ProxyLookup lookup(query.query());
    const IProxyProvider::Proxy http = lookup.getProxy("http://example.com/");
    EXPECT_EQ(http.user, "bob");
    EXPECT_EQ(http.password, "p@ss");
    const IProxyProvider::Proxy https = lookup.getProxy("https://example.com/");
    EXPECT_EQ(https.host, "beta");
    EXPECT_EQ(https.user, "");
    EXPECT_EQ(https.password, "");
}

// Having no manual list to read is an ordinary outcome, not an error: the answer is an empty proxy
// and nothing is logged.
TEST(ProxyLookup, NoProxyWithoutAManualList) {
    LogCapture log;
    struct Case {
        const char* name;
        Script script;
    };
    // The list is set although the query fails, so the case would show alpha if the failure were
    // ignored. The scripted query returns false before it fills in any string.
    Script failed;
    failed.succeed = false;
    failed.proxy = u"http=alpha:80";
    // The record asks for automatic configuration, but the query's automatic callback is left
    // empty, and there is no manual list to fall back to. The bypass list has no matcher either,
    // and the lookup must cope with both.
    Script automatic;
    automatic.autoDetect = true;
    automatic.autoConfigUrl = u"http://wpad/wpad.dat";
    automatic.proxyBypass = u"example.com";
    const Case cases[] = {{"failed query", failed}, {"automatic only", automatic}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedProxyQuery query(c.script);
        ProxyLookup lookup(query.query());
        const IProxyProvider::Proxy proxy = lookup.getProxy("http://example.com/");
        EXPECT_EQ(proxy.type, Type::NoProxy);
        EXPECT_EQ(proxy.host, "");
        EXPECT_EQ(proxy.port, 0);
    }
    EXPECT_TRUE(log.records().empty());
}

// The bypass list exempts hosts from the manual list, in the syntax the
// platform's matcher reads; the matcher sees the list and the parsed URL.
TEST(ProxyLookup, BypassListExemptsHostsFromTheManualList) {
    Script script = listOf(u"http=alpha:80");
    script.proxyBypass = u"intranet;<local>";
    ScriptedProxyQuery query(script);
    ProxyQuery withBypass = query.query();
    std::vector<std::string> seen;
    // Records each question as list, space, host, so the test can check both arguments and the
    // number of calls. It exempts only the host intranet and does not interpret the list.
    withBypass.bypassed = [&seen](const std::string& list, const Url& url) {
        seen.push_back(list + " " + url.host());
        return url.host() == "intranet";
    };
    ProxyLookup lookup(withBypass);
    EXPECT_EQ(lookup.getProxy("http://intranet/").type, Type::NoProxy);
    EXPECT_EQ(lookup.getProxy("http://example.com/").host, "alpha");
    EXPECT_EQ(seen, (std::vector<std::string>{"intranet;<local> intranet",
                                              "intranet;<local> example.com"}));
    // Without a bypass list the matcher is not asked.
    query.setScript(listOf(u"http=alpha:80"));
    // The same host that was exempt above now gets the proxy, because the lookup queries again on
    // each call and the new script has no bypass list. The count of two below shows that the
    // matcher stayed unused.
    EXPECT_EQ(lookup.getProxy("http://intranet/").host, "alpha");
    EXPECT_EQ(seen.size(), 2u);
}

// Automatic configuration is asked only when the record calls for it; its
// answer replaces the manual list and the bypass list, and no answer falls
// back to them.
TEST(ProxyLookup, AutomaticConfigurationAnswersFirst) {
    struct Case {
        const char* name;
        bool autoDetect;
        std::optional<std::u16string> scriptUrl;
        // An empty string and nullopt differ: the empty string is an answer meaning no proxy,
        // while nullopt means there is no answer and sends the lookup on to the manual and bypass
        // lists.
        std::optional<std::string> answer;
        std::string url;
        Type type;
        std::string host;
        bool asked;
    };
    // Each case runs against the manual list http=alpha:80 and a bypass for intranet, so the host
    // tells which source answered: auto or secure for the automatic one, alpha for the manual one.
    // The answer is read like a list, so auto:3128 names no scheme and takes its type from the
    // URL, Https for an https address.
    const Case cases[] = {
        {"script answers", false, u"http://config/proxy.pac", "auto:3128", "http://example.com/",
         Type::Http, "auto", true},
        {"answer for every protocol", false, u"http://config/proxy.pac", "auto:3128",
         "https://example.com/", Type::Https, "auto", true},
        {"auto-detect answers", true, std::nullopt, "https=secure:443", "https://example.com/",
         Type::Https, "secure", true},
        {"direct", false, u"http://config/proxy.pac", "", "http://example.com/", Type::NoProxy, "",
         true},
        {"bypass does not apply to the answer", false, u"http://config/proxy.pac", "auto:3128",
         "http://intranet/", Type::Http, "auto", true},
        {"no answer: the manual list", false, u"http://config/proxy.pac", std::nullopt,
         "http://example.com/", Type::Http, "alpha", true},
        {"no answer: the bypass list", true, std::nullopt, std::nullopt, "http://intranet/",
         Type::NoProxy, "", true},
        {"neither flag nor script", false, std::nullopt, "auto:3128", "http://example.com/",
         Type::Http, "alpha", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Script script = listOf(u"http=alpha:80");
        script.proxyBypass = u"intranet";
        script.autoDetect = c.autoDetect;
        script.autoConfigUrl = c.scriptUrl;
        ScriptedProxyQuery query(script);
        ProxyQuery automatic = query.query();
        std::vector<std::string> asked;
        automatic.automatic = [&](bool autoDetect, const std::string& scriptUrl,
                                  const std::string& url) {
            // One string holds all three arguments. With auto-detect and no script address it
            // reads "detect ", then nothing, then a space and the URL, so two spaces stand
            // together.
            asked.push_back((autoDetect ? "detect " : "") + scriptUrl + " " + url);
            return c.answer;
        };
        automatic.bypassed = [](const std::string&, const Url& url) {
            return url.host() == "intranet";
        };
        ProxyLookup lookup(automatic);
        const IProxyProvider::Proxy proxy = lookup.getProxy(c.url);
        EXPECT_EQ(proxy.type, c.type);
        EXPECT_EQ(proxy.host, c.host);
        if (c.asked) {
            // A record without a script address must reach the callback as an empty string.
            const std::string scriptUrl = c.scriptUrl ? "http://config/proxy.pac" : "";
            EXPECT_EQ(asked, std::vector<std::string>{(c.autoDetect ? "detect " : "") + scriptUrl +
                                                      " " + c.url});
        } else {
            // The case carries an answer that would give auto if the callback were run; it must
            // not be, since the record has neither the flag nor a script address.
            EXPECT_TRUE(asked.empty());
        }
    }
}

// An exception from automatic configuration is not the same as no answer: the lookup does not go
// on to the manual list, although alpha:80 is there, but logs the error and returns no proxy.
TEST(ProxyLookup, FailedAutomaticConfigurationIsLoggedAndGivesNoProxy) {
    LogCapture log;
    Script script = listOf(u"http=alpha:80");
    script.autoConfigUrl = u"http://config/proxy.pac";
    ScriptedProxyQuery query(script);
    ProxyQuery automatic = query.query();
    automatic.automatic = [](bool, const std::string&,
                             const std::string&) -> std::optional<std::string> {
        // The text starts with a colon because the log line joins its fixed prefix directly to the
        // exception's text.
        throw std::runtime_error(": the script broke");
    };
    ProxyLookup lookup(automatic);
    EXPECT_EQ(lookup.getProxy("http://example.com/").type, Type::NoProxy);
    const auto records = log.records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].severity, google::GLOG_ERROR);
    EXPECT_EQ(records[0].message, "Error getting system proxy: the script broke");
    // The script address and the proxy list are still held: an exception does not release the
    // record at once, the next call or the destructor does.
    EXPECT_EQ(query.outstanding(), 2u);
}

// glog belongs to the host: logging its record, the library neither
// initialises glog nor changes where or what it writes.
TEST(ProxyLookup, LoggingLeavesGlogAsTheHostSetItUp) {
    const bool initialised = google::IsGoogleLoggingInitialized();
    const bool toStderr = FLAGS_logtostderr;
    const bool alsoToStderr = FLAGS_alsologtostderr;
    const int stderrThreshold = FLAGS_stderrthreshold;
    const int minimumLevel = FLAGS_minloglevel;
    const std::string directory = FLAGS_log_dir;
    LogCapture log;
    Script failed = listOf(u"http=alpha:80");
    failed.autoConfigUrl = u"http://config/proxy.pac";
    ScriptedProxyQuery query(failed);
    ProxyQuery automatic = query.query();
    automatic.automatic = [](bool, const std::string&, const std::string&) -> std::optional<std::string> {
        throw std::runtime_error(": no script");
    };
    ProxyLookup lookup(automatic);
    lookup.getProxy("http://example.com/");
    ASSERT_EQ(log.records().size(), 1u);
    EXPECT_EQ(google::IsGoogleLoggingInitialized(), initialised);
    EXPECT_FALSE(initialised) << "nothing in this test program initialises glog";
    EXPECT_EQ(FLAGS_logtostderr, toStderr);
    EXPECT_EQ(FLAGS_alsologtostderr, alsoToStderr);
    EXPECT_EQ(FLAGS_stderrthreshold, stderrThreshold);
    EXPECT_EQ(FLAGS_minloglevel, minimumLevel);
    EXPECT_EQ(FLAGS_log_dir, directory);
}

// The lookup keeps the strings of its latest query and frees them just before the next one. With
// three strings per query, calls 1, 2 and 3 see 0, 3 and 6 released while 3 stay outstanding, and
// destruction brings the total to 9.
TEST(ProxyLookup, ReleasesThePreviousQueryOnEachCallAndTheLastOnDestruction) {
    Script script = listOf(u"http=alpha:80");
    script.autoConfigUrl = u"http://wpad/wpad.dat";
    script.proxyBypass = u"<local>";
    ScriptedProxyQuery query(script);
    {
        ProxyLookup lookup(query.query());
        EXPECT_EQ(query.released(), 0);
        for (int call = 1; call <= 3; ++call) {
            lookup.getProxy("http://example.com/");
            EXPECT_EQ(query.queries(), call);
            EXPECT_EQ(query.released(), 3 * (call - 1));
            EXPECT_EQ(query.outstanding(), 3u);
        }
    }
    EXPECT_EQ(query.released(), 9);
    EXPECT_EQ(query.outstanding(), 0u);
    // Each round gives back the script address, then the proxy list, then the bypass list.
    EXPECT_EQ(query.releaseOrder(), "apbapbapb");
}

TEST(ProxyLookup, ReleasesAfterFailuresToo) {
    // The query succeeds and hands out one string, but "port" is not a number, so the failure
    // comes later, while the list is being read.
    ScriptedProxyQuery query(listOf(u"http=alpha:port"));
    {
        ProxyLookup lookup(query.query());
        lookup.getProxy("http://example.com/");
        EXPECT_EQ(query.outstanding(), 1u);
        Script failed;
        failed.succeed = false;
        query.setScript(failed);
        lookup.getProxy("http://example.com/");
        // The failing query hands out nothing, yet the string of the call before it must have been
        // released, so none is left.
        EXPECT_EQ(query.outstanding(), 0u);
        query.setScript(listOf(u"http=alpha:80"));
        lookup.getProxy("http://example.com/");
    }
    // One string from the first call and one from the third; the failed query in between added
    // none.
    EXPECT_EQ(query.released(), 2);
    EXPECT_EQ(query.outstanding(), 0u);
}

// Destroying an unused lookup must not pass its empty pointers to release, which would report a
// string that is not outstanding.
TEST(ProxyLookup, NothingToReleaseWhenNeverQueried) {
    ScriptedProxyQuery query(listOf(u"http=alpha:80"));
    { ProxyLookup lookup(query.query()); }
    EXPECT_EQ(query.queries(), 0);
    EXPECT_EQ(query.released(), 0);
}

TEST(ProxyLookup, LogsFailuresAndAnswersNoProxy) {
    struct Case {
        const char* name;
        Script script;
        std::string message;
    };
    Script throwing;
    throwing.failure = "query broke";
    const Case cases[] = {
        {"no digits", listOf(u"http=alpha:x"), "Error getting system proxyinvalid stoi argument"},
        {"beyond 32 bits", listOf(u"http=alpha:4294967296"),
         "Error getting system proxystoi argument out of range"},
        {"scheme twice", listOf(u"http=http://alpha:80"),
         "Error getting system proxyinvalid stoi argument"},
        {"query throws", throwing, "Error getting system proxyquery broke"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Made anew for each case, so the count of one record below belongs to this case alone.
        LogCapture log;
        ScriptedProxyQuery query(c.script);
        ProxyLookup lookup(query.query());
        const IProxyProvider::Proxy proxy = lookup.getProxy("http://example.com/");
        EXPECT_EQ(proxy.type, Type::NoProxy);
        EXPECT_EQ(proxy.host, "");
        EXPECT_EQ(proxy.port, 0);
        const auto records = log.records();
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].severity, google::GLOG_ERROR);
        EXPECT_EQ(records[0].message, c.message);

        // Still usable, and a good list is read afresh.
        query.setScript(listOf(u"http=alpha:80"));
        EXPECT_EQ(lookup.getProxy("http://example.com/").port, 80);
        EXPECT_EQ(log.records().size(), 1u);
    }
}

// These lists contain no complete entry for http: a missing port, a missing host, nothing at all,
// another protocol, a lone name. Unlike an unreadable port, none of them counts as an error, so
// one capture spans the whole loop and stays empty.
TEST(ProxyLookup, IncompleteOrMissingEntriesAreNotLogged) {
    LogCapture log;
    for (const char16_t* list : {u"http=alpha", u"http", u"", u"https=beta:443", u"alpha"}) {
        ScriptedProxyQuery query(listOf(list));
        ProxyLookup lookup(query.query());
        EXPECT_EQ(lookup.getProxy("http://example.com/").type, Type::NoProxy);
    }
    EXPECT_TRUE(log.records().empty());
}

// Eight threads share one lookup, half asking for https and half for http, so an answer read from
// a record that another thread is replacing would show up as a wrong host or port, or as an
// overlap in the scripted query.
TEST(ProxyLookup, OverlappingCallsTakeTurnsWithTheRecord) {
    Script script = listOf(u"http=alpha:80;https=beta:443");
    script.proxyBypass = u"<local>";
    ScriptedProxyQuery query(script);
    constexpr int threads = 8;
    constexpr int callsPerThread = 200;
    {
        ProxyLookup lookup(query.query());
        std::vector<std::thread> workers;
        // Each thread writes only its own element, and the elements are read after the joins, so
        // no lock is needed.
        std::vector<int> wrong(threads, 0);
        for (int t = 0; t < threads; ++t) {
            workers.emplace_back([&lookup, &wrong, t] {
                const bool secure = t % 2 == 0;
                for (int i = 0; i < callsPerThread; ++i) {
                    const IProxyProvider::Proxy proxy =
                        lookup.getProxy(secure ? "https://example.com/" : "http://example.com/");
                    if (proxy.host != (secure ? "beta" : "alpha") ||
                        proxy.port != (secure ? 443 : 80)) {
                        ++wrong[t];
                    }
                }
            });
        }
        for (std::thread& worker : workers) {
            worker.join();
        }
        for (int t = 0; t < threads; ++t) {
            EXPECT_EQ(wrong[t], 0) << "thread " << t;
        }
    }
    EXPECT_FALSE(query.overlapped());
    EXPECT_EQ(query.queries(), threads * callsPerThread);
    // Two strings per query, the list and the bypass list: 1600 queries give 3200 releases, the
    // last two when the lookup is destroyed at the end of the block.
    EXPECT_EQ(query.released(), 2 * threads * callsPerThread);
    EXPECT_EQ(query.outstanding(), 0u);
}

}  // namespace

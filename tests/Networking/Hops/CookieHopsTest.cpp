// The one cookie engine, hop by hop, on the wire: cookies set and sent on
// every hop of a redirect, filed under the host that set them in the one
// spelling hosts are compared in, with the values servers set. Host names
// reach one loopback site server used as a proxy (BrowserCookieSites.h).
#include <Networking/Adapters/Adapters.h>
#include <Networking/CookieJar/BrowserCookieJar.h>

#include <gtest/gtest.h>

#include <chrono>
#include <clocale>
#include <cstdio>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "../Adapters/BrowserCookieSites.h"

namespace Velgar::Networking {
namespace {

using namespace std::chrono_literals;
using Testing::encoded;
using Testing::pairsOf;
using Testing::setting;
using Testing::SiteServer;

enum class Store { Browser, Simple };

const char* nameOf(Store store) { return store == Store::Browser ? "BrowserCookieJar" : "CookieJar"; }

class CookieHopsTest : public ::testing::Test {
protected:
    SiteServer sites;
    std::string port = std::to_string(sites.port());
    std::shared_ptr<IHttpClient> plain{createHttpClient(HttpClientType::Cpr)};

    std::shared_ptr<IHttpClient> over(const std::shared_ptr<ICookieJar>& jar) {
        return addCookieJarAdapter(NotNull<std::shared_ptr<IHttpClient>>(plain), jar);
    }
    static std::shared_ptr<ICookieJar> jarOf(Store store) {
        if (store == Store::Browser) {
            return std::make_shared<BrowserCookieJar>();
        }
        return std::make_shared<CookieJar>();
    }
    // The Cookie fields the site saw on the final hop.
    std::string fetch(IHttpClient& client, const std::string& url, bool viaProxy = true,
                      const HeaderMap& headers = {}) {
        Request request;
        request.url = Url(url);
        request.headers = headers;
        EXPECT_TRUE(request.url.isValid()) << url;
        Options options;
        options.timeout = 10s;
        if (viaProxy) {
            options.proxy = sites.address();
        }
        const Response response = client.get(request, options);
        EXPECT_EQ(response.error.code, ErrorCode::Ok) << url << ": " << response.error.message;
        return response.text;
    }
    std::string local(const std::string& host, const std::string& pathAndQuery) const {
        return "http://" + host + ":" + port + pathAndQuery;
    }
};

TEST_F(CookieHopsTest, ACookieOfTheFinalHopIsFiledUnderItsHostWhateverItsUrlLooksLike) {
    for (const Store store : {Store::Browser, Store::Simple}) {
        SCOPED_TRACE(nameOf(store));
        auto client = over(jarOf(store));
        // A final URL that the Url grammar does not read ("next=/home").
        const std::string final = local("localhost", "/set?next=/home&c000=" + encoded("fin=1"));
        fetch(*client, local("127.0.0.1", "/redirect?to=" + encoded(final)), false);
        EXPECT_EQ(fetch(*client, local("127.0.0.1", "/"), false), "");
        EXPECT_EQ(fetch(*client, local("localhost", "/"), false), "fin=1");
    }
}

TEST_F(CookieHopsTest, APathAttributeThatIsNoPathIsStoredOnceAtTheDefaultPath) {
    for (const char* attribute : {"Path=o", "Path=", "Path=\"/p\""}) {
        SCOPED_TRACE(attribute);
        auto client = over(std::make_shared<BrowserCookieJar>());
        fetch(*client, "http://a.example" + setting({std::string("o2=1; ") + attribute}, "/o/set"));
        EXPECT_EQ(fetch(*client, "http://a.example/o/page"), "o2=1");
        EXPECT_EQ(fetch(*client, "http://a.example/elsewhere"), "");
    }
}

TEST_F(CookieHopsTest, ACookieRenewedOnTheWayReplacesTheRequestsOwnOfThatName) {
    const std::string renew = setting({"a=2"}, "/redirect") + "&to=" + encoded("/echo");
    // The caller's own Cookie field, without a jar.
    EXPECT_EQ(pairsOf(fetch(*plain, "http://a.example" + renew, true, {{"Cookie", "a=1; b=2"}})),
              (std::set<std::string>{"a=2", "b=2"}));
    // The jar's cookies, which the adapter sends the same way.
    auto client = over(std::make_shared<BrowserCookieJar>());
    fetch(*client, "http://a.example" + setting({"a=1", "b=2"}));
    EXPECT_EQ(pairsOf(fetch(*client, "http://a.example" + renew)),
              (std::set<std::string>{"a=2", "b=2"}));
}

TEST_F(CookieHopsTest, TheSimpleJarSendsBackValuesByteForByte) {
    const std::vector<std::string> cookies = {"sp=a b", "comma=a,b", "qs=\"x y\"", "dq=a\"b",
                                              "bs=a\\b"};
    auto client = over(std::make_shared<CookieJar>());
    fetch(*client, "http://a.example" + setting(cookies));
    EXPECT_EQ(pairsOf(fetch(*client, "http://a.example/")),
              std::set<std::string>(cookies.begin(), cookies.end()));
}

TEST_F(CookieHopsTest, CookiesOfAnInternationalHostAndOfAHostFieldStayWithTheRequestsHost) {
    const std::string before = std::setlocale(LC_CTYPE, nullptr);
#ifndef _WIN32
    // libcurl 7.88 reads an international host in the locale's charset (on
    // Windows it has no IDN support of its own and sends the bytes as given).
    if (std::setlocale(LC_CTYPE, "C.UTF-8") == nullptr) {
        GTEST_SKIP() << "no C.UTF-8 locale for libcurl's reading of an international host";
    }
#endif
    for (const Store store : {Store::Browser, Store::Simple}) {
        SCOPED_TRACE(nameOf(store));
        auto client = over(jarOf(store));
        fetch(*client, "http://b\xC3\xBC" "cher.test" + setting({"idn=1"}));
        EXPECT_EQ(fetch(*client, "http://b\xC3\xBC" "cher.test/"), "idn=1");
        // The caller's Host field names a virtual host; the cookie belongs
        // to the URL's.
        const HeaderMap virtualHost = {{"Host", "vhost.example"}};
        fetch(*client, local("127.0.0.1", setting({"vh=1"})), false, virtualHost);
        EXPECT_EQ(fetch(*client, local("127.0.0.1", "/"), false, virtualHost), "vh=1");
    }
    std::setlocale(LC_CTYPE, before.c_str());
}

TEST_F(CookieHopsTest, TheJarIsConsultedOnEveryHop) {
    auto jar = std::make_shared<BrowserCookieJar>();
    auto client = over(jar);
    fetch(*client, "http://b.example" + setting({"theirs=1"}));
    fetch(*client, "http://a.example" + setting({"gone=1", "kept=1"}));
    // The jar's cookie for the host a hop leads to goes out on that hop.
    EXPECT_EQ(fetch(*client, "http://a.example/redirect?to=" + encoded("http://b.example/echo")),
              "theirs=1");
    // A deletion on a hop before the last is seen.
    const std::string deleting = setting({"gone=; Max-Age=0"}, "/redirect") + "&to=" +
                                 encoded("http://c.example/echo");
    fetch(*client, "http://a.example" + deleting);
    EXPECT_EQ(fetch(*client, "http://a.example/"), "kept=1");
}

TEST_F(CookieHopsTest, APublicSuffixWithATrailingDotIsNoCookieDomain) {
    auto jar = std::make_shared<BrowserCookieJar>();
    auto client = over(jar);
    fetch(*client, "http://example.co.uk." + setting({"wide=1; Domain=co.uk.", "own=1"}));
    EXPECT_EQ(fetch(*client, "http://bank.co.uk./"), "");
    EXPECT_EQ(fetch(*client, "http://bank.co.uk/"), "");
    // The host with and without its trailing dot is one host.
    EXPECT_EQ(fetch(*client, "http://example.co.uk/"), "own=1");

    const std::string path = ::testing::TempDir() + "trailing-dot-cookies.txt";
    std::ofstream(path) << ".co.uk.\tTRUE\t/\tFALSE\t4102444800\tfile\t1\n"
                        << ".example.co.uk.\tTRUE\t/\tFALSE\t4102444800\tsite\t1\n";
    BrowserCookieJar loaded;
    const CookieFileResult result = loaded.load(path);
    EXPECT_EQ(result.malformedLines, std::vector<std::size_t>{1});
    EXPECT_EQ(loaded.cookieHeaderForUrl(Url("http://bank.co.uk/")).value(), "");
    EXPECT_EQ(loaded.cookieHeaderForUrl(Url("http://www.example.co.uk/")).value(), "site=1");
    std::remove(path.c_str());
}

TEST_F(CookieHopsTest, AnAdapterBelowThatChangesTheUrlGetsTheJarsCookiesForTheUrlItSends) {
    auto jar = std::make_shared<BrowserCookieJar>();
    Cookie secure("secret", "1", Url(local("127.0.0.1", "/")));
    secure.url.setProtocol("https");
    secure.secure = true;
    jar->insertCookie(secure);
    jar->insertCookie(Cookie("plain", "1", Url(local("127.0.0.1", "/"))));
    const std::shared_ptr<IHttpClient> forced =
        addForceProtocolAdapter(NotNull<std::shared_ptr<IHttpClient>>(plain),
                                ForceProtocolSettings::ForceHttp);
    auto client = addCookieJarAdapter(NotNull<std::shared_ptr<IHttpClient>>(forced), jar);
    // Asked for over https, sent over plain http: the Secure cookie stays home.
    EXPECT_EQ(fetch(*client, "https://127.0.0.1:" + port + "/", false), "plain=1");
}

TEST_F(CookieHopsTest, WithoutAJarCookiesSetOnTheWayReachTheLaterHopsAndTheResponse) {
    Request request;
    request.url = Url("http://a.example" + setting({"hop=1"}, "/redirect") + "&to=" +
                      encoded("http://www.a.example" + setting({"wide=2; Domain=a.example"},
                                                               "/redirect") +
                              "&to=" + encoded("http://a.example/echo")));
    Options options;
    options.proxy = sites.address();
    options.timeout = 10s;
    const Response response = plain->get(request, options);
    ASSERT_EQ(response.error.code, ErrorCode::Ok) << response.error.message;
    EXPECT_EQ(pairsOf(response.text), (std::set<std::string>{"hop=1", "wide=2"}));
    EXPECT_EQ(response.cookies, (std::map<std::string, std::string>{{"hop", "1"}, {"wide", "2"}}));
    ASSERT_EQ(response.cookieList.size(), 2u);
    EXPECT_TRUE(response.cookieList[0].hostOnly);
    EXPECT_EQ(response.cookieList[0].domain, "a.example");
    EXPECT_FALSE(response.cookieList[1].hostOnly);
    EXPECT_EQ(response.cookieList[1].domain, "a.example");
}

}  // namespace
}  // namespace Velgar::Networking

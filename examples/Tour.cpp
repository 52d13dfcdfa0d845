// The README's five-minute tour, one function per step. The lines between a
// "tour: NAME" marker and "tour: end" are the README's code block of that
// name, character for character (tests/examples/ReadmeTourTest.cpp compares
// them), so the tour compiles as every example does. The URLs are the
// README's: a step reaches the internet when it runs.
//
//   Tour STEP      (Tour alone lists the steps)
#include <atomic>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <vector>

// tour: include
#include <Networking/Networking.h>   // the whole public interface

using namespace Velgar::Networking;
// tour: end

namespace {

void get() {
    // tour: get
    std::shared_ptr<IHttpClient> client = createHttpClient(HttpClientType::Cpr);

    Request request;
    request.url = Url("https://httpbin.org/get?lang=en");
    request.headers["Accept"] = "application/json";
    Options options;
    options.timeout = std::chrono::seconds(30);      // the default, 0: no limit

    Response response = client->get(request, options);
    if (response.error.code != ErrorCode::Ok) {      // no connection, a time-out, TLS...
        std::cerr << toString(response.error.code) << ": " << response.error.message << '\n';
    } else {                                          // any HTTP status, 404 and 500 too
        std::cout << response.statusCode << ' ' << response.headers["Content-Type"] << '\n'
                  << response.text << '\n';
    }
    // tour: end
}

void postJson(std::shared_ptr<IHttpClient> client) {
    // tour: post-json
    Request post;
    post.url = Url("https://httpbin.org/anything");
    post.headers["Content-Type"] = "application/json";
    Response created = client->post(post, R"({"name":"orb","size":3})", Options{});

    // Any other method through send(), the body sent as is:
    Response replaced = client->send(post, "PUT", R"({"name":"orb","size":4})", Options{});
    std::cout << created.statusCode << ' ' << replaced.statusCode << '\n';
    // tour: end
}

void form(std::shared_ptr<IHttpClient> client) {
    // tour: form
    // A URL-encoded form, escaped so that any form decoder reads back what was given:
    Request login;
    login.url = Url("https://httpbin.org/post");
    login.headers["Content-Type"] = "application/x-www-form-urlencoded";
    Response sent = client->post(login, encodeForm({{"user", "bob"}, {"password", "p&w"}}), Options{});

    // A multipart form; a part with a file path is read from disk as the form goes out:
    std::vector<MultipartPart> parts = {{"title", "Quarterly report", ""},
                                        {"report", "", "application/pdf", "report.pdf"}};
    Response uploaded = client->post(login, parts, Options{});
    std::cout << sent.statusCode << ' ' << uploaded.statusCode << '\n';
    // tour: end
}

void download(std::shared_ptr<IHttpClient> client) {
    // tour: download
    std::ofstream file("image.png", std::ios::binary);
    std::atomic<bool> stop{false};                    // set by a Cancel button, on any thread

    Request image;
    image.url = Url("https://httpbin.org/image/png");
    Options streamed;
    streamed.writeCallback = [&file](std::string chunk) { file.write(chunk.data(), chunk.size()); };
    streamed.progressCallback = [](std::int64_t received, std::int64_t total) {
        std::cerr << '\r' << received * 100 / total << "% of " << total << " bytes" << std::flush;
    };
    streamed.isCancelled = [&stop] { return stop.load(); };   // ends within 100 ms
    Response fetched = client->get(image, streamed);  // fetched.text stays empty
    std::cerr << '\n' << toString(fetched.error.code) << ", HTTP " << fetched.statusCode << '\n';
    // tour: end
}

void cookies(std::shared_ptr<IHttpClient> client) {
    // tour: cookies
    auto jar = std::make_shared<BrowserCookieJar>();
    jar->load("cookies.txt");        // curl's, wget's or a browser's format; a missing file: an empty jar
    client = addCookieJarAdapter(Velgar::NotNull(client), jar);

    Request session;
    session.url = Url("https://httpbin.org/cookies/set?theme=dark");
    client->get(session, Options{});  // the jar keeps what the server set, redirects included

    // Mode 0600, replaced whole; true: session cookies too.
    if (CookieFileResult saved = jar->save("cookies.txt", true); !saved.ok) {
        std::cerr << saved.message << '\n';
    }
    // tour: end
}

void retries(std::shared_ptr<IHttpClient> client) {
    // tour: retries
    // Again after 429, 502, 503, 504, a dropped connection or a time-out, with
    // exponential back-off and jitter, or as the answer's Retry-After says:
    RetryPolicy policy;
    policy.maxAttempts = 5;                           // the first one included
    std::shared_ptr<IHttpClient> patient = addRetryPolicyAdapter(Velgar::NotNull(client), policy);

    Request flaky;
    flaky.url = Url("https://httpbin.org/status/503");
    Response last = patient->get(flaky, Options{});  // the last attempt's answer

    // Or one attempt per time-out, the next only after a time-out:
    std::shared_ptr<IHttpClient> slow = addRetriesAdapter(
        Velgar::NotNull(client), {{std::chrono::seconds(5), nullptr}, {std::chrono::seconds(30), nullptr}});
    Response delayed = slow->get(flaky, Options{});
    std::cout << last.statusCode << ' ' << delayed.statusCode << '\n';
    // tour: end
}

void tls() {
    // tour: tls
    ClientSettings settings;
    settings.tls.caFile = "/etc/myapp/internal-ca.pem";        // trusted instead of the system's store
    settings.tls.clientCertificate = "/etc/myapp/client.pem";  // for servers that ask for one
    settings.tls.clientKey = "/etc/myapp/client.key";
    settings.connectTimeout = std::chrono::seconds(5);
    settings.reuseConnections = true;                          // off by default
    std::shared_ptr<IHttpClient> internal = createHttpClient(HttpClientType::Cpr, settings);

    Request status;
    status.url = Url("https://intranet.example/status");
    Response answer = internal->get(status, Options{});
    if (answer.error.code != ErrorCode::Ok) {                  // SslError names a CA file it cannot read
        std::cerr << answer.error.message << '\n';
    }
    // tour: end
}

void proxy(std::shared_ptr<IHttpClient> client) {
    // tour: proxy
    // The user's own settings, read afresh for every request: GNOME's or KDE's
    // (auto-config scripts too) or the proxy variables; WinHTTP's on Windows.
    client = addSystemProxyAdapter(Velgar::NotNull(client));

    // Or a proxy the application names, for one request:
    Options viaProxy;
    viaProxy.proxy = "http://proxy.example:3128";
    Request page;
    page.url = Url("https://httpbin.org/ip");
    Response response = client->get(page, viaProxy);
    std::cout << response.proxy << '\n';             // the proxy used; empty: direct
    // tour: end
}

void many(std::shared_ptr<IHttpClient> client) {
    // tour: many
    TransferLoop loop;                       // Networking/Http/TransferLoop.h
    for (const char* path : {"/get", "/uuid", "/ip", "/headers"}) {
        Request each;
        each.url = Url(std::string("https://httpbin.org") + path);
        client->start(loop, each, "GET", "", Options{}, [](Response response) {
            std::cout << response.url << ": " << response.statusCode << '\n';
        });
    }
    loop.run();                              // returns when every transfer has completed
    // tour: end
}

void chain() {
    // tour: chain
    std::shared_ptr<IHttpClient> client = createHttpClient(HttpClientType::Cpr);
    client = addSystemProxyAdapter(Velgar::NotNull(client));
    client = addRetryPolicyAdapter(Velgar::NotNull(client), RetryPolicy{});
    client = addCookieJarAdapter(Velgar::NotNull(client), nullptr);   // a private jar
    // tour: end
    Request request;
    request.url = Url("https://httpbin.org/cookies/set?theme=dark");
    std::cout << client->get(request, Options{}).text << '\n';
}

}  // namespace

int main(int argc, char** argv) {
    const auto client = [] { return std::shared_ptr<IHttpClient>(createHttpClient(HttpClientType::Cpr)); };
    const std::map<std::string, std::function<void()>> steps = {
        {"get", get},
        {"post-json", [&] { postJson(client()); }},
        {"form", [&] { form(client()); }},
        {"download", [&] { download(client()); }},
        {"cookies", [&] { cookies(client()); }},
        {"retries", [&] { retries(client()); }},
        {"tls", tls},
        {"proxy", [&] { proxy(client()); }},
        {"many", [&] { many(client()); }},
        {"chain", chain},
    };
    const auto step = argc == 2 ? steps.find(argv[1]) : steps.end();
    if (step == steps.end()) {
        std::cerr << "usage: Tour STEP, one of:";
        for (const auto& [name, run] : steps) {
            std::cerr << ' ' << name;
        }
        std::cerr << '\n';
        return 2;
    }
    step->second();
    return 0;
}

// Session: one HTTP transfer over one libcurl easy handle. Internal to the
// library.
//
//   Transport::Session session;
//   session.setUrl("http://127.0.0.1:8080/path#top");
//   session.setParameters({{"q", "a b"}});        // sent as "?q=a%20b" before "#top"
//   session.setTimeout(std::chrono::milliseconds(30000));
//   Transport::Response response = session.get();
//
// Every session carries the transport defaults: User-Agent "curl/<version>",
// every content coding libcurl can decode, its own cookie engine (cookies set
// on a redirect hop go to the next hop and into the response), TCP
// keep-alive, no signals, and TLS peer and host verification. Only http and
// https URLs are fetched, also on redirects.
// Transfers run on the calling thread, callbacks included.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <Networking/Http/CaseInsensitiveCompare.h>
#include <Networking/Http/Transport/Response.h>

namespace Velgar::Networking::Transport {

struct Parameter {
    std::string name;
    std::string value;
};

struct Redirect {
    // -1: no limit; 0: the first redirect is an error.
    std::int32_t maximum = 50;
    bool follow = true;
    // Send credentials on to the host a redirect leads to.
    bool continueSendingAuth = false;
    // Keep POST a POST on 301, 302 and 303.
    bool keepPost = true;
};

struct Part {
    std::string name;
    std::string value;
    // Empty: none announced.
    std::string contentType;
};

// Gets each chunk of the body; returning false aborts the transfer.
using WriteCallback = std::function<bool(std::string chunk)>;
// Gets download total, downloaded, upload total, uploaded; returning false
// aborts the transfer.
using ProgressCallback =
    std::function<bool(std::int64_t, std::int64_t, std::int64_t, std::int64_t)>;

class Session {
public:
    Session();
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // URL text, possibly with "#" and a fragment but without a query.
    void setUrl(const std::string& url);
    // Sent as the query, in this order, names and values encoded with
    // encodeQueryComponent; placed before any fragment of the URL.
    void setParameters(std::vector<Parameter> parameters);
    // Sent as given; an empty or blank value goes out as "Name:" with nothing after it.
    // The caller has refused names and values that would break the head.
    void setHeaders(const HeaderMap& headers);
    // Sent in one Cookie header, names and values encoded with
    // encodeCookieName and encodeCookieValue, to the host of the URL only:
    // also on redirect hops back to it, never to another host. They are not
    // reported in Response::cookies unless a server sets them again. Not sent
    // at all when the headers hold a Cookie field of the caller's own.
    void setCookies(std::vector<Cookie> cookies);
    // 0: no limit. Negative counts as 0.
    void setTimeout(std::chrono::milliseconds timeout);
    void setRedirect(const Redirect& redirect);
    // Protocol ("http", "https") to proxy address; the entry for the URL's
    // protocol, if any, is used as an HTTP proxy.
    void setProxies(std::map<std::string, std::string> proxies);
    // Without one the body is collected into Response::text.
    void setWriteCallback(WriteCallback callback);
    void setProgressCallback(ProgressCallback callback);
    // Abort when the speed stays below `limit` bytes per second for `seconds`.
    void setLowSpeed(std::int32_t limit, std::int32_t seconds);
    // What post() sends: the last one set of a body or a form.
    void setBody(std::string body);
    void setMultipart(const std::vector<Part>& parts);

    Response get();
    Response head();
    Response post();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace Velgar::Networking::Transport

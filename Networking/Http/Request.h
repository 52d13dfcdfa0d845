// The records that describe one request: what to fetch (Request), how to carry
// the transfer out (Options), and the fields of a multipart form (MultipartPart).
//
//   Velgar::Networking::Request request;
//   request.url = Velgar::Networking::Url("http://127.0.0.1:8080/file");
//   request.headers["Accept"] = "text/plain";
//
//   Velgar::Networking::Options options;
//   options.timeout = std::chrono::seconds(30);   // or timeoutMs = 500ms
//   options.writeCallback = [&](std::string chunk) { out << chunk; };
//   options.isCancelled = [&] { return stopRequested.load(); };
//
// All three are plain values. Clients and adapters take them by const
// reference and copy what they change.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include <Networking/Http/CaseInsensitiveCompare.h>
#include <Networking/Url/Url.h>

namespace Velgar::Networking {

class ICookieJar;

struct Request {
    // Target, with its query parameters. Only a valid Url is ever fetched.
    Url url;
    // Sent as given; a name occurs once whatever its letter case.
    HeaderMap headers;
    // Cookie name to value; names are case-sensitive.
    std::map<std::string, std::string> cookies;
};

struct Options {
    // Abort when the speed stays below `lowSpeedLimit` bytes per second for
    // `lowSpeedTime` seconds. Applied only when both are greater than zero.
    std::int32_t lowSpeedLimit = 0;
    std::int32_t lowSpeedTime = 0;
    // Limit on the whole transfer; 0 means no limit.
    std::chrono::seconds timeout{0};
    // The same limit in milliseconds, for one below a second or between two
    // whole seconds; when greater than 0 it replaces `timeout`. 0: unused.
    std::chrono::milliseconds timeoutMs{0};
    // Follow 3xx answers, at most `maxRedirects` of them (-1: no limit,
    // 0: refuse the first one).
    bool followRedirects = true;
    std::int32_t maxRedirects = 50;
    // Smallest gap between two calls of `progressCallback`.
    std::chrono::milliseconds progressInterval{100};
    // Proxy as a URL ("http://proxy.example:3128"); only its host and port are
    // used. Empty: no proxy is set by this library.
    std::string proxy;
    // Polled during the transfer; returning true aborts it with
    // ErrorCode::RequestCancelled.
    std::function<bool()> isCancelled;
    // Download progress: bytes received so far, total expected. Reported only
    // when the total is known and at least 1024 bytes, and the figure changed.
    std::function<void(std::int64_t, std::int64_t)> progressCallback;
    // Receives the body in chunks as they arrive; when set, Response::text
    // stays empty.
    std::function<void(std::string)> writeCallback;
    // Called once the final response's head has arrived (after redirects,
    // before the first body byte) with its status code and fields; returning
    // false aborts the transfer with ErrorCode::RequestCancelled.
    std::function<bool(std::int32_t statusCode, const HeaderMap& headers)> headCallback;
    // The store every hop of the request (redirects included) takes its
    // cookies from and files the cookies its servers set into, each against
    // that hop's URL; Request::cookies are then not sent. The cookie adapter
    // sets it. Null: the request's own cookies, and those set during the
    // request, carried to its later hops.
    std::shared_ptr<ICookieJar> cookieJar;
};

struct MultipartPart {
    std::string name;
    // Sent inline, byte for byte.
    std::string value;
    // Empty: no content type is announced for the field.
    std::string contentType;
};

}  // namespace Velgar::Networking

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
//   // A body streamed from a file instead of held in a string:
//   options.readCallback = [&](char* buffer, std::size_t size) {
//       return std::fread(buffer, 1, size, file);
//   };
//   options.readLength = fileSize;                 // -1: unknown, sent chunked
//   options.rewindCallback = [&] { return std::fseek(file, 0, SEEK_SET) == 0; };
//   client->send(request, "PUT", "", options);
//
// All three are plain values. Clients and adapters take them by const
// reference and copy what they change.
#pragma once

#include <chrono>
#include <cstddef>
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
    // Polled during the transfer, at least every 50 ms while it waits;
    // returning true aborts it with ErrorCode::RequestCancelled.
    std::function<bool()> isCancelled;
    // Download progress: bytes received so far, total expected. Reported only
    // when the total is known and at least 1024 bytes, and the figure changed;
    // the last figure (the whole total) is reported whatever the interval.
    std::function<void(std::int64_t, std::int64_t)> progressCallback;
    // Receives the body in chunks as they arrive; when set, Response::text
    // stays empty.
    std::function<void(std::string)> writeCallback;
    // Called once the final response's head has arrived (after redirects,
    // before the first body byte) with its status code and fields; returning
    // false aborts the transfer with ErrorCode::RequestCancelled.
    std::function<bool(std::int32_t statusCode, const HeaderMap& headers)> headCallback;
    // The request body of post() with a body and of send(), read as it goes
    // out instead of taken from the string given (which is then not sent),
    // with no Content-Type unless the request has one.
    // Fills at most `size` bytes at `buffer` and returns how many it gave; 0
    // ends the body. Returning more than `size` ends the transfer with a
    // std::length_error thrown from the call.
    std::function<std::size_t(char* buffer, std::size_t size)> readCallback;
    // The streamed body's length in bytes, sent as its Content-Length; -1:
    // unknown, sent chunked (HTTP/1.1).
    std::int64_t readLength = -1;
    // Puts readCallback back at the body's first byte; false when it cannot.
    // Only with it is a streamed body sent again: by a 307 or 308 redirect,
    // or a further attempt of a retrying adapter. Without it the redirect is
    // not followed (ErrorCode::NetworkSendFailure, the 307 or 308 as the
    // response) and no further attempt is made, the message saying why.
    std::function<bool()> rewindCallback;
    // Upload progress of any request body: bytes sent so far, total (-1 when
    // unknown). Throttled by `progressInterval`; the last report, once the
    // body is sent, gives the whole count.
    std::function<void(std::int64_t sent, std::int64_t total)> uploadProgressCallback;
    // The store every hop of the request (redirects included) takes its
    // cookies from and files the cookies its servers set into, each against
    // that hop's URL; Request::cookies are then not sent. The cookie adapter
    // sets it. Null: the request's own cookies, and those set during the
    // request, carried to its later hops.
    std::shared_ptr<ICookieJar> cookieJar;
};

struct MultipartPart {
    std::string name;
    // Sent inline, byte for byte, unless `filePath` or `readCallback` gives
    // the content.
    std::string value;
    // Empty: no content type is announced for the field.
    std::string contentType;
    // A file read as the form goes out, announced with its own name as the
    // part's filename; one that cannot be read fails the transfer.
    //
    //   parts.push_back({"upload", "", "application/octet-stream", "/tmp/report.pdf"});
    // (Each new member has its initializer, so that a part written as
    // {name, value, type} draws no missing-initializer warning.)
    std::string filePath = std::string();
    // Otherwise, when set, the content read as the form goes out, as
    // Options::readCallback reads a body; `readLength` bytes (-1: unknown,
    // the form then goes chunked). Such a part is read once: a 307 or 308
    // that needs it again fails the transfer.
    std::function<std::size_t(char* buffer, std::size_t size)> readCallback = nullptr;
    std::int64_t readLength = -1;
};

}  // namespace Velgar::Networking

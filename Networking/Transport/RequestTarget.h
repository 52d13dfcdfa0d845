// RequestTarget: a request URL as libcurl will read it, checked against the
// Url the caller checked. Internal to the library.
//
// The text handed to libcurl is built once (the Url without its query, the
// encoded query before any fragment) and parsed once by libcurl's own URL
// parser; the session then gives libcurl that parsed handle, so the host it
// connects to is the host compared here. Each thread keeps its last few
// readings, so a URL requested again is not parsed again: libcurl connects
// with a copy of the handle it is given, and with the URL text handed to it
// beside the handle it never writes (and so never changes) the handle.
//
//   detail::RequestTarget target = detail::readRequestTarget(request.url);
//   if (!target.refusal.empty()) { /* not sent: NotPerformed */ }
//   else if (!target.url) { /* libcurl cannot read it: InvalidUrlFormat */ }
#pragma once

#include <memory>
#include <string>

#include <curl/curl.h>

#include <Networking/Url/Url.h>

namespace Velgar::Networking::detail {

struct CurlUrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using CurlUrl = std::unique_ptr<CURLU, CurlUrlDeleter>;

// Scheme and host lower-cased, port with the scheme's default filled in.
struct Origin {
    std::string scheme;
    std::string host;
    std::string port;

    bool operator==(const Origin& other) const {
        return scheme == other.scheme && host == other.host && port == other.port;
    }
    bool operator!=(const Origin& other) const { return !(*this == other); }
};

struct RequestTarget {
    // The URL text, query included.
    std::string text;
    // libcurl's reading of `text`, shared and never changed; null when it
    // cannot read it (then `message` says why) or when the request is refused.
    std::shared_ptr<CURLU> url;
    // `url` as libcurl writes it back (what it reports as the effective URL);
    // given to libcurl as the URL text, so that it never writes `url` itself.
    std::shared_ptr<const std::string> written;
    Origin origin;
    // No credentials and no fragment: the text is what may be shown.
    bool plain = false;
    // Not empty: the request must not be sent, and this says why.
    std::string refusal;
    // Why libcurl cannot read the text, when `url` is null without a refusal.
    std::string message;
};

// `url` must be valid. Refuses a text holding a control byte (a NUL would cut
// it short for libcurl), and a URL whose scheme, host or port libcurl reads
// otherwise than `url` does (for "http://a.example@0/" Url's host is
// "a.example@0", libcurl's "0").
RequestTarget readRequestTarget(const Url& url);

// libcurl's reading of `url`'s origin.
Origin originOf(CURLU* url);

// The path libcurl sends for `url` ("/" when it has none).
std::string pathOf(CURLU* url);
// The whole of `url` as libcurl writes it, leaving `url` as it is (a handle
// libcurl writes itself has its host changed); "" when it cannot.
std::string writtenOf(CURLU* url);

}  // namespace Velgar::Networking::detail

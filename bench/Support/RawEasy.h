// A raw libcurl easy handle set up as the library's transfer client sets up
// each of its handles, so that both put the same request on the wire and do
// the same work: the client's User-Agent, body (sized from the announced
// length) and headers collected, redirects followed, decoded bodies, no
// cookie engine (the library keeps cookies above libcurl), keep-alive probes,
// no signals, http and https only, peer and host verified against `caFile`
// alone when one is given.
//
//   OrbBench::Body body;
//   std::string headers;
//   OrbBench::setUpLikeTheClient(handle, url, "", body, headers);
#pragma once

#include <curl/curl.h>

#include <cstddef>
#include <string>

namespace OrbBench {

inline size_t appendBody(char* data, size_t size, size_t count, void* target) {
    static_cast<std::string*>(target)->append(data, size * count);
    return size * count;
}

// The body side sizes its buffer from the announced length on the first
// chunk, as the library's transport does.
struct Body {
    CURL* handle = nullptr;
    std::string text;
};

inline size_t appendSizedBody(char* data, size_t size, size_t count, void* target) {
    auto* body = static_cast<Body*>(target);
    if (body->text.empty()) {
        curl_off_t announced = -1;
        if (curl_easy_getinfo(body->handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) == CURLE_OK &&
            announced > 0) {
            body->text.reserve(static_cast<std::size_t>(announced));
        }
    }
    body->text.append(data, size * count);
    return size * count;
}

inline const std::string& userAgent() {
    static const std::string agent = std::string("curl/") + curl_version_info(CURLVERSION_NOW)->version;
    return agent;
}

// `body` and `headers` must outlive the handle's transfers.
inline void setUpLikeTheClient(CURL* handle, const std::string& url, const std::string& caFile, Body& body,
                               std::string& headers) {
    body.handle = handle;
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle, CURLOPT_USERAGENT, userAgent().c_str());
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, appendSizedBody);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, appendBody);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, &headers);
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(handle, CURLOPT_MAXREDIRS, 50L);
    curl_easy_setopt(handle, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(handle, CURLOPT_TCP_KEEPALIVE, 1L);
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    if (!caFile.empty()) {
        curl_easy_setopt(handle, CURLOPT_CAINFO, caFile.c_str());
        curl_easy_setopt(handle, CURLOPT_CAPATH, static_cast<const char*>(nullptr));
    }
}

}  // namespace OrbBench

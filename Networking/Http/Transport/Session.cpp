#include <Networking/Http/Transport/Session.h>

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <utility>

#include <Networking/Http/Transport/Encoding.h>
#include <Networking/Http/Transport/RequestCookies.h>

namespace Velgar::Networking::Transport {
namespace {

void initialiseLibcurl() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
            throw std::runtime_error("libcurl could not be initialised");
        }
    });
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && isBlank(text.back())) {
        text.remove_suffix(1);
    }
    while (!text.empty() && isBlank(text.front())) {
        text.remove_prefix(1);
    }
    return text;
}

// "HTTP/1.1 404 Not Found" -> "Not Found"; "" when there is no phrase.
std::string reasonOf(const std::string& statusLine) {
    std::size_t i = statusLine.find(' ');
    if (i == std::string::npos) {
        return {};
    }
    while (i < statusLine.size() && statusLine[i] == ' ') {
        ++i;
    }
    while (i < statusLine.size() && std::isdigit(static_cast<unsigned char>(statusLine[i]))) {
        ++i;
    }
    while (i < statusLine.size() && (statusLine[i] == ' ' || statusLine[i] == '\t')) {
        ++i;
    }
    return statusLine.substr(i);
}

std::string queryOf(const std::vector<Parameter>& parameters) {
    std::string query;
    for (const Parameter& parameter : parameters) {
        if (!query.empty()) {
            query += '&';
        }
        query += encodeQueryComponent(parameter.name);
        query += '=';
        query += encodeQueryComponent(parameter.value);
    }
    return query;
}

// libcurl takes a custom field whose value is nothing but these as "remove
// the field", dropping it, or one of its own of that name, from the request.
bool isBlankValue(const std::string& value) {
    return value.find_first_not_of(" \t\v\f\r\n") == std::string::npos;
}

long clampToLong(long long value) {
    if (value > LONG_MAX) {
        return LONG_MAX;
    }
    return value < 0 ? 0 : static_cast<long>(value);
}

}  // namespace

struct Session::Impl {
    CURL* handle = nullptr;
    curl_slist* headerList = nullptr;
    curl_mime* form = nullptr;
    char errorBuffer[CURL_ERROR_SIZE] = {};

    std::string url;
    std::vector<Parameter> parameters;
    std::vector<std::string> headerLines;
    // A caller's own field of that name.
    bool hasCookieHeader = false;
    bool hasHostHeader = false;
    std::vector<Cookie> cookies;
    // What went into the cookie engine for `cookies`, as the engine lists it.
    std::vector<std::string> injectedCookieLines;
    std::map<std::string, std::string> proxies;
    std::string proxyAddress;
    std::string fullUrl;
    std::string body;
    bool hasForm = false;
    WriteCallback writeCallback;
    ProgressCallback progressCallback;

    // Filled during a transfer.
    Response response;
    std::vector<std::pair<std::string, std::string>> fields;

    static std::size_t onWrite(char* data, std::size_t size, std::size_t count, void* self);
    static std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* self);
    static int onProgress(void* self, curl_off_t downloadTotal, curl_off_t downloaded,
                          curl_off_t uploadTotal, curl_off_t uploaded);

    void addField(std::string_view line);
    void applyHeadersAndCookies();
    Response perform();
};

std::size_t Session::Impl::onWrite(char* data, std::size_t size, std::size_t count, void* self) {
    auto* impl = static_cast<Impl*>(self);
    const std::size_t length = size * count;
    if (impl->writeCallback) {
        // Anything but `length` makes libcurl abort with CURLE_WRITE_ERROR.
        return impl->writeCallback(std::string(data, length)) ? length : 0;
    }
    std::string& text = impl->response.text;
    if (text.empty()) {
        // Sized once from the announced length, so a large body is not
        // copied at every doubling of the buffer. Only a hint: a coded body
        // decodes to another size, and a peer may announce anything, hence
        // the cap.
        constexpr curl_off_t largestReserve = curl_off_t{256} * 1024 * 1024;
        curl_off_t announced = -1;
        if (curl_easy_getinfo(impl->handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) ==
                CURLE_OK &&
            announced > 0) {
            text.reserve(static_cast<std::size_t>(std::min(announced, largestReserve)));
        }
    }
    text.append(data, length);
    return length;
}

std::size_t Session::Impl::onHeader(char* data, std::size_t size, std::size_t count, void* self) {
    auto* impl = static_cast<Impl*>(self);
    const std::size_t length = size * count;
    impl->addField(std::string_view(data, length));
    return length;
}

int Session::Impl::onProgress(void* self, curl_off_t downloadTotal, curl_off_t downloaded,
                              curl_off_t uploadTotal, curl_off_t uploaded) {
    auto* impl = static_cast<Impl*>(self);
    if (!impl->progressCallback) {
        return 0;
    }
    return impl->progressCallback(downloadTotal, downloaded, uploadTotal, uploaded) ? 0 : 1;
}

void Session::Impl::addField(std::string_view line) {
    if (line.substr(0, 5) == "HTTP/") {
        // A new response begins (a redirect hop, 100 Continue, a proxy's
        // CONNECT answer): only the final one's fields are kept.
        response.status_line = std::string(trimmed(line));
        response.reason = reasonOf(response.status_line);
        fields.clear();
        return;
    }
    if (!line.empty() && (line[0] == ' ' || line[0] == '\t') && !fields.empty()) {
        // An obsolete folded continuation of the field before.
        const std::string_view more = trimmed(line);
        if (!more.empty()) {
            std::string& value = fields.back().second;
            if (!value.empty()) {
                value += ' ';
            }
            value += more;
        }
        return;
    }
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0) {
        return;
    }
    fields.emplace_back(std::string(line.substr(0, colon)),
                        std::string(trimmed(line.substr(colon + 1))));
}

Session::Session() : impl_(std::make_unique<Impl>()) {
    initialiseLibcurl();
    impl_->handle = curl_easy_init();
    if (impl_->handle == nullptr) {
        throw std::runtime_error("libcurl could not create a handle");
    }
    CURL* handle = impl_->handle;
    // Built once: curl_version_info() assembles its whole report on every call.
    static const std::string userAgent =
        std::string("curl/") + curl_version_info(CURLVERSION_NOW)->version;
    curl_easy_setopt(handle, CURLOPT_USERAGENT, userAgent.c_str());
    // Every coding libcurl was built with; bodies arrive decoded.
    curl_easy_setopt(handle, CURLOPT_ACCEPT_ENCODING, "");
    // Switch the cookie engine on without reading any file.
    curl_easy_setopt(handle, CURLOPT_COOKIEFILE, "");
    curl_easy_setopt(handle, CURLOPT_TCP_KEEPALIVE, 1L);
    // An HTTP client: a URL from outside must not make libcurl read a local
    // file or speak another protocol, neither at once nor after a redirect.
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    // Time-outs must not use signals in a multi-threaded host.
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, impl_->errorBuffer);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &Impl::onWrite);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, impl_.get());
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, &Impl::onHeader);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, impl_.get());
}

Session::~Session() {
    curl_easy_cleanup(impl_->handle);
    curl_slist_free_all(impl_->headerList);
    curl_mime_free(impl_->form);
}

void Session::setUrl(const std::string& url) { impl_->url = url; }

void Session::setParameters(std::vector<Parameter> parameters) {
    impl_->parameters = std::move(parameters);
}

void Session::setHeaders(const HeaderMap& headers) {
    std::vector<std::string> lines;
    for (const auto& [name, value] : headers) {
        // "Name;" is libcurl's way to send a field with an empty (or blank)
        // value; "Name:" would remove the field instead.
        lines.push_back(isBlankValue(value) ? name + ";" : name + ": " + value);
    }
    impl_->headerLines = std::move(lines);
    impl_->hasCookieHeader = headers.count("Cookie") != 0;
    impl_->hasHostHeader = headers.count("Host") != 0;
}

void Session::setCookies(std::vector<Cookie> cookies) { impl_->cookies = std::move(cookies); }

void Session::setTimeout(std::chrono::milliseconds timeout) {
    curl_easy_setopt(impl_->handle, CURLOPT_TIMEOUT_MS, clampToLong(timeout.count()));
}

void Session::setRedirect(const Redirect& redirect) {
    CURL* handle = impl_->handle;
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, redirect.follow ? 1L : 0L);
    curl_easy_setopt(handle, CURLOPT_MAXREDIRS, static_cast<long>(redirect.maximum));
    curl_easy_setopt(handle, CURLOPT_UNRESTRICTED_AUTH, redirect.continueSendingAuth ? 1L : 0L);
    curl_easy_setopt(handle, CURLOPT_POSTREDIR, redirect.keepPost ? CURL_REDIR_POST_ALL : 0L);
}

void Session::setProxies(std::map<std::string, std::string> proxies) {
    impl_->proxies = std::move(proxies);
}

void Session::setWriteCallback(WriteCallback callback) { impl_->writeCallback = std::move(callback); }

void Session::setProgressCallback(ProgressCallback callback) {
    impl_->progressCallback = std::move(callback);
    curl_easy_setopt(impl_->handle, CURLOPT_XFERINFOFUNCTION, &Impl::onProgress);
    curl_easy_setopt(impl_->handle, CURLOPT_XFERINFODATA, impl_.get());
    curl_easy_setopt(impl_->handle, CURLOPT_NOPROGRESS, 0L);
}

void Session::setLowSpeed(std::int32_t limit, std::int32_t seconds) {
    curl_easy_setopt(impl_->handle, CURLOPT_LOW_SPEED_LIMIT, static_cast<long>(limit));
    curl_easy_setopt(impl_->handle, CURLOPT_LOW_SPEED_TIME, static_cast<long>(seconds));
}

void Session::setBody(std::string body) {
    impl_->body = std::move(body);
    impl_->hasForm = false;
}

void Session::setMultipart(const std::vector<Part>& parts) {
    curl_mime* form = curl_mime_init(impl_->handle);
    if (form == nullptr) {
        throw std::bad_alloc();
    }
    for (const Part& part : parts) {
        curl_mimepart* field = curl_mime_addpart(form);
        // With an explicit size the value is taken byte for byte, NULs included.
        if (field == nullptr || curl_mime_name(field, part.name.c_str()) != CURLE_OK ||
            curl_mime_data(field, part.value.data(), part.value.size()) != CURLE_OK ||
            (!part.contentType.empty() &&
             curl_mime_type(field, part.contentType.c_str()) != CURLE_OK)) {
            curl_mime_free(form);
            throw std::bad_alloc();
        }
    }
    curl_mime_free(impl_->form);
    impl_->form = form;
    impl_->hasForm = true;
}

void Session::Impl::applyHeadersAndCookies() {
    injectedCookieLines.clear();
    std::string cookieField;
    // A caller's own Cookie field wins, as it would over CURLOPT_COOKIE.
    if (!cookies.empty() && !hasCookieHeader) {
        // A Host field makes libcurl match cookies against its host instead of
        // the URL's, so the engine would not send them.
        const std::optional<std::vector<std::string>> lines =
            hasHostHeader ? std::nullopt : engineCookieLines(cookies, fullUrl);
        if (lines) {
            // Host-only cookies of the request host: they go to it on every hop,
            // in one field with what servers set on the way, and never elsewhere.
            for (const std::string& line : *lines) {
                curl_easy_setopt(handle, CURLOPT_COOKIELIST, line.c_str());
            }
            injectedCookieLines = *lines;
        } else {
            // libcurl drops this field on a redirect to another host, port or
            // scheme. A cookie that a server sets on the way and that the
            // engine then sends goes out in a second Cookie field.
            cookieField = "Cookie: " + cookieHeaderValue(cookies);
        }
    }

    curl_slist* list = nullptr;
    auto append = [&list](const std::string& line) {
        curl_slist* extended = curl_slist_append(list, line.c_str());
        if (extended == nullptr) {
            curl_slist_free_all(list);
            throw std::bad_alloc();
        }
        list = extended;
    };
    for (const std::string& line : headerLines) {
        append(line);
    }
    if (!cookieField.empty()) {
        append(cookieField);
    }
    curl_slist_free_all(headerList);
    headerList = list;
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, list);
}

Response Session::Impl::perform() {
    // The query goes before the fragment, or it would be read as part of it.
    fullUrl = url;
    const std::string query = queryOf(parameters);
    if (!query.empty()) {
        const std::size_t hash = fullUrl.find('#');
        fullUrl.insert(hash == std::string::npos ? fullUrl.size() : hash, "?" + query);
    }
    curl_easy_setopt(handle, CURLOPT_URL, fullUrl.c_str());
    applyHeadersAndCookies();

    const std::string protocol = url.substr(0, url.find(':'));
    const auto proxy = proxies.find(protocol);
    if (proxy != proxies.end()) {
        proxyAddress = proxy->second;
        curl_easy_setopt(handle, CURLOPT_PROXY, proxyAddress.c_str());
    }

    response = Response();
    fields.clear();
    errorBuffer[0] = '\0';
    const CURLcode result = curl_easy_perform(handle);

    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    response.status_code = status;

    for (auto& [name, value] : fields) {
        const auto [entry, inserted] = response.header.emplace(name, value);
        if (!inserted) {
            // RFC 9110 section 5.3: repeated fields combine in order.
            entry->second += ", " + value;
        }
    }
    fields.clear();

    curl_slist* cookieList = nullptr;
    if (curl_easy_getinfo(handle, CURLINFO_COOKIELIST, &cookieList) == CURLE_OK) {
        for (curl_slist* line = cookieList; line != nullptr; line = line->next) {
            // Netscape format: domain, subdomains, path, secure, expiry, name, value.
            const std::string text = line->data;
            if (std::find(injectedCookieLines.begin(), injectedCookieLines.end(), text) !=
                injectedCookieLines.end()) {
                // The request's own cookie, untouched by any server.
                continue;
            }
            std::size_t start = 0;
            std::vector<std::string> columns;
            for (int column = 0; column < 6; ++column) {
                const std::size_t tab = text.find('\t', start);
                if (tab == std::string::npos) {
                    break;
                }
                columns.push_back(text.substr(start, tab - start));
                start = tab + 1;
            }
            if (columns.size() == 6) {
                response.cookies.push_back({columns[5], text.substr(start)});
            }
        }
        curl_slist_free_all(cookieList);
    }

    response.error.code = errorCodeFromCurl(result);
    if (result != CURLE_OK) {
        response.error.message =
            errorBuffer[0] != '\0' ? std::string(errorBuffer) : std::string(curl_easy_strerror(result));
    }
    return std::move(response);
}

Response Session::get() {
    curl_easy_setopt(impl_->handle, CURLOPT_HTTPGET, 1L);
    return impl_->perform();
}

Response Session::head() {
    curl_easy_setopt(impl_->handle, CURLOPT_NOBODY, 1L);
    return impl_->perform();
}

Response Session::post() {
    CURL* handle = impl_->handle;
    if (impl_->hasForm) {
        curl_easy_setopt(handle, CURLOPT_MIMEPOST, impl_->form);
    } else {
        curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(impl_->body.size()));
        curl_easy_setopt(handle, CURLOPT_POSTFIELDS, impl_->body.data());
    }
    return impl_->perform();
}

}  // namespace Velgar::Networking::Transport

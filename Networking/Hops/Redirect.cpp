#include <Networking/Hops/Redirect.h>

#include <Networking/Detail/AsciiCase.h>
#include <Networking/Http/Detail/HeaderCheck.h>

namespace Velgar::Networking::detail {
namespace {

bool isSchemeChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           c == '+' || c == '-' || c == '.';
}

// RFC 3986 section 3.1: the scheme of an absolute reference; "" for a
// relative one.
std::string_view schemeOf(std::string_view reference) {
    const std::size_t colon = reference.find(':');
    if (colon == std::string_view::npos || colon == 0 ||
        !((reference[0] >= 'a' && reference[0] <= 'z') ||
          (reference[0] >= 'A' && reference[0] <= 'Z'))) {
        return {};
    }
    for (std::size_t i = 1; i < colon; ++i) {
        if (!isSchemeChar(reference[i])) {
            return {};
        }
    }
    return reference.substr(0, colon);
}

std::string partOf(CURLU* url, CURLUPart part) {
    char* text = nullptr;
    if (curl_url_get(url, part, &text, 0) != CURLUE_OK || text == nullptr) {
        return {};
    }
    std::string value(text);
    curl_free(text);
    return value;
}

RedirectTarget refused(TransportError error, int curlCode, std::string message) {
    RedirectTarget target;
    target.error = error;
    target.curlCode = curlCode;
    target.message = std::move(message);
    return target;
}

}  // namespace

RedirectTarget resolveLocation(CURLU* base, const std::string& location) {
    const std::string_view scheme = schemeOf(location);
    if (!scheme.empty() && !equalIgnoringCase(scheme, "http") &&
        !equalIgnoringCase(scheme, "https")) {
        return refused(TransportError::UnsupportedProtocol, CURLE_UNSUPPORTED_PROTOCOL,
                       "Redirect to \"" + printable(location) + "\" refused: protocol \"" +
                           std::string(scheme) + "\" is not fetched (only http and https)");
    }
    RedirectTarget target;
    target.url.reset(curl_url_dup(base));
    if (!target.url) {
        return refused(TransportError::InternalError, CURLE_OUT_OF_MEMORY, "Out of memory");
    }
    CURLUcode code = CURLUE_OK;
    if (!location.empty() && location.front() == '#') {
        // A fragment alone is the same resource (RFC 3986 section 5.2.2),
        // which libcurl 7.88 resolves to the directory instead.
        code = curl_url_set(target.url.get(), CURLUPART_FRAGMENT,
                            location.size() > 1 ? location.c_str() + 1 : nullptr, 0);
    } else {
        code = curl_url_set(target.url.get(), CURLUPART_URL, location.c_str(),
                            CURLU_NON_SUPPORT_SCHEME);
    }
    if (code != CURLUE_OK) {
        return refused(TransportError::InvalidUrlFormat, CURLE_URL_MALFORMAT,
                       "Redirect to \"" + printable(location) +
                           "\" cannot be followed: " + curl_url_strerror(code));
    }
    const Origin origin = originOf(target.url.get());
    if (origin.scheme != "http" && origin.scheme != "https") {
        return refused(TransportError::UnsupportedProtocol, CURLE_UNSUPPORTED_PROTOCOL,
                       "Redirect to \"" + printable(location) + "\" refused: protocol \"" +
                           origin.scheme + "\" is not fetched (only http and https)");
    }
    return target;
}

Url urlOf(CURLU* url) {
    Url result;
    result.setProtocol(partOf(url, CURLUPART_SCHEME));
    result.setHost(partOf(url, CURLUPART_HOST));
    result.setPort(partOf(url, CURLUPART_PORT));
    std::string path = partOf(url, CURLUPART_PATH);
    result.setPath(path.empty() ? "/" : path);
    return result;
}

void carryCredentials(CURLU* from, CURLU* to, bool drop) {
    if (drop) {
        curl_url_set(to, CURLUPART_USER, nullptr, 0);
        curl_url_set(to, CURLUPART_PASSWORD, nullptr, 0);
        return;
    }
    if (!partOf(to, CURLUPART_USER).empty()) {
        return;  // the Location's own
    }
    const std::string user = partOf(from, CURLUPART_USER);
    if (user.empty()) {
        return;
    }
    const std::string password = partOf(from, CURLUPART_PASSWORD);
    curl_url_set(to, CURLUPART_USER, user.c_str(), 0);
    curl_url_set(to, CURLUPART_PASSWORD, password.empty() ? nullptr : password.c_str(), 0);
}

bool turnsIntoGet(int status, std::string_view method) { return status == 303 && method != "HEAD"; }

bool namesField(std::string_view line, std::string_view name) {
    return line.size() > name.size() && equalIgnoringCase(line.substr(0, name.size()), name) &&
           (line[name.size()] == ':' || line[name.size()] == ';');
}

bool isOriginBoundField(std::string_view line) {
    return namesField(line, "Authorization") || namesField(line, "Proxy-Authorization") ||
           namesField(line, "Host");
}

bool isContentField(std::string_view line) {
    const std::size_t end = line.find_first_of(":;");
    const std::string_view name = line.substr(0, end);
    return startsWithIgnoringCase(name, "Content-") || equalIgnoringCase(name, "Transfer-Encoding") ||
           equalIgnoringCase(name, "Digest");
}

std::vector<std::string> withoutFields(const std::vector<std::string>& lines,
                                       bool (*drop)(std::string_view)) {
    std::vector<std::string> kept;
    kept.reserve(lines.size());
    for (const std::string& line : lines) {
        if (!drop(line)) {
            kept.push_back(line);
        }
    }
    return kept;
}

}  // namespace Velgar::Networking::detail

/*
 * Turns text into separate URL components, lets callers change them one by one, and joins them
 * into text again. Both text constructors go through one parse step, which copies the parser's
 * views into the strings and the parameter map. Setters store into the same fields without running
 * the grammar again, so a component set by hand can hold text the parser would refuse. Writing
 * back depends only on the validity test, which looks at which components are empty and not at
 * what they contain.
 */
#include <Networking/Url/Url.h>

#include <string_view>
#include <utility>

#include <Networking/Url/Detail/UrlParser.h>

namespace Velgar::Networking {

namespace detail {

// The parser's views copied into a Url's fields.
struct UrlFields {
    // Expects a freshly constructed Url: on failure it returns before touching any field, and that
    // is what leaves the result empty. The parts point into `text`, so they are copied into owned
    // strings before the call ends.
    static void parse(std::string_view text, Url& url) {
        UrlParts parts;
        if (!parseUrl(text, parts)) {
            return;
        }
        url.protocol_ = parts.protocol;
        url.userInfo_.user = parts.user;
        url.userInfo_.password = parts.password;
        url.host_ = parts.host;
        url.port_ = parts.port;
        url.path_ = parts.path;
        url.anchor_ = parts.anchor;
        auto& parameters = url.parameters_;
        forEachQueryItem(parts.query, [&parameters](std::string_view name, std::string_view value) {
            // The first occurrence of a name wins. Names often come in order,
            // so the end is tried as the place of a new one first.
            std::string key(name);
            auto place = parameters.end();
            // For "b=1&a=2&b=3", "a" is not after the last key "b", so lower_bound gives the place
            // before "b"; the second "b" finds its equal there and is dropped, leaving b=1.
            if (!parameters.empty() && !(parameters.rbegin()->first < key)) {
                place = parameters.lower_bound(key);
                if (place != parameters.end() && place->first == key) {
                    return;
                }
            }
            parameters.emplace_hint(place, std::move(key), value);
        });
    }
};

}  // namespace detail

Url::Url() = default;

Url::Url(const std::string& text) { detail::UrlFields::parse(text, *this); }

Url::Url(const char* text) {
    if (text != nullptr) {
        detail::UrlFields::parse(text, *this);
    }
}

Url::Url(const Url& other) = default;
Url::Url(Url&& other) noexcept = default;
Url& Url::operator=(const Url& other) = default;
Url& Url::operator=(Url&& other) noexcept = default;
Url::~Url() = default;

std::string Url::protocol() const { return protocol_; }
Url::UserInfo Url::userInfo() const { return userInfo_; }
std::string Url::host() const { return host_; }
std::string Url::port() const { return port_; }
std::string Url::path() const { return path_; }
std::string Url::anchor() const { return anchor_; }
std::map<std::string, std::string> Url::parameters() const { return parameters_; }

bool Url::isValid() const {
    return !protocol_.empty() && !host_.empty() &&
           (userInfo_.password.empty() || !userInfo_.user.empty());
}

void Url::setProtocol(const std::string& protocol) { protocol_ = protocol; }
void Url::setUserInfo(const UserInfo& userInfo) { userInfo_ = userInfo; }
void Url::setHost(const std::string& host) { host_ = host; }
void Url::setPort(const std::string& port) { port_ = port; }
void Url::setPath(const std::string& path) { path_ = path; }
void Url::setAnchor(const std::string& anchor) { anchor_ = anchor; }
void Url::setParameters(const std::map<std::string, std::string>& parameters) {
    parameters_ = parameters;
}
void Url::setParameters(std::map<std::string, std::string>&& parameters) {
    parameters_ = std::move(parameters);
    // A moved-from map is valid but its content is unspecified; clearing it guarantees the caller
    // gets an empty one.
    parameters.clear();
}

void Url::addParameter(const std::string& name, const std::string& value) {
    parameters_[name] = value;
}

bool Url::removeParameter(const std::string& name) { return parameters_.erase(name) != 0; }

std::string Url::toString() const {
    if (!isValid()) {
        return {};
    }
    // Sized up front: one allocation however many parts there are.
    std::size_t size = protocol_.size() + 3 + userInfo_.user.size() + 1 +
                       userInfo_.password.size() + 1 + host_.size() + 1 + port_.size() +
                       path_.size() + 1 + anchor_.size();
    // Two extra characters per parameter: its separator and the "=". The sum is an upper bound,
    // since delimiters of absent parts are counted too.
    for (const auto& [name, value] : parameters_) {
        size += name.size() + value.size() + 2;
    }
    std::string text;
    text.reserve(size);
    text += protocol_;
    text += "://";
    if (!userInfo_.user.empty() || !userInfo_.password.empty()) {
        text += userInfo_.user;
        if (!userInfo_.password.empty()) {
            text += ':';
            text += userInfo_.password;
        }
        text += '@';
    }
    text += host_;
    if (!port_.empty()) {
        text += ':';
        text += port_;
    }
    text += path_;
    // Items come out in map order with "&" between them, whatever separators were parsed:
    // "?b=2;a=1" becomes "?a=1&b=2".
    char separator = '?';
    for (const auto& [name, value] : parameters_) {
        text += separator;
        text += name;
        text += '=';
        text += value;
        separator = '&';
    }
    if (!anchor_.empty()) {
        text += '#';
        text += anchor_;
    }
    return text;
}

bool Url::operator==(const Url& other) const {
    return protocol_ == other.protocol_ && userInfo_.user == other.userInfo_.user &&
           userInfo_.password == other.userInfo_.password && host_ == other.host_ &&
           port_ == other.port_ && path_ == other.path_ && anchor_ == other.anchor_ &&
           parameters_ == other.parameters_;
}

bool Url::operator!=(const Url& other) const { return !(*this == other); }

}  // namespace Velgar::Networking

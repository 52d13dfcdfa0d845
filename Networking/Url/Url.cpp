/*
 * Holds a URL as separate texts and its query twice: as a map with one value per name and as a
 * list of the items in order. Parsing fills both, and a change to the parameters must update both,
 * or the two outputs would disagree. toString() writes the map, consulting the list just for names
 * written without "=", and the comparison reads the map alone. requestQuery() writes the list and
 * escapes the items that did not come from text. UrlFields is the friend through which parsing and
 * requestQuery() reach the private fields.
 */
#include <Networking/Url/Url.h>

#include <algorithm>
#include <iterator>
#include <set>
#include <string_view>
#include <utility>

#include <Networking/Url/Detail/PercentEncoding.h>
#include <Networking/Url/Detail/RequestQuery.h>
#include <Networking/Url/Detail/UrlParser.h>

namespace Velgar::Networking {

namespace detail {

// The parser's views copied into a Url's fields.
struct UrlFields {
    // Appends to the query list and keeps map entries already there, so `url` must be empty on
    // entry, as it is in the constructors. On failure it returns before the first write, which
    // leaves that Url empty.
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
        auto& query = url.query_;
        forEachQueryItem(parts, [&parameters, &query](std::string_view name, std::string_view value,
                                                     bool hasValue) {
            // Repeats go into the list too, before the map is consulted, because a request sends
            // them all.
            query.push_back({std::string(name), std::string(value), hasValue, false});
            // The first occurrence of a name wins. Names often come in order,
            // so the end is tried as the place of a new one first.
            const std::string& key = query.back().name;
            auto place = parameters.end();
            // For "b=1&a=2&b=3", b goes in at the end of the empty map; a is not above the last
            // key b, so lower_bound() gives its place before b; the second b finds its own key and
            // returns, leaving the value 1.
            if (!parameters.empty() && !(parameters.rbegin()->first < key)) {
                place = parameters.lower_bound(key);
                if (place != parameters.end() && place->first == key) {
                    return;
                }
            }
            parameters.emplace_hint(place, key, value);
        });
    }

    static std::string requestQuery(const Url& url) {
        std::string text;
        for (const Url::QueryItem& item : url.query_) {
            // Compares addresses rather than contents, since a later item may equal the first one.
            if (&item != &url.query_.front()) {
                text += '&';
            }
            // Text such as "q=a%20b" is copied as it stands, as escaping it again would turn its
            // "%" into "%25". An item given as "a+b" has to be escaped here, because the list
            // holds it raw.
            if (item.given) {
                appendPercentEncoded(text, item.name);
                text += '=';
                appendPercentEncoded(text, item.value);
                continue;
            }
            text += item.name;
            if (item.hasValue) {
                text += '=';
                text += item.value;
            }
        }
        return text;
    }

    // The names whose first item was written without "=".
    static std::set<std::string_view> bareNames(const Url& url) {
        // The set holds views into the item names of `url`, so it must not outlive them or any
        // change to the list.
        std::set<std::string_view> bare;
        if (std::all_of(url.query_.begin(), url.query_.end(),
                        [](const Url::QueryItem& item) { return item.hasValue; })) {
            return bare;
        }
        std::set<std::string_view> seen;
        for (const Url::QueryItem& item : url.query_) {
            // Only the first item of a name counts, as its value is the one in the map: "a&a=1"
            // makes a bare, "a=1&a" does not.
            if (seen.insert(item.name).second && !item.hasValue) {
                bare.insert(item.name);
            }
        }
        return bare;
    }
};

std::string requestQuery(const Url& url) { return UrlFields::requestQuery(url); }

}  // namespace detail

Url::Url() = default;

Url::Url(const std::string& text) { detail::UrlFields::parse(text, *this); }

Url::Url(const char* text) {
    // A string_view cannot be built from a null pointer.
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
    std::map<std::string, std::string> copy = parameters;
    // The move selects the rvalue overload; passing `copy` as it is would call this same function
    // again without end.
    setParameters(std::move(copy));
}

void Url::setParameters(std::map<std::string, std::string>&& parameters) {
    parameters_ = std::move(parameters);
    // A moved-from map has unspecified contents, so it is emptied for the caller.
    parameters.clear();
    // The list is rebuilt in the map's name order; earlier repeats and items from text are
    // dropped.
    query_.clear();
    query_.reserve(parameters_.size());
    for (const auto& [name, value] : parameters_) {
        query_.push_back({name, value, true, true});
    }
}

void Url::addParameter(const std::string& name, const std::string& value) {
    // True for a new name, which then has no item in the list and goes at its end.
    if (parameters_.insert_or_assign(name, value).second) {
        query_.push_back({name, value, true, true});
        return;
    }
    // The first item of the name takes the value; its repeats go.
    const auto first = std::find_if(query_.begin(), query_.end(),
                                    [&name](const QueryItem& item) { return item.name == name; });
    if (first == query_.end()) {
        query_.push_back({name, value, true, true});
        return;
    }
    *first = {name, value, true, true};
    // With "x=1&y=2&x=3", setting x to 9 leaves "x=9&y=2": the search starts after the first x, so
    // that one survives.
    query_.erase(std::remove_if(std::next(first), query_.end(),
                                [&name](const QueryItem& item) { return item.name == name; }),
                 query_.end());
}

bool Url::removeParameter(const std::string& name) {
    // A name absent from the map has no items in the list either, so the scan is skipped.
    if (parameters_.erase(name) == 0) {
        return false;
    }
    query_.erase(std::remove_if(query_.begin(), query_.end(),
                                [&name](const QueryItem& item) { return item.name == name; }),
                 query_.end());
    return true;
}

std::string Url::toString() const {
    if (!isValid()) {
        return {};
    }
    // Sized up front: one allocation however many parts there are.
    std::size_t size = protocol_.size() + 3 + userInfo_.user.size() + 1 +
                       userInfo_.password.size() + 1 + host_.size() + 1 + port_.size() +
                       path_.size() + 1 + anchor_.size();
    for (const auto& [name, value] : parameters_) {
        // Two more for the separator and the "=". The total is an upper bound, as marks for absent
        // parts are counted too.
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
    const std::set<std::string_view> bare = detail::UrlFields::bareNames(*this);
    // The "?" goes before the first parameter alone, and is not written when there are none.
    char separator = '?';
    for (const auto& [name, value] : parameters_) {
        text += separator;
        text += name;
        if (bare.count(name) == 0) {
            text += '=';
            text += value;
        }
        separator = '&';
    }
    if (!anchor_.empty()) {
        text += '#';
        text += anchor_;
    }
    return text;
}

// Equal Urls may still send different queries: "?a=1&b=2" and "?b=2&a=1" give the same map but
// differ in requestQuery().
bool Url::operator==(const Url& other) const {
    return protocol_ == other.protocol_ && userInfo_.user == other.userInfo_.user &&
           userInfo_.password == other.userInfo_.password && host_ == other.host_ &&
           port_ == other.port_ && path_ == other.path_ && anchor_ == other.anchor_ &&
           parameters_ == other.parameters_;
}

bool Url::operator!=(const Url& other) const { return !(*this == other); }

}  // namespace Velgar::Networking

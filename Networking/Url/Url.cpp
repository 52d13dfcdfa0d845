#include <Networking/Url/Url.h>

#include <re2/re2.h>

#include <utility>

#include <Networking/Detail/Latin1Pattern.h>

namespace Velgar::Networking {
namespace {

// RE2's leftmost-first priority gives the captures that ECMAScript
// backtracking gives for a full match.
struct Patterns {
    const std::string urlText =
        R"(^(\w+)://(?:([^:/?#]+):?([^:/?#]*)@)?(\w+[^/?#:]+)(?::(\d+))?((?:/[^?#/]*)*)?((?:[?;&][^#/=&;?]+=[^#/=&;?]*)*)?(?:#([^#:/?]+)?)?)";
    const std::string parameterText = R"([?&;]([^=&?;]+)=([^=&;?]*))";
    const RE2 url{urlText, detail::latin1PatternOptions()};
    const RE2 parameter{parameterText, detail::latin1PatternOptions()};
};

// Built on first use, so that a static initialiser elsewhere (in a host that
// links the static library, say) never meets an unbuilt pattern.
const Patterns& patterns() {
    static const Patterns instance;
    return instance;
}

// ...and otherwise while the library loads, not on the first parse.
[[maybe_unused]] const Patterns& loadedPatterns = patterns();

std::string toText(const re2::StringPiece& piece) {
    return piece.data() == nullptr ? std::string() : std::string(piece.data(), piece.size());
}

}  // namespace

Url::Url() = default;

Url::Url(const std::string& text) {
    constexpr int groupCount = 8;
    re2::StringPiece groups[groupCount];
    const RE2::Arg args[groupCount] = {&groups[0], &groups[1], &groups[2], &groups[3],
                                       &groups[4], &groups[5], &groups[6], &groups[7]};
    const RE2::Arg* argPointers[groupCount];
    for (int i = 0; i < groupCount; ++i) {
        argPointers[i] = &args[i];
    }
    if (!RE2::FullMatchN(text, patterns().url, argPointers, groupCount)) {
        return;
    }
    protocol_ = toText(groups[0]);
    userInfo_.user = toText(groups[1]);
    userInfo_.password = toText(groups[2]);
    host_ = toText(groups[3]);
    port_ = toText(groups[4]);
    path_ = toText(groups[5]);
    anchor_ = toText(groups[7]);

    re2::StringPiece query = groups[6];
    re2::StringPiece name;
    re2::StringPiece value;
    while (!query.empty() && RE2::FindAndConsume(&query, patterns().parameter, &name, &value)) {
        // The first occurrence of a name wins.
        parameters_.emplace(toText(name), toText(value));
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
    std::string text = protocol_ + "://";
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

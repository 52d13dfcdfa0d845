// Url: a URL held as its separate text components.
//
// Parsing is strict and total: the whole text must fit the grammar, and text
// that does not gives an empty Url whose isValid() is false. Nothing is ever
// percent-encoded, decoded, lower-cased or normalised: every component holds
// exactly the text that was written, and toString() writes it back the same
// way. IPv6 literals keep their brackets in host() ("[::1]").
//
//   Velgar::Networking::Url url = "https://example.com:8443/a/b?x=1#top";
//   url.host();                 // "example.com"
//   url.port();                 // "8443"
//   url.addParameter("y", "2");
//   url.setProtocol("http");
//   url.toString();             // "http://example.com:8443/a/b?x=1&y=2#top"
//
// Query parameters: parameters() is a map ordered byte-wise by name, one value
// per name (the parser keeps the first occurrence of a name, addParameter()
// overwrites), and toString() writes that map. A request sends the query as
// the Url holds it: every item in the order written or added, repeated names
// included, joined with "&". Text written in a URL string goes out as written
// ("?q=a%20b" stays "a%20b"); a name or value given to addParameter() or
// setParameters() goes out percent-encoded, so that the server decodes exactly
// what was given ("a+b" is sent as "a%2Bb").
#pragma once

#include <map>
#include <string>
#include <vector>

#include <Networking/Export.h>

namespace Velgar::Networking {

namespace detail {
struct UrlFields;

// One item of a Url's query, in order. Not exported, nor anything built on it.
struct UrlQueryItem {
    std::string name;
    std::string value;
    bool hasValue;  // an "=" after the name (always, when given)
    bool given;     // from addParameter() or setParameters(), not from text
};
}  // namespace detail

class ORB_NETWORKING_API Url {
public:
    struct UserInfo {
        std::string user;
        std::string password;
    };

    // Every component empty; not valid.
    Url();
    // Parses `text`; malformed text gives an empty Url, never an error.
    Url(const std::string& text);
    // As above, so that a Url can be assigned a string literal; a null
    // pointer gives an empty Url.
    Url(const char* text);

    Url(const Url& other);
    Url(Url&& other) noexcept;
    Url& operator=(const Url& other);
    Url& operator=(Url&& other) noexcept;
    ~Url();

    std::string protocol() const;
    UserInfo userInfo() const;
    std::string host() const;
    std::string port() const;
    std::string path() const;
    std::string anchor() const;
    std::map<std::string, std::string> parameters() const;

    // True when protocol and host are set, and a password comes with a user.
    bool isValid() const;

    // Setters store their argument unchanged; no validation, no escaping.
    void setProtocol(const std::string& protocol);
    void setUserInfo(const UserInfo& userInfo);
    void setHost(const std::string& host);
    void setPort(const std::string& port);
    void setPath(const std::string& path);
    void setAnchor(const std::string& anchor);
    void setParameters(const std::map<std::string, std::string>& parameters);
    void setParameters(std::map<std::string, std::string>&& parameters);

    // Inserts `name` after the other parameters, or overwrites its value
    // where it first stands (dropping later repeats of it) when present.
    void addParameter(const std::string& name, const std::string& value);
    // Removes every item named `name`; returns whether it was present.
    bool removeParameter(const std::string& name);

    // The URL as text, or "" when the Url is not valid. The query is the map
    // of parameters(); a name written without "=" is written so again.
    std::string toString() const;

    // The fields and parameters() compared; not the order of the query items,
    // their repeats, where each came from or whether a name had an "=".
    bool operator==(const Url& other) const;
    bool operator!=(const Url& other) const;

private:
    friend struct detail::UrlFields;
    using QueryItem = detail::UrlQueryItem;

    std::string protocol_;
    UserInfo userInfo_;
    std::string host_;
    std::string port_;
    std::string path_;
    std::string anchor_;
    // The first value of each name in query_.
    std::map<std::string, std::string> parameters_;
    std::vector<QueryItem> query_;
};

}  // namespace Velgar::Networking

#include "Arguments.h"

#include <curl/curl.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef _WIN32
#include <io.h>

#include "WidePath_win.h"
#endif

#include "Printable.h"

namespace Orbfetch {
namespace {

using Velgar::Networking::MultipartPart;
using Velgar::Networking::Url;

std::string quoted(const std::string& text) {
    return "'" + printable(text) + "'";
}

std::string trim(const std::string& text) {
    // Only spaces and tabs count as blanks. Line breaks stay in the text, so that a check made
    // after trimming still finds them.
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

bool hasLineBreakOrNul(const std::string& text) {
    // The explicit length 3 keeps the NUL in the search set; without it the string would end after
    // "\r\n".
    return text.find_first_of(std::string("\r\n\0", 3)) != std::string::npos;
}

}  // namespace

bool isHttpToken(const std::string& text) {
    static const std::string extra = "!#$%&'*+-.^_`|~";
    if (text.empty()) {
        return false;
    }
    for (const unsigned char c : text) {
        // Spelled-out ASCII ranges keep the result independent of the locale, and bytes above 127
        // are refused.
        const bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!alnum && extra.find(static_cast<char>(c)) == std::string::npos) {
            return false;
        }
    }
    return true;
}

namespace {

InvalidArgument tooLarge(const std::string& name, const std::string& option, std::size_t limit) {
    return InvalidArgument(option + " " + quoted(name) + ": over " + std::to_string(limit >> 20) +
                           " MiB, more than orbfetch reads into memory");
}

std::string readDescriptor(int descriptor, const std::string& name, const std::string& option,
                           std::size_t limit) {
    std::string content;
    char buffer[65536];
    while (true) {
        const ssize_t count = ::read(descriptor, buffer, sizeof buffer);
        if (count > 0) {
            if (static_cast<std::size_t>(count) > limit - content.size()) {
                throw tooLarge(name, option, limit);
            }
            content.append(buffer, static_cast<std::size_t>(count));
        } else if (count == 0) {
            return content;
        } else if (errno != EINTR) {
            throw InvalidArgument(option + " " + quoted(name) + ": cannot read it: " + std::strerror(errno));
        }
    }
}

std::string readFile(const std::string& path, const std::string& option, std::size_t limit) {
#ifdef _WIN32
    // A UTF-8 name, read as bytes.
    const int descriptor = ::_wopen(widePath(path).c_str(), _O_RDONLY | _O_BINARY);
#else
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
#endif
    if (descriptor < 0) {
        throw InvalidArgument(option + " " + quoted("@" + path) + ": cannot read it: " + std::strerror(errno));
    }
    struct stat status {};
    std::string content;
    try {
        // A folder opens like a file and reads as an error or as nothing.
        if (::fstat(descriptor, &status) == 0 && S_ISDIR(status.st_mode)) {
            throw InvalidArgument(option + " " + quoted("@" + path) + ": is a folder, not a file");
        }
        // A file that says it is too large is refused before a byte is read;
        // one that reads without end (a device, a pipe) once it passes.
        if (S_ISREG(status.st_mode) && static_cast<std::uint64_t>(status.st_size) > limit) {
            throw tooLarge("@" + path, option, limit);
        }
        content = readDescriptor(descriptor, "@" + path, option, limit);
    } catch (...) {
        ::close(descriptor);
        throw;
    }
    ::close(descriptor);
    return content;
}

std::string formEscape(const std::string& text) {
    // A null handle is allowed for escaping since libcurl 7.82.
    std::unique_ptr<char, decltype(&curl_free)> escaped(
        curl_easy_escape(nullptr, text.data(), static_cast<int>(text.size())), curl_free);
    if (!escaped) {
        throw std::bad_alloc();
    }
    // Copied into the returned string before the unique_ptr hands libcurl's buffer to curl_free.
    return escaped.get();
}

}  // namespace

Url parseUrl(const std::string& text, const std::string& what) {
    // The parser takes some of these, which then fail only in the transport.
    if (hasControlByte(text) || text.find(' ') != std::string::npos) {
        throw InvalidArgument(what + " " + quoted(text) + ": a URL holds no spaces or control characters");
    }
    Url url(text);
    if (!url.isValid()) {
        throw InvalidArgument("invalid " + what + " " + quoted(text));
    }
    const std::string port = url.port();
    // The order matters: at most five characters, all digits, is what lets std::stol run without
    // throwing. "65536" gets through both tests and fails the range, while "000080" already fails
    // on length. An empty port means that the URL names none.
    if (!port.empty() &&
        (port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos || std::stol(port) < 1 ||
         std::stol(port) > 65535)) {
        throw InvalidArgument(what + " " + quoted(text) + ": port " + quoted(port) + " is not from 1 to 65535");
    }
    return url;
}

std::pair<std::string, std::string> parseHeader(const std::string& line) {
    const auto colon = line.find(':');
    const std::string name = colon == std::string::npos ? line : line.substr(0, colon);
    // The name is not trimmed, so "Name : x" is refused for the blank before the colon. "Name:"
    // passes with an empty value.
    if (colon == std::string::npos || !isHttpToken(name)) {
        throw InvalidArgument("-H: header " + quoted(line) + " is not of the form \"Name: value\"");
    }
    const std::string value = trim(line.substr(colon + 1));
    if (hasLineBreakOrNul(value)) {
        throw InvalidArgument("-H: header " + quoted(name) + " has a line break in its value");
    }
    return {name, value};
}

std::string headerValue(const std::string& option, const std::string& value) {
    if (hasLineBreakOrNul(value)) {
        throw InvalidArgument(option + " " + quoted(value) + ": a header value holds no line breaks");
    }
    return trim(value);
}

// The value may hold ';' itself; only the last ";type=" counts as the separator.
MultipartPart parseFormField(const std::string& text) {
    const auto equals = text.find('=');
    if (equals == std::string::npos || equals == 0) {
        throw InvalidArgument("--form: field " + quoted(text) + " is not of the form name=value[;type=TYPE]");
    }
    MultipartPart part;
    part.name = text.substr(0, equals);
    part.value = text.substr(equals + 1);
    const auto type = part.value.rfind(";type=");
    if (type != std::string::npos) {
        // 6 is the length of ";type=". "f=a;type=b;type=text/plain" gives the value "a;type=b" and
        // the type "text/plain". The type has to be copied out before the erase cuts it off.
        part.contentType = part.value.substr(type + 6);
        part.value.erase(type);
        if (part.contentType.empty() || hasLineBreakOrNul(part.contentType)) {
            throw InvalidArgument("--form: field " + quoted(part.name) + " has an empty or broken type");
        }
    }
    if (hasLineBreakOrNul(part.name) || part.name.find('"') != std::string::npos) {
        throw InvalidArgument("--form: field name " + quoted(part.name) + " may not hold quotes or line breaks");
    }
    return part;
}

std::string readBodySource(const std::string& text, const std::string& option, std::size_t limit) {
    if (text.empty() || text[0] != '@') {
        return text;
    }
    if (text == "@-") {
#ifdef _WIN32
        ::_setmode(STDIN_FILENO, _O_BINARY);
#endif
        return readDescriptor(STDIN_FILENO, "@-", option, limit);
    }
    return readFile(text.substr(1), option, limit);
}

std::string urlEncodedField(const std::string& text) {
    const auto equals = text.find('=');
    if (equals == std::string::npos || equals == 0) {
        throw InvalidArgument("--data-urlencode " + quoted(text) + ": not of the form name=value");
    }
    // The sides are escaped separately so that the first '=' stays a separator: "a b=c&d=e"
    // becomes "a%20b=c%26d%3De".
    return formEscape(text.substr(0, equals)) + "=" + formEscape(text.substr(equals + 1));
}

std::map<std::string, std::string> parseCookies(const std::string& text) {
    std::map<std::string, std::string> cookies;
    std::size_t start = 0;
    while (start <= text.size()) {
        auto end = text.find(';', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        const std::string pair = trim(text.substr(start, end - start));
        // Moved on before the continue below, or an empty piece would loop forever. For "a=1; b=2"
        // start goes 0, 4, 9, and 9 exceeds the size 8, which ends the loop.
        start = end + 1;
        if (pair.empty()) {
            continue;
        }
        const auto equals = pair.find('=');
        const std::string name = equals == std::string::npos ? pair : trim(pair.substr(0, equals));
        if (equals == std::string::npos || !isHttpToken(name) || hasControlByte(pair)) {
            throw InvalidArgument("-b " + quoted(text) + ": not of the form NAME=VALUE[; NAME=VALUE...]");
        }
        // A repeated name keeps its last value: "a=1; a=2" yields a=2. Only the first '=' splits,
        // so a value may hold more of them.
        cookies[name] = trim(pair.substr(equals + 1));
    }
    // Reached with nothing stored for an empty text or one of only blanks and semicolons, such as
    // "; ;".
    if (cookies.empty()) {
        throw InvalidArgument("-b " + quoted(text) + ": no cookie in it");
    }
    return cookies;
}

std::string remoteFileName(const Url& url) {
    const std::string path = url.path();
    const auto slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // The name follows the last slash and so holds none itself; with "." and ".." refused as well,
    // it cannot point outside the working folder. A path ending in a slash leaves an empty name.
    if (name.empty() || name == "." || name == ".." || hasControlByte(name)) {
        throw InvalidArgument("-O: URL " + quoted(url.toString()) + " ends in no usable file name (" +
                              quoted(name) + "); use -o FILE");
    }
    return name;
}

}  // namespace Orbfetch

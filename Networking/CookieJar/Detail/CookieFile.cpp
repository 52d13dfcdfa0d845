#include <Networking/CookieJar/Detail/CookieFile.h>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <Networking/CookieJar/Detail/CookieRules.h>
#include <Networking/CookieJar/Detail/SetCookie.h>

namespace Velgar::Networking::detail {
namespace {

constexpr std::string_view httpOnlyPrefix = "#HttpOnly_";

// Keeps empty columns, since a column's position gives its meaning: "a", tab, tab, "b" gives "a",
// "" and "b". The views point into `line`, which must outlive them.
std::vector<std::string_view> splitTabs(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    while (true) {
        const std::size_t tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab == std::string_view::npos ? tab : tab - start));
        if (tab == std::string_view::npos) {
            return fields;
        }
        start = tab + 1;
    }
}

std::optional<bool> readFlag(std::string_view text) {
    if (startsWithIgnoringCase(text, "TRUE") && text.size() == 4) {
        return true;
    }
    if (startsWithIgnoringCase(text, "FALSE") && text.size() == 5) {
        return false;
    }
    return std::nullopt;
}

std::optional<long long> readSeconds(std::string_view text) {
    if (text.empty() || text.size() > 18) {
        return std::nullopt;
    }
    long long value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + (c - '0');
    }
    return value;
}

#ifndef _WIN32
std::string errorText(const char* what, const std::string& path) {
    return std::string(what) + " \"" + path + "\": " + std::strerror(errno);
}

// The file a write to `path` must replace: `path`, or the final target of
// the symbolic links it is. "" when a link leads nowhere, with errno set.
std::string writeTarget(const std::string& path) {
    struct stat link {};
    if (::lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) {
        return path;
    }
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr) {
        return {};
    }
    std::string target = resolved;
    std::free(resolved);
    return target;
}
#endif

}  // namespace

const char* const cookieFileHeader = "# Netscape HTTP Cookie File\n";

std::string formatCookieLine(const Cookie& cookie, const std::string& host, bool hostOnly) {
    // 0 stands for a session cookie in the file; parseCookieLine turns it back into an absent
    // expiry.
    long long expiry = 0;
    if (cookie.expiry) {
        expiry = std::chrono::duration_cast<std::chrono::seconds>(cookie.expiry->time_since_epoch())
                     .count();
    }
    std::string line;
    if (cookie.httpOnly) {
        line += httpOnlyPrefix;
    }
    line += hostOnly ? host : "." + host;
    line += hostOnly ? "\tFALSE\t" : "\tTRUE\t";
    line += cookie.path;
    line += cookie.secure ? "\tTRUE\t" : "\tFALSE\t";
    line += std::to_string(expiry);
    line += '\t';
    line += cookie.name;
    line += '\t';
    line += cookie.value;
    line += '\n';
    return line;
}

CookieFileLine parseCookieLine(std::string_view line) {
    if (!line.empty() && line.back() == '\r') {
        line.remove_suffix(1);
    }
    bool httpOnly = false;
    if (line.substr(0, httpOnlyPrefix.size()) == httpOnlyPrefix) {
        httpOnly = true;
        line.remove_prefix(httpOnlyPrefix.size());
    } else if (line.find_first_not_of(" \t") == std::string_view::npos || line.front() == '#') {
        return CommentLine{};
    }
    const std::vector<std::string_view> fields = splitTabs(line);
    // curl writes no value column for a cookie with an empty value.
    if (fields.size() != 7 && fields.size() != 6) {
        return MalformedLine{"expected 7 tab-separated fields, found " +
                             std::to_string(fields.size())};
    }
    std::string_view domain = fields[0];
    const std::optional<bool> subdomains = readFlag(fields[1]);
    const std::optional<bool> secure = readFlag(fields[3]);
    const std::optional<long long> expiry = readSeconds(fields[4]);
    if (!domain.empty() && domain.front() == '.') {
        domain.remove_prefix(1);
    }
    if (domain.empty()) {
        return MalformedLine{"no domain"};
    }
    if (!subdomains || !secure) {
        return MalformedLine{"a flag is neither TRUE nor FALSE"};
    }
    if (fields[2].empty() || fields[2].front() != '/') {
        return MalformedLine{"the path does not start with \"/\""};
    }
    if (!expiry) {
        return MalformedLine{"the expiry is not a number of seconds"};
    }
    const std::string host = canonicalHost(domain);
    Url url(std::string(*secure ? "https" : "http") + "://placeholder/");
    url.setHost(host);
    url.setPath(std::string(fields[2]));
    Cookie cookie(std::string(fields[5]),
                  fields.size() == 7 ? std::string(fields[6]) : std::string(), url);
    cookie.domain = *subdomains ? host : std::string();
    cookie.path = std::string(fields[2]);
    cookie.secure = *secure;
    cookie.httpOnly = httpOnly;
    if (*expiry != 0) {
        cookie.expiry = timeFromSeconds(*expiry);
    }
    return CookieLine{std::move(cookie)};
}

#ifndef _WIN32
// Windows: CookieFile_win.cpp.
std::string replaceFileAtomically(const std::string& linkOrPath, const std::string& content) {
    const std::string path = writeTarget(linkOrPath);
    if (path.empty()) {
        return errorText("cannot reach the target of the symbolic link", linkOrPath);
    }
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "."
                               : slash == 0               ? "/"
                                                          : path.substr(0, slash);
    std::string temporary = path + ".tmp-XXXXXX";
    // mkstemp creates the file for its owner only, so the cookies are never
    // readable by others, not even for a moment.
    const int descriptor = mkstemp(temporary.data());
    if (descriptor < 0) {
        return errorText("cannot create a file beside", path);
    }
    std::string failure;
    std::size_t written = 0;
    while (failure.empty() && written < content.size()) {
        const ssize_t count =
            ::write(descriptor, content.data() + written, content.size() - written);
        if (count < 0 && errno != EINTR) {
            failure = errorText("cannot write", temporary);
        } else if (count > 0) {
            written += static_cast<std::size_t>(count);
        }
    }
    if (failure.empty() && ::fsync(descriptor) != 0) {
        failure = errorText("cannot flush", temporary);
    }
    if (::close(descriptor) != 0 && failure.empty()) {
        failure = errorText("cannot close", temporary);
    }
    if (failure.empty() && std::rename(temporary.c_str(), path.c_str()) != 0) {
        failure = errorText("cannot replace", path);
    }
    if (!failure.empty()) {
        ::unlink(temporary.c_str());
        return failure;
    }
    // The rename itself reaches the disk with the folder's entry.
    const int folderDescriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (folderDescriptor >= 0) {
        ::fsync(folderDescriptor);
        ::close(folderDescriptor);
    }
    return {};
}

std::string readRegularFile(const std::string& path, std::string& content) {
    // Non-blocking, so that opening a FIFO without a writer returns at once.
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (descriptor < 0) {
        return errorText("cannot open cookie file", path);
    }
    std::string failure;
    struct stat status {};
    if (::fstat(descriptor, &status) != 0) {
        failure = errorText("cannot read cookie file", path);
    } else if (!S_ISREG(status.st_mode)) {
        failure = "cookie file \"" + path + "\" is not a regular file";
    } else {
        content.clear();
        content.reserve(static_cast<std::size_t>(status.st_size));
        char buffer[65536];
        for (;;) {
            const ssize_t count = ::read(descriptor, buffer, sizeof buffer);
            if (count > 0) {
                content.append(buffer, static_cast<std::size_t>(count));
            } else if (count == 0) {
                break;
            } else if (errno != EINTR) {
                failure = errorText("cannot read cookie file", path);
                break;
            }
        }
    }
    ::close(descriptor);
    return failure;
}
#endif

}  // namespace Velgar::Networking::detail

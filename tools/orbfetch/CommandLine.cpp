#include "CommandLine.h"

#include <CLI/CLI.hpp>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <limits>
#include <sstream>
#include <stdexcept>

#include "ExitCode.h"

namespace Orbfetch {
namespace {

using Velgar::Networking::ForceProtocolSettings;
using Velgar::Networking::MultipartPart;
using Velgar::Networking::Url;

// Raised by the checks below; the text becomes the error line.
struct InvalidArgument : std::runtime_error {
    using std::runtime_error::runtime_error;
};

const char* const footer = R"(
Several URLs are fetched one after another, in order, through one cookie jar:
a cookie set by one response is sent with the later requests to that host.
orbfetch stops at the first URL that does not complete.

Decorators, outermost first: cookies, retries (--retry-timeouts), forced
protocol (--force-http/--force-https), system proxy (--system-proxy), then the
network. The system proxy is thus chosen for the protocol actually used, and
replaces --proxy when the environment names one for that protocol.

Exit status:
  0    every transfer completed, whatever its HTTP status (unless --fail)
  1    internal error in orbfetch
  2    invalid input: option, URL, header, form field, number, --data file
  3    transport failure; the error's ErrorCode name and message are printed
  4    with --fail, an HTTP status of 400 or above
  5    the body could not be written to the output
  130  cancelled with Ctrl-C; a partial -o file is removed (a device or FIFO
       keeps what it got) and this is said
)";

std::string trim(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

bool hasLineBreakOrNul(const std::string& text) {
    return text.find_first_of(std::string("\r\n\0", 3)) != std::string::npos;
}

// RFC 9110 token characters: what a header name may consist of.
bool isToken(const std::string& text) {
    static const std::string extra = "!#$%&'*+-.^_`|~";
    if (text.empty()) {
        return false;
    }
    for (const unsigned char c : text) {
        const bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!alnum && extra.find(static_cast<char>(c)) == std::string::npos) {
            return false;
        }
    }
    return true;
}

// A whole decimal number within [minimum, maximum]; `what` names it in the error.
long long parseInteger(const std::string& text, long long minimum, long long maximum, const std::string& what) {
    std::size_t used = 0;
    long long value = 0;
    try {
        value = std::stoll(text, &used, 10);
    } catch (const std::exception&) {
        used = 0;
    }
    if (used == 0 || used != text.size() || text[0] == '+' || text[0] == ' ' || value < minimum ||
        value > maximum) {
        throw InvalidArgument(what + " must be a whole number from " + std::to_string(minimum) + " to " +
                              std::to_string(maximum) + ", not '" + text + "'");
    }
    return value;
}

constexpr long long maxInt32 = std::numeric_limits<std::int32_t>::max();
// Seconds: a year is more than any transfer needs, and far from overflowing
// the conversion to milliseconds.
constexpr long long maxSeconds = 366LL * 24 * 3600;

void addHeader(Invocation& invocation, const std::string& line) {
    const auto colon = line.find(':');
    const std::string name = colon == std::string::npos ? line : line.substr(0, colon);
    if (colon == std::string::npos || !isToken(name)) {
        throw InvalidArgument("header '" + line + "' is not of the form \"Name: value\"");
    }
    const std::string value = trim(line.substr(colon + 1));
    if (hasLineBreakOrNul(value)) {
        throw InvalidArgument("header '" + name + "' has a line break in its value");
    }
    // A name given twice keeps its last value, as later options override earlier ones.
    invocation.headers[name] = value;
}

// "name=value" with an optional trailing ";type=TYPE". The value may hold ';'
// itself; only the last ";type=" counts as the separator.
MultipartPart parseFormField(const std::string& text) {
    const auto equals = text.find('=');
    if (equals == std::string::npos || equals == 0) {
        throw InvalidArgument("form field '" + text + "' is not of the form name=value[;type=TYPE]");
    }
    MultipartPart part;
    part.name = text.substr(0, equals);
    part.value = text.substr(equals + 1);
    const auto type = part.value.rfind(";type=");
    if (type != std::string::npos) {
        part.contentType = part.value.substr(type + 6);
        part.value.erase(type);
        if (part.contentType.empty() || hasLineBreakOrNul(part.contentType)) {
            throw InvalidArgument("form field '" + part.name + "' has an empty or broken type");
        }
    }
    if (hasLineBreakOrNul(part.name) || part.name.find('"') != std::string::npos) {
        throw InvalidArgument("form field name '" + part.name + "' may not hold quotes or line breaks");
    }
    return part;
}

std::string readDataFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        throw InvalidArgument("cannot read --data file '" + path + "': " + std::strerror(errno));
    }
    std::ostringstream content;
    content << file.rdbuf();
    if (file.bad()) {
        throw InvalidArgument("cannot read --data file '" + path + "'");
    }
    return content.str();
}

Url parseUrl(const std::string& text, const std::string& what) {
    Url url(text);
    if (!url.isValid()) {
        throw InvalidArgument("invalid " + what + " '" + text + "'");
    }
    return url;
}

}  // namespace

ParsedCommandLine parseCommandLine(int argc, char** argv) {
    CLI::App app{"orbfetch: fetch URLs with OrbNetworking", "orbfetch"};
    app.footer(footer);
    app.set_version_flag("--version", "orbfetch " ORB_VERSION " (OrbNetworking " ORB_VERSION ")");
    app.get_formatter()->column_width(30);

    std::vector<std::string> urls;
    bool head = false;
    std::string data;
    std::vector<std::string> forms;
    std::vector<std::string> headers;
    std::string timeout;
    std::string retryTimeouts;
    bool noFollow = false;
    std::string maxRedirects;
    std::string lowSpeed;
    std::string proxy;
    bool systemProxy = false;
    bool forceHttp = false;
    bool forceHttps = false;
    std::string output;
    bool include = false;
    bool lastModified = false;
    bool fail = false;
    bool progress = false;
    bool quiet = false;

    app.add_option("URL", urls, "One or more URLs, fetched in order")->required();
    auto* headOption = app.add_flag("--head", head, "Send HEAD; print the status line and headers");
    auto* dataOption = app.add_option("--data", data,
        "POST TEXT as the body, or the bytes of FILE for @FILE")->type_name("TEXT|@FILE");
    auto* formOption = app.add_option("--form", forms,
        "Multipart POST field, repeatable; inline value, optional content type")
        ->type_name("NAME=VALUE[;type=TYPE]")->expected(1)->take_all()->allow_extra_args(false);
    app.add_option("-H,--header", headers, "Request header, repeatable")
        ->type_name("\"NAME: VALUE\"")->expected(1)->take_all()->allow_extra_args(false);
    app.add_option("--timeout", timeout, "Limit on each whole transfer; 0: none (default)")
        ->type_name("S");
    app.add_option("--retry-timeouts", retryTimeouts,
        "Attempt again after a time-out, one attempt per listed limit (overrides --timeout);"
        " each attempt starts the body afresh, so without -o it is printed once complete")
        ->type_name("S,S,...");
    auto* noFollowOption = app.add_flag("--no-follow", noFollow, "Do not follow redirects");
    app.add_option("--max-redirects", maxRedirects,
        "Follow at most N redirects; -1: no limit (default 50)")
        ->type_name("N")->excludes(noFollowOption);
    app.add_option("--low-speed", lowSpeed,
        "Abort when below LIMIT bytes/s for SECONDS seconds")->type_name("LIMIT:SECONDS");
    app.add_option("--proxy", proxy, "Proxy for every request, e.g. http://host:3128")
        ->type_name("URL");
    app.add_flag("--system-proxy", systemProxy,
        "Use the user's proxy for each request's protocol (http_proxy, https_proxy); it replaces --proxy");
    auto* httpOption = app.add_flag("--force-http", forceHttp, "Rewrite every URL to http");
    app.add_flag("--force-https", forceHttps, "Rewrite every URL to https")->excludes(httpOption);
    app.add_option("-o,--output", output,
        "Stream the body to FILE (written in full or not at all; a device or FIFO is written into)")->type_name("FILE");
    app.add_flag("-i,--include", include, "Print the status line and headers before the body");
    app.add_flag("--last-modified", lastModified,
        "Print the Last-Modified date in ISO 8601 UTC before the body");
    app.add_flag("--fail", fail, "Exit with 4 on an HTTP status of 400 or above");
    auto* progressOption = app.add_flag("--progress", progress,
        "Show the progress bar even when stderr is no terminal or without -o");
    app.add_flag("--quiet", quiet, "No progress bar")->excludes(progressOption);

    headOption->excludes(dataOption)->excludes(formOption);
    dataOption->excludes(formOption);

    ParsedCommandLine result;
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        // --help and --version are "errors" with status 0.
        const int status = app.exit(error);
        result.exitCode = status == 0 ? ExitCode::Success : ExitCode::InvalidInput;
        return result;
    }

    Invocation invocation;
    try {
        for (const auto& text : urls) {
            invocation.urls.push_back(parseUrl(text, "URL"));
        }
        if (head) {
            invocation.method = Method::Head;
        } else if (app.count("--data") > 0) {
            invocation.method = Method::PostBody;
            invocation.body = data.size() > 0 && data[0] == '@' ? readDataFile(data.substr(1)) : data;
        } else if (!forms.empty()) {
            invocation.method = Method::PostForm;
            for (const auto& field : forms) {
                invocation.parts.push_back(parseFormField(field));
            }
        }
        for (const auto& line : headers) {
            addHeader(invocation, line);
        }

        auto& options = invocation.options;
        if (app.count("--timeout") > 0) {
            options.timeout = std::chrono::seconds(parseInteger(timeout, 0, maxSeconds, "--timeout"));
        }
        if (app.count("--retry-timeouts") > 0) {
            std::size_t start = 0;
            while (true) {
                const auto comma = retryTimeouts.find(',', start);
                const std::string item = retryTimeouts.substr(start, comma - start);
                invocation.retryTimeouts.emplace_back(parseInteger(item, 0, maxSeconds, "each --retry-timeouts entry"));
                if (comma == std::string::npos) {
                    break;
                }
                start = comma + 1;
            }
        }
        options.followRedirects = !noFollow;
        if (app.count("--max-redirects") > 0) {
            options.maxRedirects = static_cast<std::int32_t>(parseInteger(maxRedirects, -1, maxInt32, "--max-redirects"));
        }
        if (!lowSpeed.empty()) {
            const auto colon = lowSpeed.find(':');
            if (colon == std::string::npos) {
                throw InvalidArgument("--low-speed '" + lowSpeed + "' is not of the form LIMIT:SECONDS");
            }
            options.lowSpeedLimit =
                static_cast<std::int32_t>(parseInteger(lowSpeed.substr(0, colon), 1, maxInt32, "--low-speed LIMIT"));
            options.lowSpeedTime =
                static_cast<std::int32_t>(parseInteger(lowSpeed.substr(colon + 1), 1, maxInt32, "--low-speed SECONDS"));
        }
        if (!proxy.empty()) {
            // The library takes host and port from a URL; anything else would
            // silently reach the transport as ":".
            const Url proxyUrl = parseUrl(proxy, "proxy URL");
            if (proxyUrl.port().empty()) {
                throw InvalidArgument("proxy URL '" + proxy + "' needs a port");
            }
            options.proxy = proxy;
        }
        invocation.systemProxy = systemProxy;
        if (forceHttp) {
            invocation.forceProtocol = ForceProtocolSettings::ForceHttp;
        } else if (forceHttps) {
            invocation.forceProtocol = ForceProtocolSettings::ForceHttps;
        }
        if (!output.empty() && invocation.urls.size() > 1) {
            throw InvalidArgument("-o takes exactly one URL, not " + std::to_string(invocation.urls.size()));
        }
        if (app.count("--output") > 0 && output.empty()) {
            throw InvalidArgument("-o needs a file name");
        }
        invocation.outputPath = output;
        invocation.includeHeaders = include;
        invocation.lastModified = lastModified;
        invocation.failOnHttpError = fail;
        invocation.progress = quiet ? ProgressMode::Never
                                    : (progress ? ProgressMode::Always : ProgressMode::Automatic);
    } catch (const InvalidArgument& error) {
        std::cerr << "orbfetch: " << error.what() << '\n';
        result.exitCode = ExitCode::InvalidInput;
        return result;
    }
    result.invocation = std::move(invocation);
    return result;
}

}  // namespace Orbfetch

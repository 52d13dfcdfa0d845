#include "CommandLine.h"

#include <CLI/CLI.hpp>
#include <curl/curl.h>

#include <cstdint>
#include <iostream>
#include <limits>
#include <utility>

#include "Arguments.h"
#include "Credentials.h"
#include "ExitCode.h"
#include "Printable.h"

namespace Orbfetch {
namespace {

using Velgar::Networking::ForceProtocolSettings;

const char* const footer = R"(
Several URLs are fetched one after another, in order, through one cookie jar:
a cookie set by one response is sent with the later requests to that host.
After a URL that fails orbfetch goes on with the next (unless --fail-early)
and ends with the status of the first failure.

Decorators, outermost first: cookies, retries (--retry-timeouts), forced
protocol (--force-http/--force-https), system proxy (--system-proxy), then the
network. The system proxy is thus chosen for the protocol actually used, and
replaces --proxy when the environment names one for that protocol.

Exit status:
  0    every transfer completed, whatever its HTTP status (unless --fail)
  1    internal error in orbfetch
  2    invalid input: option, URL, header, form field, number, --data file
  3    other transport failure (proxy, redirects, a broken answer); the
       error's ErrorCode name and message are printed
  4    with --fail, an HTTP status of 400 or above; with -C, a server that
       would not continue the download
  5    the body could not be written to the output
  6    the host name could not be resolved
  7    no connection to the host (refused, unreachable)
  28   a time limit ended the transfer (--timeout, --low-speed)
  35   TLS failure: handshake, certificate, key
  130  cancelled with Ctrl-C (143 SIGTERM, 129 SIGHUP); a partial -o file is
       removed (a device or FIFO keeps what it got) and this is said
)";

// Seconds: a year is more than any transfer needs, and far from overflowing
// the conversion to milliseconds.
constexpr int maxSeconds = 366 * 24 * 3600;
constexpr int maxInt32 = std::numeric_limits<std::int32_t>::max();

// Decimal digits only: CLI11 itself would also read "0x10" and "010" (as 8).
const CLI::Validator wholeNumber(
    [](std::string& text) -> std::string {
        const std::size_t digits = !text.empty() && text[0] == '-' ? 1 : 0;
        if (text.size() == digits || text.find_first_not_of("0123456789", digits) != std::string::npos) {
            return "'" + text + "' is not a whole number";
        }
        return {};
    },
    "");

// What CLI11 fills in; turned into an Invocation step by step below.
struct Arguments {
    std::vector<std::string> urls;
    bool head = false;
    std::string data;
    std::vector<std::string> urlEncoded;
    std::string json;
    std::vector<std::string> forms;
    std::vector<std::string> headers;
    std::string user;
    std::vector<std::string> cookies;
    int timeout = 0;
    std::vector<int> retryTimeouts;
    bool noFollow = false;
    int maxRedirects = 50;
    // LIMIT and SECONDS.
    std::vector<int> lowSpeed;
    std::string proxy;
    bool systemProxy = false;
    bool forceHttp = false;
    bool forceHttps = false;
    std::string output;
    bool remoteName = false;
    std::string continueAt;
    bool include = false;
    bool lastModified = false;
    bool fail = false;
    bool failEarly = false;
    bool progress = false;
    bool quiet = false;
};

void defineRequestOptions(CLI::App& app, Arguments& arguments) {
    app.add_option("URL", arguments.urls, "One or more URLs, fetched in order")->required();
    auto* head = app.add_flag("--head", arguments.head, "Send HEAD; print the status line and headers");
    auto* data = app.add_option("--data", arguments.data,
        "POST TEXT as the body, the bytes of FILE for @FILE, standard input for @-")
        ->type_name("TEXT|@FILE|@-");
    auto* urlEncoded = app.add_option("--data-urlencode", arguments.urlEncoded,
        "POST a form-encoded field, repeatable; joined with '&' after --data")
        ->type_name("NAME=VALUE")->expected(1)->take_all()->allow_extra_args(false);
    auto* json = app.add_option("--json", arguments.json,
        "POST TEXT (or @FILE, @-) with Content-Type and Accept application/json")
        ->type_name("TEXT|@FILE|@-");
    auto* form = app.add_option("--form", arguments.forms,
        "Multipart POST field, repeatable; inline value, optional content type")
        ->type_name("NAME=VALUE[;type=TYPE]")->expected(1)->take_all()->allow_extra_args(false);
    app.add_option("-H,--header", arguments.headers, "Request header, repeatable")
        ->type_name("\"NAME: VALUE\"")->expected(1)->take_all()->allow_extra_args(false);
    app.add_option("-u,--user", arguments.user,
        "Basic authentication; without :PASSWORD it is asked for on the terminal")
        ->type_name("USER[:PASSWORD]");
    app.add_option("-b,--cookie", arguments.cookies, "Send these cookies to every URL's host, repeatable")
        ->type_name("\"NAME=VALUE[; ...]\"")->expected(1)->take_all()->allow_extra_args(false);

    head->excludes(data)->excludes(urlEncoded)->excludes(json)->excludes(form);
    json->excludes(data)->excludes(urlEncoded)->excludes(form);
    form->excludes(data)->excludes(urlEncoded);
}

void defineTransferOptions(CLI::App& app, Arguments& arguments) {
    app.add_option("--timeout", arguments.timeout, "Limit on each whole transfer; 0: none (default)")
        ->type_name("S")->check(wholeNumber)->check(CLI::Range(0, maxSeconds));
    app.add_option("--retry-timeouts", arguments.retryTimeouts,
        "Attempt again after a time-out, one attempt per listed limit (overrides --timeout);"
        " each attempt starts the body afresh, so without -o it is printed once complete")
        ->type_name("S,S,...")->delimiter(',')->check(wholeNumber)->check(CLI::Range(0, maxSeconds));
    auto* noFollow = app.add_flag("--no-follow", arguments.noFollow, "Do not follow redirects");
    app.add_option("--max-redirects", arguments.maxRedirects,
        "Follow at most N redirects; -1: no limit (default 50)")
        ->type_name("N")->check(wholeNumber)->check(CLI::Range(-1, maxInt32))->excludes(noFollow);
    app.add_option("--low-speed", arguments.lowSpeed,
        "Abort when below LIMIT bytes/s for SECONDS seconds")
        ->type_name("LIMIT:SECONDS")->expected(2)->delimiter(':')->allow_extra_args(false)->check(wholeNumber)->check(CLI::Range(1, maxInt32));
    app.add_option("--proxy", arguments.proxy, "Proxy for every request, e.g. http://host:3128")
        ->type_name("URL");
    app.add_flag("--system-proxy", arguments.systemProxy,
        "Use the user's proxy for each request's protocol (http_proxy, https_proxy); it replaces --proxy");
    auto* http = app.add_flag("--force-http", arguments.forceHttp, "Rewrite every URL to http");
    app.add_flag("--force-https", arguments.forceHttps, "Rewrite every URL to https")->excludes(http);
}

void defineOutputOptions(CLI::App& app, Arguments& arguments) {
    auto* output = app.add_option("-o,--output", arguments.output,
        "Stream the body to FILE, written in full or not at all (a device or FIFO is written into);"
        " - for standard output")->type_name("FILE");
    app.add_flag("-O,--remote-name", arguments.remoteName,
        "Save each body in the working folder under its URL's last path segment")->excludes(output);
    app.add_option("-C,--continue-at", arguments.continueAt,
        "Resume an -o/-O file: ask for the bytes it lacks; a 206 answer is appended,"
        " a 200 replaces the file")->type_name("-");
    app.add_flag("-i,--include", arguments.include, "Print the status line and headers before the body");
    app.add_flag("--last-modified", arguments.lastModified,
        "Print the Last-Modified date in ISO 8601 UTC before the body");
    app.add_flag("--fail", arguments.fail, "Exit with 4 on an HTTP status of 400 or above");
    app.add_flag("--fail-early", arguments.failEarly, "Stop at the first URL that fails");
    auto* progress = app.add_flag("--progress", arguments.progress,
        "Show the progress bar even when stderr is no terminal or without -o");
    app.add_flag("--quiet", arguments.quiet, "No progress bar")->excludes(progress);
}

// The libraries actually loaded, which may be newer than those orbfetch was
// built with.
std::string versionText() {
    return std::string("orbfetch with OrbNetworking ") + Velgar::Networking::version() + " and libcurl " +
           curl_version_info(CURLVERSION_NOW)->version;
}

void readBody(const Arguments& arguments, const CLI::App& app, Invocation& invocation) {
    if (arguments.head) {
        invocation.method = Method::Head;
    } else if (app.count("--json") > 0) {
        invocation.method = Method::PostBody;
        invocation.body = readBodySource(arguments.json, "--json");
        // Later -H options may still name other types.
        invocation.headers["Content-Type"] = "application/json";
        invocation.headers["Accept"] = "application/json";
    } else if (app.count("--data") > 0 || !arguments.urlEncoded.empty()) {
        invocation.method = Method::PostBody;
        if (app.count("--data") > 0) {
            invocation.body = readBodySource(arguments.data, "--data");
        }
        for (const auto& field : arguments.urlEncoded) {
            invocation.body += (invocation.body.empty() ? "" : "&") + urlEncodedField(field);
        }
    } else if (!arguments.forms.empty()) {
        invocation.method = Method::PostForm;
        for (const auto& field : arguments.forms) {
            invocation.parts.push_back(parseFormField(field));
        }
    }
}

void readHeaders(const Arguments& arguments, const CLI::App& app, Invocation& invocation) {
    if (app.count("--user") > 0) {
        invocation.headers["Authorization"] = basicAuthorization(arguments.user);
    }
    for (const auto& line : arguments.headers) {
        // A name given twice keeps its last value, as later options override
        // earlier ones.
        auto [name, value] = parseHeader(line);
        invocation.headers[name] = std::move(value);
    }
    for (const auto& text : arguments.cookies) {
        for (auto& [name, value] : parseCookies(text)) {
            invocation.cookies[name] = value;
        }
    }
}

void readTransfer(const Arguments& arguments, const CLI::App& app, Invocation& invocation) {
    auto& options = invocation.options;
    options.timeout = std::chrono::seconds(arguments.timeout);
    for (const int seconds : arguments.retryTimeouts) {
        invocation.retryTimeouts.emplace_back(seconds);
    }
    options.followRedirects = !arguments.noFollow;
    options.maxRedirects = arguments.maxRedirects;
    if (app.count("--low-speed") > 0) {
        options.lowSpeedLimit = arguments.lowSpeed.at(0);
        options.lowSpeedTime = arguments.lowSpeed.at(1);
    }
    if (!arguments.proxy.empty()) {
        // The library takes host and port from a URL; anything else would
        // silently reach the transport as ":".
        if (parseUrl(arguments.proxy, "--proxy URL").port().empty()) {
            throw InvalidArgument("--proxy URL '" + printable(arguments.proxy) + "' needs a port");
        }
        options.proxy = arguments.proxy;
    }
    invocation.systemProxy = arguments.systemProxy;
    if (arguments.forceHttp) {
        invocation.forceProtocol = ForceProtocolSettings::ForceHttp;
    } else if (arguments.forceHttps) {
        invocation.forceProtocol = ForceProtocolSettings::ForceHttps;
    }
}

void readOutput(const Arguments& arguments, const CLI::App& app, Invocation& invocation) {
    if (app.count("--output") > 0 && arguments.output.empty()) {
        throw InvalidArgument("-o needs a file name (- for standard output)");
    }
    if (arguments.remoteName) {
        invocation.output = OutputMode::RemoteName;
        for (const auto& url : invocation.urls) {
            remoteFileName(url);
        }
    } else if (!arguments.output.empty() && arguments.output != "-") {
        if (invocation.urls.size() > 1) {
            throw InvalidArgument("-o takes exactly one URL, not " + std::to_string(invocation.urls.size()) +
                                  " (-O names each file after its URL)");
        }
        invocation.output = OutputMode::File;
        invocation.outputPath = arguments.output;
    }
    if (app.count("--continue-at") > 0) {
        if (arguments.continueAt != "-") {
            throw InvalidArgument("-C '" + printable(arguments.continueAt) +
                                  "': only '-' is supported (resume where the file ends)");
        }
        if (invocation.output == OutputMode::StandardOutput) {
            throw InvalidArgument("-C - resumes a file: it needs -o FILE or -O");
        }
        if (invocation.method == Method::Head) {
            throw InvalidArgument("-C - resumes a download: --head downloads nothing");
        }
        invocation.resume = true;
    }
    invocation.includeHeaders = arguments.include;
    invocation.lastModified = arguments.lastModified;
    invocation.failOnHttpError = arguments.fail;
    invocation.failEarly = arguments.failEarly;
    invocation.progress = arguments.quiet ? ProgressMode::Never
                                          : (arguments.progress ? ProgressMode::Always : ProgressMode::Automatic);
}

const char* const seeHelp = "; see orbfetch --help";

}  // namespace

ParsedCommandLine parseCommandLine(int argc, char** argv) {
    CLI::App app{"orbfetch: fetch URLs with OrbNetworking", "orbfetch"};
    app.footer(footer);
    app.set_version_flag("--version", versionText());
    app.get_formatter()->column_width(30);
    app.failure_message([](const CLI::App*, const CLI::Error& error) {
        return std::string("orbfetch: ") + error.what() + seeHelp + "\n";
    });
    Arguments arguments;
    defineRequestOptions(app, arguments);
    defineTransferOptions(app, arguments);
    defineOutputOptions(app, arguments);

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
        for (const auto& text : arguments.urls) {
            invocation.urls.push_back(parseUrl(text, "URL"));
        }
        readBody(arguments, app, invocation);
        readHeaders(arguments, app, invocation);
        readTransfer(arguments, app, invocation);
        readOutput(arguments, app, invocation);
    } catch (const InvalidArgument& error) {
        std::cerr << "orbfetch: " << error.what() << seeHelp << '\n';
        result.exitCode = ExitCode::InvalidInput;
        return result;
    }
    result.invocation = std::move(invocation);
    return result;
}

}  // namespace Orbfetch

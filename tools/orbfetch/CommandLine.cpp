#include "CommandLine.h"

#include <CLI/CLI.hpp>
#include <curl/curl.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <limits>
#include <utility>

#include "Arguments.h"
#include "Credentials.h"
#include "ExitCode.h"
#include "Printable.h"
#include "UploadFile.h"
#include "WriteOut.h"

namespace Orbfetch {
namespace {

using Velgar::Networking::ForceProtocolSettings;

const char* const footer = R"(
Several URLs are fetched one after another, in order, through one cookie jar:
a cookie set by one response is sent with the later requests to that host.
With --parallel they run at once instead, up to --parallel-max at a time, and
end in any order; a body for standard output is then written whole when its
transfer ends, never mixed with another. After a URL that fails orbfetch goes
on with the others (unless --fail-early, which also cancels those running)
and ends with the status of the first transfer to fail.

Decorators, outermost first: cookies (a browser's rules, -b/-c), retry
policy (--retry), retries (--retry-timeouts), forced protocol
(--force-http/--force-https), system proxy (--system-proxy), then the network,
whose connections the URLs of one run share. The system proxy is thus chosen
for the protocol actually used, and replaces --proxy when the environment
names one for that protocol. A retried download continues where it stopped
(Range with If-Range) and hands each byte over once.

Exit status (6 and up as curl's):
  0    every transfer completed, whatever its HTTP status (unless --fail)
  1    internal error in orbfetch
  2    invalid input: option, URL, header, form field, number, --data file
  3    other transport failure (proxy, redirects, a broken answer); the
       error's ErrorCode name and message are printed
  4    with -C, a server that would not continue the download
  6    the host name could not be resolved
  7    no connection to the host (refused, unreachable)
  18   the connection ended before the whole body had come
  22   with --fail, an HTTP status of 400 or above
  23   the body, or the -c cookie jar, could not be written (or the -o file
       not created)
  26   the -T file could not be read on
  28   a time limit ended the transfer (--timeout, --low-speed)
  35   other TLS failure: handshake, certificate, key
  55   failure while sending (a connection reset)
  56   failure while receiving (a connection reset, a TLS alert)
  77   the --cacert or --capath certificates could not be read
  130  cancelled with Ctrl-C (143 SIGTERM, 129 SIGHUP)
A transfer that fails after part of an -o/-O body keeps that part as
FILE.part, and says so; -C - continues it and renames it to FILE when the
rest has come. A device or FIFO keeps what it got.
)";

// Seconds: a year is more than any transfer needs, and far from overflowing
// the conversion to milliseconds.
constexpr int maxSeconds = 366 * 24 * 3600;
// Upper bound for numbers that land in an int and have no natural limit of their own:
// --max-redirects and both halves of --low-speed.
constexpr int maxInt32 = std::numeric_limits<std::int32_t>::max();

// Decimal digits only: CLI11 itself would also read "0x10" and "010" (as 8).
const CLI::Validator wholeNumber(
    [](std::string& text) -> std::string {
        // One leading minus is let through, so that -1 can reach --max-redirects; for the other
        // options the CLI::Range that follows refuses negative numbers.
        const std::size_t digits = !text.empty() && text[0] == '-' ? 1 : 0;
        // The size test catches text without a single digit, in which the search would find
        // nothing to object to: "" has size 0 with 0 characters skipped, "-" has size 1 with 1
        // skipped. "+5", "1.5" and "10s" fail the search instead.
        if (text.size() == digits || text.find_first_not_of("0123456789", digits) != std::string::npos) {
            return "'" + printable(text) + "' is not a whole number";
        }
        // For CLI11 an empty string means that the value passed; anything else is the error
        // message.
        return {};
    },
    "");

// Seconds with an optional fraction ("0.5", "2", "1.25"): CLI11 itself would
// also read "1e3", "inf" and "nan".
const CLI::Validator decimalSeconds(
    [](std::string& text) -> std::string {
        const auto point = text.find('.');
        const std::string whole = text.substr(0, point);
        const std::string fraction = point == std::string::npos ? "" : text.substr(point + 1);
        const bool digitsOnly = whole.find_first_not_of("0123456789") == std::string::npos &&
                                fraction.find_first_not_of("0123456789") == std::string::npos;
        if (!digitsOnly || (whole.empty() && fraction.empty())) {
            return "'" + printable(text) + "' is not a number of seconds";
        }
        return {};
    },
    "");

// What CLI11 fills in; turned into an Invocation step by step below.
struct Arguments {
    std::vector<std::string> urls;
    bool head = false;
    std::string method;
    std::string uploadFile;
    std::vector<std::string> data;
    std::vector<std::string> urlEncoded;
    std::string json;
    std::vector<std::string> forms;
    std::vector<std::string> headers;
    std::string user;
    std::string userAgent;
    std::string referer;
    std::vector<std::string> cookies;
    double timeout = 0;
    std::vector<int> retryTimeouts;
    int retries = 0;
    int retryMaxTime = 0;
    std::string cookieJar;
    bool location = false;
    bool noFollow = false;
    int maxRedirects = 50;
    // LIMIT and SECONDS.
    std::vector<int> lowSpeed;
    std::string proxy;
    bool systemProxy = false;
    bool forceHttp = false;
    bool forceHttps = false;
    bool verbose = false;
    std::string caFile;
    std::string caPath;
    bool insecure = false;
    std::string certificate;
    std::string key;
    double connectTimeout = 0;
    bool http11 = false;
    bool http2 = false;
    bool compressed = false;
    std::string writeOut;
    std::vector<std::string> outputs;
    bool remoteName = false;
    std::string continueAt;
    bool include = false;
    bool lastModified = false;
    bool fail = false;
    bool failEarly = false;
    bool parallel = false;
    int parallelMax = 50;
    bool progress = false;
    bool quiet = false;
    bool silent = false;
    bool showError = false;
};

void defineRequestOptions(CLI::App& app, Arguments& arguments) {
    app.add_option("URL", arguments.urls, "One or more URLs, fetched in order (at once with --parallel)")
        ->required();
    auto* head = app.add_flag("-I,--head", arguments.head, "Send HEAD; print the status line and headers");
    auto* method = app.add_option("-X,--request", arguments.method,
        "Send METHOD (PUT, PATCH, DELETE, ...), with --data, --json or -T as its body")
        ->type_name("METHOD");
    auto* upload = app.add_option("-T,--upload-file", arguments.uploadFile,
        "PUT FILE, streamed as it is sent (- for standard input), with no Content-Type unless -H"
        " gives one; -X names another method")->type_name("FILE");
    auto* data = app.add_option("-d,--data", arguments.data,
        "POST TEXT as the body, the bytes of FILE for @FILE, standard input for @-; repeatable, joined"
        " with '&'")->type_name("TEXT|@FILE|@-")->expected(1)->take_all()->allow_extra_args(false);
    auto* urlEncoded = app.add_option("--data-urlencode", arguments.urlEncoded,
        "POST a form-encoded field, repeatable; joined with '&' after --data")
        ->type_name("NAME=VALUE")->expected(1)->take_all()->allow_extra_args(false);
    auto* json = app.add_option("--json", arguments.json,
        "POST TEXT (or @FILE, @-) with Content-Type and Accept application/json")
        ->type_name("TEXT|@FILE|@-");
    auto* form = app.add_option("-F,--form", arguments.forms,
        "Multipart POST field, repeatable; inline value, optional content type")
        ->type_name("NAME=VALUE[;type=TYPE]")->expected(1)->take_all()->allow_extra_args(false);
    app.add_option("-H,--header", arguments.headers, "Request header, repeatable")
        ->type_name("\"NAME: VALUE\"")->expected(1)->take_all()->allow_extra_args(false);
    app.add_option("-u,--user", arguments.user,
        "Basic authentication; without :PASSWORD it is asked for on the terminal")
        ->type_name("USER[:PASSWORD]");
    app.add_option("-A,--user-agent", arguments.userAgent, "Send User-Agent: TEXT")->type_name("TEXT");
    app.add_option("-e,--referer", arguments.referer, "Send Referer: URL")->type_name("URL");
    app.add_option("-b,--cookie", arguments.cookies,
        "Send these cookies to every URL's host, or load a cookies.txt FILE (a missing one is empty);"
        " repeatable")->type_name("\"NAME=VALUE[; ...]\"|FILE")->expected(1)->take_all()->allow_extra_args(false);
    app.add_option("-c,--cookie-jar", arguments.cookieJar,
        "Write every cookie to FILE (cookies.txt, private to you) when orbfetch ends")->type_name("FILE");

    head->excludes(data)->excludes(urlEncoded)->excludes(json)->excludes(form)->excludes(method)->excludes(upload);
    json->excludes(data)->excludes(urlEncoded)->excludes(form);
    form->excludes(data)->excludes(urlEncoded)->excludes(method);
    upload->excludes(data)->excludes(urlEncoded)->excludes(json)->excludes(form);
}

void defineTransferOptions(CLI::App& app, Arguments& arguments) {
    app.add_option("-m,--timeout,--max-time", arguments.timeout,
        "Limit on each whole transfer, fractions allowed (0.5); 0: none (default)")
        ->type_name("S")->check(decimalSeconds)->check(CLI::Range(0.0, static_cast<double>(maxSeconds)));
    app.add_option("--retry-timeouts", arguments.retryTimeouts,
        "Attempt again after a time-out, one attempt per listed limit (overrides --timeout);"
        " a body cut off part-way continues where it stopped, or is not retried")
        ->type_name("S,S,...")->delimiter(',')->check(wholeNumber)->check(CLI::Range(0, maxSeconds));
    app.add_option("--retry", arguments.retries,
        "Retry up to N times after 429, 502, 503, 504, a refused or dropped connection or a time-out,"
        " waiting 1 s, 2 s, 4 s... (or as Retry-After says); POST is retried only when it cannot have"
        " arrived")->type_name("N")->check(wholeNumber)->check(CLI::Range(0, 1000));
    app.add_option("--retry-max-time", arguments.retryMaxTime,
        "Start no retry once S seconds have passed since the transfer began; 0: no limit")
        ->type_name("S")->check(wholeNumber)->check(CLI::Range(0, maxSeconds));
    auto* noFollow = app.add_flag("--no-follow,--no-location", arguments.noFollow, "Do not follow redirects");
    app.add_flag("-L,--location", arguments.location, "Follow redirects (the default; accepted for curl's sake)")
        ->excludes(noFollow);
    app.add_option("--max-redirects,--max-redirs", arguments.maxRedirects,
        "Follow at most N redirects; -1: no limit (default 50)")
        ->type_name("N")->check(wholeNumber)->check(CLI::Range(-1, maxInt32))->excludes(noFollow);
    app.add_option("--low-speed", arguments.lowSpeed,
        "Abort when below LIMIT bytes/s for SECONDS seconds")
        ->type_name("LIMIT:SECONDS")->expected(2)->delimiter(':')->allow_extra_args(false)->check(wholeNumber)->check(CLI::Range(1, maxInt32));
    app.add_option("-x,--proxy", arguments.proxy,
        "Proxy for every request, e.g. http://host:3128 or http://user:password@host:3128")
        ->type_name("URL");
    app.add_flag("--system-proxy", arguments.systemProxy,
        "Use the user's proxy for each request's protocol (http_proxy, https_proxy); it replaces --proxy");
    auto* http = app.add_flag("--force-http", arguments.forceHttp, "Rewrite every URL to http");
    app.add_flag("--force-https", arguments.forceHttps, "Rewrite every URL to https")->excludes(http);
}

void defineConnectionOptions(CLI::App& app, Arguments& arguments) {
    app.add_option("--connect-timeout", arguments.connectTimeout,
        "Limit on setting up each connection; 0: the transport's default")
        ->type_name("S")->check(CLI::Range(0.0, static_cast<double>(maxSeconds)));
    auto* http11 = app.add_flag("--http1.1", arguments.http11, "Speak HTTP/1.1 only");
    app.add_flag("--http2", arguments.http2, "Ask for HTTP/2, over plain connections too")->excludes(http11);
    app.add_flag("--compressed", arguments.compressed,
        "Ask for a compressed body and decode it (always done; accepted for curl's sake)");
    app.add_option("--cacert", arguments.caFile, "Trust the certificate authorities of this PEM bundle")
        ->type_name("FILE");
    app.add_option("--capath", arguments.caPath, "Trust the certificate authorities of this hashed folder")
        ->type_name("DIR");
    app.add_flag("-k,--insecure", arguments.insecure,
        "Accept any certificate for any host: for development servers only, anyone on the path can read"
        " and change the traffic");
    app.add_option("--cert", arguments.certificate, "Client certificate (PEM), for servers that ask for one")
        ->type_name("FILE");
    app.add_option("--key", arguments.key, "Private key (PEM) of --cert")->type_name("FILE");
}

void defineOutputOptions(CLI::App& app, Arguments& arguments) {
    auto* output = app.add_option("-o,--output", arguments.outputs,
        "Stream the body to FILE, written in full or not at all: a failure after some bytes keeps them"
        " as FILE.part (a device or FIFO is written into); - for standard output. With several URLs,"
        " one -o per URL: the first for the first URL, and so on")
        ->type_name("FILE")->expected(1)->take_all()->allow_extra_args(false);
    app.add_flag("-O,--remote-name", arguments.remoteName,
        "Save each body in the working folder under its URL's last path segment")->excludes(output);
    app.add_option("-C,--continue-at", arguments.continueAt,
        "Resume an -o/-O file, or the FILE.part a failed run left: ask for the bytes it lacks; a 206"
        " answer is appended, a 200 replaces the file")->type_name("-");
    app.add_flag("-i,--include", arguments.include,
        "Print the status line and header fields, in the order they came, before the body");
    app.add_flag("-v,--verbose", arguments.verbose,
        "Print the wire trace (request and response heads) to stderr; credentials and cookies are hidden");
    app.add_option("-w,--write-out", arguments.writeOut,
        "Print FORMAT after each transfer with curl's variables: %{http_code} %{url_effective}"
        " %{num_redirects} %{size_download} %{size_upload} %{speed_download} %{time_connect}"
        " %{time_starttransfer} %{time_total} %{content_type} %{exitcode} %{errormsg} %{header_json};"
        " \\n for a line end")->type_name("FORMAT");
    app.add_flag("--last-modified", arguments.lastModified,
        "Print the Last-Modified date in ISO 8601 UTC before the body");
    app.add_flag("-f,--fail", arguments.fail, "Exit with 22 on an HTTP status of 400 or above, printing no body");
    app.add_flag("--fail-early", arguments.failEarly,
        "Stop at the first URL that fails (with --parallel, cancel those still running)");
    auto* parallel = app.add_flag("-Z,--parallel", arguments.parallel,
        "Fetch the URLs at once on one thread instead of one after another, with one combined progress"
        " line");
    app.add_option("--parallel-max", arguments.parallelMax,
        "With --parallel, at most N transfers at a time; the others wait in order (default 50, at most"
        " 300)")
        ->type_name("N")->check(wholeNumber)->check(CLI::Range(1, 300))->needs(parallel);
    auto* progress = app.add_flag("-#,--progress-bar,--progress", arguments.progress,
        "Show the progress bar even when stderr is no terminal or without -o");
    app.add_flag("--quiet", arguments.quiet, "No progress bar")->excludes(progress);
    app.add_flag("-s,--silent", arguments.silent, "No progress bar and no error messages (see -S)");
    app.add_flag("-S,--show-error", arguments.showError, "With -s, still print error messages");
}

// The libraries actually loaded, which may be newer than those orbfetch was
// built with.
std::string versionText() {
    return std::string("orbfetch with OrbNetworking ") + Velgar::Networking::version() + " and libcurl " +
           curl_version_info(CURLVERSION_NOW)->version;
}

// --head, --data, --data-urlencode, --json, --form.
void readPlainBody(const Arguments& arguments, const CLI::App& app, Invocation& invocation) {
    if (arguments.head) {
        invocation.method = Method::Head;
    } else if (app.count("--json") > 0) {
        invocation.method = Method::PostBody;
        invocation.body = readBodySource(arguments.json, "--json", largestBodySource);
        // Later -H options may still name other types.
        invocation.headers["Content-Type"] = "application/json";
        invocation.headers["Accept"] = "application/json";
    } else if (app.count("--data") > 0 || !arguments.urlEncoded.empty()) {
        invocation.method = Method::PostBody;
        for (const auto& data : arguments.data) {
            invocation.body += (invocation.body.empty() ? "" : "&") + readBodySource(data, "--data", largestBodySource);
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

void readBody(const Arguments& arguments, const CLI::App& app, Invocation& invocation) {
    readPlainBody(arguments, app, invocation);
    // -X keeps the body the options above gave; -T brings its own.
    const bool upload = app.count("--upload-file") > 0;
    if (app.count("--request") == 0 && !upload) {
        return;
    }
    if (app.count("--request") > 0 && !isHttpToken(arguments.method)) {
        throw InvalidArgument("-X '" + printable(arguments.method) + "': not an HTTP method (letters, digits and"
                              " !#$%&'*+-.^_`|~ only)");
    }
    invocation.method = Method::Send;
    invocation.methodName = app.count("--request") > 0 ? arguments.method : "PUT";
    if (upload) {
        UploadFile checked(arguments.uploadFile);  // refused now, not at the first URL
        invocation.uploadPath = arguments.uploadFile;
    }
}

void readHeaders(const Arguments& arguments, const CLI::App& app, Invocation& invocation) {
    if (app.count("--user") > 0) {
        invocation.headers["Authorization"] = basicAuthorization(arguments.user);
    }
    // Before -H, which may still replace them.
    if (app.count("--user-agent") > 0) {
        invocation.headers["User-Agent"] = headerValue("-A", arguments.userAgent);
    }
    if (app.count("--referer") > 0) {
        invocation.headers["Referer"] = headerValue("-e", arguments.referer);
    }
    for (const auto& line : arguments.headers) {
        // A name given twice keeps its last value, as later options override
        // earlier ones.
        auto [name, value] = parseHeader(line);
        invocation.headers[name] = std::move(value);
    }
    for (const auto& text : arguments.cookies) {
        // As curl tells them apart: cookies hold "=", file names need not.
        if (text.find('=') == std::string::npos) {
            invocation.cookieFiles.push_back(text);
            continue;
        }
        for (auto& [name, value] : parseCookies(text)) {
            invocation.cookies[name] = value;
        }
    }
    if (app.count("--cookie-jar") > 0 && arguments.cookieJar.empty()) {
        throw InvalidArgument("-c needs a file name");
    }
    invocation.cookieJarPath = arguments.cookieJar;
}

void readTransfer(const Arguments& arguments, const CLI::App& app, Invocation& invocation) {
    auto& options = invocation.options;
    // To the nearest millisecond, but a limit below one is still a limit.
    const long long timeoutMs = std::llround(arguments.timeout * 1000);
    options.timeoutMs = std::chrono::milliseconds(timeoutMs == 0 && arguments.timeout > 0 ? 1 : timeoutMs);
    for (const int seconds : arguments.retryTimeouts) {
        invocation.retryTimeouts.emplace_back(seconds);
    }
    invocation.retries = arguments.retries;
    if (arguments.retryMaxTime > 0) {
        invocation.retryMaxTime = std::chrono::seconds(arguments.retryMaxTime);
    }
    options.followRedirects = !arguments.noFollow;
    options.maxRedirects = arguments.maxRedirects;
    if (app.count("--low-speed") > 0) {
        options.lowSpeedLimit = arguments.lowSpeed.at(0);
        options.lowSpeedTime = arguments.lowSpeed.at(1);
    }
    invocation.systemProxy = arguments.systemProxy;
    if (!arguments.proxy.empty()) {
        // curl's form without a scheme, "host:port", is an HTTP proxy too.
        const bool schemed = arguments.proxy.find("://") != std::string::npos;
        const Velgar::Networking::Url proxy =
            parseUrl(schemed ? arguments.proxy : "http://" + arguments.proxy, "--proxy URL");
        if (proxy.port().empty()) {
            // The text may hold a password: it is not repeated.
            throw InvalidArgument("--proxy URL needs a port");
        }
        // The library sends user:password@ to the proxy alone.
        options.proxy = arguments.proxy;
    }
    if (arguments.forceHttp) {
        invocation.forceProtocol = ForceProtocolSettings::ForceHttp;
    } else if (arguments.forceHttps) {
        invocation.forceProtocol = ForceProtocolSettings::ForceHttps;
    }
}

void readConnection(const Arguments& arguments, Invocation& invocation) {
    auto& settings = invocation.settings;
    settings.connectTimeout = std::chrono::milliseconds(static_cast<long long>(arguments.connectTimeout * 1000));
    settings.httpVersion = arguments.http11  ? Velgar::Networking::HttpVersion::Http1_1
                           : arguments.http2 ? Velgar::Networking::HttpVersion::Http2
                                             : Velgar::Networking::HttpVersion::Automatic;
    settings.tls.caFile = arguments.caFile;
    settings.tls.caPath = arguments.caPath;
    settings.tls.clientCertificate = arguments.certificate;
    settings.tls.clientKey = arguments.key;
    settings.tls.clientKeyPassword = keyPassword(arguments.key);
    settings.tls.verifyPeer = !arguments.insecure;
    invocation.verbose = arguments.verbose;
}

void readOutput(const Arguments& arguments, const CLI::App& app, Invocation& invocation) {
    if (arguments.remoteName) {
        invocation.output = OutputMode::RemoteName;
        for (const auto& url : invocation.urls) {
            remoteFileName(url);
        }
    } else if (!arguments.outputs.empty()) {
        for (const auto& path : arguments.outputs) {
            if (path.empty()) {
                throw InvalidArgument("-o needs a file name (- for standard output)");
            }
            invocation.outputPaths.push_back(path == "-" ? "" : path);
        }
        const bool anyFile = std::any_of(invocation.outputPaths.begin(), invocation.outputPaths.end(),
                                         [](const std::string& path) { return !path.empty(); });
        // Paired with the URLs in order, as curl pairs them; a URL left
        // without one would write where the user did not say.
        if (anyFile && arguments.outputs.size() != invocation.urls.size()) {
            throw InvalidArgument("-o given " + std::to_string(arguments.outputs.size()) + " times for " +
                                  std::to_string(invocation.urls.size()) +
                                  " URLs: give one -o per URL, in order (- for standard output), or -O");
        }
        if (anyFile) {
            invocation.output = OutputMode::File;
        } else {
            invocation.outputPaths.clear();
        }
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
    invocation.parallel = arguments.parallel;
    invocation.parallelMax = static_cast<std::size_t>(arguments.parallelMax);
    checkWriteOut(arguments.writeOut);
    invocation.writeOut = arguments.writeOut;
    invocation.progress = arguments.quiet || arguments.silent
                              ? ProgressMode::Never
                              : (arguments.progress ? ProgressMode::Always : ProgressMode::Automatic);
    invocation.silent = arguments.silent && !arguments.showError;
}

// Ends the messages of both passes, CLI11's own and those of InvalidArgument, so that they read
// alike.
const char* const seeHelp = "; see orbfetch --help";

}  // namespace

// Catches only CLI11's ParseError and InvalidArgument; any other exception passes to the caller.
ParsedCommandLine parseCommandLine(int argc, char** argv) {
    CLI::App app{"orbfetch: fetch URLs with OrbNetworking", "orbfetch"};
    app.footer(footer);
    app.set_version_flag("--version", versionText());
    app.get_formatter()->column_width(30);
    // CLI11's message may quote what the user typed, so it goes through printable like the
    // argument texts in the other messages.
    app.failure_message([](const CLI::App*, const CLI::Error& error) {
        return "orbfetch: " + printable(error.what()) + seeHelp + "\n";
    });
    Arguments arguments;
    defineRequestOptions(app, arguments);
    defineTransferOptions(app, arguments);
    defineConnectionOptions(app, arguments);
    defineOutputOptions(app, arguments);

    ParsedCommandLine result;
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        // --help and --version are "errors" with status 0.
        const int status = app.exit(error);
        // CLI11 has separate codes for its kinds of error; all that are not 0 become the single
        // status for invalid input. app.exit has already printed the help, the version or the
        // message.
        result.exitCode = status == 0 ? ExitCode::Success : ExitCode::InvalidInput;
        return result;
    }

    Invocation invocation;
    try {
        // URLs come first because readOutput works on the parsed list.
        for (const auto& text : arguments.urls) {
            invocation.urls.push_back(parseUrl(text, "URL"));
        }
        readBody(arguments, app, invocation);
        readHeaders(arguments, app, invocation);
        readTransfer(arguments, app, invocation);
        readConnection(arguments, invocation);
        readOutput(arguments, app, invocation);
    } catch (const InvalidArgument& error) {
        std::cerr << "orbfetch: " << error.what() << seeHelp << '\n';
        result.exitCode = ExitCode::InvalidInput;
        return result;
    }
    // Only a command line that passed every step fills `invocation`; exitCode then keeps its
    // initial 0.
    result.invocation = std::move(invocation);
    return result;
}

}  // namespace Orbfetch

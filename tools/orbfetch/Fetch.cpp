#include "Fetch.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <unistd.h>

#include "ErrorCodeName.h"
#include "ExitCode.h"
#include "Interrupt.h"
#include "OutputFile.h"
#include "ProgressBar.h"

namespace Orbfetch {

using namespace Velgar::Networking;

std::string formatIso8601(long long seconds) {
    const std::time_t time = static_cast<std::time_t>(seconds);
    std::tm parts{};
    char text[40];
    if (gmtime_r(&time, &parts) == nullptr ||
        std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts) == 0) {
        return std::to_string(seconds);
    }
    return text;
}

namespace {

// The reason of the first failed write to stdout, kept for the message.
int stdoutErrno = 0;

void writeStdout(const std::string& bytes, bool& failed) {
    if (!failed && !bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size()) {
        failed = true;
        stdoutErrno = errno;
    }
}

void printHeaders(const Response& response, bool& failed) {
    std::string block = response.statusLine;
    if (block.empty()) {
        block = "HTTP " + std::to_string(response.statusCode) +
                (response.reason.empty() ? "" : " " + response.reason);
    }
    block += '\n';
    for (const auto& [name, value] : response.headers) {
        block += name + ": " + value + '\n';
    }
    block += '\n';
    writeStdout(block, failed);
}

void printLastModified(const std::string& url, const Response& response, bool& failed) {
    const long long seconds = response.getLastModified();
    if (seconds > 0) {
        writeStdout("Last-Modified: " + formatIso8601(seconds) + '\n', failed);
    } else if (seconds == 0 && response.headers.count("Last-Modified") == 0) {
        std::fprintf(stderr, "orbfetch: %s: no Last-Modified header\n", url.c_str());
    } else {
        std::fprintf(stderr, "orbfetch: %s: cannot read the Last-Modified header \"%s\"\n", url.c_str(),
                     response.headers.at("Last-Modified").c_str());
    }
}

// The URL for messages: a password in it is not repeated into logs.
std::string displayUrl(const Url& url) {
    Url shown = url;
    Url::UserInfo userInfo = shown.userInfo();
    if (!userInfo.password.empty()) {
        userInfo.password = "***";
        shown.setUserInfo(userInfo);
    }
    return shown.toString();
}

bool wantsProgress(const Invocation& invocation) {
    switch (invocation.progress) {
        case ProgressMode::Always: return true;
        case ProgressMode::Never: return false;
        case ProgressMode::Automatic: return !invocation.outputPath.empty() && isatty(STDERR_FILENO) == 1;
    }
    return false;
}

Response perform(const Invocation& invocation, IHttpClient& client, const Request& request,
                 const Options& options) {
    switch (invocation.method) {
        case Method::Head: return client.head(request, options);
        case Method::PostBody: return client.post(request, invocation.body, options);
        case Method::PostForm: return client.post(request, invocation.parts, options);
        case Method::Get: break;
    }
    return client.get(request, options);
}

int fetchOne(const Invocation& invocation, IHttpClient& client, const Url& url,
             std::function<void()>& restartOutput) {
    const std::string urlText = displayUrl(url);
    Request request;
    request.url = url;
    request.headers = invocation.headers;

    std::optional<OutputFile> file;
    if (!invocation.outputPath.empty()) {
        file.emplace(invocation.outputPath);
        if (file->failed()) {
            std::fprintf(stderr, "orbfetch: %s\n", file->error().c_str());
            return ExitCode::OutputFailure;
        }
    }
    // The body streams to its destination unless something has to be printed
    // before it that is known only at the end (headers, date, --fail's verdict),
    // or a later attempt may deliver it again from its start: what went to
    // stdout cannot be taken back.
    const bool bufferStdout = invocation.includeHeaders || invocation.lastModified ||
                              invocation.failOnHttpError || !invocation.retryTimeouts.empty();
    bool stdoutFailed = false;

    const bool streamed = file || !bufferStdout;
    std::unique_ptr<ProgressBar> bar;
    Options options = invocation.options;
    if (wantsProgress(invocation) && invocation.method != Method::Head) {
        bar = std::make_unique<ProgressBar>(stderr, options.progressInterval);
        options.progressCallback = [&bar, streamed](std::int64_t received, std::int64_t total) {
            bar->setTotal(total);
            // A body kept for later passes no chunk through orbfetch to count.
            if (!streamed) {
                bar->setBytes(received);
            }
        };
    }
    if (file) {
        options.writeCallback = [&](std::string chunk) {
            if (bar) {
                bar->addBytes(static_cast<std::int64_t>(chunk.size()));
            }
            file->write(chunk);
        };
    } else if (!bufferStdout) {
        options.writeCallback = [&](std::string chunk) {
            if (bar) {
                bar->addBytes(static_cast<std::int64_t>(chunk.size()));
            }
            writeStdout(chunk, stdoutFailed);
        };
    }
    // Each attempt starts the body afresh; this refers to the locals above, so
    // it is cleared on every way out.
    restartOutput = [&file, &bar] {
        if (file) {
            file->restart();
        }
        if (bar) {
            bar->restart();
        }
    };
    struct ClearOnExit {
        std::function<void()>& slot;
        ~ClearOnExit() { slot = nullptr; }
    } clearOnExit{restartOutput};
    // A write that fails stops the transfer: there is nowhere to put the rest.
    options.isCancelled = [&] {
        return Interrupt::requested() || stdoutFailed || (file && file->failed());
    };

    const Response response = perform(invocation, client, request, options);
    if (bar) {
        if (!streamed) {
            bar->setBytes(static_cast<std::int64_t>(response.text.size()));
        }
        bar->finish();
    }

    if (Interrupt::requested()) {
        if (file && file->inPlace()) {
            std::fprintf(stderr, "orbfetch: %s: cancelled; '%s' received only part of the body\n",
                         urlText.c_str(), invocation.outputPath.c_str());
        } else if (file) {
            file->discard();
            std::fprintf(stderr, "orbfetch: %s: cancelled; the partial download was removed, '%s' is untouched\n",
                         urlText.c_str(), invocation.outputPath.c_str());
        } else {
            std::fprintf(stderr, "orbfetch: %s: cancelled\n", urlText.c_str());
        }
        return ExitCode::Cancelled;
    }
    if (file && file->failed()) {
        std::fprintf(stderr, "orbfetch: %s\n", file->error().c_str());
        return ExitCode::OutputFailure;
    }
    if (stdoutFailed) {
        std::fprintf(stderr, "orbfetch: cannot write to standard output: %s\n", std::strerror(stdoutErrno));
        return ExitCode::OutputFailure;
    }
    if (response.error.code != ErrorCode::Ok) {
        std::fprintf(stderr, "orbfetch: %s: %s (%d): %s\n", urlText.c_str(), errorCodeName(response.error.code),
                     static_cast<int>(response.error.code),
                     response.error.message.empty() ? "no message" : response.error.message.c_str());
        return ExitCode::TransportFailure;
    }

    const bool httpFailure = invocation.failOnHttpError && response.statusCode >= 400;
    if (invocation.includeHeaders || invocation.method == Method::Head) {
        printHeaders(response, stdoutFailed);
    }
    if (invocation.lastModified) {
        printLastModified(urlText, response, stdoutFailed);
    }
    if (httpFailure) {
        std::fprintf(stderr, "orbfetch: %s: HTTP %d%s%s\n", urlText.c_str(), static_cast<int>(response.statusCode),
                     response.reason.empty() ? "" : " ", response.reason.c_str());
        return ExitCode::HttpFailure;
    }
    writeStdout(response.text, stdoutFailed);
    // With headers shown the output is for reading, not the body's exact
    // bytes: keep the next response's status line on a line of its own.
    if ((invocation.includeHeaders || invocation.method == Method::Head) && !response.text.empty() &&
        response.text.back() != '\n') {
        writeStdout("\n", stdoutFailed);
    }
    if (!stdoutFailed && std::fflush(stdout) != 0) {
        stdoutFailed = true;
        stdoutErrno = errno;
    }
    if (stdoutFailed) {
        std::fprintf(stderr, "orbfetch: cannot write to standard output: %s\n", std::strerror(stdoutErrno));
        return ExitCode::OutputFailure;
    }
    if (file && !file->commit()) {
        std::fprintf(stderr, "orbfetch: %s\n", file->error().c_str());
        return ExitCode::OutputFailure;
    }
    return ExitCode::Success;
}

}  // namespace

int fetchAll(const Invocation& invocation, IHttpClient& client, std::function<void()>& restartOutput) {
    for (const auto& url : invocation.urls) {
        if (Interrupt::requested()) {
            return ExitCode::Cancelled;
        }
        const int status = fetchOne(invocation, client, url, restartOutput);
        if (status != ExitCode::Success) {
            return status;
        }
    }
    return ExitCode::Success;
}

}  // namespace Orbfetch

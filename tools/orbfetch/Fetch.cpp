#include "Fetch.h"

#include <charconv>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <unistd.h>

#include "Arguments.h"
#include "ExitCode.h"
#include "Interrupt.h"
#include "Messages.h"
#include "Output.h"
#include "OutputFile.h"
#include "Printable.h"
#include "ProgressBar.h"
#include "UploadFile.h"
#include "WriteOut.h"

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

// The URL for messages: a password in it is not repeated into logs, and
// control bytes are shown escaped.
std::string displayUrl(const Url& url) {
    Url shown = url;
    Url::UserInfo userInfo = shown.userInfo();
    if (!userInfo.password.empty()) {
        userInfo.password = "***";
        shown.setUserInfo(userInfo);
    }
    return printable(shown.toString());
}

// `url` is already shown escaped; so is every message, which may quote a
// file name or a server's text.
void report(const std::string& url, const std::string& message) {
    printMessage("orbfetch: %s: %s", url.c_str(), printable(message).c_str());
}

// With HTTP's own line ends, as curl writes it: a script that splits on CRLF
// reads orbfetch's output as it reads curl's.
std::string headBlock(const Response& response) {
    std::string block = response.statusLine;
    if (block.empty()) {
        block = "HTTP " + std::to_string(response.statusCode) +
                (response.reason.empty() ? "" : " " + response.reason);
    }
    block += "\r\n";
    // The fields as they came; a client that gives none gives the map.
    if (!response.fields.empty()) {
        for (const auto& [name, value] : response.fields) {
            block += name + ": " + value + "\r\n";
        }
    } else {
        for (const auto& [name, value] : response.headers) {
            block += name + ": " + value + "\r\n";
        }
    }
    return block + "\r\n";
}

// Empty when there is nothing to print; the problem goes to stderr.
std::string lastModifiedLine(const std::string& url, const Response& response) {
    const long long seconds = response.getLastModified();
    if (seconds > 0) {
        return "Last-Modified: " + formatIso8601(seconds) + '\n';
    }
    if (seconds == 0 && response.headers.count("Last-Modified") == 0) {
        report(url, "no Last-Modified header");
    } else {
        report(url, "cannot read the Last-Modified header \"" + printable(response.headers.at("Last-Modified")) +
                        "\"");
    }
    return {};
}

bool wantsProgress(const Invocation& invocation) {
    switch (invocation.progress) {
        case ProgressMode::Always: return true;
        case ProgressMode::Never: return false;
        case ProgressMode::Automatic:
            return invocation.output != OutputMode::StandardOutput && isatty(STDERR_FILENO) == 1;
    }
    return false;
}

Response perform(const Invocation& invocation, IHttpClient& client, const Request& request,
                 const Options& options) {
    switch (invocation.method) {
        case Method::Head: return client.head(request, options);
        case Method::PostBody: return client.post(request, invocation.body, options);
        case Method::PostForm: return client.post(request, invocation.parts, options);
        case Method::Send: return client.send(request, invocation.methodName, invocation.body, options);
        case Method::Get: break;
    }
    return client.get(request, options);
}

TransferId startOn(TransferLoop& loop, const Invocation& invocation, IHttpClient& client,
                   const Request& request, const Options& options, std::function<void(Response)> done) {
    switch (invocation.method) {
        case Method::Head: return client.start(loop, request, "HEAD", "", options, std::move(done));
        case Method::PostBody: return client.start(loop, request, "POST", invocation.body, options, std::move(done));
        case Method::PostForm: return client.start(loop, request, invocation.parts, options, std::move(done));
        case Method::Send:
            return client.start(loop, request, invocation.methodName, invocation.body, options, std::move(done));
        case Method::Get: break;
    }
    return client.start(loop, request, "GET", "", options, std::move(done));
}

// One URL's transfer: where its body goes, its progress bar, and the
// decisions once the response is in. Run either at once (run) or on a loop
// beside others (start), whose combined progress line `shared` is.
class Transfer {
public:
    Transfer(const Invocation& invocation, std::size_t index, const ClientChain& chain,
             ProgressBar* shared = nullptr)
        : invocation_(invocation),
          index_(index),
          url_(displayUrl(invocation.urls.at(index))),
          attempts_(std::make_shared<AttemptLog>()),
          client_(transferClient(invocation, chain, attempts_)),
          shared_(shared) {
        request_.url = invocation.urls.at(index);
        request_.headers = invocation.headers;
    }

    // False when the output cannot be opened; the status is then set.
    bool openOutput() {
        if (invocation_.output == OutputMode::File) {
            path_ = invocation_.outputPaths.at(index_);
        } else if (invocation_.output == OutputMode::RemoteName) {
            path_ = remoteFileName(request_.url);
        }
        // A HEAD has no body: it leaves any -o file alone.
        if (path_.empty() || invocation_.method == Method::Head) {
            // What must come before the body keeps it until the end: what went
            // to stdout cannot be taken back. (The retry adapters hand over
            // each byte once, so a retried body can stream.) Bodies of
            // transfers that run at once are written whole, never mixed.
            const bool buffered = invocation_.includeHeaders || invocation_.lastModified ||
                                  invocation_.failOnHttpError || invocation_.parallel;
            output_ = std::make_unique<StandardOutput>(buffered);
            return true;
        }
        auto file = std::make_unique<OutputFile>(path_, invocation_.resume);
        file_ = file.get();
        output_ = std::move(file);
        if (output_->failed()) {
            tell(output_->error());
            status_ = ExitCode::OutputFailure;
            return false;
        }
        if (invocation_.resume && file_->existingSize() > 0) {
            resumeFrom_ = file_->existingSize();
            request_.headers["Range"] = "bytes=" + std::to_string(resumeFrom_) + "-";
        }
        return true;
    }

    Options options() {
        Options options = invocation_.options;
        if (!invocation_.uploadPath.empty()) {
            upload_ = std::make_unique<UploadFile>(invocation_.uploadPath);
            upload_->attach(options);
            // On a loop the failure ends the driving call instead of this
            // transfer's: it is kept for readFailed().
            options.readCallback = [this, read = std::move(options.readCallback)](char* buffer,
                                                                                 std::size_t size) {
                try {
                    return read(buffer, size);
                } catch (const UploadReadError& error) {
                    readError_ = error.what();
                    throw;
                }
            };
        }
        if (!invocation_.parallel && wantsProgress(invocation_) && invocation_.method != Method::Head) {
            bar_ = std::make_unique<ProgressBar>(stderr, options.progressInterval);
            if (upload_) {
                // An upload's bar shows the body going out.
                options.uploadProgressCallback = [this](std::int64_t sent, std::int64_t total) {
                    bar_->setTotal(total > 0 ? total : 0);
                    bar_->setBytes(sent);
                };
            } else {
                options.progressCallback = [this](std::int64_t, std::int64_t total) { bar_->setTotal(total); };
            }
        }
        options.writeCallback = [this](std::string chunk) {
            downloaded_ += static_cast<std::int64_t>(chunk.size());
            if (bar_ && !upload_) {
                bar_->addBytes(static_cast<std::int64_t>(chunk.size()));
            }
            if (shared_ != nullptr) {
                shared_->addBytes(static_cast<std::int64_t>(chunk.size()));
            }
            output_->write(chunk);
        };
        // A write that fails stops the transfer: there is nowhere to put the
        // rest. A retry wait past --retry-max-time ends too.
        options.isCancelled = [this] {
            return Interrupt::requested() || output_->failed() || attempts_->exhausted();
        };
        return options;
    }

    void run(const Options& options) {
        attempts_->start(invocation_.retryMaxTime);
        try {
            response_ = perform(invocation_, *client_, request_, options);
        } catch (const UploadReadError&) {
            readFailed();
            return;
        }
        received(std::move(response_));
    }

    // Returns at once; `done` follows on the loop's thread once received()
    // has taken the response, unless the -T file failed (readFailed()).
    TransferId start(TransferLoop& loop, const Options& options, std::function<void()> done) {
        attempts_->start(invocation_.retryMaxTime);
        return startOn(loop, invocation_, *client_, request_, options,
                       [this, done = std::move(done)](Response response) {
                           received(std::move(response));
                           done();
                       });
    }

    // The -T file could not be read on: the transfer ends with curl's read
    // error. False when no read failed.
    bool readFailed() {
        if (readError_.empty()) {
            return false;
        }
        Response failed;
        failed.error = {ErrorCode::UnknownError, readError_};
        failed.error.transportCode = ExitCode::ReadFailure;
        received(std::move(failed));
        return true;
    }

    // The exit status of the transfer, its output completed or taken back.
    int conclude() {
        int status = settle();
        if (!invocation_.writeOut.empty() && !Interrupt::requested()) {
            std::string error;
            const WriteOutFigures figures{&response_, downloaded_, status,
                                          status == ExitCode::Success ? "" : told_};
            if (!printToStandardOutput(formatWriteOut(invocation_.writeOut, figures), error) &&
                status == ExitCode::Success) {
                tell(error);
                status = ExitCode::OutputFailure;
            }
        }
        return status;
    }

    int status() const { return status_; }

private:
    void received(Response response) {
        response_ = std::move(response);
        if (response_.error.code == ErrorCode::RequestCancelled && attempts_->exhausted() && attempts_->last()) {
            // The retries ran out of time: the outcome is the last attempt's.
            response_ = *attempts_->last();
            tell("no retry after " + std::to_string(invocation_.retryMaxTime->count()) +
                 " s (--retry-max-time)");
        }
        if (bar_) {
            bar_->finish();
        }
    }

    // A message about this transfer, kept for -w's %{errormsg}.
    void tell(const std::string& message) {
        told_ = message;
        report(url_, message);
    }

    int settle() {
        const int status = failure();
        if (status != ExitCode::Success || keepExisting_) {
            output_->fail();
            return status;
        }
        if (!output_->commit()) {
            tell(output_->error());
            return ExitCode::OutputFailure;
        }
        return ExitCode::Success;
    }

    int failure() {
        if (Interrupt::requested()) {
            keepPartial();
            output_->fail();
            const std::string after = output_->afterFailure();
            tell(std::string("cancelled by ") + Interrupt::signalName() + (after.empty() ? "" : "; " + after));
            return Interrupt::exitStatus();
        }
        if (output_->failed()) {
            tell(output_->error());
            return ExitCode::OutputFailure;
        }
        if (response_.error.code != ErrorCode::Ok) {
            tell(std::string(toString(response_.error.code)) + " (" +
                 std::to_string(static_cast<int>(response_.error.code)) + "): " +
                 (response_.error.message.empty() ? "no message" : printable(response_.error.message)));
            if (keepPartial()) {
                report(url_, output_->afterFailure());
            }
            return exitCodeFor(response_.error);
        }
        if (const int status = printPreamble(); status != ExitCode::Success) {
            return status;
        }
        if (invocation_.failOnHttpError && response_.statusCode >= 400) {
            tell("HTTP " + std::to_string(response_.statusCode) +
                 (response_.reason.empty() ? "" : " " + printable(response_.reason)));
            return ExitCode::HttpFailure;
        }
        return resumeFailure();
    }

    // A download cut short keeps what it wrote to its file as FILE.part, for
    // -C - to continue: the start of a body (2xx), or the rest of the part it
    // resumed. An error page, or a 206 for other bytes, is no such thing.
    bool keepPartial() {
        if (file_ == nullptr) {
            return false;
        }
        const int status = response_.statusCode;
        const bool continuation = resumeFrom_ > 0 && status == 206 && rangeStartsAt(resumeFrom_);
        if (!continuation && (status < 200 || status > 299 || status == 206)) {
            return false;
        }
        return file_->keepPartial(continuation);
    }

    bool rangeStartsAt(long long offset) const {
        const auto range = response_.headers.find("Content-Range");
        const std::string expected = "bytes " + std::to_string(offset) + "-";
        return range != response_.headers.end() && range->second.compare(0, expected.size(), expected) == 0;
    }

    // The head (-i, --head) and the date (--last-modified), before the body.
    int printPreamble() {
        std::string text;
        if (invocation_.includeHeaders || invocation_.method == Method::Head) {
            text += headBlock(response_);
        }
        if (invocation_.lastModified) {
            text += lastModifiedLine(url_, response_);
        }
        std::string error;
        if (!printToStandardOutput(text, error)) {
            tell(error);
            return ExitCode::OutputFailure;
        }
        return ExitCode::Success;
    }

    // A resumed download is appended only when the server sent exactly the
    // rest (RFC 9110 section 14.4); a whole body (200) replaces the file.
    int resumeFailure() {
        if (resumeFrom_ == 0 || response_.statusCode == 200) {
            return ExitCode::Success;
        }
        const std::string existing = "'" + printable(path_) + "'";
        if (response_.statusCode == 416) {
            tell("nothing to resume: the server has no bytes past the " + std::to_string(resumeFrom_) +
                 " that " + existing + " holds; it is left as it was");
            if (invocation_.failOnHttpError) {
                return ExitCode::HttpFailure;
            }
            keepExisting_ = true;
            return ExitCode::Success;
        }
        const auto range = response_.headers.find("Content-Range");
        if (response_.statusCode != 206 || range == response_.headers.end()) {
            tell("the server did not continue at byte " + std::to_string(resumeFrom_) + " (HTTP " +
                 std::to_string(response_.statusCode) + "); " + existing + " is left as it was");
            return ExitCode::ResumeRefused;
        }
        if (const std::string wrong = wrongRest(range->second); !wrong.empty()) {
            tell(wrong + "; " + existing + " is left as it was");
            return ExitCode::ResumeRefused;
        }
        file_->appendOnCommit();
        return ExitCode::Success;
    }

    // Why a 206 is not the file's exact rest: "bytes N-(L-1)/L" for a file of
    // N bytes, and L - N bytes received. "" when it is.
    std::string wrongRest(const std::string& contentRange) const {
        // Digits only, as RFC 9110 section 14.4 writes them.
        std::string_view text = contentRange;
        auto number = [&text](char after) -> long long {
            long long value = -1;
            const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
            if (error != std::errc() || end == text.data() || *text.data() == '-' ||
                (after != '\0' && (end == text.data() + text.size() || *end != after))) {
                return -1;
            }
            text.remove_prefix(static_cast<std::size_t>(end - text.data()) + (after != '\0' ? 1 : 0));
            return value;
        };
        const bool unit = text.substr(0, 6) == "bytes ";
        text.remove_prefix(unit ? 6 : 0);
        const long long first = unit ? number('-') : -1;
        const long long last = first >= 0 ? number('/') : -1;
        const long long complete = last >= 0 ? number('\0') : -1;
        const bool read = complete >= 0 && text.empty();
        const std::string quoted = "Content-Range '" + printable(contentRange) + "'";
        if (!read || first != resumeFrom_) {
            return "the server did not continue at byte " + std::to_string(resumeFrom_) + " (" + quoted + ")";
        }
        if (last + 1 != complete) {
            return quoted + " does not run to the end of the file";
        }
        if (resumeFrom_ + downloaded_ != complete) {
            return "the rest of the file came with " + std::to_string(downloaded_) + " bytes where " + quoted +
                   " announced " + std::to_string(complete - resumeFrom_);
        }
        return {};
    }

    const Invocation& invocation_;
    const std::size_t index_;
    const std::string url_;
    const std::shared_ptr<AttemptLog> attempts_;
    const std::shared_ptr<IHttpClient> client_;
    // The combined progress line of transfers that run at once.
    ProgressBar* const shared_;
    Request request_;
    // The -o or -O file; empty for standard output.
    std::string path_;
    std::unique_ptr<Output> output_;
    // The -o file behind output_, when there is one.
    OutputFile* file_ = nullptr;
    std::unique_ptr<ProgressBar> bar_;
    std::unique_ptr<UploadFile> upload_;
    Response response_;
    long long resumeFrom_ = 0;
    // Body bytes delivered, for -w's %{size_download}.
    std::int64_t downloaded_ = 0;
    // The transfer succeeded, but the file it resumes is already complete.
    bool keepExisting_ = false;
    int status_ = ExitCode::Success;
    std::string told_;
    // What the -T file's read failed with.
    std::string readError_;
};

int fetchOne(const Invocation& invocation, const ClientChain& chain, std::size_t index) {
    Transfer transfer(invocation, index, chain);
    if (!transfer.openOutput()) {
        return transfer.status();
    }
    transfer.run(transfer.options());
    return transfer.conclude();
}

int fetchInTurn(const Invocation& invocation, const ClientChain& chain) {
    int firstFailure = ExitCode::Success;
    for (std::size_t index = 0; index < invocation.urls.size(); ++index) {
        const int status = fetchOne(invocation, chain, index);
        if (firstFailure == ExitCode::Success) {
            firstFailure = status;
        }
        // A stop signal ends the run, and nothing more reaches a closed stdout.
        if (status != ExitCode::Success &&
            (invocation.failEarly || Interrupt::requested() || standardOutputBroken())) {
            break;
        }
    }
    return firstFailure;
}

// --parallel: every URL on one loop, at most parallelMax at a time, the
// others started in order as slots free up.
class ParallelFetch {
public:
    ParallelFetch(const Invocation& invocation, const ClientChain& chain)
        : invocation_(invocation), chain_(chain), transfers_(invocation.urls.size()), ids_(invocation.urls.size()) {
        if (wantsProgress(invocation)) {
            progress_ = std::make_unique<ProgressBar>(stderr, invocation.options.progressInterval);
            setBeforeMessage([bar = progress_.get()] { bar->breakLine(); });
        }
    }

    // Should run() end with an exception, the loop's end completes what is
    // left: nothing new starts then.
    ~ParallelFetch() {
        next_ = transfers_.size();
        setBeforeMessage(nullptr);
    }

    int run() {
        startMore();
        for (;;) {
            try {
                loop_.run();
                break;
            } catch (const UploadReadError&) {
                // The transfer whose -T file failed left the loop without a
                // completion; the others go on.
                for (std::size_t index = 0; index < transfers_.size(); ++index) {
                    if (transfers_[index] && transfers_[index]->readFailed()) {
                        finished(index);
                    }
                }
            }
        }
        if (progress_) {
            progress_->finish();
        }
        return firstFailure_;
    }

private:
    bool stopping() const {
        return (invocation_.failEarly && firstFailure_ != ExitCode::Success) || Interrupt::requested() ||
               standardOutputBroken();
    }

    void startMore() {
        while (running_ < invocation_.parallelMax && next_ < transfers_.size() && !stopping()) {
            const std::size_t index = next_++;
            auto& transfer = transfers_[index];
            transfer = std::make_unique<Transfer>(invocation_, index, chain_, progress_.get());
            ++running_;
            if (!transfer->openOutput()) {
                ended(index, transfer->status());
                continue;
            }
            ids_[index] = transfer->start(loop_, transfer->options(), [this, index] { finished(index); });
        }
        showCounts();
    }

    void finished(std::size_t index) {
        ended(index, transfers_[index]->conclude());
        startMore();
    }

    void ended(std::size_t index, int status) {
        transfers_[index].reset();
        ids_[index] = 0;
        --running_;
        ++done_;
        if (status == ExitCode::Success) {
            return;
        }
        ++failed_;
        if (firstFailure_ == ExitCode::Success) {
            firstFailure_ = status;
            if (invocation_.failEarly) {
                for (const TransferId id : ids_) {
                    if (id != 0) {
                        loop_.cancel(id);
                    }
                }
            }
        }
    }

    void showCounts() {
        if (!progress_) {
            return;
        }
        std::string label = std::to_string(done_) + "/" + std::to_string(transfers_.size()) + " done";
        if (failed_ > 0) {
            label += ", " + std::to_string(failed_) + " failed";
        }
        progress_->setLabel(label + ", " + std::to_string(running_) + " running");
    }

    const Invocation& invocation_;
    const ClientChain& chain_;
    // The combined progress line; declared before the loop, whose end may
    // still call the transfers' callbacks.
    std::unique_ptr<ProgressBar> progress_;
    // By URL: the running transfers and their ids on the loop.
    std::vector<std::unique_ptr<Transfer>> transfers_;
    std::vector<TransferId> ids_;
    TransferLoop loop_;
    std::size_t next_ = 0;
    std::size_t running_ = 0;
    std::size_t done_ = 0;
    std::size_t failed_ = 0;
    int firstFailure_ = ExitCode::Success;
};

}  // namespace

int fetchAll(const Invocation& invocation, const ClientChain& chain) {
    if (invocation.parallel) {
        ParallelFetch parallel(invocation, chain);
        return parallel.run();
    }
    return fetchInTurn(invocation, chain);
}

}  // namespace Orbfetch

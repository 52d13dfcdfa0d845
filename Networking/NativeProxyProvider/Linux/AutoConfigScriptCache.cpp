/*
 * Fetches auto-config scripts from disk or over HTTP, keeps each result by address, and runs the
 * kept script for one URL at a time. A lookup first tries the cached entry, then fetches outside
 * the lock and stores either the text or the failure. A caller that must not block can make the
 * GET itself and hand the response back, which ends in the same entry. Failed runs are stored
 * inside the entry of their script, so replacing the entry forgets them. The runner at the end
 * ties these steps together and relies on their order.
 */
#include <Networking/NativeProxyProvider/Linux/AutoConfigScriptCache.h>

#include <Networking/Http/Detail/ProxyChoice.h>
#include <Networking/Http/HttpClient.h>
#include <Networking/NativeProxyProvider/Linux/AutoConfigScript.h>
#include <Networking/NativeProxyProvider/ProxyLookup.h>
#include <Networking/Url/Url.h>

#include <fstream>
#include <map>
#include <mutex>
#include <stdexcept>

namespace Velgar::Networking::detail {
namespace {

// Shared by the disk and HTTP paths. The size in the text is written by hand and has to follow
// maxAutoConfigScriptBytes.
[[noreturn]] void tooLarge() {
    throw std::runtime_error(": the auto-config script is larger than 4 MiB");
}

std::string readScriptFile(const std::string& url) {
    // file:///path, or file://localhost/path.
    std::string path = url.substr(std::string("file://").size());
    if (path.compare(0, 9, "localhost") == 0) {
        path.erase(0, 9);
    }
    std::ifstream file(path, std::ios::binary);
    if (!file || path.empty() || path[0] != '/') {
        throw std::runtime_error(": the auto-config script file cannot be read");
    }
    // One byte above the limit is requested so that a file that is too large can be told from one
    // that just fits. A file of 4194304 bytes yields that count and passes; a larger one yields
    // 4194305 and is refused without being read to its end.
    std::string script(maxAutoConfigScriptBytes + 1, '\0');
    file.read(&script[0], static_cast<std::streamsize>(script.size()));
    script.resize(static_cast<std::size_t>(file.gcount()));
    if (script.size() > maxAutoConfigScriptBytes) {
        tooLarge();
    }
    return script;
}

bool overHttp(const std::string& url) {
    // The comparison is case-sensitive, so the scheme has to be written in lower case.
    const std::string protocol = url.substr(0, url.find("://"));
    return (protocol == "http" || protocol == "https") && Url(url).isValid();
}

// The GET of a script over http or https, and the script its answer gives.
class ScriptDownload {
public:
    explicit ScriptDownload(const std::string& url) {
        request.url = Url(url);
        options.timeout = autoConfigFetchTimeout;
        // Whatever proxy the environment names: a script that decides on the
        // proxy cannot depend on one.
        options.proxy = directProxyText;
        // The callbacks hold this object's address, which is why copying is deleted: a copy's
        // callbacks would still fill the original. A chunk that would pass the limit is dropped
        // whole, so the body never exceeds it.
        options.writeCallback = [this](std::string chunk) {
            if (body.size() + chunk.size() > maxAutoConfigScriptBytes) {
                overflow = true;
            } else {
                body += chunk;
            }
        };
        options.isCancelled = [this] { return overflow; };
    }
    ScriptDownload(const ScriptDownload&) = delete;
    ScriptDownload& operator=(const ScriptDownload&) = delete;

    // The script `response` brought; throws as fetchAutoConfigScript does.
    std::string script(const Response& response) const {
        // Tested before the response, so that an oversized script is reported as such whatever
        // error the cancelled transfer ends with.
        if (overflow) {
            tooLarge();
        }
        if (response.error.code != ErrorCode::Ok) {
            throw std::runtime_error(": the auto-config script could not be fetched (" +
                                     std::string(toString(response.error.code)) + ")");
        }
        if (response.statusCode != 200) {
            throw std::runtime_error(": the auto-config script could not be fetched (status " +
                                     std::to_string(response.statusCode) + ")");
        }
        return body;
    }

    Request request;
    Options options;

private:
    std::string body;
    bool overflow = false;
};

std::string downloadScript(const std::string& url) {
    const std::unique_ptr<IHttpClient> client = createHttpClient(HttpClientType::Cpr);
    const ScriptDownload download(url);
    return download.script(client->get(download.request, download.options));
}

}  // namespace

std::string fetchAutoConfigScript(const std::string& url) {
    if (url.compare(0, 7, "file://") == 0) {
        return readScriptFile(url);
    }
    if (overHttp(url)) {
        return downloadScript(url);
    }
    throw std::runtime_error(
        ": the auto-config script's address is not an http, https or file URL");
}

// Held through a shared pointer, so a handed-out fetch can still store its result after the cache
// object is gone. The mutex guards the entries; the two functions are set once at construction and
// then called without being changed.
struct AutoConfigScriptCache::Impl {
    // An entry without a script stands for a failed fetch, with the reason in the failure text. A
    // script that is present but empty still counts as fetched.
    struct Entry {
        Clock::time_point fetchedAt;
        std::optional<std::string> script;
        std::string failure;
        // Failed runs of the script: when, and what was thrown.
        std::map<std::string, std::pair<Clock::time_point, std::string>> runFailures;
    };

    // Whether a lookup may use `entry` as it stands; under the lock.
    bool fresh(const Entry& entry) const {
        const auto age = now() - entry.fetchedAt;
        // The bound is exclusive: a script is used at 4 min 59 s and fetched again at 5 min, a
        // failure is repeated at 29 s and retried at 30 s.
        return age < (entry.script ? Clock::duration(autoConfigScriptLifetime)
                                   : Clock::duration(autoConfigFailureLifetime));
    }

    // Keeps what a fetch of `url` gave.
    void keep(const std::string& url, Entry entry) {
        // Stamped after the fetch has ended, so a slow download does not shorten the entry's life.
        // The lock is taken here, so callers must not hold it already.
        entry.fetchedAt = now();
        std::lock_guard<std::mutex> lock(mutex);
        // The whole entry is replaced, which also drops the run failures of the previous text.
        entries[url] = std::move(entry);
    }

    // A download made by someone else, kept by the cache.
    class Kept;

    Fetch fetch;
    std::function<Clock::time_point()> now;
    std::mutex mutex;
    std::map<std::string, Entry> entries;
};

class AutoConfigScriptCache::Impl::Kept final : public AutoConfigFetch {
public:
    // The download is built from the member, because the parameter has been moved from by then;
    // this depends on the address being declared before the download.
    Kept(std::shared_ptr<Impl> cache, std::string url)
        : cache_(std::move(cache)), url_(std::move(url)), download_(url_) {}

    const Request& request() const override { return download_.request; }
    const Options& options() const override { return download_.options; }
    // A bad response is turned into a failure entry instead of being thrown, so later lookups
    // repeat it until it expires.
    void keep(const Response& response) override {
        Entry entry;
        try {
            entry.script = download_.script(response);
        } catch (const std::exception& error) {
            entry.failure = error.what();
        }
        cache_->keep(url_, std::move(entry));
    }

private:
    std::shared_ptr<Impl> cache_;
    std::string url_;
    ScriptDownload download_;
};

AutoConfigScriptCache::AutoConfigScriptCache(Fetch fetch, std::function<Clock::time_point()> now)
    : impl_(std::make_shared<Impl>()) {
    impl_->fetch = std::move(fetch);
    impl_->now = std::move(now);
}

AutoConfigScriptCache::~AutoConfigScriptCache() = default;

std::string AutoConfigScriptCache::script(const std::string& url) {
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        const auto found = impl_->entries.find(url);
        if (found != impl_->entries.end() && impl_->fresh(found->second)) {
            if (found->second.script) {
                return *found->second.script;
            }
            throw std::runtime_error(found->second.failure);
        }
    }
    // The lock is released by now, so a slow server does not block other lookups. Two callers that
    // miss the same address may both fetch it, and the later result stays.
    Impl::Entry entry;
    try {
        entry.script = impl_->fetch(url);
    } catch (const std::exception& error) {
        entry.failure = error.what();
    }
    impl_->keep(url, entry);
    if (!entry.script) {
        throw std::runtime_error(entry.failure);
    }
    return *entry.script;
}

std::unique_ptr<AutoConfigFetch> AutoConfigScriptCache::pendingFetch(const std::string& url) {
    if (!overHttp(url)) {
        return nullptr;
    }
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        const auto found = impl_->entries.find(url);
        if (found != impl_->entries.end() && impl_->fresh(found->second)) {
            return nullptr;
        }
    }
    return std::make_unique<Impl::Kept>(impl_, url);
}

void AutoConfigScriptCache::rememberRunFailure(const std::string& url, const std::string& key,
                                              const std::string& failure) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    const auto found = impl_->entries.find(url);
    // Without an entry there is no script the failure could belong to, so it is dropped.
    if (found != impl_->entries.end()) {
        found->second.runFailures[key] = {impl_->now(), failure};
    }
}

std::optional<std::string> AutoConfigScriptCache::runFailure(const std::string& url,
                                                             const std::string& key) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    const auto found = impl_->entries.find(url);
    if (found == impl_->entries.end()) {
        return std::nullopt;
    }
    auto& failures = found->second.runFailures;
    // The empty key is tried first, since a failure that meets every URL settles the answer.
    // Expired records are erased only when their key is asked for.
    for (const std::string& k : {std::string(), key}) {
        const auto failed = failures.find(k);
        if (failed != failures.end()) {
            if (impl_->now() - failed->second.first < autoConfigFailureLifetime) {
                return failed->second.second;
            }
            failures.erase(failed);
        }
    }
    return std::nullopt;
}

std::function<std::optional<std::string>(bool, const std::string&, const std::string&)>
autoConfigScriptRunner(std::shared_ptr<AutoConfigScriptCache> cache) {
    return [cache = std::move(cache)](bool, const std::string& scriptUrl,
                                      const std::string& url) -> std::optional<std::string> {
        if (scriptUrl.empty()) {
            return std::nullopt;
        }
        // Has to come before the failure lookup: a refetch here clears failures that belonged to
        // the old text.
        const std::string script = cache->script(scriptUrl);
        const std::string scriptSees = autoConfigScriptUrl(url);
        const std::string host = readUrlText(url).host;
        // Built from the reduced URL, so addresses that differ only in their query share one
        // remembered failure.
        const std::string key = scriptSees + " " + host;
        if (std::optional<std::string> failure = cache->runFailure(scriptUrl, key)) {
            throw std::runtime_error(*failure);
        }
        try {
            return autoConfigAnswerToList(runAutoConfigScript(script, scriptSees, host));
        } catch (const AutoConfigScriptError& error) {
            cache->rememberRunFailure(scriptUrl, error.forEveryUrl ? "" : key, error.what());
            throw;
        }
    };
}

}  // namespace Velgar::Networking::detail

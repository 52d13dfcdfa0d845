#include <Networking/Transport/TrustStore.h>

#include <map>
#include <utility>

#include <curl/curl.h>
#include <openssl/x509.h>

namespace Velgar::Networking::detail {
namespace {

// libcurl reads its CA locations again after a day in its own cache; so do we.
constexpr std::chrono::hours rebuildAfter{24};

X509_STORE* buildStore(const std::string& caFile, const std::string& caPath) {
    X509_STORE* store = X509_STORE_new();
    if (store == nullptr) {
        return nullptr;
    }
    bool loaded = true;
    if (!caFile.empty() && X509_STORE_load_file(store, caFile.c_str()) != 1) {
        loaded = false;
    }
    if (loaded && !caPath.empty() && X509_STORE_load_path(store, caPath.c_str()) != 1) {
        loaded = false;
    }
    if (!loaded) {
        X509_STORE_free(store);
        return nullptr;
    }
    // The flags libcurl puts on the store it builds itself, so that a chain
    // verifies exactly as it would there.
    X509_STORE_set_flags(store, X509_V_FLAG_TRUSTED_FIRST | X509_V_FLAG_PARTIAL_CHAIN);
    return store;
}

}  // namespace

std::shared_ptr<TrustStore> TrustStore::forLocations(const std::string& caFile,
                                                     const std::string& caPath) {
    // Never destroyed: a store freed by a static destructor could outlive
    // OpenSSL's own clean-up at exit.
    static auto* mutex = new std::mutex;
    static auto* stores =
        new std::map<std::pair<std::string, std::string>, std::shared_ptr<TrustStore>>;
    const std::lock_guard<std::mutex> lock(*mutex);
    std::shared_ptr<TrustStore>& entry = (*stores)[{caFile, caPath}];
    if (!entry) {
        entry = std::make_shared<TrustStore>(caFile, caPath);
    }
    return entry;
}

std::shared_ptr<TrustStore> TrustStore::forSystem() {
    static const std::pair<std::string, std::string> locations = [] {
        std::pair<std::string, std::string> found;
        CURL* handle = curl_easy_init();
        if (handle != nullptr) {
            const char* text = nullptr;
            if (curl_easy_getinfo(handle, CURLINFO_CAINFO, &text) == CURLE_OK && text != nullptr) {
                found.first = text;
            }
            text = nullptr;
            if (curl_easy_getinfo(handle, CURLINFO_CAPATH, &text) == CURLE_OK && text != nullptr) {
                found.second = text;
            }
            curl_easy_cleanup(handle);
        }
        return found;
    }();
    return forLocations(locations.first, locations.second);
}

TrustStore::TrustStore(std::string caFile, std::string caPath)
    : caFile_(std::move(caFile)), caPath_(std::move(caPath)) {}

TrustStore::~TrustStore() { X509_STORE_free(store_); }

X509_STORE* TrustStore::currentLocked() {
    const Clock::time_point now = Clock::now();
    const bool stale = now - builtAt_ >= rebuildAfter;
    if ((store_ == nullptr && !failed_) || stale) {
        X509_STORE* fresh = buildStore(caFile_, caPath_);
        // Handshakes under way keep their own references to the old store.
        X509_STORE_free(store_);
        store_ = fresh;
        failed_ = fresh == nullptr;
        builtAt_ = now;
    }
    return store_;
}

bool TrustStore::usable() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return currentLocked() != nullptr;
}

bool TrustStore::knownUnusable() { return failed_.load(std::memory_order_relaxed); }

X509_STORE* TrustStore::acquire() {
    const std::lock_guard<std::mutex> lock(mutex_);
    X509_STORE* store = currentLocked();
    if (store != nullptr && X509_STORE_up_ref(store) != 1) {
        return nullptr;
    }
    return store;
}

}  // namespace Velgar::Networking::detail

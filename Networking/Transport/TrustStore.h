// TrustStore: the parsed certificate authorities of one CA file and CA folder,
// built once per process and handed to every TLS handshake that trusts them.
// Internal to the library.
//
// Parsing a system bundle of ~150 certificates costs tens of milliseconds,
// many times a loopback handshake; libcurl would do it again for every fresh
// easy handle.
//
//   std::shared_ptr<detail::TrustStore> trust =
//       detail::TrustStore::forSystem();
//   if (trust->usable()) { ... install trust->acquire() on an SSL_CTX ... }
//
// Thread-safe.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>

#include <openssl/x509_vfy.h>

namespace Velgar::Networking::detail {

class TrustStore {
public:
    // The shared store of these locations; each empty text means "none".
    // The same pair always gives the same object.
    static std::shared_ptr<TrustStore> forLocations(const std::string& caFile,
                                                    const std::string& caPath);
    // The store of the CA bundle and folder libcurl was built to use.
    static std::shared_ptr<TrustStore> forSystem();

    TrustStore(std::string caFile, std::string caPath);
    ~TrustStore();
    TrustStore(const TrustStore&) = delete;
    TrustStore& operator=(const TrustStore&) = delete;

    // Builds the store if it is not built yet (or is older than a day, so
    // that an updated bundle is read again); false when a location could not
    // be read, and then nothing should be taken from it.
    bool usable();
    // Whether building has been tried and failed; builds nothing.
    bool knownUnusable();
    // A new reference to the store (the caller owns it: SSL_CTX_set_cert_store
    // takes it over); nullptr when it is not usable.
    X509_STORE* acquire();

private:
    using Clock = std::chrono::steady_clock;
    // Under mutex_.
    X509_STORE* currentLocked();

    const std::string caFile_;
    const std::string caPath_;
    std::mutex mutex_;
    X509_STORE* store_ = nullptr;
    // Written under mutex_; read without it by every request of a client.
    std::atomic<bool> failed_{false};
    Clock::time_point builtAt_{};
};

}  // namespace Velgar::Networking::detail

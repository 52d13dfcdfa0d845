#include <Networking/Transport/ClientContext.h>

#include <algorithm>
#include <mutex>
#include <utility>

#include <Networking/Transport/ConnectionShare.h>
#include <Networking/Transport/MultiHandlePool.h>
#include <Networking/Transport/WireTrace.h>
#ifndef _WIN32
// Windows trusts through Schannel: the system's store or the CA file.
#include <openssl/ssl.h>

#include <Networking/Transport/TrustStore.h>
#else
namespace Velgar::Networking::detail {
class TrustStore;
}
#endif

namespace Velgar::Networking::detail {
namespace {

// Idle multi handles kept without connection reuse: enough for the threads
// of a busy host, each holding nothing but a closure handle.
constexpr std::size_t idleHandlesWithoutReuse = 8;

#ifndef _WIN32
// Installs the client's trust store on each new TLS context, in place of the
// CA bundle that libcurl would otherwise parse for every fresh easy handle.
CURLcode installTrustStore(CURL*, void* sslContext, void* trustStore) {
    X509_STORE* store = static_cast<TrustStore*>(trustStore)->acquire();
    if (store == nullptr) {
        return CURLE_SSL_CACERT_BADFILE;
    }
    // Takes over the reference; verification stays as libcurl set it up.
    SSL_CTX_set_cert_store(static_cast<SSL_CTX*>(sslContext), store);
    return CURLE_OK;
}
#endif

[[maybe_unused]] const char* orNull(const std::string& text) { return text.empty() ? nullptr : text.c_str(); }

// Collects the first refusal of a run of curl_easy_setopt calls.
class CheckedOptions {
public:
    explicit CheckedOptions(CURL* handle) : handle_(handle) {}

    template <typename Value>
    bool set(CURLoption option, Value value, const char* what) {
        const CURLcode code = curl_easy_setopt(handle_, option, value);
        if (code != CURLE_OK && problem_.empty()) {
            problem_ = std::string("libcurl refused ") + what + ": " + curl_easy_strerror(code);
        }
        return code == CURLE_OK;
    }
    std::string problem() const { return problem_; }

private:
    CURL* handle_;
    std::string problem_;
};

// The transport's defaults, which the client's settings may refine.
std::string applyDefaults(CURL* handle) {
    // Built once: curl_version_info() assembles its whole report on every call.
    static const std::string userAgent =
        std::string("curl/") + curl_version_info(CURLVERSION_NOW)->version;
    CheckedOptions options(handle);
    curl_easy_setopt(handle, CURLOPT_USERAGENT, userAgent.c_str());
    // Every coding libcurl was built with; bodies arrive decoded.
    curl_easy_setopt(handle, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(handle, CURLOPT_TCP_KEEPALIVE, 1L);
    // An HTTP client: a URL from outside must not make libcurl read a local
    // file or speak another protocol. These promise safety, so a libcurl that
    // refuses one must not run the request.
    options.set(CURLOPT_PROTOCOLS_STR, "http,https", "CURLOPT_PROTOCOLS_STR");
    options.set(CURLOPT_REDIR_PROTOCOLS_STR, "http,https", "CURLOPT_REDIR_PROTOCOLS_STR");
    // Time-outs must not use signals in a multi-threaded host.
    options.set(CURLOPT_NOSIGNAL, 1L, "CURLOPT_NOSIGNAL");
    // A proxy's answer to CONNECT is not the response.
    curl_easy_setopt(handle, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    // Redirects and cookies belong to the hop layer above: libcurl's
    // CURLOPT_FOLLOWLOCATION and its cookie engine stay off.
    return options.problem();
}

}  // namespace

struct ClientContext::Impl {
    explicit Impl(ClientSettings given)
        : settings(std::move(given)),
          pool(settings.reuseConnections ? settings.maxIdleConnections : 0,
               settings.reuseConnections
                   ? std::max<std::size_t>(settings.maxIdleConnections, 1)
                   : idleHandlesWithoutReuse,
               // Without reuse every request gets a handle of its own, as
               // the default client always has.
               settings.reuseConnections) {
        if (settings.reuseConnections) {
            share = std::make_unique<ConnectionShare>();
        }
#ifndef _WIN32
        const TlsSettings& tls = settings.tls;
        if (tls.verifyPeer) {
            // Given locations replace the system's store rather than add to it.
            const bool own = !tls.caFile.empty() || !tls.caPath.empty();
            trust = own ? TrustStore::forLocations(tls.caFile, tls.caPath) : TrustStore::forSystem();
        }
#endif
    }

    void applyTrust(CheckedOptions& options, CURL* handle) const;

    const ClientSettings settings;
    // Declared before the pool: the pool's connections go first.
    std::unique_ptr<ConnectionShare> share;
    MultiHandlePool pool;
    std::shared_ptr<TrustStore> trust;

    // The handle new ones copy: setting up a handle option by option costs
    // more than copying one (libcurl parses the protocol list, builds the
    // coding list...). libcurl lets one thread at a time use a handle.
    std::mutex prototypeMutex;
    CURL* prototype = nullptr;
    std::string prototypeProblem;
    // What the trust store was known to be when the prototype was set up:
    // one found unusable at a handshake is left to libcurl from then on.
    bool prototypeTrustUnusable = false;

    ~Impl() { curl_easy_cleanup(prototype); }
};

void ClientContext::Impl::applyTrust(CheckedOptions& options, CURL* handle) const {
    const TlsSettings& tls = settings.tls;
    // Checked: a libcurl that cannot verify must not quietly stop verifying.
    options.set(CURLOPT_SSL_VERIFYPEER, tls.verifyPeer ? 1L : 0L, "TLS peer verification");
    options.set(CURLOPT_SSL_VERIFYHOST, tls.verifyPeer ? 2L : 0L, "TLS host name verification");
#ifdef _WIN32
    // Schannel verifies against the system's certificate store, or against
    // the CA file alone when one is given. It has no CA folder and refuses
    // CURLOPT_CAPATH even when null, so a caPath fails the request by name.
    (void)handle;
    if (tls.verifyPeer && !tls.caFile.empty()) {
        options.set(CURLOPT_CAINFO, tls.caFile.c_str(), "the CA file");
    }
    if (tls.verifyPeer && !tls.caPath.empty()) {
        options.set(CURLOPT_CAPATH, tls.caPath.c_str(), "the CA folder");
    }
#else
    if (!tls.verifyPeer) {
        // Nothing to verify against, so nothing to parse.
        options.set(CURLOPT_CAINFO, static_cast<const char*>(nullptr), "the CA file");
        options.set(CURLOPT_CAPATH, static_cast<const char*>(nullptr), "the CA folder");
        return;
    }
    const bool ownLocations = !tls.caFile.empty() || !tls.caPath.empty();
    if (!ownLocations && trust->knownUnusable()) {
        // libcurl reads its built-in locations and reports what it cannot read.
        return;
    }
    // Given locations are read now, so that a file that cannot be read is
    // reported by name; the system's store only at the first handshake, so
    // that a client that never uses TLS never parses it.
    if (ownLocations && !trust->usable()) {
        // libcurl reads them itself and reports the file it cannot read.
        options.set(CURLOPT_CAINFO, orNull(tls.caFile), "the CA file");
        options.set(CURLOPT_CAPATH, orNull(tls.caPath), "the CA folder");
        return;
    }
    if (curl_easy_setopt(handle, CURLOPT_SSL_CTX_FUNCTION, &installTrustStore) != CURLE_OK) {
        // Not an OpenSSL build: libcurl loads the locations for each handle.
        if (ownLocations) {
            options.set(CURLOPT_CAINFO, orNull(tls.caFile), "the CA file");
            options.set(CURLOPT_CAPATH, orNull(tls.caPath), "the CA folder");
        }
        return;
    }
    options.set(CURLOPT_SSL_CTX_DATA, static_cast<void*>(trust.get()), "the trust store");
    options.set(CURLOPT_CAINFO, static_cast<const char*>(nullptr), "the CA file");
    options.set(CURLOPT_CAPATH, static_cast<const char*>(nullptr), "the CA folder");
#endif
}

ClientContext::ClientContext(ClientSettings settings)
    : impl_(std::make_unique<Impl>(std::move(settings))) {}

ClientContext::~ClientContext() = default;

const ClientSettings& ClientContext::settings() const { return impl_->settings; }

std::string ClientContext::apply(CURL* handle) const {
    const ClientSettings& settings = impl_->settings;
    CheckedOptions options(handle);
    impl_->applyTrust(options, handle);

    const TlsSettings& tls = settings.tls;
    if (!tls.clientCertificate.empty()) {
        options.set(CURLOPT_SSLCERT, tls.clientCertificate.c_str(), "the client certificate");
#ifdef _WIN32
        // Schannel reads a PKCS#12 file (the key inside it), or takes a
        // reference into a certificate store, where the type is not read.
        options.set(CURLOPT_SSLCERTTYPE, "P12", "the client certificate type");
#else
        options.set(CURLOPT_SSLCERTTYPE, "PEM", "the client certificate type");
#endif
    }
    if (!tls.clientKey.empty()) {
        options.set(CURLOPT_SSLKEY, tls.clientKey.c_str(), "the client key");
        options.set(CURLOPT_SSLKEYTYPE, "PEM", "the client key type");
    }
    // Always one, empty when none is set: without it OpenSSL asks the
    // terminal for an encrypted key's pass phrase, blocking past any time-out.
    options.set(CURLOPT_KEYPASSWD, tls.clientKeyPassword.c_str(), "the client key password");

    if (!settings.userAgent.empty()) {
        options.set(CURLOPT_USERAGENT, settings.userAgent.c_str(), "the user agent");
    }

    if (settings.reuseConnections) {
        options.set(CURLOPT_SHARE, impl_->share->handle(), "the connection share");
        if (settings.maxIdleConnections == 0) {
            options.set(CURLOPT_FORBID_REUSE, 1L, "closing connections");
        }
    } else {
        // Nothing carries over to the next request: neither the connection
        // nor a DNS answer. (A session lets a hop that leads to the same
        // origin leave its connection to the next hop.)
        options.set(CURLOPT_FORBID_REUSE, 1L, "closing connections");
        options.set(CURLOPT_DNS_CACHE_TIMEOUT, 0L, "no DNS cache");
    }

    if (settings.connectTimeout.count() > 0) {
        options.set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(settings.connectTimeout.count()),
                    "the connect time-out");
    }
    switch (settings.httpVersion) {
        case HttpVersion::Automatic:
            break;
        case HttpVersion::Http1_1:
            options.set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1), "HTTP/1.1");
            break;
        case HttpVersion::Http2:
            options.set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2_0), "HTTP/2");
            break;
    }

    if (settings.trace) {
        options.set(CURLOPT_DEBUGFUNCTION, &onWireTrace, "the wire trace");
        options.set(CURLOPT_DEBUGDATA, static_cast<const void*>(&settings), "the wire trace");
        options.set(CURLOPT_VERBOSE, 1L, "the wire trace");
    }
    return options.problem();
}

CURL* ClientContext::newHandle(std::string& problem) const {
    Impl& impl = *impl_;
    CURL* handle = nullptr;
    {
        const std::lock_guard<std::mutex> lock(impl.prototypeMutex);
#ifdef _WIN32
        const bool trustUnusable = false;
#else
        const bool trustUnusable = impl.trust && impl.trust->knownUnusable();
#endif
        if (impl.prototype == nullptr || trustUnusable != impl.prototypeTrustUnusable) {
            curl_easy_cleanup(impl.prototype);
            impl.prototype = curl_easy_init();
            if (impl.prototype == nullptr) {
                return nullptr;
            }
            impl.prototypeTrustUnusable = trustUnusable;
            impl.prototypeProblem = applyDefaults(impl.prototype);
            const std::string refused = apply(impl.prototype);
            if (impl.prototypeProblem.empty()) {
                impl.prototypeProblem = refused;
            }
        }
        handle = curl_easy_duphandle(impl.prototype);
        problem = impl.prototypeProblem;
    }
    // A copy leaves the share behind (libcurl starts it without one).
    if (handle != nullptr && impl.share && problem.empty() &&
        curl_easy_setopt(handle, CURLOPT_SHARE, impl.share->handle()) != CURLE_OK) {
        problem = "libcurl refused the connection share";
    }
    return handle;
}

CURLcode ClientContext::perform(CURL* handle) const { return impl_->pool.perform(handle); }

MultiHandlePool::Lease ClientContext::lease() const { return impl_->pool.lease(); }

}  // namespace Velgar::Networking::detail

/*
 * Holds one client's settings behind a private Impl and hands them out by reference, valid while
 * the context lives.
 */
#include <Networking/Http/Transport/ClientContext.h>

#include <utility>

namespace Velgar::Networking::detail {

struct ClientContext::Impl {
    ClientSettings settings;
};

ClientContext::ClientContext(ClientSettings settings) : impl_(std::make_unique<Impl>()) {
    impl_->settings = std::move(settings);
}

// Defined here, where Impl is complete, as unique_ptr needs the full type to delete it.
ClientContext::~ClientContext() = default;

const ClientSettings& ClientContext::settings() const { return impl_->settings; }

std::string ClientContext::apply(CURL*) const { return ""; }

CURLcode ClientContext::perform(CURL* handle) const { return curl_easy_perform(handle); }

}  // namespace Velgar::Networking::detail

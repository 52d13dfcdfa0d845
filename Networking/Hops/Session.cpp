#include <Networking/Hops/Session.h>

#include <utility>

#include <Networking/Hops/HopChain.h>
#include <Networking/Transport/Exchange.h>

namespace Velgar::Networking::detail {

ExchangeSettings exchangeSettingsOf(const SessionSetup& setup) {
    ExchangeSettings settings;
    settings.lowSpeedLimit = setup.lowSpeedLimit;
    settings.lowSpeedTime = setup.lowSpeedTime;
    settings.maxBodyBytes = setup.maxBodyBytes;
    return settings;
}

struct Session::Impl {
    Impl(const ClientContext& context, const Options& options, SessionSetup setup)
        : options(options),
          setup(std::move(setup)),
          exchange(context, options, exchangeSettingsOf(this->setup)) {}

    const Options& options;
    const SessionSetup setup;
    Exchange exchange;
};

Session::Session(const ClientContext& context, const Options& options, SessionSetup setup)
    : impl_(std::make_unique<Impl>(context, options, std::move(setup))) {}

Session::~Session() = default;

std::exception_ptr Session::failure() const { return impl_->exchange.failure(); }

TransferResult Session::perform(const std::string& method, const std::string* body,
                                const std::vector<MultipartPart>* parts) {
    Impl& impl = *impl_;
    if (!impl.exchange.setupProblem().empty()) {
        TransferResult result;
        result.error = TransportError::InternalError;
        result.message = impl.exchange.setupProblem();
        return result;
    }
    HopChain chain(impl.setup, impl.options, method, body, parts);
    while (const ExchangeRequest* next = chain.next()) {
        chain.take(impl.exchange.run(*next, chain));
        if (impl.exchange.failure()) {
            break;  // rethrown by the caller; the result is nobody's
        }
    }
    return chain.finish();
}

}  // namespace Velgar::Networking::detail

#include <Networking/Adapters/Adapters.h>

#include <stdexcept>

namespace Velgar::Networking {
namespace {

// One attempt per Retry, each with that Retry's timeout and client; a further
// attempt only after a timeout.
class RetriesAdapter : public IHttpClient {
public:
    RetriesAdapter(const std::shared_ptr<IHttpClient>& client, const std::vector<Retry>& retries) {
        if (retries.empty()) {
            throw std::runtime_error("Empty vector of retries provided");
        }
        this->client = client;
        this->retries = retries;
    }
    ~RetriesAdapter() override = default;

    Response get(const Request& request, const Options& options) override {
        return attempt(options, [&](IHttpClient& target, const Options& attemptOptions) {
            return target.get(request, attemptOptions);
        });
    }
    Response head(const Request& request, const Options& options) override {
        return attempt(options, [&](IHttpClient& target, const Options& attemptOptions) {
            return target.head(request, attemptOptions);
        });
    }
    Response post(const Request& request, const std::vector<MultipartPart>& parts,
                  const Options& options) override {
        return attempt(options, [&](IHttpClient& target, const Options& attemptOptions) {
            return target.post(request, parts, attemptOptions);
        });
    }
    Response post(const Request& request, const std::string& body,
                  const Options& options) override {
        return attempt(options, [&](IHttpClient& target, const Options& attemptOptions) {
            return target.post(request, body, attemptOptions);
        });
    }

private:
    template <typename Call>
    Response attempt(const Options& options, Call call) const {
        Options attemptOptions = options;
        Response result;
        for (const Retry& retry : retries) {
            attemptOptions.timeout = retry.timeout;
            IHttpClient& target = retry.client ? *retry.client : *client;
            result = call(target, attemptOptions);
            if (result.error.code != ErrorCode::OperationTimedOut) {
                break;
            }
        }
        return result;
    }

    std::shared_ptr<IHttpClient> client;
    std::vector<Retry> retries;
};

}  // namespace

std::unique_ptr<IHttpClient> addRetriesAdapter(
    const Velgar::NotNull<std::shared_ptr<IHttpClient>>& client,
    const std::vector<Retry>& retries) {
    return std::make_unique<RetriesAdapter>(client.get(), retries);
}

}  // namespace Velgar::Networking

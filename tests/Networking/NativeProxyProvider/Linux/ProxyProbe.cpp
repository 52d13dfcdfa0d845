// Asks the system proxy the way a host does and prints what it learnt, for
// tests that run it with an environment of their own:
//   ProxyProbe URL...        one line per URL: "<type> <host>:<port>"
//   ProxyProbe --get URL     a GET through the system proxy adapter: "status <n>"
// Every error record the library writes appears as a line "log <message>".
#include <Networking/Adapters/Adapters.h>
#include <Networking/Http/HttpClient.h>
#include <Networking/NativeProxyProvider/NativeProxyProvider.h>

#include <glog/logging.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace {

class PrintingSink : public google::LogSink {
public:
    using google::LogSink::send;
    void send(google::LogSeverity severity, const char*, const char*, int,
              const google::LogMessageTime&, const char* message, size_t length) override {
        if (severity == google::GLOG_ERROR) {
            std::printf("log %.*s\n", static_cast<int>(length), message);
        }
    }
};

}  // namespace

int main(int argc, char** argv) {
    using namespace Velgar::Networking;
    PrintingSink sink;
    google::AddLogSink(&sink);
    if (argc == 3 && std::strcmp(argv[1], "--get") == 0) {
        std::shared_ptr<IHttpClient> client = createHttpClient(HttpClientType::Cpr);
        client = addSystemProxyAdapter(Velgar::NotNull(client));
        Request request;
        request.url = Url(argv[2]);
        Options options;
        options.timeout = std::chrono::seconds(10);
        const Response response = client->get(request, options);
        std::printf("status %d\n", static_cast<int>(response.statusCode));
    } else {
        NativeProxyProvider provider;
        for (int i = 1; i < argc; ++i) {
            const IProxyProvider::Proxy proxy = provider.getProxy(argv[i]);
            std::printf("%d %s:%d\n", static_cast<int>(proxy.type), proxy.host.c_str(),
                        static_cast<int>(proxy.port));
        }
    }
    google::RemoveLogSink(&sink);
    return 0;
}

// Asks the system proxy the way a host does and prints what it learnt, for
// tests that run it with an environment of their own:
//   ProxyProbe URL...        one line per URL: "<type> <host>:<port>", or
//                            "<type> <user>:<password>@<host>:<port>" when the
//                            proxy comes with credentials
//   ProxyProbe --gio URL...  the same between the lines "gio <0|1>" that tell
//                            whether GIO is mapped before and after the lookups
//   ProxyProbe --get URL [--proxy=TEXT] [NAME=VALUE]...
//                            a GET through the system proxy adapter, with
//                            Options::proxy TEXT and the parameters added to
//                            the Url one by one:
//                            "status <n>", "proxy <Response::proxy>", then
//                            each line of the body after "| "
// Every error record the library writes appears as a line "log <message>".
#include <Networking/Adapters/Adapters.h>
#include <Networking/Http/HttpClient.h>
#include <Networking/NativeProxyProvider/NativeProxyProvider.h>

#include <glog/logging.h>

#include <dlfcn.h>

#include <algorithm>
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

// Whether the process has GIO mapped, without loading it.
int gioLoaded() {
    return dlopen("libgio-2.0.so.0", RTLD_LAZY | RTLD_NOLOAD) != nullptr ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace Velgar::Networking;
    PrintingSink sink;
    google::AddLogSink(&sink);
    if (argc >= 3 && std::strcmp(argv[1], "--get") == 0) {
        std::shared_ptr<IHttpClient> client = createHttpClient(HttpClientType::Cpr);
        client = addSystemProxyAdapter(Velgar::NotNull(client));
        Request request;
        request.url = Url(argv[2]);
        Options options;
        for (int i = 3; i < argc; ++i) {
            const std::string parameter = argv[i];
            const std::size_t equals = parameter.find('=');
            if (parameter.compare(0, 8, "--proxy=") == 0) {
                options.proxy = parameter.substr(8);
            } else {
                request.url.addParameter(parameter.substr(0, equals), parameter.substr(equals + 1));
            }
        }
        options.timeout = std::chrono::seconds(10);
        const Response response = client->get(request, options);
        std::printf("status %d\nproxy %s\n", static_cast<int>(response.statusCode),
                    response.proxy.c_str());
        for (std::size_t start = 0; start < response.text.size();) {
            const std::size_t end = std::min(response.text.find('\n', start), response.text.size());
            std::printf("| %s\n", response.text.substr(start, end - start).c_str());
            start = end + 1;
        }
    } else {
        const bool reportGio = argc >= 2 && std::strcmp(argv[1], "--gio") == 0;
        if (reportGio) {
            std::printf("gio %d\n", gioLoaded());
        }
        NativeProxyProvider provider;
        for (int i = reportGio ? 2 : 1; i < argc; ++i) {
            const IProxyProvider::Proxy proxy = provider.getProxy(argv[i]);
            const std::string credentials =
                proxy.user.empty() && proxy.password.empty() ? ""
                                                             : proxy.user + ":" + proxy.password + "@";
            std::printf("%d %s%s:%d\n", static_cast<int>(proxy.type), credentials.c_str(),
                        proxy.host.c_str(), static_cast<int>(proxy.port));
        }
        if (reportGio) {
            std::printf("gio %d\n", gioLoaded());
        }
    }
    google::RemoveLogSink(&sink);
    return 0;
}

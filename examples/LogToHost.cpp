// Routes the library's one log record (a system proxy lookup that failed)
// into the host's own logger through a glog LogSink, and keeps glog itself
// quiet: no copy on stderr, no log files. The library never initialises or
// configures glog; that is the host's to do, once, at its start.
//
//   LogToHost URL      a GET through the system proxy adapter
#include <Networking/Networking.h>

#include <glog/logging.h>

#include <chrono>
#include <cstddef>
#include <iostream>
#include <memory>
#include <string>

using namespace Velgar::Networking;

namespace {

// Stands for the host's own logger.
void hostLog(const std::string& level, const std::string& text) {
    std::cout << "[host " << level << "] " << text << '\n';
}

class HostLogSink : public google::LogSink {
public:
    using google::LogSink::send;
    // Called on the thread that logged, for every record.
    void send(google::LogSeverity severity, const char* /*fullFilename*/, const char* baseFilename, int line,
              const google::LogMessageTime& /*time*/, const char* message, std::size_t length) override {
        hostLog(google::GetLogSeverityName(severity),
                std::string(message, length) + " (" + baseFilename + ":" + std::to_string(line) + ")");
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: LogToHost URL\n";
        return 2;
    }
    // Without InitGoogleLogging glog writes every record to stderr as well,
    // after "Logging before InitGoogleLogging() is written to STDERR".
    FLAGS_logtostderr = false;
    FLAGS_stderrthreshold = google::NUM_SEVERITIES;  // no severity reaches stderr
    for (int severity = 0; severity < google::NUM_SEVERITIES; ++severity) {
        google::SetLogDestination(severity, "");  // no log files
    }
    google::InitGoogleLogging(argv[0]);
    HostLogSink sink;
    google::AddLogSink(&sink);

    std::shared_ptr<IHttpClient> client = createHttpClient(HttpClientType::Cpr);
    client = addSystemProxyAdapter(Velgar::NotNull(client));
    Request request;
    request.url = Url(argv[1]);
    Options options;
    options.timeout = std::chrono::seconds(10);
    const Response response = client->get(request, options);
    std::cout << "HTTP " << response.statusCode << '\n';

    google::RemoveLogSink(&sink);
    return response.error.code == ErrorCode::Ok ? 0 : 1;
}

// Downloads to FILE: streamed to FILE.part, renamed once complete; progress on
// stderr; Ctrl-C cancels. A failed download removes the part, FILE untouched.
//
//   Download URL FILE
#include <Networking/Networking.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <iostream>

using namespace Velgar::Networking;

static volatile std::sig_atomic_t interrupted = 0;

int main(int argc, char** argv) {
    const std::string part = argc == 3 ? std::string(argv[2]) + ".part" : "";
    std::ofstream file(part, std::ios::binary | std::ios::trunc);
    if (!file.is_open()) {
        std::cerr << "usage: Download URL FILE   (FILE.part must be writable)\n";
        return 2;
    }
    std::signal(SIGINT, [](int) { interrupted = 1; });
    Request request;
    request.url = Url(argv[1]);
    Options options;
    options.writeCallback = [&file](std::string chunk) { file.write(chunk.data(), chunk.size()); };
    options.progressCallback = [](std::int64_t received, std::int64_t total) {
        std::cerr << '\r' << received * 100 / total << "% of " << total << " bytes" << std::flush;
    };
    options.isCancelled = [&file] { return interrupted != 0 || !file; };   // or a failed write
    const Response response = createHttpClient(HttpClientType::Cpr)->get(request, options);
    file.close();
    if (response.error.code == ErrorCode::Ok && response.statusCode == 200 && file &&
        std::rename(part.c_str(), argv[2]) == 0) return 0;
    std::remove(part.c_str());
    std::cerr << "\nDownload: " << toString(response.error.code) << ", HTTP " << response.statusCode << '\n';
    return 1;
}

// Downloads to a file: the body is streamed to disk as it arrives, progress
// goes to stderr, and Ctrl-C cancels the transfer and removes the partial file.
//
//   Download URL FILE
#include <Networking/Networking.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <iostream>

using namespace Velgar::Networking;

static volatile std::sig_atomic_t interrupted = 0;
static void onInterrupt(int) { interrupted = 1; }

int main(int argc, char** argv) {
    std::ofstream file;
    if (argc == 3) file.open(argv[2], std::ios::binary | std::ios::trunc);
    if (!file.is_open()) {
        std::cerr << "usage: Download URL FILE   (FILE: a file that can be written)\n";
        return 2;
    }
    std::signal(SIGINT, onInterrupt);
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
    if (response.error.code == ErrorCode::Ok && response.statusCode == 200 && file) return 0;
    std::remove(argv[2]);
    std::cerr << "\nDownload: " << toString(response.error.code) << ", HTTP " << response.statusCode << '\n';
    return 1;
}

// Fetches every URL given at once, on this thread, through one TransferLoop,
// and prints each one's outcome as it completes.
//
//   FetchMany URL...
#include <Networking/Networking.h>

#include <iostream>
#include <string>

using namespace Velgar::Networking;

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: FetchMany URL...\n";
        return 2;
    }
    ClientSettings settings;
    settings.reuseConnections = true;   // the URLs of one host share connections
    const auto client = createHttpClient(HttpClientType::Cpr, settings);
    TransferLoop loop;
    int failed = 0;
    for (int i = 1; i < argc; ++i) {
        Request request;
        request.url = Url(argv[i]);
        const std::string url = argv[i];
        client->start(loop, request, "GET", "", Options(), [&failed, url](Response response) {
            if (response.error.code != ErrorCode::Ok) {
                ++failed;
                std::cout << url << ": " << toString(response.error.code) << '\n';
                return;
            }
            std::cout << url << ": HTTP " << response.statusCode << ", " << response.text.size() << " bytes\n";
        });
    }
    loop.run();   // returns once every completion has run
    return failed == 0 ? 0 : 1;
}

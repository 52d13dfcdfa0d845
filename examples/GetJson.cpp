// Fetches a JSON document: a GET with an Accept header and a time-out, then a
// check of the transfer, the status and the announced content type.
//
//   GetJson URL
#include <Networking/Networking.h>

#include <chrono>
#include <iostream>

using namespace Velgar::Networking;

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: GetJson URL\n";
        return 2;
    }
    Request request;
    request.url = Url(argv[1]);
    request.headers["Accept"] = "application/json";
    Options options;
    options.timeout = std::chrono::seconds(10);

    const Response response = createHttpClient(HttpClientType::Cpr)->get(request, options);
    if (response.error.code != ErrorCode::Ok || response.statusCode != 200) {
        std::cerr << "GetJson: " << toString(response.error.code) << ", HTTP "
                  << response.statusCode << ' ' << response.error.message << '\n';
        return 1;
    }
    const auto type = response.headers.find("Content-Type");   // any letter case
    if (type == response.headers.end() || type->second.find("json") == std::string::npos) {
        std::cerr << "GetJson: note: the server did not announce JSON\n";
    }
    std::cout << response.text << '\n';
    return 0;
}

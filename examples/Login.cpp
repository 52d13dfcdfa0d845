// Logs in, then reads a page as the logged-in user: POSTs a form, keeps the
// session cookie in a cookie jar for the next request, and makes an attempt
// that timed out again with a longer time-out. The password comes from stdin,
// never from the command line, where other users can read it.
//
//   Login LOGIN_URL PAGE_URL USER < password-file
#include <Networking/Networking.h>

#include <chrono>
#include <iostream>
#include <memory>
#include <string>

using namespace Velgar::Networking;
using std::chrono::seconds;

int main(int argc, char** argv) {
    std::string password;
    if (argc != 4 || !std::getline(std::cin, password)) {
        std::cerr << "usage: Login LOGIN_URL PAGE_URL USER < password-file\n";
        return 2;
    }
    std::shared_ptr<IHttpClient> client = createHttpClient(HttpClientType::Cpr);
    client = addRetriesAdapter(Velgar::NotNull(client), {{seconds(5), nullptr}, {seconds(30), nullptr}});
    client = addCookieJarAdapter(Velgar::NotNull(client), std::make_shared<CookieJar>());
    Request request;
    request.url = Url(argv[1]);
    Response response = client->post(request, {{"user", argv[3], ""}, {"password", password, ""}}, Options{});
    if (response.error.code == ErrorCode::Ok && response.statusCode < 400) {
        request.url = Url(argv[2]);   // the jar, not this request, supplies the cookie
        response = client->get(request, Options{});
    }
    if (response.error.code != ErrorCode::Ok || response.statusCode >= 400) {
        std::cerr << "Login: " << toString(response.error.code) << ", HTTP " << response.statusCode << '\n';
        return 1;
    }
    std::cout << response.text << '\n';
    return 0;
}

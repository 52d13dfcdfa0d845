// orb-demo-server: the loopback server of the test suite as a program, for
// the demo tour and for trying orbfetch by hand.
//
//   orb-demo-server [--port N] [--port-file FILE]
//
// Serves http://127.0.0.1:<port> (port 0, the default, lets the OS choose)
// until SIGINT or SIGTERM. --port-file receives the port once the server
// listens, so that a script can wait for it without parsing output.
#include <CLI/CLI.hpp>

#include <csignal>
#include <cstdio>
#include <exception>
#include <fstream>
#include <iostream>
#include <string>

#include <pthread.h>

#include "Support/TestServer.h"

namespace {

// Written under a temporary name and renamed, so that a reader never sees a
// half-written number.
void writePortFile(const std::string& path, int port) {
    const std::string temporary = path + ".tmp";
    {
        std::ofstream file(temporary, std::ios::trunc);
        file << port << '\n';
        if (!file) {
            throw std::runtime_error("cannot write " + temporary);
        }
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        throw std::runtime_error("cannot rename " + temporary + " to " + path);
    }
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"orb-demo-server: OrbNetworking's loopback test server as a program", "orb-demo-server"};
    int port = 0;
    std::string portFile;
    app.add_option("--port", port, "Port on 127.0.0.1; 0 lets the OS choose")
        ->check(CLI::Range(0, 65535));
    app.add_option("--port-file", portFile, "Write the port to FILE once listening")->type_name("FILE");
    app.footer(R"(
Endpoints include /echo, /status/<n>, /redirect/<n>, /cookies/set?N=V,
/delay/<ms>, /trickle, /bytes/<n>, /stream-bytes/<n> and
/response-headers?N=V; see tests/Support/TestServer.h.)");
    CLI11_PARSE(app, argc, argv);

    // Blocked before the server starts its threads, so that they inherit the
    // mask and the signals reach only the sigwait below.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    try {
        Velgar::Testing::TestServer server(Velgar::Testing::TestServer::Tls::Off, port);
        std::cout << "orb-demo-server: serving " << server.url() << std::endl;
        if (!portFile.empty()) {
            writePortFile(portFile, server.port());
        }
        int received = 0;
        sigwait(&stopSignals, &received);
        server.stop();
        std::cout << "orb-demo-server: stopped after " << server.requestCount() << " requests" << std::endl;
    } catch (const std::exception& error) {
        std::cerr << "orb-demo-server: " << error.what() << '\n';
        return 1;
    }
    return 0;
}

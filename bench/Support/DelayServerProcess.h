// DelayServers (tests/Support/DelayServer.h) in a child process: their
// descriptors count against the child's open-file limit and their CPU time
// against the child, so that the benchmark's own figures are the client's
// alone. Started before the benchmark makes any thread (fork).
//
//   OrbBench::DelayServerProcess servers(3);        // three ports, one per contender
//   std::string url = servers.url(0, "/wait/50/1024");
//   servers.reset();  ...  servers.peakWaiting(0);
#pragma once

#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Support/DelayServer.h"

namespace OrbBench {

class DelayServerProcess {
public:
    explicit DelayServerProcess(int count) {
        int pair[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) {
            std::perror("socketpair");
            std::exit(1);
        }
        child_ = ::fork();
        if (child_ < 0) {
            std::perror("fork");
            std::exit(1);
        }
        if (child_ == 0) {
            ::close(pair[0]);
            serve(pair[1], count);
            std::_Exit(0);
        }
        ::close(pair[1]);
        control_ = pair[0];
        std::istringstream ports(ask(""));
        for (int port = 0; ports >> port;) {
            ports_.push_back(port);
        }
        if (static_cast<int>(ports_.size()) != count) {
            std::fprintf(stderr, "the delay servers did not start\n");
            std::exit(1);
        }
    }

    ~DelayServerProcess() {
        ::close(control_);
        int status = 0;
        ::waitpid(child_, &status, 0);
    }

    DelayServerProcess(const DelayServerProcess&) = delete;
    DelayServerProcess& operator=(const DelayServerProcess&) = delete;

    std::string url(int server, const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(ports_.at(static_cast<std::size_t>(server))) + path;
    }

    void reset() { ask("r"); }
    std::size_t peakWaiting(int server) { return figures(server).at(0); }
    std::size_t connections(int server) { return figures(server).at(1); }

private:
    std::vector<std::size_t> figures(int server) {
        std::istringstream text(ask("p" + std::to_string(server)));
        std::vector<std::size_t> values(2);
        text >> values[0] >> values[1];
        return values;
    }

    // One command, one line of answer ("" at the start: the ports).
    std::string ask(const std::string& command) {
        if (!command.empty()) {
            const std::string line = command + "\n";
            if (::write(control_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
                std::perror("delay server control");
                std::exit(1);
            }
        }
        std::string answer;
        char c = 0;
        while (::read(control_, &c, 1) == 1 && c != '\n') {
            answer += c;
        }
        return answer;
    }

    static void reply(int control, const std::string& text) {
        const std::string line = text + "\n";
        (void)!::write(control, line.data(), line.size());
    }

    static void serve(int control, int count) {
        // The child holds as many connections as the benchmark: its own limit
        // goes as high as it may.
        rlimit limit{};
        if (::getrlimit(RLIMIT_NOFILE, &limit) == 0) {
            limit.rlim_cur = limit.rlim_max;
            ::setrlimit(RLIMIT_NOFILE, &limit);
        }
        std::vector<std::unique_ptr<Velgar::Testing::DelayServer>> servers;
        std::string ports;
        for (int i = 0; i < count; ++i) {
            servers.push_back(std::make_unique<Velgar::Testing::DelayServer>());
            ports += std::to_string(servers.back()->port()) + " ";
        }
        reply(control, ports);
        std::string command;
        char c = 0;
        while (::read(control, &c, 1) == 1) {
            if (c != '\n') {
                command += c;
                continue;
            }
            if (command == "r") {
                for (auto& server : servers) {
                    server->resetCounts();
                }
                reply(control, "ok");
            } else if (command[0] == 'p') {
                const auto& server = servers.at(std::stoul(command.substr(1)));
                reply(control, std::to_string(server->peakWaiting()) + " " +
                                   std::to_string(server->connectionCount()));
            }
            command.clear();
        }
    }

    pid_t child_ = -1;
    int control_ = -1;
    std::vector<int> ports_;
};

}  // namespace OrbBench

// Start-up: a 1 KiB GET as a whole process, `orbfetch URL -o /dev/null`
// against `curl URL -o /dev/null`, each against its own nginx port on
// loopback. The two programs alternate run by run (Support/Paired.h), after a
// warm-up of both, so that the page cache and the machine's load fall on both
// alike; what differs is mostly what each process maps and relocates before
// its first byte, and the shared libraries each maps are counted in the
// figure's text.
//
//   bench_startup CURL ORBFETCH_URL CURL_URL [blocks] [pairs per block]
//                                            (default 11 blocks of 20 pairs)
// scripts/bench.sh passes two ports of its nginx serving /1k.bin.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Support/Paired.h"
#include "Support/Results.h"

extern char** environ;

namespace {

// The environment of this process, with `extra` added.
std::vector<char*> environmentWith(const char* extra) {
    std::vector<char*> environment;
    for (char** variable = environ; *variable != nullptr; ++variable) {
        environment.push_back(*variable);
    }
    if (extra != nullptr) {
        environment.push_back(const_cast<char*>(extra));
    }
    environment.push_back(nullptr);
    return environment;
}

// Runs `program URL -o /dev/null` with stdin and stdout on /dev/null and
// stderr on `errorFd` (or /dev/null); true when it exits with 0.
bool run(const std::string& program, const std::string& url, const char* extraEnvironment = nullptr,
         int errorFd = -1) {
    std::vector<std::string> argv{program, url, "-o", "/dev/null"};
    std::vector<char*> args;
    for (std::string& argument : argv) {
        args.push_back(argument.data());
    }
    args.push_back(nullptr);
    std::vector<char*> environment = environmentWith(extraEnvironment);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    if (errorFd >= 0) {
        posix_spawn_file_actions_adddup2(&actions, errorFd, STDERR_FILENO);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    }
    pid_t child = 0;
    const int spawned =
        posix_spawn(&child, args[0], &actions, nullptr, args.data(), environment.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        return false;
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// How many shared libraries one run maps, as the dynamic loader reports
// them (LD_DEBUG=libs, one "calling init" line per library); -1 on failure.
int librariesMapped(const std::string& program, const std::string& url) {
    char path[] = "/tmp/orb-bench-startup-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) {
        return -1;
    }
    unlink(path);
    const bool ok = run(program, url, "LD_DEBUG=libs", fd);
    std::string text;
    char buffer[4096];
    lseek(fd, 0, SEEK_SET);
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) {
        text.append(buffer, static_cast<std::size_t>(n));
    }
    close(fd);
    int count = 0;
    for (std::size_t at = 0; (at = text.find("calling init:", at)) != std::string::npos; ++at) {
        ++count;
    }
    return ok ? count : -1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s CURL ORBFETCH_URL CURL_URL [blocks] [pairs per block]\n",
                     argv[0]);
        return 2;
    }
    const std::string orbfetch = ORB_ORBFETCH_PATH;
    const std::string curl = argv[1];
    const std::string orbfetchUrl = argv[2];
    const std::string curlUrl = argv[3];
    const int blocks = argc > 4 ? std::max(1, std::atoi(argv[4])) : 11;
    const int pairs = argc > 5 ? std::max(1, std::atoi(argv[5])) : 20;

    const OrbBench::PairedResult result =
        OrbBench::pairedRun([&] { return run(orbfetch, orbfetchUrl); },
                            [&] { return run(curl, curlUrl); }, blocks, pairs);
    const int ours = librariesMapped(orbfetch, orbfetchUrl);
    const int theirs = librariesMapped(curl, curlUrl);
    std::string figure = OrbBench::describe(result);
    if (result.ok) {
        // "1.10x (5.5 ms vs 5.0 ms; blocks 1.05-1.20x; 42 vs 32 libraries)"
        figure.insert(figure.size() - 1,
                      "; " + std::to_string(ours) + " vs " + std::to_string(theirs) + " libraries");
    }
    OrbBench::printResult("orbfetch 1 KiB GET as a whole process vs curl (start-up included)",
                          figure, "<= 1.15x", result.ok && result.ratio <= 1.15);
    return result.ok && ours > 0 && theirs > 0 ? 0 : 1;
}

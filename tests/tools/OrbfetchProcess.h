// Runs the built orbfetch as a child process, as a user would, and collects
// its exit status and its two output streams.
//
//   OrbfetchProcess run({"-i", server.url("/echo")});
//   OrbfetchResult result = run.finish();
//   EXPECT_EQ(result.exitCode, 0);
//
// The child gets this process's environment without any proxy variable, plus
// what `environment` adds, so that the machine's settings never steer a test.
#pragma once

#include <map>
#include <string>
#include <thread>
#include <vector>

#include <sys/types.h>

namespace Orbfetch::Testing {

struct OrbfetchResult {
    // The exit status, or 128 + the signal number when a signal ended it.
    int exitCode = -1;
    std::string out;
    std::string err;
};

class OrbfetchProcess {
public:
    explicit OrbfetchProcess(const std::vector<std::string>& arguments,
                             const std::map<std::string, std::string>& environment = {});
    // `script` run by bash, with $ORBFETCH naming the program: for pipes,
    // standard input and working folders.
    static OrbfetchResult runShell(const std::string& script,
                                   const std::map<std::string, std::string>& environment = {});
    ~OrbfetchProcess();
    OrbfetchProcess(const OrbfetchProcess&) = delete;
    OrbfetchProcess& operator=(const OrbfetchProcess&) = delete;

    pid_t pid() const { return pid_; }
    // Waits for the child to end.
    OrbfetchResult finish();

private:
    struct Command {};
    OrbfetchProcess(Command, std::vector<std::string> argumentText,
                    const std::map<std::string, std::string>& environment);

    pid_t pid_ = -1;
    // The process handle on Windows (OrbfetchProcess_win.cpp).
    void* process_ = nullptr;
    std::string out_;
    std::string err_;
    std::thread outReader_;
    std::thread errReader_;
    bool finished_ = false;
};

// Starts orbfetch and waits for it.
OrbfetchResult runOrbfetch(const std::vector<std::string>& arguments,
                           const std::map<std::string, std::string>& environment = {});

}  // namespace Orbfetch::Testing

/*
 * Starts a child with fork and execve and captures its two output streams through pipes, each
 * emptied by a thread of its own. An argument list for orbfetch and a bash script both end in the
 * private constructor, which builds argv and the environment, forks and starts the readers.
 * finish() reaps the child, joins the readers and only then copies their strings, which is why
 * those need no lock. It is for one call per object; the destructor makes that call if nobody has.
 */
#include "OrbfetchProcess.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace Orbfetch::Testing {
namespace {

bool isProxyVariable(const std::string& name) {
    static const char* const names[] = {"http_proxy", "https_proxy", "all_proxy", "no_proxy",
                                        "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY", "NO_PROXY"};
    for (const char* candidate : names) {
        if (name == candidate) {
            return true;
        }
    }
    return false;
}

// Runs on a reader thread until end of file or a read error, then closes the descriptor it was
// given. A read cut short by a signal is retried.
void drain(int descriptor, std::string& into) {
    char buffer[65536];
    while (true) {
        const ssize_t count = ::read(descriptor, buffer, sizeof buffer);
        if (count > 0) {
            into.append(buffer, static_cast<std::size_t>(count));
        } else if (count < 0 && errno == EINTR) {
            continue;
        } else {
            break;
        }
    }
    ::close(descriptor);
}

std::vector<std::string> orbfetchCommand(const std::vector<std::string>& arguments) {
    std::vector<std::string> command{ORBFETCH_PATH};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return command;
}

}  // namespace

OrbfetchProcess::OrbfetchProcess(const std::vector<std::string>& arguments,
                                 const std::map<std::string, std::string>& environment)
    : OrbfetchProcess(Command{}, orbfetchCommand(arguments), environment) {}

OrbfetchResult OrbfetchProcess::runShell(const std::string& script,
                                         const std::map<std::string, std::string>& environment) {
    auto withProgram = environment;
    withProgram["ORBFETCH"] = ORBFETCH_PATH;
    OrbfetchProcess process(Command{}, {"/bin/bash", "-c", script}, withProgram);
    return process.finish();
}

OrbfetchProcess::OrbfetchProcess(Command, std::vector<std::string> argumentText,
                                 const std::map<std::string, std::string>& environment) {
    // Everything the child needs is built before fork: between fork and exec
    // a threaded parent's child may only make async-signal-safe calls.
    std::vector<char*> argv;
    for (auto& text : argumentText) {
        argv.push_back(text.data());
    }
    argv.push_back(nullptr);

    std::vector<std::string> environmentText;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        const std::string name = text.substr(0, text.find('='));
        // Only inherited entries are filtered: a proxy variable passed in `environment` still
        // reaches the child, and an overridden name appears once, with the new value.
        if (!isProxyVariable(name) && environment.count(name) == 0) {
            environmentText.push_back(text);
        }
    }
    for (const auto& [name, value] : environment) {
        environmentText.push_back(name + "=" + value);
    }
    std::vector<char*> envp;
    // The pointers are taken once the vector is complete, because a later push_back could move the
    // strings they point into.
    for (auto& text : environmentText) {
        envp.push_back(text.data());
    }
    envp.push_back(nullptr);

    int outPipe[2];
    int errPipe[2];
    // Close-on-exec keeps these descriptors out of any program executed, where a stray write end
    // would hold off the reader's end of file. The dup2 copies below do not carry the flag.
    if (::pipe2(outPipe, O_CLOEXEC) != 0 || ::pipe2(errPipe, O_CLOEXEC) != 0) {
        throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
    }
    pid_ = ::fork();
    if (pid_ < 0) {
        throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
    }
    // The child either becomes the program or leaves through _exit with 127, without running the
    // parent's exit handlers.
    if (pid_ == 0) {
        ::dup2(outPipe[1], STDOUT_FILENO);
        ::dup2(errPipe[1], STDERR_FILENO);
        const int nullInput = ::open("/dev/null", O_RDONLY);
        if (nullInput >= 0) {
            ::dup2(nullInput, STDIN_FILENO);
        }
        // The test runner may ignore or block SIGINT; the child must see it.
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        signal(SIGINT, SIG_DFL);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    outReader_ = std::thread(drain, outPipe[0], std::ref(out_));
    errReader_ = std::thread(drain, errPipe[0], std::ref(err_));
}

OrbfetchProcess::~OrbfetchProcess() {
    // A test that stops early lands here. The threads must be joined before they are destroyed, or
    // std::terminate is called.
    if (!finished_) {
        ::kill(pid_, SIGKILL);
        finish();
    }
}

OrbfetchResult OrbfetchProcess::finish() {
    OrbfetchResult result;
    int status = 0;
    // Waiting before joining cannot deadlock on a full pipe, as the readers are emptying both all
    // the while.
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    outReader_.join();
    errReader_.join();
    finished_ = true;
    if (WIFEXITED(status)) {
        result.exitCode = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        // SIGKILL, signal 9, gives 137, as a shell would report it.
        result.exitCode = 128 + WTERMSIG(status);
    }
    result.out = out_;
    result.err = err_;
    return result;
}

OrbfetchResult runOrbfetch(const std::vector<std::string>& arguments,
                           const std::map<std::string, std::string>& environment) {
    OrbfetchProcess process(arguments, environment);
    return process.finish();
}

}  // namespace Orbfetch::Testing

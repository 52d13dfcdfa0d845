#include "Credentials.h"

#include <optional>
#include <string>

#ifndef _WIN32
#include <openssl/evp.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>
#endif
#ifdef _WIN32
#include <filesystem>
#include <fstream>
#endif

#include "Arguments.h"
#include "Printable.h"

namespace Orbfetch {
#ifdef _WIN32
// Credentials_win.cpp: the console prompt and CryptoAPI's base64.
std::optional<std::string> readConsolePassword(const std::string& prompt);
std::string base64(const std::string& bytes);
#endif

namespace {

#ifdef _WIN32
std::string readPassword(const std::string& user) {
    const std::string prompt = "Password for '" + printable(user) + "': ";
    const std::optional<std::string> password = readConsolePassword(prompt);
    if (!password) {
        throw InvalidArgument("-u '" + printable(user) +
                              "': no password given and no console to ask for one; use -u USER:PASSWORD");
    }
    return *password;
}
#else

// The terminal's settings while echo is off, for the signal handler: a
// Ctrl-C at the prompt must not leave the shell without echo.
int promptTerminal = -1;
struct termios savedSettings {};
struct sigaction savedActions[3];
const int promptSignals[] = {SIGINT, SIGTERM, SIGHUP};

extern "C" void restoreAndRaise(int number) {
    tcsetattr(promptTerminal, TCSAFLUSH, &savedSettings);
    signal(number, SIG_DFL);
    raise(number);
}

// Echo off on `terminal` for its lifetime, and back on whatever ends it.
class EchoOff {
public:
    EchoOff(int terminal, const struct termios& settings) {
        promptTerminal = terminal;
        savedSettings = settings;
        struct sigaction action {};
        action.sa_handler = restoreAndRaise;
        sigemptyset(&action.sa_mask);
        for (int i = 0; i < 3; ++i) {
            sigaction(promptSignals[i], &action, &savedActions[i]);
        }
        struct termios silent = settings;
        silent.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        silent.c_lflag |= ECHONL;
        tcsetattr(terminal, TCSAFLUSH, &silent);
    }
    ~EchoOff() {
        tcsetattr(promptTerminal, TCSAFLUSH, &savedSettings);
        for (int i = 0; i < 3; ++i) {
            sigaction(promptSignals[i], &savedActions[i], nullptr);
        }
        promptTerminal = -1;
    }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;
};

// One line without its end; nothing when the terminal ends first.
std::optional<std::string> readLine(int terminal) {
    std::string line;
    char c = 0;
    while (true) {
        const ssize_t count = ::read(terminal, &c, 1);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            return line.empty() ? std::nullopt : std::optional<std::string>(line);
        }
        if (c == '\n') {
            if (!line.empty() && line.back() == '\r') {
                line.pop_back();
            }
            return line;
        }
        line += c;
    }
}

// The line typed in answer to `prompt` on the controlling terminal, with echo
// off; nothing when there is no terminal or it ends first.
std::optional<std::string> askTerminal(const std::string& prompt, bool& noTerminal) {
    const int terminal = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    noTerminal = terminal < 0;
    if (noTerminal) {
        return std::nullopt;
    }
    struct termios settings {};
    std::optional<std::string> answer;
    if (tcgetattr(terminal, &settings) == 0) {
        // Echo goes off before the prompt shows, so that nothing typed in
        // answer to it can appear.
        const EchoOff echoOff(terminal, settings);
        (void)!::write(terminal, prompt.data(), prompt.size());
        answer = readLine(terminal);
    }
    ::close(terminal);
    return answer;
}

std::string readPassword(const std::string& user) {
    bool noTerminal = false;
    const std::optional<std::string> password = askTerminal("Password for '" + printable(user) + "': ", noTerminal);
    if (noTerminal) {
        throw InvalidArgument("-u '" + printable(user) +
                              "': no password given and no terminal to ask for one; use -u USER:PASSWORD");
    }
    if (!password) {
        throw InvalidArgument("-u '" + printable(user) + "': no password was read from the terminal");
    }
    return *password;
}

std::string base64(const std::string& bytes) {
    std::vector<unsigned char> encoded(4 * ((bytes.size() + 2) / 3) + 1);
    const int length = EVP_EncodeBlock(encoded.data(), reinterpret_cast<const unsigned char*>(bytes.data()),
                                       static_cast<int>(bytes.size()));
    return std::string(reinterpret_cast<const char*>(encoded.data()), static_cast<std::size_t>(length));
}
#endif

}  // namespace

std::string basicAuthorization(const std::string& userArgument) {
    const auto colon = userArgument.find(':');
    const std::string user = userArgument.substr(0, colon);
    // RFC 7617: the user-id cannot hold a colon, and neither part a control.
    if (user.empty() || hasControlByte(user)) {
        throw InvalidArgument("-u '" + printable(user) + "': not of the form USER[:PASSWORD]");
    }
    const std::string password = colon == std::string::npos ? readPassword(user) : userArgument.substr(colon + 1);
    if (hasControlByte(password)) {
        // The password itself is not repeated.
        throw InvalidArgument("-u '" + printable(user) + "': the password holds a control character");
    }
    return "Basic " + base64(user + ":" + password);
}

std::string keyPassword(const std::string& keyFile) {
    if (keyFile.empty()) {
        return {};
    }
    // A PEM key says it is encrypted in its first lines: "BEGIN ENCRYPTED
    // PRIVATE KEY" (PKCS #8) or "Proc-Type: 4,ENCRYPTED" (OpenSSL's own).
    std::string start(4096, '\0');
#ifdef _WIN32
    std::ifstream file(std::filesystem::u8path(keyFile), std::ios::binary);
    file.read(start.data(), static_cast<std::streamsize>(start.size()));
    start.resize(static_cast<std::size_t>(file.gcount()));
#else
    const int descriptor = ::open(keyFile.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (descriptor < 0) {
        return {};  // the library names the file in its error
    }
    const ssize_t count = ::read(descriptor, start.data(), start.size());
    ::close(descriptor);
    start.resize(count > 0 ? static_cast<std::size_t>(count) : 0);
#endif
    if (start.find("ENCRYPTED") == std::string::npos) {
        return {};
    }
    const std::string prompt = "Enter PEM pass phrase for '" + printable(keyFile) + "': ";
#ifdef _WIN32
    return readConsolePassword(prompt).value_or(std::string());
#else
    bool noTerminal = false;
    return askTerminal(prompt, noTerminal).value_or(std::string());
#endif
}

}  // namespace Orbfetch

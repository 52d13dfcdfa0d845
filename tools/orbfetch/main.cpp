// orbfetch: a command-line HTTP client over OrbNetworking's public interface,
// and the worked example of stacking its decorators (see ClientChain.h).
#include <cstdio>
#include <exception>
#include <memory>

#include <Networking/Networking.h>

#include "Arguments.h"
#include "ClientChain.h"
#include "CommandLine.h"
#include "ExitCode.h"
#include "Fetch.h"
#include "Interrupt.h"
#include "Messages.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>

#include <string>
#include <vector>

namespace Orbfetch {
// Utf8Arguments_win.cpp.
std::vector<std::string> utf8Arguments();
}  // namespace Orbfetch
#endif

int main(int argc, char** argv) {
#ifdef _WIN32
    // Bodies are bytes: no line-end translation on standard output.
    ::_setmode(::_fileno(stdout), _O_BINARY);
    // Arguments, file names among them, are UTF-8 throughout.
    std::vector<std::string> arguments = Orbfetch::utf8Arguments();
    std::vector<char*> pointers;
    for (std::string& argument : arguments) {
        pointers.push_back(argument.data());
    }
    pointers.push_back(nullptr);
    if (!arguments.empty()) {
        argc = static_cast<int>(arguments.size());
        argv = pointers.data();
    }
#endif
    try {
        Orbfetch::ParsedCommandLine commandLine = Orbfetch::parseCommandLine(argc, argv);
        if (!commandLine.invocation) {
            return commandLine.exitCode;
        }
        const Orbfetch::Invocation& invocation = *commandLine.invocation;
        if (invocation.silent) {
            Orbfetch::silenceMessages();
        }
        Orbfetch::Interrupt::install();
        Orbfetch::ClientChain chain;
        try {
            chain = Orbfetch::buildClientChain(invocation);
        } catch (const Orbfetch::InvalidArgument& error) {
            Orbfetch::printMessage("orbfetch: %s; see orbfetch --help", error.what());
            return Orbfetch::ExitCode::InvalidInput;
        }
        const int status = Orbfetch::fetchAll(invocation, chain);
        if (!Orbfetch::saveCookieJar(invocation, chain) && status == Orbfetch::ExitCode::Success) {
            return Orbfetch::ExitCode::OutputFailure;
        }
        return status;
    } catch (const std::exception& error) {
        Orbfetch::printMessage("orbfetch: internal error: %s", error.what());
        return Orbfetch::ExitCode::InternalFailure;
    }
}

// orbfetch: a command-line HTTP client over OrbNetworking's public interface,
// and the worked example of stacking its decorators (see ClientChain.h).
#include <cstdio>
#include <exception>
#include <functional>
#include <memory>

#include <Networking/Networking.h>

#include "Arguments.h"
#include "ClientChain.h"
#include "CommandLine.h"
#include "ExitCode.h"
#include "Fetch.h"
#include "Interrupt.h"
#include "Messages.h"

int main(int argc, char** argv) {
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
        // Outlives the chain that calls it.
        std::function<void()> restartOutput;
        Orbfetch::ClientChain chain;
        try {
            chain = Orbfetch::buildClientChain(invocation, [&restartOutput] {
                if (restartOutput) {
                    restartOutput();
                }
            });
        } catch (const Orbfetch::InvalidArgument& error) {
            Orbfetch::printMessage("orbfetch: %s; see orbfetch --help", error.what());
            return Orbfetch::ExitCode::InvalidInput;
        }
        const int status = Orbfetch::fetchAll(invocation, chain, restartOutput);
        if (!Orbfetch::saveCookieJar(invocation, chain) && status == Orbfetch::ExitCode::Success) {
            return Orbfetch::ExitCode::OutputFailure;
        }
        return status;
    } catch (const std::exception& error) {
        Orbfetch::printMessage("orbfetch: internal error: %s", error.what());
        return Orbfetch::ExitCode::InternalFailure;
    }
}

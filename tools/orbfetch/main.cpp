// orbfetch: a command-line HTTP client over OrbNetworking's public interface,
// and the worked example of stacking its decorators (see ClientChain.h).
#include <cstdio>
#include <exception>
#include <functional>
#include <memory>

#include <Networking/Networking.h>

#include "ClientChain.h"
#include "CommandLine.h"
#include "ExitCode.h"
#include "Fetch.h"
#include "Interrupt.h"

int main(int argc, char** argv) {
    try {
        Orbfetch::ParsedCommandLine commandLine = Orbfetch::parseCommandLine(argc, argv);
        if (!commandLine.invocation) {
            return commandLine.exitCode;
        }
        Orbfetch::Interrupt::install();
        // One jar for the whole run: what one URL sets, the next one sends.
        auto jar = std::make_shared<Velgar::Networking::CookieJar>();
        // Outlives the chain that calls it.
        std::function<void()> restartOutput;
        const auto client = Orbfetch::buildClientChain(*commandLine.invocation, jar, [&restartOutput] {
            if (restartOutput) {
                restartOutput();
            }
        });
        return Orbfetch::fetchAll(*commandLine.invocation, *client, restartOutput);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "orbfetch: internal error: %s\n", error.what());
        return Orbfetch::ExitCode::InternalFailure;
    }
}

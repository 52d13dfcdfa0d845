#include "Interrupt.h"

#include <csignal>
#include <initializer_list>

namespace Orbfetch::Interrupt {
namespace {

volatile std::sig_atomic_t received = 0;

extern "C" void onStopSignal(int number) {
    if (received == 0) {
        received = number;
    }
}

}  // namespace

void install() {
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    // Back to the default after the first one, so that a transfer that does
    // not reach its next poll can still be stopped with a second signal.
    action.sa_flags = SA_RESETHAND;
    for (const int number : {SIGINT, SIGTERM, SIGHUP}) {
        sigaction(number, &action, nullptr);
    }
    std::signal(SIGPIPE, SIG_IGN);
}

bool requested() {
    return received != 0;
}

int exitStatus() {
    return received == 0 ? 0 : 128 + received;
}

const char* signalName() {
    switch (received) {
        case SIGINT: return "Ctrl-C";
        case SIGTERM: return "SIGTERM";
        case SIGHUP: return "SIGHUP";
        default: return "a signal";
    }
}

}  // namespace Orbfetch::Interrupt

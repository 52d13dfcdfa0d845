#include "Interrupt.h"

#include <csignal>

namespace Orbfetch::Interrupt {
namespace {

volatile std::sig_atomic_t interrupted = 0;

extern "C" void onInterrupt(int) {
    interrupted = 1;
}

}  // namespace

void install() {
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    // Back to the default after the first one, so that a transfer that does
    // not reach its next poll can still be stopped with a second Ctrl-C.
    action.sa_flags = SA_RESETHAND;
    sigaction(SIGINT, &action, nullptr);
}

bool requested() {
    return interrupted != 0;
}

}  // namespace Orbfetch::Interrupt

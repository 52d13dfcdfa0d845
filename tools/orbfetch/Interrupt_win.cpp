// Interrupt on Windows: Ctrl-C, Ctrl-Break and the console closing, through
// SetConsoleCtrlHandler, with the same two-step behaviour as the POSIX
// signals (Interrupt.cpp): the first event is recorded for the transfer to
// poll, a second one ends orbfetch the default way.
#include "Interrupt.h"

#include <windows.h>

#include <atomic>
#include <csignal>

namespace Orbfetch::Interrupt {
namespace {

// The number a POSIX shell would report for the event: SIGINT for Ctrl-C,
// SIGBREAK for Ctrl-Break, SIGHUP for a closed console.
std::atomic<int> received{0};
constexpr int hangUp = 1;

BOOL WINAPI onConsoleEvent(DWORD event) {
    int number = 0;
    switch (event) {
        case CTRL_C_EVENT: number = SIGINT; break;
        case CTRL_BREAK_EVENT: number = SIGBREAK; break;
        case CTRL_CLOSE_EVENT: number = hangUp; break;
        default: return FALSE;
    }
    int none = 0;
    // Handled only the first time; the next event gets the default handler.
    return received.compare_exchange_strong(none, number) ? TRUE : FALSE;
}

}  // namespace

void install() {
    SetConsoleCtrlHandler(&onConsoleEvent, TRUE);
}

bool requested() {
    return received.load() != 0;
}

int exitStatus() {
    const int number = received.load();
    return number == 0 ? 0 : 128 + number;
}

const char* signalName() {
    switch (received.load()) {
        case SIGINT: return "Ctrl-C";
        case SIGBREAK: return "Ctrl-Break";
        case hangUp: return "the console closing";
        default: return "a signal";
    }
}

}  // namespace Orbfetch::Interrupt

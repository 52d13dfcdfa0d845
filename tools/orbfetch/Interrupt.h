// Ctrl-C, SIGTERM and SIGHUP as a request to stop: the first one only records
// the signal, which the running transfer polls through Options::isCancelled,
// so that a partial -o file is removed as for any failed transfer; a second
// one ends orbfetch the default way. SIGPIPE is ignored: a closed standard
// output shows as a failed write, which orbfetch reports with its own status.
#pragma once

namespace Orbfetch::Interrupt {

void install();
bool requested();
// 128 + the signal's number, as shells report it; 0 while none arrived.
int exitStatus();
// "Ctrl-C", "SIGTERM", "SIGHUP", for messages.
const char* signalName();

}  // namespace Orbfetch::Interrupt

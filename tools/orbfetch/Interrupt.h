// Ctrl-C as a request to stop: the first SIGINT only sets a flag that the
// running transfer polls through Options::isCancelled; a second one ends
// orbfetch the default way.
#pragma once

namespace Orbfetch::Interrupt {

void install();
bool requested();

}  // namespace Orbfetch::Interrupt

// orbfetch's own messages on stderr: errors and warnings, one line each,
// which -s (without -S) silences. The wire trace and the progress bar have
// their own switches.
#pragma once

namespace Orbfetch {

void silenceMessages();

// printf's format, without the line end.
void printMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace Orbfetch

// orbfetch's own messages on stderr: errors and warnings, one line each,
// which -s (without -S) silences. The wire trace and the progress bar have
// their own switches.
#pragma once

#include <functional>

namespace Orbfetch {

void silenceMessages();

// Called before each message is printed (empty: nothing), so that a
// progress line drawn in place can end first.
void setBeforeMessage(std::function<void()> before);

// printf's format, without the line end.
void printMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace Orbfetch

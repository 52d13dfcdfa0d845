// Text from the command line or the network, made safe to print on a
// terminal: control bytes become escapes ("\r", "\n", "\x1b"), so that a URL
// cannot move the cursor, clear the screen or forge a line of output.
#pragma once

#include <string>

namespace Orbfetch {

std::string printable(const std::string& text);
// A byte below 0x20, or DEL.
bool hasControlByte(const std::string& text);

}  // namespace Orbfetch

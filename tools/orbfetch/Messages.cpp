#include "Messages.h"

#include <cstdarg>
#include <cstdio>

namespace Orbfetch {
namespace {

bool silenced = false;

}  // namespace

void silenceMessages() {
    silenced = true;
}

void printMessage(const char* format, ...) {
    if (silenced) {
        return;
    }
    std::va_list arguments;
    va_start(arguments, format);
    std::vfprintf(stderr, format, arguments);
    va_end(arguments);
    std::fputc('\n', stderr);
}

}  // namespace Orbfetch

/*
 * Formats each message straight to stderr, governed by two file-wide variables: a silence switch,
 * which nothing here turns back off, and a hook that runs first.
 */
#include "Messages.h"

#include <cstdarg>
#include <cstdio>
#include <utility>

namespace Orbfetch {
namespace {

bool silenced = false;
std::function<void()> beforeMessage;

}  // namespace

void silenceMessages() {
    silenced = true;
}

void setBeforeMessage(std::function<void()> before) {
    beforeMessage = std::move(before);
}

void printMessage(const char* format, ...) {
    // Returns before the hook runs, so a silenced message leaves a progress line undisturbed.
    if (silenced) {
        return;
    }
    if (beforeMessage) {
        beforeMessage();
    }
    std::va_list arguments;
    va_start(arguments, format);
    std::vfprintf(stderr, format, arguments);
    va_end(arguments);
    std::fputc('\n', stderr);
}

}  // namespace Orbfetch

// Duktape, built from the source that duktape-dev ships, with the two options
// its prebuilt library lacks: an interrupt counter and an execution time-out
// check, so that a script that never ends can be stopped. Its functions stay
// inside this library.
// The configuration is read as duktape.c itself reads it; its include guard
// keeps the additions below in force when duktape.c includes it again.
#define DUK_COMPILING_DUKTAPE
#include <duk_config.h>

#undef DUK_EXTERNAL_DECL
#define DUK_EXTERNAL_DECL __attribute__((visibility("hidden"))) extern
#undef DUK_EXTERNAL
#define DUK_EXTERNAL __attribute__((visibility("hidden")))

#define DUK_USE_INTERRUPT_COUNTER
extern "C" int orbDuktapeTimedOut(void* heapUserData);
#define DUK_USE_EXEC_TIMEOUT_CHECK(udata) orbDuktapeTimedOut(udata)

#include ORB_DUKTAPE_SOURCE

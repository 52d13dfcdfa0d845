// Duktape, built from the source that duktape-dev ships, with the options its
// prebuilt library lacks: an interrupt counter, an execution time-out check
// and a check on every call and regular-expression step, so that a script
// that never ends can be stopped. Its functions stay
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
// Asked on every call and at every backtracking step of the regular
// expression engine, which never reaches the instruction check above.
extern "C" int orbDuktapeNativeCheck(void);
#define DUK_USE_NATIVE_STACK_CHECK() orbDuktapeNativeCheck()

#include ORB_DUKTAPE_SOURCE

// Ends a run at once: the next instruction fails the time check (the
// counter it counts down is set to zero), and no more garbage collection is
// attempted, which near a full heap would run for every failed allocation.
extern "C" void orbDuktapeStop(void* context) {
    duk_heap* heap = static_cast<duk_hthread*>(context)->heap;
    if (heap->curr_thread != nullptr) {
        heap->curr_thread->interrupt_counter = 0;
    }
    ++heap->ms_prevent_count;
}

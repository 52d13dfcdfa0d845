/*
 * Counts allocations by replacing the program's malloc, calloc and realloc with versions that bump
 * a per-thread counter and forward to glibc. Separately, it brackets a batch of calls with
 * callgrind requests and dumps the cost under a name. A later pass over the dump files finds that
 * name again and divides the total by the same number of calls.
 */
#include "Counters.h"

#include <valgrind/callgrind.h>

#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

// A plain zero start needs no constructor, so even a thread's first malloc can bump it.
thread_local std::uint64_t allocations = 0;

}  // namespace

// glibc's own entry points, under the names it exports them by: the
// program's malloc family counts and hands on (every library in the process
// calls these).
extern "C" void* __libc_malloc(std::size_t size);
extern "C" void* __libc_calloc(std::size_t count, std::size_t size);
extern "C" void* __libc_realloc(void* pointer, std::size_t size);

extern "C" void* malloc(std::size_t size) {
    ++allocations;
    return __libc_malloc(size);
}

extern "C" void* calloc(std::size_t count, std::size_t size) {
    ++allocations;
    return __libc_calloc(count, size);
}

extern "C" void* realloc(void* pointer, std::size_t size) {
    ++allocations;
    return __libc_realloc(pointer, size);
}

namespace OrbBench {

std::uint64_t allocationsOfThisThread() { return allocations; }

bool instructionBatch(const char* name, bool (*call)(void*), void* context, int calls) {
    bool ok = true;
    // Warm-up runs before collection starts: 200 calls get 23 extra. A failure here also makes the
    // result false.
    for (int i = 0; i < calls / 10 + 3; ++i) {
        ok = call(context) && ok;
    }
    CALLGRIND_ZERO_STATS;
    // Toggling flips the state, so collection must be off on entry.
    CALLGRIND_TOGGLE_COLLECT;
    for (int i = 0; i < calls; ++i) {
        ok = call(context) && ok;
    }
    CALLGRIND_TOGGLE_COLLECT;
    CALLGRIND_DUMP_STATS_AT(name);
    return ok;
}

std::vector<std::pair<std::string, double>> readInstructionBatches(const std::string& directory,
                                                                   int calls) {
    std::vector<std::pair<std::string, double>> batches;
    // With an error code, a directory that can't be opened gives an empty loop instead of an
    // exception.
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(directory, error)) {
        std::ifstream file(entry.path());
        std::string line;
        std::string name;
        double total = -1;
        const std::string trigger = "desc: Trigger: Client Request: ";
        while (std::getline(file, line)) {
            if (line.rfind(trigger, 0) == 0) {
                name = line.substr(trigger.size());
            } else if (line.rfind("totals: ", 0) == 0 || line.rfind("summary: ", 0) == 0) {
                // strtod stops after the first number, so further event columns are ignored; a
                // later match overwrites an earlier one.
                total = std::strtod(line.c_str() + line.find(' ') + 1, nullptr);
            }
        }
        // Files without a named dump or a total are skipped. A total of 5000 over 200 calls gives
        // 25.
        if (!name.empty() && total >= 0) {
            batches.emplace_back(name, total / calls);
        }
    }
    return batches;
}

}  // namespace OrbBench

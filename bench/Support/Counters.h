// Counters: what one call costs besides time. Allocations: the malloc,
// calloc and realloc calls of the calling thread, counted by Counters.cpp,
// which the benchmark program links; two contenders alternate call by call
// after a warm-up, as in Paired.h. Instructions: callgrind's count of a
// batch of calls (a virtual machine's guest has no CPU counter to read),
// dumped under a name that the report reads back.
//
//   CountedResult r = countedRun([&] { return library(); }, [&] { return raw(); }, 2000);
//   r.firstAllocations;   // per call
//   instructionBatch("library-1k", [&] { return library(); }, 200);   // under callgrind
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace OrbBench {

// Allocations made on the calling thread so far.
std::uint64_t allocationsOfThisThread();

// Under valgrind --tool=callgrind --collect-atstart=no: `calls` calls after a
// warm-up, collected and dumped as `name`; false when a call failed.
bool instructionBatch(const char* name, bool (*call)(void*), void* context, int calls);
template <typename Call>
bool instructionBatch(const char* name, Call call, int calls) {
    return instructionBatch(
        name, [](void* context) { return (*static_cast<Call*>(context))(); }, &call, calls);
}

// Instructions per call of each batch dumped in `directory`'s callgrind
// files, by name; empty when none can be read.
std::vector<std::pair<std::string, double>> readInstructionBatches(const std::string& directory,
                                                                   int calls);

struct CountedResult {
    bool ok = true;
    // Per call.
    double firstAllocations = 0;
    double secondAllocations = 0;
};

template <typename First, typename Second>
CountedResult countedRun(First first, Second second, int calls) {
    CountedResult result;
    for (int i = 0; i < calls / 10 + 3; ++i) {  // warm-up: caches, connections, handles
        result.ok = first() && second() && result.ok;
    }
    std::mt19937 order(20261229);
    std::uint64_t allocations[2] = {0, 0};
    for (int i = 0; i < calls && result.ok; ++i) {
        const bool firstLeads = (order() >> 31) != 0;
        for (int side = 0; side < 2; ++side) {
            const int who = (side == 0) == firstLeads ? 0 : 1;
            const std::uint64_t startAllocations = allocationsOfThisThread();
            const bool ok = who == 0 ? first() : second();
            const std::uint64_t endAllocations = allocationsOfThisThread();
            allocations[who] += endAllocations - startAllocations;
            result.ok = result.ok && ok;
        }
    }
    result.firstAllocations = static_cast<double>(allocations[0]) / calls;
    result.secondAllocations = static_cast<double>(allocations[1]) / calls;
    return result;
}

}  // namespace OrbBench

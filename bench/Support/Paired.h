// Paired runs: after a warm-up of both, two contenders alternate call by
// call, in blocks, so whatever
// else the machine does meanwhile falls on both alike. Each block gives the
// ratio of their summed times; the median block is the figure and the range
// of the blocks its spread.
//
// Which of the two goes first in a pair is drawn from a generator with a fixed
// seed. A fixed pattern (first-second, second-first, ...) repeats every four
// calls and lines up with any period of the server's that four divides: with
// nginx on loopback, some new connections at a steady phase of every 4 to 16
// come out slow, and the pattern handed all of them to the first contender
// (one contender against itself measured 1.03-1.07x).
//
//   PairedResult r = pairedRun([&] { return library(); }, [&] { return raw(); }, 11, 600);
//   printResult("Requests 1 KiB, library vs raw", describe(r), "<= 1.05x", r.ok && r.ratio <= 1.05);
#pragma once

#include <algorithm>
#include <chrono>
#include <random>
#include <string>
#include <vector>

#include "Results.h"

namespace OrbBench {

struct PairedResult {
    // Median over blocks of first's time / second's time.
    double ratio = 0;
    double lowest = 0;
    double highest = 0;
    // Mean time of one call, in microseconds.
    double firstUs = 0;
    double secondUs = 0;
    // false when any call reported a failure.
    bool ok = true;
};

// `first` and `second` return whether their call succeeded; the order within
// each pair is drawn at random (the same draws on every run).
template <typename First, typename Second>
PairedResult pairedRun(First first, Second second, int blocks, int pairsPerBlock) {
    using Clock = std::chrono::steady_clock;
    std::vector<double> ratios;
    double firstTotal = 0;
    double secondTotal = 0;
    PairedResult result;
    std::mt19937 order(20261223);
    // A warm-up of both, untimed: connections, handles and caches as the
    // blocks find them.
    for (int pair = 0; pair < pairsPerBlock / 10 + 1 && result.ok; ++pair) {
        result.ok = first() && result.ok;
        result.ok = second() && result.ok;
    }
    for (int block = 0; block < blocks && result.ok; ++block) {
        double blockFirst = 0;
        double blockSecond = 0;
        for (int pair = 0; pair < pairsPerBlock && result.ok; ++pair) {
            const bool firstLeads = (order() >> 31) != 0;
            for (int side = 0; side < 2; ++side) {
                const bool firstTurn = (side == 0) == firstLeads;
                const auto start = Clock::now();
                const bool ok = firstTurn ? first() : second();
                const double us =
                    std::chrono::duration<double, std::micro>(Clock::now() - start).count();
                (firstTurn ? blockFirst : blockSecond) += us;
                result.ok = result.ok && ok;
            }
        }
        ratios.push_back(blockFirst / blockSecond);
        firstTotal += blockFirst;
        secondTotal += blockSecond;
    }
    if (ratios.empty()) {
        result.ok = false;
        return result;
    }
    std::sort(ratios.begin(), ratios.end());
    result.ratio = ratios[ratios.size() / 2];
    result.lowest = ratios.front();
    result.highest = ratios.back();
    const double calls = static_cast<double>(ratios.size()) * pairsPerBlock;
    result.firstUs = firstTotal / calls;
    result.secondUs = secondTotal / calls;
    return result;
}

// "1.04x (269.9 us vs 261.2 us; blocks 1.01-1.07x)"; `inverse` reports
// second/first instead (a throughput ratio from times).
inline std::string describe(const PairedResult& result, bool inverse = false) {
    if (!result.ok) {
        return "a call failed";
    }
    const double ratio = inverse ? 1.0 / result.ratio : result.ratio;
    const double low = inverse ? 1.0 / result.highest : result.lowest;
    const double high = inverse ? 1.0 / result.lowest : result.highest;
    const bool milliseconds = result.firstUs > 10000 || result.secondUs > 10000;
    const double scale = milliseconds ? 1e-3 : 1.0;
    const char* unit = milliseconds ? " ms" : " us";
    return formatRatio(ratio) + format(" (%.1f", result.firstUs * scale) + unit +
           format(" vs %.1f", result.secondUs * scale) + unit + format("; blocks %.2f", low) +
           format("-%.2fx)", high);
}

}  // namespace OrbBench

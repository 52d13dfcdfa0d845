// The download progress line on stderr: bytes so far, total, percentage and
// rate when the size is known, bytes and rate otherwise, after an optional
// label (--parallel's counts of transfers). Redrawn at most once per
// interval, and once more at the end.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

namespace Orbfetch {

class ProgressBar {
public:
    ProgressBar(std::FILE* stream, std::chrono::milliseconds interval);

    // Body bytes that have just arrived.
    void addBytes(std::int64_t count);
    // All body bytes so far, for a body that does not pass through the caller.
    void setBytes(std::int64_t count);
    // The expected size, as the transport reports it.
    void setTotal(std::int64_t total);
    // Shown before the figures ("2/5 done, 3 running"); drawn with the next
    // redraw the interval allows.
    void setLabel(std::string label);
    // Counts from zero again, for a body that starts over.
    void restart();
    // Draws the final figures and ends the line; nothing when nothing arrived.
    void finish();
    // Ends a line drawn in place, for a message to follow on a line of its
    // own; the next redraw starts a new one.
    void breakLine();

private:
    void draw(std::chrono::steady_clock::time_point now);

    std::FILE* stream_;
    std::chrono::milliseconds interval_;
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point lastDraw_;
    std::int64_t bytes_ = 0;
    std::int64_t total_ = 0;
    std::string label_;
    std::size_t lastWidth_ = 0;
    bool drawn_ = false;
    // A line is drawn and not ended yet.
    bool open_ = false;
};

// "1.5 MiB", "512 B": the sizes of the progress line.
std::string formatBytes(double bytes);

}  // namespace Orbfetch

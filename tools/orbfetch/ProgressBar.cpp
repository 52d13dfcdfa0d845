#include "ProgressBar.h"

#include <algorithm>
#include <cinttypes>
#include <utility>

namespace Orbfetch {

std::string formatBytes(double bytes) {
    static const char* const units[] = {"B", "KiB", "MiB", "GiB", "TiB"};
    int unit = 0;
    // Stops at the last unit, so larger sizes stay in TiB; 1536 is divided once and gives "1.5
    // KiB".
    while (bytes >= 1024.0 && unit < 4) {
        bytes /= 1024.0;
        ++unit;
    }
    char text[32];
    if (unit == 0) {
        std::snprintf(text, sizeof text, "%.0f B", bytes);
    } else {
        std::snprintf(text, sizeof text, "%.1f %s", bytes, units[unit]);
    }
    return text;
}

ProgressBar::ProgressBar(std::FILE* stream, std::chrono::milliseconds interval)
    : stream_(stream),
      interval_(interval),
      start_(std::chrono::steady_clock::now()),
      lastDraw_(start_) {}

void ProgressBar::addBytes(std::int64_t count) {
    setBytes(bytes_ + count);
}

void ProgressBar::setBytes(std::int64_t count) {
    bytes_ = count;
    const auto now = std::chrono::steady_clock::now();
    if (now - lastDraw_ >= interval_) {
        draw(now);
    }
}

void ProgressBar::setTotal(std::int64_t total) {
    total_ = total;
}

void ProgressBar::setLabel(std::string label) {
    label_ = std::move(label);
    setBytes(bytes_);
}

void ProgressBar::restart() {
    bytes_ = 0;
    total_ = 0;
    // The rate starts anew too, but the width of the last line is kept, as that line still has to
    // be covered.
    start_ = std::chrono::steady_clock::now();
}

void ProgressBar::finish() {
    if (bytes_ == 0 && !drawn_) {
        return;
    }
    draw(std::chrono::steady_clock::now());
    breakLine();
}

void ProgressBar::breakLine() {
    if (!open_) {
        return;
    }
    open_ = false;
    lastWidth_ = 0;
    std::fputc('\n', stream_);
    std::fflush(stream_);
}

void ProgressBar::draw(std::chrono::steady_clock::time_point now) {
    lastDraw_ = now;
    drawn_ = true;
    open_ = true;
    const double seconds = std::chrono::duration<double>(now - start_).count();
    const std::string rate = formatBytes(seconds > 0 ? bytes_ / seconds : 0.0) + "/s";

    std::string line = "  " + (label_.empty() ? "" : label_ + "  ") + formatBytes(static_cast<double>(bytes_));
    // A total below what already arrived is no total worth showing.
    if (total_ > 0 && total_ >= bytes_) {
        const int percent = static_cast<int>(bytes_ * 100 / total_);
        constexpr int width = 30;
        const int filled = static_cast<int>(bytes_ * width / total_);
        line += " / " + formatBytes(static_cast<double>(total_));
        line += "  [" + std::string(filled, '#') + std::string(width - filled, '.') + "] ";
        char figure[8];
        std::snprintf(figure, sizeof figure, "%3d%%", percent);
        line += figure;
    }
    line += "  " + rate;
    // Blank out what is left of a longer previous line; no terminal codes, so
    // the line also reads well in a log.
    const std::size_t width = line.size();
    line.append(lastWidth_ > width ? lastWidth_ - width : 0, ' ');
    lastWidth_ = width;
    std::fprintf(stream_, "\r%s", line.c_str());
    std::fflush(stream_);
}

}  // namespace Orbfetch

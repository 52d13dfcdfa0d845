/*
 * Sends text and bodies to stdout behind one file-wide flag: after a failed write, or a failed
 * flush outside fail(), later writes give up at once. A StandardOutput either streams each piece
 * or collects it until commit(), and restart() can discard only what was collected. Each object
 * keeps its first error.
 */
#include "Output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace Orbfetch {
namespace {

bool broken = false;

// Success means only that stdio took the bytes; a full disk or closed pipe may not show until the
// caller flushes. Once broken, even empty input fails, with EPIPE in place of the first errno.
bool writeAll(const std::string& bytes, int& errorNumber) {
    if (broken) {
        errorNumber = EPIPE;
        return false;
    }
    if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size()) {
        errorNumber = errno;
        broken = true;
        return false;
    }
    return true;
}

const char* const stdoutFailure = "cannot write to standard output";

}  // namespace

Output::~Output() = default;

void Output::setError(const std::string& what, int errorNumber) {
    if (error_.empty()) {
        error_ = what + ": " + std::strerror(errorNumber);
    }
}

bool printToStandardOutput(const std::string& text, std::string& error) {
    int errorNumber = 0;
    bool written = writeAll(text, errorNumber);
    if (written && !text.empty() && std::fflush(stdout) != 0) {
        errorNumber = errno;
        broken = true;
        written = false;
    }
    if (!written) {
        error = std::string(stdoutFailure) + ": " + std::strerror(errorNumber);
    }
    return written;
}

bool standardOutputBroken() {
    return broken;
}

StandardOutput::StandardOutput(bool buffered) : buffered_(buffered) {}

void StandardOutput::write(const std::string& bytes) {
    if (failed()) {
        return;
    }
    if (buffered_) {
        buffer_ += bytes;
        return;
    }
    int errorNumber = 0;
    if (!writeAll(bytes, errorNumber)) {
        setError(stdoutFailure, errorNumber);
    }
    // Set even when the write failed, because some of the bytes may already have gone out.
    streamedAny_ = streamedAny_ || !bytes.empty();
}

void StandardOutput::restart() {
    buffer_.clear();
    if (streamedAny_) {
        setError("cannot take back what went to standard output before the transfer started again", ESPIPE);
    }
}

bool StandardOutput::commit() {
    if (failed()) {
        return false;
    }
    int errorNumber = 0;
    // In streaming mode the buffer is empty, so this only checks the flag and the flush below does
    // the work.
    if (!writeAll(buffer_, errorNumber)) {
        setError(stdoutFailure, errorNumber);
        return false;
    }
    buffer_.clear();
    if (std::fflush(stdout) != 0) {
        broken = true;
        setError(stdoutFailure, errno);
        return false;
    }
    return true;
}

void StandardOutput::fail() {
    buffer_.clear();
    std::fflush(stdout);
}

std::string StandardOutput::afterFailure() const {
    return streamedAny_ ? "part of the body went to standard output" : "";
}

}  // namespace Orbfetch

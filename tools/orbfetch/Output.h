// Where a response body goes: standard output or an -o file, behind one
// interface, so that a transfer writes, starts over, completes or fails the
// same way whatever its destination.
//
//   std::unique_ptr<Output> output = ...;
//   options.writeCallback = [&](std::string chunk) { output->write(chunk); };
//   ... transfer ...
//   if (transferFailed) output->fail(); else if (!output->commit()) report(output->error());
#pragma once

#include <string>

namespace Orbfetch {

class Output {
public:
    virtual ~Output();

    // Appends body bytes; after the first failure further writes are dropped.
    virtual void write(const std::string& bytes) = 0;
    // Drops what was written so far, for a body that starts over.
    virtual void restart() = 0;
    // The transfer completed: makes the body final. False on failure.
    virtual bool commit() = 0;
    // The transfer failed: takes back what it can of the body.
    virtual void fail() = 0;
    // What a failure left at the destination, for the message: "'x' is untouched".
    virtual std::string afterFailure() const = 0;

    bool failed() const { return !error_.empty(); }
    // What went wrong, with the system's reason; empty while all is well.
    const std::string& error() const { return error_; }

protected:
    // Keeps the first failure: later ones are mostly its consequences.
    void setError(const std::string& what, int errorNumber);

private:
    std::string error_;
};

// Standard output. A buffered body is held until commit(), so that what must
// come before it (headers, a date, --fail's verdict) can still be printed, and
// a body that starts over can be taken back.
class StandardOutput : public Output {
public:
    // The body is written as it came: no line break is added after one that
    // lacks it, as curl does.
    explicit StandardOutput(bool buffered);

    void write(const std::string& bytes) override;
    void restart() override;
    bool commit() override;
    void fail() override;
    std::string afterFailure() const override;

private:
    bool buffered_;
    bool streamedAny_ = false;
    std::string buffer_;
};

// Writes everything orbfetch prints to standard output besides bodies.
// False on failure, with the reason in `error`.
bool printToStandardOutput(const std::string& text, std::string& error);
// True once a write to standard output failed (a closed pipe, a full disk):
// nothing later can reach it either.
bool standardOutputBroken();

}  // namespace Orbfetch

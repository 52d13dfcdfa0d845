// The -o file: written to a temporary file beside the target and renamed onto
// it only when the transfer completed, so that a failed or cancelled download
// never leaves a half-written file under the name the user asked for, nor
// destroys a file that was there before. A target that exists and is no
// regular file (a device, a FIFO) is written in place instead.
#pragma once

#include <string>

namespace Orbfetch {

class OutputFile {
public:
    // Creates the temporary file; check error() afterwards.
    explicit OutputFile(std::string path);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Appends; after the first failure further writes are dropped.
    void write(const std::string& bytes);
    // Drops everything written so far, for a body that starts over.
    void restart();
    // Renames the temporary file onto the target. False on failure.
    bool commit();
    // Removes the temporary file.
    void discard();

    bool failed() const { return !error_.empty(); }
    // Written straight into the target, which a failure cannot restore.
    bool inPlace() const { return inPlace_; }
    // What went wrong, with the system's reason; empty while all is well.
    const std::string& error() const { return error_; }
    const std::string& path() const { return path_; }

private:
    void fail(const std::string& what);

    std::string path_;
    std::string temporaryPath_;
    std::string error_;
    int descriptor_ = -1;
    bool wroteAny_ = false;
    bool inPlace_ = false;
};

}  // namespace Orbfetch

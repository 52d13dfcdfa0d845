// The -o file: written to a temporary file beside the target and renamed onto
// it only when the transfer completed, so that a failed or cancelled download
// never leaves a half-written file under the name the user asked for, nor
// destroys a file that was there before. The finished file keeps the mode and
// owner of the file it replaces; a symbolic link stays and its target is
// replaced. A target that exists and is no regular file (a device, a FIFO) is
// written in place instead.
#pragma once

#include <sys/types.h>

#include <string>

#include "Output.h"

namespace Orbfetch {

class OutputFile : public Output {
public:
    // Creates the temporary file; check failed() afterwards.
    explicit OutputFile(std::string path);
    ~OutputFile() override;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    void write(const std::string& bytes) override;
    void restart() override;
    // Renames the temporary file onto the target, or with appendOnCommit()
    // appends it to the target.
    bool commit() override;
    // Removes the temporary file.
    void fail() override;
    std::string afterFailure() const override;

    // For a resumed download whose server sent the rest: commit() then adds
    // the body to the end of the existing target instead of replacing it.
    void appendOnCommit() { append_ = true; }
    // The size of the existing regular target, 0 when there is none.
    off_t existingSize() const { return existingSize_; }
    bool inPlace() const { return inPlace_; }

private:
    bool openTarget();
    bool createTemporary();
    bool appendToTarget();
    void removeTemporary();

    std::string path_;
    // The file actually written: `path_` with its symbolic links resolved.
    std::string target_;
    std::string temporaryPath_;
    int descriptor_ = -1;
    off_t existingSize_ = 0;
    bool wroteAny_ = false;
    bool inPlace_ = false;
    bool append_ = false;
};

}  // namespace Orbfetch

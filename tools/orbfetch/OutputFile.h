// The -o file: written to a temporary file beside the target and renamed onto
// it only when the transfer completed, so that a failed or cancelled download
// never leaves a half-written file under the name the user asked for, nor
// destroys a file that was there before. The finished file keeps the mode and
// owner of the file it replaces; a symbolic link stays and its target is
// replaced. A target that exists and is no regular file (a device, a FIFO) is
// written in place instead.
//
// A transfer that fails after some bytes may keep them (keepPartial) as
// FILE.part beside the target, with the mode and owner the target would have
// got; a resumed download (-C -) continues such a file, and it becomes FILE
// once the rest has come.
#pragma once

#include <sys/types.h>

#include <string>

#include "Output.h"

namespace Orbfetch {

class OutputFile : public Output {
public:
    // Creates the temporary file; check failed() afterwards. `resume`: an
    // existing FILE.part is what the download continues.
    OutputFile(std::string path, bool resume);
    ~OutputFile() override;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    void write(const std::string& bytes) override;
    void restart() override;
    // Renames the temporary file onto the target, or with appendOnCommit()
    // appends it to the target.
    bool commit() override;
    // Removes the temporary file (unless keepPartial kept it).
    void fail() override;
    // The transfer failed: keeps the bytes it wrote as FILE.part instead of
    // removing them. `continuation`: they are the rest of the FILE.part this
    // download resumed, and are added to its end; otherwise they are the
    // start of the body and replace any FILE.part. False, with nothing kept,
    // when nothing was written or they cannot be kept.
    bool keepPartial(bool continuation);
    std::string afterFailure() const override;

    // For a resumed download whose server sent the rest: commit() then adds
    // the body to the end of the existing target instead of replacing it.
    void appendOnCommit() { append_ = true; }
    // The size of the FILE.part resumed, or else of the existing regular
    // target; 0 when there is none.
    off_t existingSize() const { return existingSize_; }
    bool inPlace() const { return inPlace_; }

private:
    bool openTarget();
    bool createTemporary();
    bool appendTo(const std::string& path);
    void removeTemporary();
    void findPart();

    std::string path_;
    // The file actually written: `path_` with its symbolic links resolved.
    std::string target_;
    std::string temporaryPath_;
    // `target_` + ".part".
    std::string partPath_;
    // The download continues the FILE.part there was.
    bool resumesPart_ = false;
    // Body bytes written since the last restart, and what keepPartial kept.
    off_t written_ = 0;
    off_t kept_ = 0;
    int descriptor_ = -1;
    off_t existingSize_ = 0;
    bool wroteAny_ = false;
    bool inPlace_ = false;
    bool append_ = false;
};

}  // namespace Orbfetch

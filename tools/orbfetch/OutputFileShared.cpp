// The parts of OutputFile alike on every system: which files a download
// starts from, and what became of them after a failure.
#include "OutputFile.h"

#include <string>
#include <utility>

namespace Orbfetch {

OutputFile::OutputFile(std::string path, bool resume) : path_(std::move(path)), target_(path_) {
    if (openTarget()) {
        partPath_ = target_ + ".part";
        if (resume) {
            findPart();
        }
        createTemporary();
    }
}

std::string OutputFile::afterFailure() const {
    if (inPlace()) {
        return "'" + path_ + (wroteAny_ ? "' received only part of the body" : "' received nothing");
    }
    if (kept_ > 0) {
        return "the " + std::to_string(kept_) + " bytes so far are kept in '" + partPath_ +
               "' (-C - continues them), '" + path_ + "' is untouched";
    }
    if (resumesPart_) {
        return "'" + partPath_ + "' is left as it was, '" + path_ + "' is untouched";
    }
    return "the partial download was removed, '" + path_ + "' is untouched";
}

}  // namespace Orbfetch

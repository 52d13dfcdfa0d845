// What became of the -o file after a failed download, alike on every system.
#include "OutputFile.h"

#include <string>

namespace Orbfetch {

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

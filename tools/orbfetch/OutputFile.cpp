#include "OutputFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Orbfetch {

OutputFile::OutputFile(std::string path) : path_(std::move(path)) {
    struct stat target {};
    if (::stat(path_.c_str(), &target) == 0 && !S_ISREG(target.st_mode)) {
        // A device or FIFO (say /dev/null) is written into: renaming a file
        // onto it would replace it.
        inPlace_ = true;
        descriptor_ = ::open(path_.c_str(), O_WRONLY | O_CLOEXEC);
        if (descriptor_ < 0) {
            fail("cannot write '" + path_ + "'");
        }
        return;
    }
    std::string pattern = path_ + ".orbfetch-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    descriptor_ = mkstemp(name.data());
    if (descriptor_ < 0) {
        fail("cannot create a file next to '" + path_ + "'");
        return;
    }
    temporaryPath_ = name.data();
    // mkstemp makes the file private (0600); the finished file gets the
    // permissions any new file would get under the user's umask.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(descriptor_, 0666 & ~mask);
}

OutputFile::~OutputFile() {
    discard();
}

void OutputFile::fail(const std::string& what) {
    if (error_.empty()) {
        error_ = what + ": " + std::strerror(errno);
    }
}

void OutputFile::write(const std::string& bytes) {
    if (descriptor_ < 0 || failed()) {
        return;
    }
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t written = ::write(descriptor_, bytes.data() + done, bytes.size() - done);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            fail("cannot write '" + path_ + "'");
            return;
        }
        done += static_cast<std::size_t>(written);
        wroteAny_ = true;
    }
}

void OutputFile::restart() {
    if (descriptor_ < 0 || failed() || !wroteAny_) {
        return;
    }
    if (inPlace()) {
        errno = ESPIPE;
        fail("cannot take back what went into '" + path_ + "' before the transfer started again");
        return;
    }
    if (::ftruncate(descriptor_, 0) != 0 || ::lseek(descriptor_, 0, SEEK_SET) != 0) {
        fail("cannot write '" + path_ + "'");
        return;
    }
    wroteAny_ = false;
}

bool OutputFile::commit() {
    if (descriptor_ < 0 || failed()) {
        return false;
    }
    const int descriptor = descriptor_;
    descriptor_ = -1;
    if (::close(descriptor) != 0) {
        fail("cannot write '" + path_ + "'");
        if (!inPlace()) {
            ::unlink(temporaryPath_.c_str());
        }
        return false;
    }
    if (inPlace()) {
        return true;
    }
    if (std::rename(temporaryPath_.c_str(), path_.c_str()) != 0) {
        fail("cannot rename the download to '" + path_ + "'");
        ::unlink(temporaryPath_.c_str());
        return false;
    }
    temporaryPath_.clear();
    return true;
}

void OutputFile::discard() {
    if (descriptor_ >= 0) {
        ::close(descriptor_);
        descriptor_ = -1;
    }
    if (!temporaryPath_.empty()) {
        ::unlink(temporaryPath_.c_str());
        temporaryPath_.clear();
    }
}

}  // namespace Orbfetch

#include "OutputFile.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Orbfetch {
namespace {

// "a/b" gives "a", "/b" gives "/" and a bare "b" gives ".", so the result can always be passed to
// pathconf.
std::string directoryOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

// "NAME.orbfetch-XXXXXX" beside `path`, with NAME shortened when the whole
// would pass the directory's limit on the length of a name.
std::string temporaryPattern(const std::string& path) {
    static const std::string suffix = ".orbfetch-XXXXXX";
    const auto slash = path.rfind('/');
    const std::string prefix = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    long limit = ::pathconf(directoryOf(path).c_str(), _PC_NAME_MAX);
    if (limit <= 0) {
        limit = NAME_MAX;
    }
    // The suffix has 16 characters: with a limit of 255 there is room for 239, so a name of 250 is
    // cut to 239 and the whole is exactly 255.
    const std::size_t room = static_cast<std::size_t>(limit) > suffix.size() ? limit - suffix.size() : 0;
    if (name.size() > room) {
        name.resize(room);
    }
    return prefix + name + suffix;
}

// A write may take fewer bytes than asked, or be interrupted by a signal before taking any; the
// loop goes on from `done` in both cases. On false, errno still holds the reason for the caller's
// message.
bool writeAll(int descriptor, const char* data, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t written = ::write(descriptor, data + done, size - done);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        done += static_cast<std::size_t>(written);
    }
    return true;
}

}  // namespace

// Only a regular file of that name: a link there was not left by orbfetch.
void OutputFile::findPart() {
    struct stat part {};
    if (::lstat(partPath_.c_str(), &part) == 0 && S_ISREG(part.st_mode)) {
        resumesPart_ = true;
        existingSize_ = part.st_size;
    }
}

OutputFile::~OutputFile() {
    // After a successful commit() the descriptor is -1 and the temporary path empty, so this does
    // nothing; otherwise it cleans up an output that was never concluded.
    fail();
}

// Decides what is written: the file itself (a device, a FIFO), or a temporary
// file beside the symbolic links' final target. False when that is settled.
bool OutputFile::openTarget() {
    struct stat link {};
    // A path that does not exist yet is no error; if its directory is missing too, creating the
    // temporary file reports that.
    if (::lstat(path_.c_str(), &link) != 0) {
        return true;
    }
    if (S_ISLNK(link.st_mode)) {
        char* resolved = ::realpath(path_.c_str(), nullptr);
        if (resolved == nullptr) {
            setError("'" + path_ + "' is a symbolic link whose target cannot be reached", errno);
            return false;
        }
        // Renaming onto the link's own path would replace the link, so the rename has to go to the
        // file it leads to.
        target_ = resolved;
        std::free(resolved);
    }
    struct stat target {};
    if (::stat(target_.c_str(), &target) == 0 && !S_ISREG(target.st_mode)) {
        // Renaming a file onto a device (say /dev/null) would replace it.
        inPlace_ = true;
        descriptor_ = ::open(target_.c_str(), O_WRONLY | O_CLOEXEC);
        if (descriptor_ < 0) {
            setError("cannot write '" + path_ + "'", errno);
        }
        return false;
    }
    // Fetch.cpp starts a resumed download at this size: 1000 bytes here lead to the request
    // "bytes=1000-".
    existingSize_ = target.st_size;
    return true;
}

bool OutputFile::createTemporary() {
    const std::string pattern = temporaryPattern(target_);
    // mkostemp replaces the X's in place, so it needs a writable, null-terminated copy, from which
    // the final name is then read.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    descriptor_ = ::mkostemp(name.data(), O_CLOEXEC);
    if (descriptor_ < 0) {
        setError("cannot create a file next to '" + path_ + "'", errno);
        return false;
    }
    temporaryPath_ = name.data();
    struct stat existing {};
    if (::stat(target_.c_str(), &existing) == 0) {
        // The replacement is the same file to everyone who could read the old
        // one: a private file (a key, a token) must not become readable. The
        // owner can be kept only where the system allows it.
        if (existing.st_uid != ::geteuid() || existing.st_gid != ::getegid()) {
            (void)::fchown(descriptor_, existing.st_uid, existing.st_gid);
        }
        ::fchmod(descriptor_, existing.st_mode & 07777);
    } else {
        // mkstemp makes the file private (0600); a new file gets the
        // permissions any new file would get under the user's umask.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        ::fchmod(descriptor_, 0666 & ~mask);
    }
    return true;
}

void OutputFile::write(const std::string& bytes) {
    if (descriptor_ < 0 || failed()) {
        return;
    }
    if (!writeAll(descriptor_, bytes.data(), bytes.size())) {
        setError("cannot write '" + path_ + "'", errno);
        return;
    }
    wroteAny_ = wroteAny_ || !bytes.empty();
    written_ += static_cast<off_t>(bytes.size());
}

void OutputFile::restart() {
    if (descriptor_ < 0 || failed() || !wroteAny_) {
        return;
    }
    if (inPlace()) {
        setError("cannot take back what went into '" + path_ + "' before the transfer started again", ESPIPE);
        return;
    }
    if (::ftruncate(descriptor_, 0) != 0 || ::lseek(descriptor_, 0, SEEK_SET) != 0) {
        setError("cannot write '" + path_ + "'", errno);
        return;
    }
    wroteAny_ = false;
    written_ = 0;
}

bool OutputFile::appendTo(const std::string& path) {
    const int target = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (target < 0) {
        setError("cannot append to '" + path_ + "'", errno);
        return false;
    }
    bool done = ::lseek(descriptor_, 0, SEEK_SET) == 0;
    std::vector<char> buffer(1 << 16);
    while (done) {
        const ssize_t count = ::read(descriptor_, buffer.data(), buffer.size());
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            done = count == 0;
            break;
        }
        done = writeAll(target, buffer.data(), static_cast<std::size_t>(count));
    }
    if (!done) {
        setError("cannot append to '" + path_ + "'", errno);
    }
    if (::close(target) != 0 && done) {
        setError("cannot append to '" + path_ + "'", errno);
        done = false;
    }
    return done;
}

bool OutputFile::commit() {
    if (descriptor_ < 0 || failed()) {
        return false;
    }
    if (append_) {
        bool appended = appendTo(resumesPart_ ? partPath_ : target_);
        fail();
        if (appended && resumesPart_ && std::rename(partPath_.c_str(), target_.c_str()) != 0) {
            setError("cannot rename '" + partPath_ + "' to '" + path_ + "'", errno);
            appended = false;
        }
        return appended;
    }
    const int descriptor = descriptor_;
    descriptor_ = -1;
    if (::close(descriptor) != 0) {
        setError("cannot write '" + path_ + "'", errno);
        removeTemporary();
        return false;
    }
    if (inPlace()) {
        return true;
    }
    if (std::rename(temporaryPath_.c_str(), target_.c_str()) != 0) {
        setError("cannot rename the download to '" + path_ + "'", errno);
        removeTemporary();
        return false;
    }
    temporaryPath_.clear();
    if (resumesPart_) {
        // A whole body replaced what the part held.
        ::unlink(partPath_.c_str());
    }
    return true;
}

bool OutputFile::keepPartial(bool continuation) {
    if (descriptor_ < 0 || inPlace() || failed() || !wroteAny_ || temporaryPath_.empty()) {
        return false;
    }
    if (continuation) {
        // Only the part this download resumed can be continued.
        const bool kept = resumesPart_ && appendTo(partPath_);
        kept_ = kept ? existingSize_ + written_ : 0;
        fail();
        return kept;
    }
    const int descriptor = descriptor_;
    descriptor_ = -1;
    if (::close(descriptor) != 0 || std::rename(temporaryPath_.c_str(), partPath_.c_str()) != 0) {
        removeTemporary();
        return false;
    }
    temporaryPath_.clear();
    kept_ = written_;
    return true;
}

// Can be called repeatedly: both members are reset once handled. Fetch.cpp relies on this when a
// signal stops the transfer, as failure() and then settle() call it.
void OutputFile::fail() {
    if (descriptor_ >= 0) {
        ::close(descriptor_);
        descriptor_ = -1;
    }
    removeTemporary();
}

void OutputFile::removeTemporary() {
    if (!temporaryPath_.empty()) {
        ::unlink(temporaryPath_.c_str());
        temporaryPath_.clear();
    }
}

}  // namespace Orbfetch

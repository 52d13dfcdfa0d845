#include "UploadFile.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef _WIN32
#include <io.h>

#include "WidePath_win.h"
#endif

#include "Arguments.h"
#include "Printable.h"

namespace Orbfetch {
namespace {

std::string named(const std::string& path) { return "-T '" + printable("@" + path) + "'"; }

std::int64_t seek(int descriptor, std::int64_t offset, int whence) {
#ifdef _WIN32
    return ::_lseeki64(descriptor, offset, whence);
#else
    return ::lseek(descriptor, static_cast<off_t>(offset), whence);
#endif
}

}  // namespace

UploadFile::UploadFile(const std::string& path) : path_(path) {
    if (path == "-") {
        descriptor_ = STDIN_FILENO;
#ifdef _WIN32
        ::_setmode(descriptor_, _O_BINARY);
#endif
    } else {
#ifdef _WIN32
        // A UTF-8 name, read as bytes.
        descriptor_ = ::_wopen(widePath(path).c_str(), _O_RDONLY | _O_BINARY);
#else
        descriptor_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
#endif
        if (descriptor_ < 0) {
            throw InvalidArgument(named(path) + ": cannot read it: " + std::strerror(errno));
        }
        ownsDescriptor_ = true;
    }
#ifdef _WIN32
    // 64-bit sizes and offsets: an i686 off_t stops at 2 GiB.
    struct _stat64 status {};
    if (::_fstat64(descriptor_, &status) == 0) {
#else
    struct stat status {};
    if (::fstat(descriptor_, &status) == 0) {
#endif
        if (S_ISDIR(status.st_mode)) {
            if (ownsDescriptor_) {
                ::close(descriptor_);
            }
            throw InvalidArgument(named(path) + ": is a folder, not a file");
        }
        // Read from the start even when standard input is a file that was
        // read from before.
        if (S_ISREG(status.st_mode) && seek(descriptor_, 0, SEEK_CUR) == 0) {
            size_ = status.st_size;
        }
    }
}

UploadFile::~UploadFile() {
    if (ownsDescriptor_) {
        ::close(descriptor_);
    }
}

std::size_t UploadFile::read(char* buffer, std::size_t size) {
    for (;;) {
        const ssize_t count = ::read(descriptor_, buffer, size);
        if (count >= 0) {
            return static_cast<std::size_t>(count);
        }
        if (errno != EINTR) {
            throw UploadReadError(named(path_) + ": cannot read it: " + std::strerror(errno));
        }
    }
}

void UploadFile::attach(Velgar::Networking::Options& options) {
    options.readCallback = [this](char* buffer, std::size_t size) { return read(buffer, size); };
    options.readLength = size_;
    options.rewindCallback = nullptr;
    if (size_ >= 0) {
        options.rewindCallback = [this] { return seek(descriptor_, 0, SEEK_SET) == 0; };
    }
}

}  // namespace Orbfetch

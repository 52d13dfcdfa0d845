// UploadFile: the file -T sends, streamed as the transfer goes through the
// request's read callback, so that memory stays small whatever its size; "-"
// is standard input. A regular file announces its size and can be read again
// from the start (for a 307, 308 or a retry); anything else goes chunked,
// once.
//
//   UploadFile file(arguments.uploadFile);   // throws InvalidArgument
//   file.attach(options);
//   client.send(request, "PUT", "", options);
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#include <Networking/Networking.h>

namespace Orbfetch {

// Thrown from the read callback when the file cannot be read on; the
// transfer ends with curl's read error (26).
struct UploadReadError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class UploadFile {
public:
    // Throws InvalidArgument when `path` cannot be opened or is a folder.
    explicit UploadFile(const std::string& path);
    ~UploadFile();
    UploadFile(const UploadFile&) = delete;
    UploadFile& operator=(const UploadFile&) = delete;

    // Sets `options`' read, length and rewind callbacks to this file, which
    // must outlive their use.
    void attach(Velgar::Networking::Options& options);

private:
    std::size_t read(char* buffer, std::size_t size);

    std::string path_;
    int descriptor_ = -1;
    bool ownsDescriptor_ = false;
    // -1: not a regular file.
    std::int64_t size_ = -1;
};

}  // namespace Orbfetch

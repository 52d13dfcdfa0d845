// StreamedSource: a request body held in memory and handed out through
// Options::readCallback in pieces of at most `piece` bytes, with a rewind
// that can be given or withheld, for the tests of streamed uploads.
//
//   Velgar::Testing::StreamedSource source(patternBytes(100000), 1000);
//   source.attach(options, /*withLength=*/true, /*rewindable=*/false);
//   client->send(request, "PUT", "", options);
//   EXPECT_EQ(source.rewinds, 0);
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

#include <Networking/Http/Request.h>

namespace Velgar::Testing {

struct StreamedSource {
    StreamedSource(std::string body, std::size_t piece) : body(std::move(body)), piece(piece) {}

    // Points `options`' callbacks at this source, which must outlive them.
    void attach(Networking::Options& options, bool withLength, bool rewindable) {
        options.readCallback = [this](char* buffer, std::size_t size) {
            const std::size_t given = std::min({size, piece, body.size() - position});
            std::memcpy(buffer, body.data() + position, given);
            position += given;
            return given;
        };
        options.readLength = withLength ? static_cast<std::int64_t>(body.size()) : -1;
        options.rewindCallback = nullptr;
        if (rewindable) {
            options.rewindCallback = [this] {
                ++rewinds;
                position = 0;
                return true;
            };
        }
    }

    std::string body;
    std::size_t piece;
    std::size_t position = 0;
    int rewinds = 0;
};

}  // namespace Velgar::Testing

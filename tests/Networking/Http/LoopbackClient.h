// The fixture of the HTTP client tests: a network client, the options of its
// requests, and a request helper; plus the reading of a request head that a
// RawServer recorded.
//
//   class MyTest : public Velgar::Testing::LoopbackClientTest {
//   protected:
//       Velgar::Testing::TestServer server;
//   };
//   TEST_F(MyTest, Fetches) { EXPECT_EQ(get(server.url("/echo")).statusCode, 200); }
#pragma once

#include <Networking/Http/HttpClient.h>

#include <Support/RequestFor.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace Velgar::Testing {

class LoopbackClientTest : public ::testing::Test {
protected:
    Networking::Response get(const std::string& url) { return client->get(requestFor(url), options); }

    std::unique_ptr<Networking::IHttpClient> client =
        Networking::createHttpClient(Networking::HttpClientType::Cpr);
    Networking::Options options;
};

// The lines of a request head (up to its empty line), without line ends.
inline std::vector<std::string> headLines(const std::string& head) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = head.find("\r\n", start)) != std::string::npos; start = end + 2) {
        if (end == start) {
            break;
        }
        lines.push_back(head.substr(start, end - start));
    }
    return lines;
}

inline std::vector<std::string> linesStartingWith(const std::string& head,
                                                  const std::string& prefix) {
    std::vector<std::string> found;
    for (const std::string& line : headLines(head)) {
        if (line.compare(0, prefix.size(), prefix) == 0) {
            found.push_back(line);
        }
    }
    return found;
}

// What follows the head's empty line.
inline std::string bodyOf(const std::string& request) {
    const std::size_t end = request.find("\r\n\r\n");
    return end == std::string::npos ? std::string() : request.substr(end + 4);
}

}  // namespace Velgar::Testing

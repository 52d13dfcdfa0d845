// A request body streamed from Options::readCallback through both retrying
// adapters over the real client: a further attempt sends the body again,
// whole, only once the caller's rewindCallback put it back at its start;
// without one the first attempt is the answer and its message says why.
#include <Networking/Adapters/Adapters.h>

#include <Support/RequestFor.h>
#include <Support/ScriptedServer.h>
#include <Support/StreamedSource.h>
#include <Support/TestServer.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Velgar::Networking {
namespace {

using Testing::patternBytes;
using Testing::requestFor;
using Testing::ScriptedServer;
using Testing::StreamedSource;
using ClientPointer = std::shared_ptr<IHttpClient>;

ClientPointer realClient() { return createHttpClient(HttpClientType::Cpr); }

struct Retrying {
    const char* name;
    std::function<ClientPointer()> make;
    // The first answer, which the adapter retries.
    ScriptedServer::Answer first;
    ErrorCode firstError;
};

// The two adapters meet a retryable first answer by different routes: the first gets a complete
// 503, which counts as no transport error, the second a 200 whose body never ends and so runs into
// the time limit.
std::vector<Retrying> retryingAdapters() {
    RetryPolicy policy;
    policy.initialDelay = std::chrono::milliseconds(10);
    // Takes the request method out of the question, so that only the body's rewindability decides
    // between one attempt and two.
    policy.retryUnsafeMethods = true;
    // The head arrives but the body stops after 10 of its 100 bytes, so the attempt has status 200
    // and still ends as a time-out.
    ScriptedServer::Answer stalled{200, {}, patternBytes(100), 10};
    return {
        {"retry policy adapter, 503",
         [policy] { return ClientPointer(addRetryPolicyAdapter(NotNull(realClient()), policy)); },
         ScriptedServer::Answer{503, {}, "busy"}, ErrorCode::Ok},
        {"retries adapter, time-out",
         [] {
             // One second is enough to give up on the stalled answer; the second attempt gets five
             // to send the whole body again.
             return ClientPointer(addRetriesAdapter(
                 NotNull(realClient()),
                 {{std::chrono::seconds(1), nullptr}, {std::chrono::seconds(5), nullptr}}));
         },
         stalled, ErrorCode::OperationTimedOut},
    };
}

TEST(StreamedUploadRetriesTest, FurtherAttemptOnlyWhenRewound) {
    for (const Retrying& adapter : retryingAdapters()) {
        for (const bool rewindable : {true, false}) {
            SCOPED_TRACE(std::string(adapter.name) + (rewindable ? ", rewindable" : ", one pass"));
            // The second answer is scripted in the one-pass case too, so a single request there
            // shows that the adapter held back, not that the server had nothing left to say.
            ScriptedServer server({adapter.first, ScriptedServer::Answer{200, {}, "stored"}});
            const ClientPointer client = adapter.make();
            StreamedSource source(patternBytes(300000), 10000);
            Options options;
            // The last argument decides whether the options carry a rewindCallback.
            source.attach(options, true, rewindable);

            const Response response =
                client->send(requestFor(server.url("/upload")), "PUT", "", options);

            const std::vector<std::string> requests = server.requests();
            if (rewindable) {
                EXPECT_EQ(response.statusCode, 200);
                EXPECT_EQ(response.text, "stored");
                EXPECT_EQ(source.rewinds, 1);
                ASSERT_EQ(requests.size(), 2u);
                for (const std::string& request : requests) {
                    const std::size_t end = request.find("\r\n\r\n");
                    ASSERT_NE(end, std::string::npos);
                    // The body starts four bytes after the found position, past the blank line.
                    // Comparing inside EXPECT_TRUE keeps a failure from printing 300000 bytes
                    // twice.
                    EXPECT_TRUE(request.substr(end + 4) == source.body);
                }
            } else {
                EXPECT_EQ(requests.size(), 1u);
                // What comes back is the first attempt's own outcome: 503 with Ok for the policy
                // adapter, 200 with OperationTimedOut for the other.
                EXPECT_EQ(response.statusCode, adapter.first.status);
                EXPECT_EQ(response.error.code, adapter.firstError);
                // The message is filled even where the error code stays Ok, as with the 503, so a
                // caller can learn why no further attempt was made.
                EXPECT_NE(response.error.message.find("retried"), std::string::npos)
                    << response.error.message;
                EXPECT_NE(response.error.message.find("rewindCallback"), std::string::npos);
                if (adapter.first.status == 503) {
                    EXPECT_EQ(response.text, "busy");  // kept for the caller, not dropped
                }
            }
        }
    }
}

}  // namespace
}  // namespace Velgar::Networking

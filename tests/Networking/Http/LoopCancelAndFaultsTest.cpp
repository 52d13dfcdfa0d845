// The network client on a loop when things go wrong: cancellation (at once,
// its connection closed, no descriptor left open), servers that stall, close
// or refuse (only their own transfer fails), callbacks that start or cancel
// transfers, and exceptions from each kind of callback.
#include <Networking/Http/HttpClient.h>
#include <Networking/Http/TransferLoop.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <tests/Support/CountingServer.h>
#include <tests/Support/RawServer.h>
#include <tests/Support/RequestFor.h>
#include <tests/Support/ScriptedServer.h>
#include <tests/Support/TestServer.h>

#ifdef _WIN32
#include <winsock2.h>
#include <windows.h>
#else
#include <dirent.h>
#endif

namespace Velgar::Networking {
namespace {

using namespace std::chrono_literals;
using Testing::requestFor;

// Records what a completion callback delivered. `completions` is a count and not a flag, so a test
// can tell "not called yet" (0) from "called twice" (2). `response` is empty until the first call,
// so check the count or run the loop to its end before reading it.
struct Outcome {
    std::optional<Response> response;
    int completions = 0;
};

// The returned callback holds a reference, so the Outcome must stay alive and at the same address
// until the transfer has completed or its loop is gone.
std::function<void(Response)> into(Outcome& outcome) {
    return [&outcome](Response response) {
        ++outcome.completions;
        outcome.response = std::move(response);
    };
}

// For the tests that look at what happens to connections afterwards: only a client that keeps them
// could hand a half-read one to the next request.
std::unique_ptr<IHttpClient> reusingClient() {
    ClientSettings settings;
    settings.reuseConnections = true;
    return createHttpClient(HttpClientType::Cpr, settings);
}

// Drives the loop until `done` holds (or it ran dry).
void driveUntil(TransferLoop& loop, const std::function<bool()>& done) {
    // The time limit keeps a transfer that hangs from blocking the test run. Since the function
    // may return without `done` holding, callers must check the condition themselves.
    const auto limit = std::chrono::steady_clock::now() + 10s;
    while (!done() && !loop.idle() && std::chrono::steady_clock::now() < limit) {
        // Short slices let `done` be asked again soon after something has happened.
        loop.runFor(5ms);
    }
}

// Runs in three steps: two plain requests show that connections are shared at all, a third is
// cancelled in the middle of its body, and a fourth shows which connection is used afterwards.
TEST(LoopCancel, EndsATransferAtOnceAndItsConnectionIsNotReused) {
    Testing::TestServer server;
    // libcurl's remark for each connection it opens.
    int connections = 0;
    ClientSettings settings;
    settings.reuseConnections = true;
    settings.trace = [&connections](TraceKind kind, const std::string& line) {
        // Adds 1 if the line is libcurl's remark and begins with "Connected to", else 0. rfind()
        // with position 0 looks at the start of the line only.
        connections += kind == TraceKind::Info && line.rfind("Connected to", 0) == 0;
    };
    const std::unique_ptr<IHttpClient> client = createHttpClient(HttpClientType::Cpr, settings);
    TransferLoop loop;

    // The control: one after the other, two requests share a connection.
    Outcome first;
    Outcome second;
    client->start(loop, requestFor(server.url("/echo")), "GET", "", Options{}, into(first));
    loop.run();
    // Started only after the first has finished, because a connection can be taken over only once
    // it is idle. Two requests started together could each open their own.
    client->start(loop, requestFor(server.url("/echo")), "GET", "", Options{}, into(second));
    loop.run();
    ASSERT_EQ(second.response->error.code, ErrorCode::Ok);
    EXPECT_EQ(connections, 1);

    // Half-way through a long body.
    std::size_t received = 0;
    Options options;
    options.writeCallback = [&](std::string chunk) { received += chunk.size(); };
    Outcome cancelled;
    const TransferId id =
        client->start(loop, requestFor(server.url("/paced?count=100&size=1000&interval=20")), "GET",
                      "", options, into(cancelled));
    // Returns once the first chunk has arrived, which leaves the transfer in the middle of its
    // body.
    driveUntil(loop, [&] { return received > 0; });
    ASSERT_GT(received, 0u);
    // Kept so that the check after the cancellation can show that not one more byte reached the
    // write callback.
    const std::size_t receivedWhenCancelled = received;
    // cancel() returns true only for the call that does the cancelling. It merely marks the
    // transfer; the completion is delivered the next time the loop runs, for which runFor(0ms) is
    // enough.
    EXPECT_TRUE(loop.cancel(id));
    EXPECT_FALSE(loop.cancel(id));  // already on its way out
    EXPECT_EQ(cancelled.completions, 0);  // never from inside cancel()
    loop.runFor(0ms);
    ASSERT_EQ(cancelled.completions, 1);
    EXPECT_EQ(cancelled.response->error.code, ErrorCode::RequestCancelled);
    EXPECT_EQ(received, receivedWhenCancelled);
    EXPECT_TRUE(loop.idle());

    // The two plain requests and the cancelled one are expected to share the first connection.
    // This request has to open the second, which makes the total of 2 checked below.
    Outcome after;
    client->start(loop, requestFor(server.url("/echo")), "GET", "", Options{}, into(after));
    loop.run();
    EXPECT_EQ(after.response->error.code, ErrorCode::Ok);
    EXPECT_EQ(cancelled.completions, 1);
    // The cancelled one was closed, not kept half-read for the next.
    EXPECT_EQ(connections, 2);
    // The id of a transfer that has completed is no longer known to the loop, so cancelling it
    // does nothing and returns false.
    EXPECT_FALSE(loop.cancel(id));
}

// What the process holds open: its descriptors on Linux, its handles
// (sockets among them) on Windows.
std::size_t openDescriptors() {
#ifdef _WIN32
    DWORD count = 0;
    // A failed query is reported as 0, the same value the other branch returns without a folder;
    // callers take it as "cannot be counted".
    return GetProcessHandleCount(GetCurrentProcess(), &count) ? count : 0;
#else
    std::size_t count = 0;
    DIR* folder = opendir("/proc/self/fd");
    if (folder == nullptr) {
        return 0;
    }
    // This also counts "." and ".." and the descriptor opendir() holds itself. They are the same
    // in every call, so they cancel out when two counts are compared.
    while (readdir(folder) != nullptr) {
        ++count;
    }
    closedir(folder);
    return count;
#endif
}

// `count` requests, each cancelled on its way; all completed as cancelled.
void startAndCancel(IHttpClient& client, TransferLoop& loop, const std::string& url, int count) {
    // The callbacks below refer to this local counter, so the loop has to be run dry before the
    // function returns.
    int cancelledCount = 0;
    for (int i = 0; i < count; ++i) {
        const TransferId id =
            client.start(loop, requestFor(url), "GET", "", Options{}, [&](Response response) {
                cancelledCount += response.error.code == ErrorCode::RequestCancelled;
            });
        // Far enough for most to connect and send their request.
        loop.runFor(i % 2 == 0 ? 1ms : 0ms);
        // The callers use a path with a long delay, so the transfer cannot have finished by itself
        // and cancel() must still find it.
        ASSERT_TRUE(loop.cancel(id));
    }
    // cancel() does not call completions itself, so any that are still pending are delivered here,
    // before they are counted.
    loop.run();
    EXPECT_EQ(cancelledCount, count);
    EXPECT_TRUE(loop.idle());
}

// Compares the descriptor count before and after a thousand cancelled transfers. The order
// matters: a short warm-up, then the baseline, then the real round, each round with a server of
// its own that is destroyed before counting.
TEST(LoopCancel, AThousandCancellationsInARowLeaveNoDescriptorOpen) {
#if !defined(__linux__) && !defined(_WIN32)
    GTEST_SKIP() << "counts /proc/self/fd (Linux) or the process's handles (Windows)";
#else
    // Client and loop outlive both rounds, so whatever they keep open for themselves is part of
    // both counts.
    const std::unique_ptr<IHttpClient> client = reusingClient();
    TransferLoop loop;
    {
        // What the first requests set up for good (Winsock's own handles).
        Testing::TestServer server;
        startAndCancel(*client, loop, server.url("/delay/20000"), 20);
    }
    // Taken after the warm-up server has been destroyed, so that its sockets do not inflate the
    // baseline and hide a leak.
    const std::size_t before = openDescriptors();
    if (before == 0) {
        GTEST_SKIP() << "no count of the process's descriptors or handles here (Wine gives none)";
    }
    {
        Testing::TestServer server;
        // With this many rounds even a leak on some of the cancellations shows up as a clear
        // difference.
        startAndCancel(*client, loop, server.url("/delay/20000"), 1000);
    }
    // The server is gone with its sockets; what is left open would be ours.
    EXPECT_EQ(openDescriptors(), before);
#endif
}

// Three good transfers and five faulty ones run at the same time on one loop. Each faulty one must
// end with an error, and the good ones must not notice.
TEST(LoopFaults, AServerThatStallsClosesResetsOrRefusesFailsOnlyItsOwnTransfer) {
    Testing::TestServer good;
    Testing::ScriptedServer::Answer stalling{200, {}, std::string(100000, 's'), 1000};
    Testing::ScriptedServer stalls({stalling});
    // Announces 100000 bytes but sends 1000 and then closes. The client can tell the early end
    // from a complete body only by the announced length.
    Testing::RawServer closesMidBody([](const std::string&, std::size_t) {
        return "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n" + std::string(1000, 'c');
    });
    Testing::RawServer resetsMidBody(
        [](const std::string&, std::size_t) {
            return "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n" + std::string(1000, 'r');
        },
        Testing::RawServer::Ending::Reset);
    Testing::RawServer closesAtOnce(Testing::RawServer::Mode::CloseWithoutAnswer);
    // A closed port answers the connection attempt with a reset.
    const std::string refuses =
        "http://127.0.0.1:" + std::to_string(Testing::closedLoopbackPort()) + "/";

    const std::unique_ptr<IHttpClient> client = createHttpClient(HttpClientType::Cpr);
    TransferLoop loop;
    Options limited;
    // Only the faulty transfers get this limit. The stalling server depends on it, and the good
    // transfers must succeed without one.
    limited.timeoutMs = 1000ms;
    struct Faulty {
        const char* name;
        std::string url;
        Outcome outcome;
    };
    // The vector is complete before into() takes references to its elements. Adding an element
    // later could move them and leave the callbacks with dangling references.
    std::vector<Faulty> faulty = {{"stalls", stalls.url("/"), {}},
                                  {"closes mid-body", closesMidBody.url("/"), {}},
                                  {"resets mid-body", resetsMidBody.url("/"), {}},
                                  {"closes without an answer", closesAtOnce.url("/"), {}},
                                  {"refuses", refuses, {}}};
    std::vector<Outcome> fine(3);
    for (Outcome& outcome : fine) {
        client->start(loop, requestFor(good.url("/delay/300")), "GET", "", Options{}, into(outcome));
    }
    for (Faulty& each : faulty) {
        client->start(loop, requestFor(each.url), "GET", "", limited, into(each.outcome));
    }
    loop.run();
    for (const Faulty& each : faulty) {
        SCOPED_TRACE(each.name);
        ASSERT_EQ(each.outcome.completions, 1);
        EXPECT_NE(each.outcome.response->error.code, ErrorCode::Ok);
    }
    // Index 0 is the "stalls" entry, so that one must stay first in the list. For the other faults
    // any error code will do.
    EXPECT_EQ(faulty[0].outcome.response->error.code, ErrorCode::OperationTimedOut);
    for (const Outcome& outcome : fine) {
        ASSERT_EQ(outcome.completions, 1);
        EXPECT_EQ(outcome.response->error.code, ErrorCode::Ok);
        EXPECT_EQ(outcome.response->text, "delayed");
    }
    // All three delayed requests were waiting at the server together, so the faulty neighbours did
    // not make the loop handle them one after the other.
    EXPECT_EQ(good.mostConcurrentDelays(), 3u);
}

// Four transfers share the loop: one that only waits, one whose write callback starts another, one
// that cancels the waiting one, and one that cancels itself. A single run() has to see all of them
// through, including those started while it is running.
TEST(LoopCallbacks, MayStartAndCancelTransfersOfTheSameLoop) {
    Testing::TestServer server;
    const std::unique_ptr<IHttpClient> client = createHttpClient(HttpClientType::Cpr);
    TransferLoop loop;

    // A transfer that waits, for the others to cancel.
    Outcome waiting;
    const TransferId waitingId = client->start(loop, requestFor(server.url("/delay/10000")), "GET",
                                               "", Options{}, into(waiting));

    // Its write callback starts a transfer, whose completion starts another.
    Outcome fromWrite;
    Outcome fromCompletion;
    Options starts;
    // A body of this size can arrive in several chunks, each of which calls the callback. The flag
    // makes sure that only the first one starts a transfer.
    bool started = false;
    starts.writeCallback = [&](std::string) {
        if (started) {
            return;
        }
        started = true;
        client->start(loop, requestFor(server.url("/echo")), "GET", "", Options{},
                      [&](Response response) {
                          // Recorded by hand instead of through into(), because this completion
                          // has to start the next transfer as well.
                          fromWrite.response = response;
                          ++fromWrite.completions;
                          client->start(loop, requestFor(server.url("/bytes/10")), "GET", "",
                                        Options{}, into(fromCompletion));
                      });
    };
    Outcome writer;
    client->start(loop, requestFor(server.url("/bytes/100000")), "GET", "", starts, into(writer));

    // Its head callback cancels the waiting one.
    Options cancelsOther;
    cancelsOther.headCallback = [&](std::int32_t, const HeaderMap&) {
        EXPECT_TRUE(loop.cancel(waitingId));
        // Returning true lets this transfer go on; it is expected to finish with Ok after
        // cancelling the other.
        return true;
    };
    Outcome canceller;
    client->start(loop, requestFor(server.url("/delay/100")), "GET", "", cancelsOther,
                  into(canceller));

    // Its own progress callback cancels it.
    TransferId selfId = 0;
    std::size_t chunksAfterCancel = 0;
    bool selfCancelled = false;
    Options cancelsItself;
    cancelsItself.writeCallback = [&](std::string) {
        // Counts chunks that arrive after the cancellation; the test expects none, although the
        // server still has more to send.
        if (selfCancelled) {
            ++chunksAfterCancel;
        }
    };
    cancelsItself.progressCallback = [&](std::int64_t received, std::int64_t) {
        // Progress is also reported while nothing has been received yet. Waiting for the first
        // bytes places the cancellation in the middle of the body.
        if (received > 0 && !selfCancelled) {
            selfCancelled = true;
            EXPECT_TRUE(loop.cancel(selfId));
        }
    };
    Outcome self;
    selfId = client->start(loop, requestFor(server.url("/paced?count=50&size=2000&interval=20")),
                           "GET", "", cancelsItself, into(self));

    // Returns when no transfer is left, so the completions can be checked right away.
    loop.run();
    EXPECT_EQ(writer.response->error.code, ErrorCode::Ok);
    ASSERT_EQ(fromWrite.completions, 1);
    EXPECT_EQ(fromWrite.response->error.code, ErrorCode::Ok);
    ASSERT_EQ(fromCompletion.completions, 1);
    EXPECT_EQ(fromCompletion.response->error.code, ErrorCode::Ok);
    EXPECT_EQ(canceller.response->error.code, ErrorCode::Ok);
    ASSERT_EQ(waiting.completions, 1);
    EXPECT_EQ(waiting.response->error.code, ErrorCode::RequestCancelled);
    ASSERT_EQ(self.completions, 1);
    EXPECT_EQ(self.response->error.code, ErrorCode::RequestCancelled);
    EXPECT_EQ(chunksAfterCancel, 0u);
}

// Throws from one kind of callback.
struct Thrower {
    // Serves both as the trace label and as the text of the exception. Each `arm` must throw
    // exactly this text, because the test compares the two.
    const char* kind;
    std::function<void(Options&)> arm;
    // The request needs a body to send.
    bool uploads = false;
};

// Each round pairs a throwing transfer with a harmless one on the same loop. The first run() must
// pass the exception on, and the second must finish the harmless transfer.
TEST(LoopCallbacks, AnExceptionFromEachKindEndsItsTransferCleanlyAndRunRethrowsIt) {
    const std::vector<Thrower> throwers = {
        {"write",
         [](Options& o) { o.writeCallback = [](std::string) { throw std::runtime_error("write"); }; }},
        {"head",
         [](Options& o) {
             o.headCallback = [](std::int32_t, const HeaderMap&) -> bool {
                 throw std::runtime_error("head");
             };
         }},
        {"progress",
         [](Options& o) {
             o.progressCallback = [](std::int64_t received, std::int64_t) {
                 // Throws only once body bytes have arrived, so that the connection is left
                 // half-read, which the check at the end of the round depends on.
                 if (received > 0) {
                     throw std::runtime_error("progress");
                 }
             };
         }},
        {"isCancelled",
         [](Options& o) {
             // Asked before each chunk too: it throws half-way through the body.
             auto receiving = std::make_shared<bool>(false);
             // The flag is shared by two callbacks that outlive this function, so both hold it
             // through a shared_ptr; a reference to a local would dangle.
             o.writeCallback = [receiving](std::string) { *receiving = true; };
             o.isCancelled = [receiving]() -> bool {
                 if (*receiving) {
                     throw std::runtime_error("isCancelled");
                 }
                 return false;
             };
         }},
        {"read",
         [](Options& o) {
             o.readCallback = [](char*, std::size_t) -> std::size_t {
                 throw std::runtime_error("read");
             };
         },
         true},
        {"upload progress",
         [](Options& o) {
             o.uploadProgressCallback = [](std::int64_t, std::int64_t) {
                 throw std::runtime_error("upload progress");
             };
         },
         true},
    };
    Testing::TestServer neighbour;
    for (const Thrower& thrower : throwers) {
        SCOPED_TRACE(thrower.kind);
        // Created anew for each round, so that the client ports counted at the end belong to this
        // thrower alone.
        Testing::CountingServer server;
        Testing::TestServer echo;
        const std::unique_ptr<IHttpClient> client = reusingClient();
        TransferLoop loop;
        Outcome other;
        // The delay keeps this transfer open while the other one throws, which is what makes it a
        // test of the neighbour.
        client->start(loop, requestFor(neighbour.url("/delay/300")), "GET", "", Options{},
                      into(other));
        Options options;
        thrower.arm(options);
        Outcome thrown;
        if (thrower.uploads) {
            client->start(loop, requestFor(echo.url("/echo")), "PUT", std::string(100000, 'u'),
                          options, into(thrown));
        } else {
            // The body is far larger than one chunk, so plenty is still unread when the callback
            // throws.
            client->start(loop, requestFor(server.url("/bytes/2000000")), "GET", "", options,
                          into(thrown));
        }
        try {
            loop.run();
            ADD_FAILURE() << "run() returned without the exception";
        } catch (const std::runtime_error& error) {
            // The message shows that it is this callback's own exception. EXPECT_THROW would check
            // the type alone.
            EXPECT_STREQ(error.what(), thrower.kind);
        }
        // The loop goes on with the rest; the thrower's transfer is gone.
        loop.run();
        // The exception takes the place of the completion: a transfer that ended this way is not
        // reported a second time.
        EXPECT_EQ(thrown.completions, 0);
        ASSERT_EQ(other.completions, 1);
        EXPECT_EQ(other.response->error.code, ErrorCode::Ok);
        // Uploads go to the `echo` server, which does not count ports. For the others two distinct
        // client ports are expected, one for the transfer that threw and one for the request
        // below; a reused connection would give 1.
        if (!thrower.uploads) {
            // Its connection was closed, not left half-read for the next.
            Outcome next;
            client->start(loop, requestFor(server.url("/bytes/10")), "GET", "", Options{},
                          into(next));
            loop.run();
            EXPECT_EQ(next.response->error.code, ErrorCode::Ok);
            EXPECT_EQ(server.distinctClientPorts(), 2u);
        }
    }
}

TEST(LoopCallbacks, DestroyingTheLoopFromAWriteCallbackEndsItOnceLibcurlReturns) {
    Testing::TestServer server;
    const std::unique_ptr<IHttpClient> client = createHttpClient(HttpClientType::Cpr);
    auto loop = std::make_unique<TransferLoop>();
    // The callback empties `loop` while run() is still on the stack, so the call below goes
    // through a plain pointer. It must not be used again after that call.
    TransferLoop* driven = loop.get();
    Outcome waiting;
    client->start(*loop, requestFor(server.url("/delay/10000")), "GET", "", Options{},
                  into(waiting));
    Options destroys;
    int writesAfter = 0;
    destroys.writeCallback = [&](std::string) {
        // reset() sets the pointer to null before it deletes the loop, so a chunk delivered during
        // or after the destruction would be counted in the other branch.
        if (loop) {
            loop.reset();
        } else {
            ++writesAfter;
        }
    };
    Outcome destroyer;
    client->start(*loop, requestFor(server.url("/bytes/100000")), "GET", "", destroys,
                  into(destroyer));
    // run() cannot return normally, as if all transfers were done, when its loop has been
    // destroyed beneath it; it reports this as a std::logic_error.
    EXPECT_THROW(driven->run(), std::logic_error);
    EXPECT_EQ(loop, nullptr);
    // Both were cancelled at once, each completion called once.
    EXPECT_EQ(writesAfter, 0);
    ASSERT_EQ(waiting.completions, 1);
    EXPECT_EQ(waiting.response->error.code, ErrorCode::RequestCancelled);
    ASSERT_EQ(destroyer.completions, 1);
    EXPECT_EQ(destroyer.response->error.code, ErrorCode::RequestCancelled);
}

// Unlike in the test with the other callbacks, the transfer that throws here has already finished.
// The exception must still leave run(), and the delayed transfer must stay on the loop for the
// next call.
TEST(LoopCallbacks, AnExceptionFromACompletionLeavesTheLoopUsable) {
    Testing::TestServer server;
    const std::unique_ptr<IHttpClient> client = createHttpClient(HttpClientType::Cpr);
    TransferLoop loop;
    Outcome other;
    client->start(loop, requestFor(server.url("/delay/200")), "GET", "", Options{}, into(other));
    client->start(loop, requestFor(server.url("/echo")), "GET", "", Options{},
                  [](Response) { throw std::runtime_error("completion"); });
    EXPECT_THROW(loop.run(), std::runtime_error);
    // Picks up the delayed transfer that was still open when the exception left the first run().
    loop.run();
    EXPECT_EQ(other.response->error.code, ErrorCode::Ok);
    // A fresh request shows that the loop also accepts new work after the exception.
    Outcome after;
    client->start(loop, requestFor(server.url("/echo")), "GET", "", Options{}, into(after));
    loop.run();
    EXPECT_EQ(after.response->error.code, ErrorCode::Ok);
}

}  // namespace
}  // namespace Velgar::Networking

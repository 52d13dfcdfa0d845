// The gate of a client's requests on a loop: who runs at once, who waits, and
// in which order the waiting start, under a total limit, a per-host limit and
// both.
#include <Networking/Transport/TransferGate.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace Velgar::Networking::detail {
namespace {

struct Arrival {
    TransferId id;
    std::string host;
};

struct GateCase {
    const char* name;
    TransferLimits limits;
    std::vector<Arrival> arrivals;
    // Those that run at once, then those admitted as each of `ending` ends.
    std::vector<TransferId> atOnce;
    std::vector<TransferId> ending;
    std::vector<TransferId> admitted;
};

TEST(TransferGate, RunsWhatFitsAndAdmitsTheWaitingOldestFirst) {
    const std::vector<GateCase> cases = {
        {"no limit", {0, 0}, {{1, "a"}, {2, "a"}, {3, "b"}}, {1, 2, 3}, {}, {}},
        {"total", {2, 0}, {{1, "a"}, {2, "b"}, {3, "a"}, {4, "b"}, {5, "c"}}, {1, 2}, {2, 1, 3},
         {3, 4, 5}},
        // Host b's requests do not wait behind host a's.
        {"per host", {0, 1}, {{1, "a"}, {2, "a"}, {3, "b"}, {4, "a"}, {5, "b"}}, {1, 3}, {1, 3, 2},
         {2, 5, 4}},
        // One slot left in all, and a's at its limit: b's waiting one goes
        // first although a's waited longer.
        {"both", {3, 2}, {{1, "a"}, {2, "a"}, {3, "b"}, {4, "a"}, {5, "b"}}, {1, 2, 3}, {3, 1},
         {5, 4}},
        // A newcomer under the total limit queues behind whoever waits.
        {"no overtaking", {1, 0}, {{1, "a"}, {2, "b"}, {3, "c"}}, {1}, {1, 2}, {2, 3}},
    };
    for (const GateCase& each : cases) {
        SCOPED_TRACE(each.name);
        TransferGate gate(each.limits);
        std::vector<TransferId> atOnce;
        std::vector<TransferId> admitted;
        for (const Arrival& arrival : each.arrivals) {
            const TransferId id = arrival.id;
            if (gate.enter(id, arrival.host, [&admitted, id] { admitted.push_back(id); })) {
                atOnce.push_back(id);
            }
        }
        EXPECT_EQ(atOnce, each.atOnce);
        for (const TransferId id : each.ending) {
            gate.leave(id);
        }
        EXPECT_EQ(admitted, each.admitted);
        EXPECT_FALSE(gate.empty());
    }
}

TEST(TransferGate, AWaitingRequestThatLeavesIsNeverAdmitted) {
    TransferGate gate({1, 0});
    std::vector<TransferId> admitted;
    EXPECT_TRUE(gate.enter(1, "a", [] {}));
    EXPECT_FALSE(gate.enter(2, "a", [&] { admitted.push_back(2); }));
    EXPECT_FALSE(gate.enter(3, "a", [&] { admitted.push_back(3); }));
    gate.leave(2);  // cancelled while waiting
    gate.leave(1);
    EXPECT_EQ(admitted, std::vector<TransferId>{3});
    gate.leave(3);
    gate.leave(3);  // once is enough
    EXPECT_TRUE(gate.empty());
}

}  // namespace
}  // namespace Velgar::Networking::detail

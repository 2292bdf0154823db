#include "net/HelloMap.h"

#include <gtest/gtest.h>

namespace {

NetId Id(uint32_t ip, uint16_t port) {
    return NetId{ip, port};
}

bool Taken(CHelloMap& map, const NetId& sender, NetId* id = nullptr) {
    NetId got{};
    const bool found = map.Take(sender, &got);
    if (id)
        *id = got;
    return found;
}

}  // namespace

TEST(CHelloMap, EntryIsTakenOnceAndUpdatesReplaceTheIdentity) {
    platform::FakeSecondsClock clock(100);
    CHelloMap map(clock);
    NetId old{};
    EXPECT_FALSE(map.Put(Id(1, 5000), Id(1, 10001), &old));
    EXPECT_TRUE(map.Put(Id(1, 5000), Id(1, 10002), &old));
    EXPECT_EQ(old.port, 10001);
    EXPECT_EQ(map.Size(), 1u);
    NetId id{};
    ASSERT_TRUE(Taken(map, Id(1, 5000), &id));
    EXPECT_EQ(id.ip, 1u);
    EXPECT_EQ(id.port, 10002);
    EXPECT_FALSE(Taken(map, Id(1, 5000)));
    EXPECT_EQ(map.Size(), 0u);
}

// An entry is kept for the keep time from its latest HELLO, and no longer.
TEST(CHelloMap, EntryWhoseConnectionDoesNotComeExpires) {
    struct Case {
        const char* what;
        uint64_t takeAt;      // seconds after the first HELLO
        bool secondHelloAt30; // the sender announces again at 30 s
        bool found;
    };
    const Case cases[] = {
        {"within the keep time", 59, false, true},
        {"at the keep time", 60, false, false},
        {"long after", 3600, false, false},
        {"a second HELLO starts the time again", 89, true, true},
        {"and it ends 60 s after that one", 90, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        platform::FakeSecondsClock clock(1000);
        CHelloMap map(clock, 60, 4096);
        NetId old{};
        map.Put(Id(7, 4000), Id(7, 10001), &old);
        if (c.secondHelloAt30) {
            clock.Set(1030);
            map.Put(Id(7, 4000), Id(7, 10001), &old);
        }
        clock.Set(1000 + c.takeAt);
        EXPECT_EQ(map.Size(), c.found ? 1u : 0u);
        EXPECT_EQ(Taken(map, Id(7, 4000)), c.found);
    }
}

// A full map drops its oldest entry for a new sender; an update of a kept sender makes it the newest.
TEST(CHelloMap, FullMapDropsTheOldestEntry) {
    platform::FakeSecondsClock clock(0);
    CHelloMap map(clock, 60, 3);
    NetId old{};
    for (uint16_t port = 1; port <= 3; ++port)
        map.Put(Id(9, port), Id(9, 10001), &old);
    map.Put(Id(9, 1), Id(9, 10001), &old);  // 1 becomes the newest; 2 is now the oldest
    map.Put(Id(9, 4), Id(9, 10001), &old);
    EXPECT_EQ(map.Size(), 3u);
    EXPECT_FALSE(Taken(map, Id(9, 2)));
    EXPECT_TRUE(Taken(map, Id(9, 1)));
    EXPECT_TRUE(Taken(map, Id(9, 3)));
    EXPECT_TRUE(Taken(map, Id(9, 4)));

    CHelloMap none(clock, 60, 0);
    EXPECT_FALSE(none.Put(Id(9, 1), Id(9, 10001), &old));
    EXPECT_EQ(none.Size(), 0u);
    EXPECT_FALSE(Taken(none, Id(9, 1)));
}

// However many senders a flood brings, the map holds at most its bound, and the senders of the
// latest HELLOs are the ones kept.
TEST(CHelloMap, FloodOfSendersStaysWithinTheBound) {
    platform::FakeSecondsClock clock(0);
    CHelloMap map(clock, 60, 4096);
    NetId old{};
    for (uint32_t i = 0; i < 100000; ++i) {
        if (i % 1000 == 0)
            clock.Advance(1);
        map.Put(Id(0x0100007F + (i >> 16), static_cast<uint16_t>(i)), Id(0x0100007F, 10001), &old);
    }
    EXPECT_EQ(map.Size(), 4096u);
    EXPECT_TRUE(Taken(map, Id(0x0100007F + 1, static_cast<uint16_t>(99999))));
    EXPECT_FALSE(Taken(map, Id(0x0100007F + 1, static_cast<uint16_t>(95903))));
    // Past the keep time of the newest, nothing is left.
    clock.Advance(61);
    EXPECT_EQ(map.Size(), 0u);
}

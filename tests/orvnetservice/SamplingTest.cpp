// Sampling per client: channel configuration, taking frames in, fetching values.
#include "orvnetservice/ClientManager.h"

#include "tests/support/fakenet/FakeNet.h"
#include "tests/support/frames/Uploads.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using frames::SampleDescriptor;
using frames::SampleFrame;
using frames::SampleValue;

// values holds one block per channel, each perChannel long, so value k of the second channel sits
// at perChannel + k.
struct Fetch {
    int rc = 0;
    int channels = 0;
    int perChannel = 0;
    std::vector<int32_t> values;
};

class SamplingTest : public ::testing::Test {
protected:
    // Machine number 3 is the one named in log texts such as "machine[3] clear data!!".
    void SetUp() override {
        fakenet::Reset();
        clients.SetMachineNo(3);
        clients.AddClient("a");
    }

    // Hands the frame over in a buffer of exactly its size, so that a read past it is caught.
    void Push(const frames::Frame& f) {
        const size_t n = f.bytes().size();
        std::unique_ptr<char[]> exact(new char[n]);
        std::memcpy(exact.get(), f.data(), n);
        clients.Publish(exact.get(), n);
    }

    Fetch Get(const std::string& name = "a") {
        Fetch f;
        // Leaves room for 32 channels of 10000 values each, the most one fetch is shown to return.
        f.values.assign(32 * 10000, 0);
        f.rc = clients.GetSamplData(f.values.data(), f.channels, f.perChannel, name);
        // A failed fetch leaves values empty. Otherwise they are cut to channels × perChannel.
        f.values.resize(f.rc == 0 ? static_cast<size_t>(f.channels) * f.perChannel : 0);
        return f;
    }

    // Channel 0 samples axis 0 of type 1, channel 3 the block of type 101 at offset 8, length 4.
    void ExampleChannels(const std::string& name = "a") {
        ASSERT_EQ(clients.SamplSetChannel(0, 1, 0, 0, 0, name), 0);
        ASSERT_EQ(clients.SamplSetChannel(3, 101, 0, 8, 4, name), 0);
        clients.SamplSetStat(true, name);
    }

    // Gives the values SampleFrame puts under a descriptor for m samples, shifted by base.
    static std::vector<int32_t> Values(size_t descriptor, size_t m, int32_t base = 0) {
        std::vector<int32_t> v;
        for (size_t k = 0; k < m; ++k) v.push_back(SampleValue(descriptor, k, base));
        return v;
    }

    static std::vector<int32_t> Cat(std::vector<int32_t> a, const std::vector<int32_t>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    }

    ClientManager clients;
};

// Descriptors 5 and 9 match the example channels; the others differ in what identifies them.
const std::vector<std::pair<size_t, SampleDescriptor>> kExample = {
    {2, {1, 1, 0, 0}}, {5, {1, 0, 77, 88}}, {7, {101, 0, 8, 5}}, {9, {101, 55, 8, 4}}};

}  // namespace

// Descriptor 5 matches channel 0 because axis types ignore offset and length, and descriptor 9
// matches channel 3 because block types ignore the axis. The fetch lists channel 0 before channel
// 3.
TEST_F(SamplingTest, ChannelsTakeTheValuesOfTheirDescriptor) {
    ExampleChannels();
    fakenet::ClearLogs();
    Push(SampleFrame(10, kExample));
    EXPECT_TRUE(fakenet::HasLog("Sampl data in! 2, 1, 10, 0"));
    EXPECT_TRUE(fakenet::HasLog("Sampl data put in! i = 5, size = 10, num = 10"));
    EXPECT_TRUE(fakenet::HasLog("Sampl data put in! i = 9, size = 10, num = 10"));
    const Fetch f = Get();
    ASSERT_EQ(f.rc, 0);
    EXPECT_EQ(f.channels, 2);
    EXPECT_EQ(f.perChannel, 10);
    EXPECT_EQ(f.values, Cat(Values(5, 10), Values(9, 10)));
}

// Descriptor 0 differs in type. Descriptors 4 and 8 both match type 2, axis 4, but only descriptor
// 4, the first, feeds both equal channels.
TEST_F(SamplingTest, FirstMatchingDescriptorWinsAndEqualChannelsShareIt) {
    ASSERT_EQ(clients.SamplSetChannel(1, 2, 4, 0, 0, "a"), 0);
    ASSERT_EQ(clients.SamplSetChannel(6, 2, 4, 9, 9, "a"), 0);  // equal to channel 1
    clients.SamplSetStat(true, "a");
    Push(SampleFrame(3, {{0, {0, 4, 0, 0}}, {4, {2, 4, 1, 1}}, {8, {2, 4, 2, 2}}}));
    const Fetch f = Get();
    ASSERT_EQ(f.rc, 0);
    EXPECT_EQ(f.values, Cat(Values(4, 3), Values(4, 3)));
}

// The second frame still matches channel 0 through descriptor 5. Descriptor 9 now has length 6, so
// channel 3 finds nothing, and every channel, channel 0 included, is emptied.
TEST_F(SamplingTest, FrameLackingAChannelsDescriptorEmptiesEveryChannel) {
    ExampleChannels();
    Push(SampleFrame(10, kExample));
    fakenet::ClearLogs();
    Push(SampleFrame(10, {{5, {1, 0, 0, 0}}, {9, {101, 0, 8, 6}}}));
    const auto logs = fakenet::Logs();
    // Unlike HasLog, this also requires the log level to match.
    auto has = [&](int level, const std::string& text) {
        for (const auto& l : logs)
            if (l.level == level && l.text == text) return true;
        return false;
    };
    EXPECT_TRUE(has(0, "cannot find smpl config from receive data! type = 101, axis = 0, offset = 8, dataLen = 4"));
    EXPECT_TRUE(has(3, "data put err! machine[3] clear data!!"));
    EXPECT_EQ(Get().rc, 1008);
    EXPECT_TRUE(fakenet::HasLog("Sample data channel 0' size is 0! size = 2"));
}

// Five frames of 5000 give 25000 values per channel. Fetches return 10000, 10000 and then 5000,
// oldest first, and then 1008. The frame * 5000 base keeps the values continuous, so next follows
// them across fetches.
TEST_F(SamplingTest, FetchesHandOutAtMostTenThousandValuesPerChannelOldestFirst) {
    ExampleChannels();
    for (int32_t frame = 0; frame < 5; ++frame)
        Push(SampleFrame(5000, {{0, {1, 0, 0, 0}}, {1, {101, 0, 8, 4}}}, frame * 5000));
    int32_t next = 0;
    for (int perChannel : {10000, 10000, 5000}) {
        const Fetch f = Get();
        ASSERT_EQ(f.rc, 0);
        EXPECT_EQ(f.channels, 2);
        ASSERT_EQ(f.perChannel, perChannel);
        for (int k = 0; k < perChannel; ++k, ++next) {
            ASSERT_EQ(f.values[k], SampleValue(0, 0, next));
            ASSERT_EQ(f.values[perChannel + k], SampleValue(1, 0, next));
        }
    }
    EXPECT_EQ(Get().rc, 1008);
}

// Three frames of 33333 are exactly 99999, which fits without an overflow log. Ten more drop the
// ten oldest, so fetches start at 10 and add up to 99999.
TEST_F(SamplingTest, OverflowKeepsTheNewest99999Values) {
    ASSERT_EQ(clients.SamplSetChannel(0, 3, 1, 0, 0, "a"), 0);
    clients.SamplSetStat(true, "a");
    for (int32_t frame = 0; frame < 3; ++frame)
        Push(SampleFrame(33333, {{0, {3, 1, 0, 0}}}, frame * 33333));
    EXPECT_FALSE(fakenet::HasLog("overflow"));
    Push(SampleFrame(10, {{0, {3, 1, 0, 0}}}, 99999));
    ASSERT_TRUE(fakenet::HasLog("machine_3:smpl data overflow! current size = 99999, push size = 10"));
    int32_t expected = 10;  // the ten oldest were dropped
    int total = 0;
    // Keeps fetching until a call fails, which is 1008 once the values run out.
    for (Fetch f = Get(); f.rc == 0; f = Get()) {
        for (int32_t v : f.values) ASSERT_EQ(v, expected++);
        total += f.perChannel;
    }
    EXPECT_EQ(total, 99999);
}

// Channels 0 to 31 are taken. Of the shown types, 1, 11, 101 and 120 pass, and 0, 12, 100, 121 and
// -1 give 1011. A bad channel gives 1011 even for an unknown client, so the channel check comes
// before the client lookup, which gives 1010.
TEST_F(SamplingTest, ChannelNumberAndTypeAreCheckedFirst) {
    struct Case {
        int32_t channel;
        int32_t type;
        int rc;
    };
    const Case cases[] = {{32, 1, 1011}, {-1, 1, 1011}, {0, 0, 1011},   {0, 12, 1011}, {0, 100, 1011},
                          {0, 121, 1011}, {0, -1, 1011}, {31, 1, 0},   {1, 11, 0},    {2, 101, 0},
                          {3, 120, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(clients.SamplSetChannel(c.channel, c.type, 0, 0, 0, "a"), c.rc) << c.channel << " " << c.type;
    EXPECT_EQ(clients.SamplSetChannel(32, 1, 0, 0, 0, "nobody"), 1011);
    EXPECT_EQ(clients.SamplSetChannel(0, 1, 0, 0, 0, "nobody"), 1010);
}

// Type 10 counts as a different type from 11. Types that SamplSetChannel rejects never compare
// equal, not even to an identical config.
TEST_F(SamplingTest, EqualityRules) {
    struct Case {
        SamplConfig a, b;
        bool equal;
    };
    const Case cases[] = {
        {{1, 2, 0, 0}, {1, 2, 5, 6}, true},         // axis types ignore offset and length
        {{1, 2, 0, 0}, {1, 3, 0, 0}, false},
        {{11, 0, 0, 0}, {10, 0, 0, 0}, false},       // type differs
        {{101, 1, 8, 4}, {101, 2, 8, 4}, true},      // block types ignore the axis
        {{120, 0, 8, 4}, {120, 0, 8, 5}, false},
        {{120, 0, 8, 4}, {120, 0, 9, 4}, false},
        {{0, 0, 0, 0}, {0, 0, 0, 0}, false},         // invalid equals nothing
        {{100, 0, 8, 4}, {100, 0, 8, 4}, false},
        {{12, 1, 0, 0}, {12, 1, 0, 0}, false},
    };
    // Each pair is checked both ways, so Equals has to be symmetric.
    for (const Case& c : cases) {
        EXPECT_EQ(c.a.Equals(c.b), c.equal) << c.a.type << "/" << c.b.type;
        EXPECT_EQ(c.b.Equals(c.a), c.equal) << c.a.type << "/" << c.b.type;
    }
}

// Setting a config equal to the stored one returns 1, logs nothing and keeps the stored offset 0
// rather than 99. A different config on the same channel replaces it and clears the data. Setting
// a new channel also clears the data.
TEST_F(SamplingTest, SettingAChannelAgain) {
    ExampleChannels();
    Push(SampleFrame(10, kExample));
    fakenet::ClearLogs();
    EXPECT_EQ(clients.SamplSetChannel(0, 1, 0, 99, 99, "a"), 1);  // equal: nothing changes
    EXPECT_TRUE(fakenet::Logs().empty());
    SamplChan chan;
    ASSERT_EQ(clients.SamplGetChannel(0, chan, "a"), 0);
    EXPECT_EQ(chan.Offset(), 0);

    EXPECT_EQ(clients.SamplSetChannel(0, 1, 1, 0, 0, "a"), 0);
    EXPECT_TRUE(fakenet::HasLog("Sampl set overwrite config! machine[3] clear data!!"));
    EXPECT_TRUE(fakenet::HasLog("machine[3] clear data!!"));
    EXPECT_EQ(Get().rc, 1008);
    ASSERT_EQ(clients.SamplGetChannel(0, chan, "a"), 0);
    EXPECT_EQ(chan.Axis(), 1);

    fakenet::ClearLogs();
    EXPECT_EQ(clients.SamplSetChannel(7, 2, 0, 0, 0, "a"), 0);
    EXPECT_TRUE(fakenet::HasLog("Sampl set! machine[3] clear data!!"));
}

// An unknown client gives 1017 and an unset channel gives 1018. A set channel gives back all four
// stored fields.
TEST_F(SamplingTest, ChannelQueries) {
    SamplChan chan;
    EXPECT_EQ(clients.SamplGetChannel(0, chan, "nobody"), 1017);
    EXPECT_EQ(clients.SamplGetChannel(4, chan, "a"), 1018);
    ASSERT_EQ(clients.SamplSetChannel(4, 105, 2, 16, 8, "a"), 0);
    ASSERT_EQ(clients.SamplGetChannel(4, chan, "a"), 0);
    EXPECT_EQ(chan.Type(), 105);
    EXPECT_EQ(chan.Axis(), 2);
    EXPECT_EQ(chan.Offset(), 16);
    EXPECT_EQ(chan.DataLen(), 8);
}

// Client b's channel has axis 7, but block types ignore the axis, so it equals a's channel 3 and
// removing that channel from a returns 1. Only channel 3 is dropped, and channel 0 keeps its
// values. Removing it from b returns 0 because no client is left using it.
TEST_F(SamplingTest, RemovingAConfigurationTellsWhetherAnyClientStillUsesIt) {
    clients.AddClient("b");
    ExampleChannels("a");
    ASSERT_EQ(clients.SamplSetChannel(9, 101, 7, 8, 4, "b"), 0);
    Push(SampleFrame(10, kExample));

    EXPECT_EQ(clients.SamplRemoveConfig(101, 0, 8, 4, "a"), 1);  // b still samples it
    SamplChan chan;
    EXPECT_EQ(clients.SamplGetChannel(3, chan, "a"), 1018);
    const Fetch f = Get("a");  // the other channel keeps its values
    ASSERT_EQ(f.rc, 0);
    EXPECT_EQ(f.values, Values(5, 10));

    EXPECT_EQ(clients.SamplRemoveConfig(101, 0, 8, 4, "b"), 0);
    EXPECT_EQ(clients.SamplRemoveConfig(101, 0, 8, 4, "nobody"), 1010);
}

// Setting the state it already has logs nothing and keeps the data. Stopping clears the data, and
// frames that come in while stopped are logged and not stored.
TEST_F(SamplingTest, StateChangesEmptyTheValuesAndStoppedClientsTakeNothing) {
    ExampleChannels();
    Push(SampleFrame(10, kExample));
    fakenet::ClearLogs();
    clients.SamplSetStat(true, "a");  // unchanged
    EXPECT_TRUE(fakenet::Logs().empty());
    EXPECT_EQ(Get().perChannel, 10);

    Push(SampleFrame(10, kExample));
    clients.SamplSetStat(false, "a");
    EXPECT_TRUE(fakenet::HasLog("Sampl set stat: 0 0! machine[3] clear data!!"));
    fakenet::ClearLogs();
    Push(SampleFrame(10, kExample));
    EXPECT_TRUE(fakenet::HasLog("Sampl not start! no = 3"));
    EXPECT_EQ(Get().rc, 1008);
    clients.SamplSetStat(true, "nobody");  // nothing happens
}

// With no channels, and with one channel that has no data, the fetch gives 1008 and logs a
// different message for each. An unknown client gives 1010.
TEST_F(SamplingTest, NothingToFetch) {
    EXPECT_EQ(Get().rc, 1008);
    EXPECT_TRUE(fakenet::HasLog("Sample data list size is 0!"));
    ASSERT_EQ(clients.SamplSetChannel(0, 1, 0, 0, 0, "a"), 0);
    EXPECT_EQ(Get().rc, 1008);
    EXPECT_TRUE(fakenet::HasLog("Sample data channel 0' size is 0! size = 1"));
    EXPECT_EQ(Get("nobody").rc, 1010);
}

// A frame with a count of zero, a frame built with a zero last argument, and a frame cut to 535
// bytes each leave no log at all.
TEST_F(SamplingTest, FramesWithoutValuesReachNoClient) {
    ExampleChannels();
    fakenet::ClearLogs();
    frames::Frame head = SampleFrame(10, kExample);
    head.Resize(535);
    Push(SampleFrame(0, kExample));
    Push(SampleFrame(10, kExample, 0, 0));
    Push(head);
    EXPECT_TRUE(fakenet::Logs().empty());
}

// A frame one byte short of descriptor 9's values stores nothing, not even channel 0's complete
// values, and clears the data.
TEST_F(SamplingTest, FrameCutShortOfAChannelsValuesStoresNothingOfIt) {
    ExampleChannels();
    frames::Frame cut = SampleFrame(10, kExample);
    cut.Resize(cut.bytes().size() - 1);  // descriptor 9 lacks its last byte
    Push(cut);
    EXPECT_TRUE(fakenet::HasLog("machine_3:smpl data frame too short!"));
    EXPECT_TRUE(fakenet::HasLog("data put err! machine[3] clear data!!"));
    EXPECT_EQ(Get().rc, 1008);

    // A count no frame could hold.
    frames::Frame huge = SampleFrame(1, kExample);
    huge.U32(16, 0xFFFFFFFFu);
    Push(huge);
    // The huge count stores nothing either.
    EXPECT_EQ(Get().rc, 1008);
}

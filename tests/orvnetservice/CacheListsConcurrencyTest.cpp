// Answers stored on one thread while others read, write and poll: every read sees one whole
// answer, never a mix of two.
#include "orvnetservice/MacroList.h"
#include "orvnetservice/NCInfo.h"
#include "orvnetservice/ParamList.h"
#include "orvnetservice/ProgList.h"
#include "orvnetservice/ResultCodes.h"
#include "orvnetservice/ToolList.h"
#include "tests/support/fakenet/FakeNet.h"
#include "tests/support/frames/CacheAnswers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

namespace {

// The address and the round count are shared by every race below.
const MachineAddress kAddr{"127.0.10.5", 6014};
constexpr int kRounds = 2000;

// True when all n bytes equal the first one; since consecutive rounds use different fills, a block
// mixed from two answers is not uniform.
bool Uniform(const uint8_t* b, size_t n) { return std::all_of(b, b + n, [&](uint8_t x) { return x == b[0]; }); }

// Runs store(round) on one thread while check() and poll() run on two others until it is done.
template <typename Store, typename Check, typename Poll>
void Race(Store store, Check check, Poll poll) {
    // The writer sets done after its last round, which ends both the poller's loop and the
    // checking loop on the calling thread.
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int i = 0; i < kRounds; ++i)
            store(i);
        done = true;
    });
    std::thread poller([&] {
        while (!done)
            poll();
    });
    while (!done)
        check();
    writer.join();
    poller.join();
}

// Even rounds fill with 0x22 and odd rounds with 0x11, so every byte of two consecutive answers
// differs.
uint8_t Fill(int round) { return round % 2 ? 0x11 : 0x22; }

class CacheListsConcurrencyTest : public ::testing::Test {
protected:
    void SetUp() override { fakenet::Reset(); }
};

TEST_F(CacheListsConcurrencyTest, MacroBlocksAreNeverTorn) {
    const NetConfigTable config{{0, {500, 999}}};
    MacroList macros{kAddr, config};
    Race(
        [&](int i) {
            // Each round answers the same 10 values from 600 on with 120 bytes of that round's
            // fill.
            const auto f = frames::MacroAnswer(600, 10, frames::Bytes(120, Fill(i)));
            macros.Publish(f.data(), f.size());
        },
        [&] {
            uint8_t out[120];
            ASSERT_EQ(ORV_OK, macros.GetMultiValues(600, 10, out));
            ASSERT_TRUE(Uniform(out, sizeof out));
        },
        [&] { macros.Request(); });
}

TEST_F(CacheListsConcurrencyTest, ParameterRecordsAreNeverTorn) {
    ParamList params{kAddr, NCInfo{}};
    Race(
        [&](int i) {
            frames::Bytes record(112, Fill(i));
            // The record's first four bytes are zeroed while the rest carry the fill; only the
            // name field is compared.
            std::fill(record.begin(), record.begin() + 4, 0);
            const auto f = frames::ParamAnswer(1, record);
            params.Publish(f.data(), f.size());
        },
        [&] {
            _SParmProperty out;
            // The read is checked only when GetProps succeeds, since no record may have been
            // stored yet.
            if (params.GetProps(0, 0, &out) == ORV_OK) {
                ASSERT_TRUE(Uniform(reinterpret_cast<const uint8_t*>(out.name), sizeof out.name));
            }
        },
        [&] {
            params.Request();
            const uint8_t value[8] = {};
            params.SetParaProp(0, value);
        });
}

TEST_F(CacheListsConcurrencyTest, ProgramTablesAreNeverTorn) {
    ProgList progs{kAddr};
    Race(
        [&](int i) {
            // Both programs of a page get the same eight-letter name, so two different names in
            // the map mean two pages were mixed.
            const auto f = frames::ProgPage(0, 2, {{1, std::string(8, 'A' + i % 2)}, {2, std::string(8, 'A' + i % 2)}});
            progs.Publish(f.data(), f.size());
        },
        [&] {
            ProgList::ProgMap map;
            progs.GetProgMap(map);
            if (!map.empty()) {
                ASSERT_EQ(map.at(1), map.at(2));
            }
        },
        [&] {
            progs.Refresh();
            progs.Request();
        });
}

TEST_F(CacheListsConcurrencyTest, ToolRecordsAreNeverTorn) {
    NCInfo info;
    // The tool range is set to tool 1 alone, matching the answers stored for tool 1 below.
    info.firstTool = 1;
    info.toolEnd = 1;
    ToolList tools{kAddr, info};
    Race(
        [&](int i) {
            const auto f = frames::ToolAnswer(1, 1, frames::Bytes(1664, Fill(i)));
            tools.Publish(f.data(), f.size());
        },
        [&] {
            uint8_t out[8];
            if (tools.GetToolPara(1, 0, out) == ORV_OK) {
                ASSERT_TRUE(Uniform(out, sizeof out));
            }
        },
        [&] {
            tools.Request();
            tools.ReqAllTools();
            const uint8_t value[8] = {};
            tools.SetToolPara(1, 5, value);
        });
}

}  // namespace

/*
 * Checks that OtherDataList stays consistent when several threads use it at once. The first test
 * has one thread publish eight distinct DecoderMst answers to a single key while three readers
 * copy the stored value and count any copy that mixes two answers. A fourth thread meanwhile runs
 * request rounds and adds and cancels an unrelated key. The second test parks a request round
 * inside a node's Request with an Add queued behind it, and expects a publish followed by a read
 * to finish regardless. Both tests reset the fake network and mark the list connected first.
 */
#include "orvnetservice/OtherDataList.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "platform/Event.h"
#include "tests/support/fakenet/FakeNet.h"
#include "tests/support/frames/SubscribeAnswers.h"

namespace {

using Bytes = std::vector<uint8_t>;

const MachineAddress kAddress{"127.0.11.3", 7003};

void Publish(OtherDataList& list, const Bytes& frame) {
    // The length is narrowed to 16 bits, so every frame passed here must stay under 65536 bytes.
    list.Publish(reinterpret_cast<const char*>(frame.data()), static_cast<uint16_t>(frame.size()));
}

// Every byte and field of answer g carries g, so a reader can tell one answer from a mix of two.
Bytes Generation(uint8_t g) {
    // The fields are m (20 bytes), s (16), t, row and data (1400), all set to g, under key 4,
    // which matches the node the test adds.
    const frames::DecoderMstValue v{Bytes(20, g), Bytes(16, g), g, g, Bytes(1400, g)};
    return frames::DecoderMstAnswer(4, v);
}

bool Whole(const DecoderMstGetDataNode& node) {
    Bytes data(1400), m(20), s(16);
    int16_t t = 0;
    int32_t row = 0;
    node.GetValue(data.data(), m.data(), s.data(), &t, &row);
    // The generation is taken from m's first byte and every other field must equal it: m all 3
    // with data all 5 gives false.
    const uint8_t g = m[0];
    return m == Bytes(20, g) && s == Bytes(16, g) && data == Bytes(1400, g) && t == g && row == g;
}

TEST(OtherDataListConcurrencyTest, ReadersNeverSeeTornValuesWhileAnswersAreStored) {
    fakenet::Reset();
    OtherDataList list(kAddress);
    list.SetConnect(true);
    // The key 4 matches the answers' key, so each Publish replaces this entry's value.
    DecoderMstGetDataNode node(4);
    list.Add(&node);
    std::vector<Bytes> answers;
    for (int g = 1; g <= 8; ++g)
        answers.push_back(Generation(static_cast<uint8_t>(g)));

    std::atomic<bool> done{false};
    std::atomic<int> torn{0};
    std::vector<std::thread> threads;
    threads.emplace_back([&] {
        // Each iteration picks answer i % 8, so the 4000 publishes cycle through generations 1 to
        // 8 about 500 times.
        for (int i = 0; i < 4000; ++i)
            Publish(list, answers[i % answers.size()]);
        // Readers and the round thread poll this flag and stop once the last publish has returned.
        done = true;
    });
    for (int r = 0; r < 3; ++r) {
        threads.emplace_back([&] {
            // Each reader owns its output node, so the only shared state is the list itself.
            DecoderMstGetDataNode out(4);
            while (!done) {
                // Reads that do not return 0 are skipped, such as the 1002 a stored key gives
                // before its first answer, so only values actually handed out are checked.
                if (list.GetPublishing(&out) == 0 && !Whole(out))
                    ++torn;
            }
        });
    }
    // Rounds, adds and cancels of other keys go on alongside.
    threads.emplace_back([&] {
        // Key 9 differs from 4, so cancelling it never removes the entry the readers read.
        DecoderGetDataNode other(9);
        while (!done) {
            list.RequestNodes();
            list.Add(&other);
            list.Cancel(&other);
        }
    });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(torn.load(), 0);
    // After all threads have joined, the last stored generation must still be present and whole.
    ASSERT_EQ(list.GetPublishing(&node), 0);
    EXPECT_TRUE(Whole(node));
}

// Holds its round until released, as a send that first has to open the connection does.
class SlowNode : public SubscribeNode {
public:
    // Both events belong to the test and must outlive the node and any copy the list keeps of it.
    SlowNode(platform::Event* entered, platform::Event* release) : SubscribeNode("Slow"), m_entered(entered), m_release(release) {}
    // A copy keeps the same event pointers, so a stored copy still signals the test's events.
    SlowNode(const SlowNode&) = default;
    // Setting entered tells the test that the round is inside this call; the call then blocks
    // until release is set.
    void Request(MachineAddress) const override {
        m_entered->Set();
        m_release->Wait(-1);
    }

private:
    platform::Event* m_entered;
    platform::Event* m_release;
};

TEST(OtherDataListConcurrencyTest, StoresAndReadsDoNotWaitForARoundOrAnAddQueuedBehindIt) {
    fakenet::Reset();
    OtherDataList list(kAddress);
    list.SetConnect(true);
    // Manual reset keeps each event set once it is set, so a late Wait still returns at once.
    platform::Event entered(platform::Event::Mode::ManualReset);
    platform::Event release(platform::Event::Mode::ManualReset);
    SlowNode slow(&entered, &release);
    ToolMagGetToolNoNode tool(1, 12);
    list.Add(&slow);
    list.Add(&tool);

    // This round blocks inside slow.Request until release is set, later in the test.
    std::thread round([&] { list.RequestNodes(); });
    // Waiting here ensures the round is already holding its place before the adder starts.
    ASSERT_EQ(entered.Wait(5000), platform::WaitResult::Signalled);
    std::thread adder([&] {
        DecoderGetDataNode added(1);
        list.Add(&added);  // waits for the round
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // lets the add queue up

    // The publish and read run in their own task, so a store that waits on the round shows up as a
    // timeout rather than a hung test.
    auto stored = std::async(std::launch::async, [&] {
        Publish(list, frames::MagToolNoAnswer(1, 12, 7));
        ToolMagGetToolNoNode read(1, 12);
        return list.GetPublishing(&read) == 0 ? read.ToolNo() : -1;
    });
    // Release is only set after this wait, so the task can finish within 5 seconds only if neither
    // the store nor the read waits for the round or the queued Add.
    const bool finished = stored.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    // Release is set before the joins whether or not the check passed, so the round and the adder
    // can always end.
    release.Set();
    round.join();
    adder.join();
    EXPECT_TRUE(finished);
    // MagToolNoAnswer(1, 12, 7) carries tool number 7 for the key that was read.
    EXPECT_EQ(stored.get(), 7);
}

}  // namespace

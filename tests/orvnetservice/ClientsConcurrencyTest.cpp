// Events and sampled data reach clients while RPC threads register, configure and read.
#include "orvnetservice/ClientManager.h"
#include "orvnetservice/FrameQueue.h"
#include "orvnetservice/MachineEvents.h"

#include "tests/support/fakenet/FakeNet.h"
#include "tests/support/frames/Uploads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
// Each polling loop below stops at this deadline, so an event or sample that never arrives ends
// the test with a short count instead of a hang.
constexpr auto kDeadline = std::chrono::seconds(20);

}  // namespace

TEST(ClientsConcurrency, EventsArriveInOrderWhileClientsRegisterAndRead) {
    fakenet::Reset();
    ClientManager clients;
    clients.AddClient("reader");
    // Events carry codes 1 to kEvents in publish order, which is exactly the sequence the final
    // loop compares against.
    constexpr int kEvents = 500;  // below the queue's limit: nothing may be lost

    std::thread receive([&] {
        for (int i = 1; i <= kEvents; ++i) {
            frames::Frame f = frames::EventFrame(0, static_cast<uint16_t>(i));
            clients.Publish(f.data(), f.bytes().size());
        }
    });
    // The registrar re-adds "reader" 200 times while events are queued for it. The test passes
    // only if re-adding an existing client keeps that client's pending events.
    std::thread registrar([&] {
        for (int i = 0; i < 200; ++i) {
            clients.AddClient("late" + std::to_string(i % 20));
            clients.AddClient("reader");
            _EventElement ev;
            clients.GetEvent(ev, "late" + std::to_string(i % 7));
        }
    });
    std::vector<int> codes;
    const auto until = Clock::now() + kDeadline;
    while (codes.size() < static_cast<size_t>(kEvents) && Clock::now() < until) {
        _EventElement ev;
        // A zero return means an event was taken. Otherwise nothing is queued yet, and the thread
        // yields.
        if (clients.GetEvent(ev, "reader") == 0)
            codes.push_back(ev.code);
        else
            std::this_thread::yield();
    }
    receive.join();
    registrar.join();
    ASSERT_EQ(codes.size(), static_cast<size_t>(kEvents));
    // A lost, duplicated or reordered event shows up here as a mismatch between position i and
    // code i + 1.
    for (int i = 0; i < kEvents; ++i) ASSERT_EQ(codes[i], i + 1);
}

TEST(ClientsConcurrency, SampledFramesFlowThroughTheQueueWhileClientsReconfigure) {
    fakenet::Reset();
    ClientManager clients;
    FrameQueue queue(boost::chrono::milliseconds(20));
    clients.SetMachineNo(1);
    clients.AddClient("fetcher");
    clients.AddClient("fiddler");
    // Both fetcher channels match the channel configurations carried in every SampleFrame below,
    // so each successful read returns exactly two channels.
    ASSERT_EQ(clients.SamplSetChannel(0, 1, 0, 0, 0, "fetcher"), 0);
    ASSERT_EQ(clients.SamplSetChannel(1, 101, 0, 4, 4, "fetcher"), 0);
    clients.SamplSetStat(true, "fetcher");

    std::atomic<bool> running{true}, connected{true};
    // SpreadFrames moves frames from the queue to the clients until running turns false. It is
    // stopped only after the producer and the fiddler are joined.
    std::thread spread([&] { SpreadFrames(queue, clients, running, connected, boost::chrono::milliseconds(1)); });

    constexpr int kFrames = 200, kPerFrame = 50;
    std::thread receive([&] {
        for (int i = 0; i < kFrames; ++i) {
            // Each frame holds kPerFrame samples starting at index i * kPerFrame, so frame 3
            // carries indices 150 to 199 and the stream runs on across frames.
            frames::Frame f = frames::SampleFrame(kPerFrame, {{0, {1, 0, 0, 0}}, {1, {101, 0, 4, 4}}}, i * kPerFrame);
            queue.PushFrame(f.data(), f.size());
        }
    });
    std::atomic<bool> fiddling{true};
    std::thread fiddler([&] {
        for (int i = 0; fiddling; ++i) {
            // The fiddler changes and reads only its own configuration, cycling slots 0 to 31.
            // None of this may change what fetcher receives.
            clients.SamplSetChannel(i % 32, 1 + i % 11, i % 3, 0, 0, "fiddler");
            clients.SamplSetStat(i % 2 == 0, "fiddler");
            SamplChan chan;
            clients.SamplGetChannel(i % 32, chan, "fiddler");
            clients.SamplRemoveConfig(1 + (i + 5) % 11, i % 3, 0, 0, "fiddler");
            int n = 0, per = 0;
            std::vector<int32_t> out(32 * 10000);
            clients.GetSamplData(out.data(), n, per, "fiddler");
        }
    });

    // GetSamplData writes channel by channel: out[0..per) holds channel 0 and out[per..2*per)
    // holds channel 1, hence out[k] and out[per + k] below.
    std::vector<int32_t> out(32 * 10000);
    int32_t next = 0;
    const auto until = Clock::now() + kDeadline;
    while (next < kFrames * kPerFrame && Clock::now() < until) {
        int channels = 0, per = 0;
        if (clients.GetSamplData(out.data(), channels, per, "fetcher") != 0) {
            std::this_thread::yield();
            continue;
        }
        ASSERT_EQ(channels, 2);
        // next is the running sample index across reads. If a read returns per = 50 after 100
        // samples, it checks indices 100 to 149 and leaves next at 150.
        for (int k = 0; k < per; ++k, ++next) {
            ASSERT_EQ(out[k], frames::SampleValue(0, 0, next));
            ASSERT_EQ(out[per + k], frames::SampleValue(1, 0, next));
        }
    }
    fiddling = false;
    receive.join();
    fiddler.join();
    running = false;
    spread.join();
    EXPECT_EQ(next, kFrames * kPerFrame);
}

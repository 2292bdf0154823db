// Many controllers in one process, and the simulator's settings changed while it serves.
#include <atomic>
#include <thread>

#include "tests/ctrlsim/SimTestUtil.h"

namespace {

using frames::Bytes;
using frames::I32At;
using frames::Request;
using frames::U16At;
using namespace simtest;

TEST(SimConcurrencyTest, TwoHundredControllersAcceptAndAnswer) {
    const std::string ip = TestAddress(5);
    ctrlsim::Simulator sim(SimOptions(ip, 1, 0x7, 200));
    std::string error;
    ASSERT_TRUE(sim.Start(&error)) << error;
    // Size() confirms the simulator really made 200 controllers.
    ASSERT_EQ(sim.Size(), 200u);

    rawpeer::RawPeer server(ip, 30001);
    std::vector<int> links;
    for (size_t i = 0; i < sim.Size(); ++i) {
        // Each controller listens on its own port; one link is opened to each of them.
        const rawpeer::ConnectResult r = server.Connect({ip, sim[i].Self().port});
        ASSERT_GE(r.id, 0) << "controller " << i;
        links.push_back(r.id);
    }
    for (size_t i = 0; i < links.size(); ++i) {
        // Each controller's register (6, 0) is set to its index, so an answer arriving on the
        // wrong link would show the wrong value.
        sim[i].Model()->SetRegister(6, 0, static_cast<uint32_t>(i));
        // Both requests go to every controller before any answer is read, so all 200 have work
        // pending at the same time.
        ASSERT_TRUE(server.SendFrame(links[i], Request(31, 16)));
        ASSERT_TRUE(server.SendFrame(links[i], Request(2, 28, {6, 0, 1})));
    }
    for (size_t i = 0; i < links.size(); ++i) {
        Bytes info;
        Bytes regs;
        ASSERT_TRUE(server.WaitFrame(links[i], &info, 10000)) << "controller " << i;
        ASSERT_TRUE(server.WaitFrame(links[i], &regs, 10000)) << "controller " << i;
        // Frames from the raw peer carry 10 bytes ahead of the answer, so code 31's 2924-byte
        // answer arrives as 2934 bytes and offsets shift by 10.
        EXPECT_EQ(info.size(), 10u + 2924);
        EXPECT_EQ(I32At(Bytes(regs.begin() + 10, regs.end()), 28), static_cast<int32_t>(i));
        EXPECT_EQ(sim[i].Links().size(), 1u);
    }
    const ctrlsim::Counters totals = sim.Totals();
    EXPECT_EQ(totals.accepted, 200u);
    // 400 = 200 controllers × 2 requests; accepting the 200 links counts as no requests.
    EXPECT_EQ(totals.requests, 400u);
    EXPECT_EQ(totals.anomalies, 0u);
    sim.Stop();
    // Stopping the simulator must close every link from its side.
    for (int id : links)
        EXPECT_TRUE(server.WaitClosed(id, 10000));
}

// Model, faults, record and links are changed and read from other threads while requests are
// answered; every answer is whole and carries either the old or the new state.
TEST(SimConcurrencyTest, SettingsChangeWhileServing) {
    const std::string ip = TestAddress(5);
    ctrlsim::Simulator sim(SimOptions(ip));
    ASSERT_TRUE(sim.Start());
    ServerSide server(ip, 20001);
    ASSERT_TRUE(server.Connect(sim[0]));

    std::atomic<bool> stop{false};
    std::thread changer([&] {
        // Each pass switches the register between 100 and 200, sets the status to 7 on every third
        // pass and delays answers on every fifth, while the reads run alongside.
        for (uint32_t i = 0; !stop; ++i) {
            sim[0].Model()->SetRegister(6, 3, i % 2 == 0 ? 100 : 200);
            sim[0].SetStatus(2, i % 3 == 0 ? 7 : 0);
            sim[0].SetAnswerDelay(std::chrono::milliseconds(i % 5 == 0 ? 1 : 0));
            (void)sim[0].Record(2);
            (void)sim[0].Count();
            (void)sim[0].Links();
            sim[0].UploadEvent(0, ctrlsim::kEvAllTools);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    int answers = 0;
    for (int i = 0; i < 200; ++i) {
        ASSERT_TRUE(server.Send(Request(2, 28, {6, 3, 1})));
        for (;;) {
            const Bytes a = server.Next();
            ASSERT_FALSE(a.empty());
            if (U16At(a, 2) == 1039)
                continue;  // an upload in between
            ASSERT_EQ(a.size(), 20032u);
            const int32_t value = I32At(a, 28);
            // The register may still hold its default if an answer was built before the changer's
            // first write.
            EXPECT_TRUE(value == 100 || value == 200 || value == static_cast<int32_t>(ctrlsim::DefaultRegister(6, 3)));
            const int32_t status = I32At(a, 20028);
            EXPECT_TRUE(status == 0 || status == 7);
            ++answers;
            break;
        }
    }
    stop = true;
    changer.join();
    EXPECT_EQ(answers, 200);
    // Two hundred code-2 requests must have reached the controller, none lost while settings
    // changed.
    EXPECT_TRUE(sim[0].WaitRequests(2, 200, kWait));
    EXPECT_EQ(sim[0].AnomalyCount(), 0u);
}

}  // namespace

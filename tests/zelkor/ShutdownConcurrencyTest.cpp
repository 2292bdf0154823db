// The dialog's shutdown with the serving thread running: the close button stops the server,
// waits for the call under way, and only then stops the network; a server that cannot listen
// is reported and the dialog still closes; a close right after start-up ends everything.
#include "zelkor/ZelkorDlg.h"

#include "tests/zelkor/DialogFixture.h"
#include "tests/zelkor/ServerFixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>

namespace {

const std::string kShuttingDown = "程序退出中，请耐心等待...\r\n";

class Shutdown : public ::testing::Test {
protected:
    PrivateEnvironment env;
    FakeView view;
    FakeServices services;
    std::shared_ptr<CountingFactory> factory = std::make_shared<CountingFactory>();
};

}  // namespace

TEST_F(Shutdown, CloseWaitsForTheCallUnderWayThenStopsTheNetwork) {
    const std::string address = "127.0.43.1";
    CZelkorDlg dlg(view, services, factory, RpcEndpoint{address, 0});
    ASSERT_TRUE(dlg.OnInitDialog());
    ASSERT_TRUE(dlg.WaitListening(5000));
    const int port = dlg.ServerPort();

    ServiceClient idle(address, port);
    idle.client.ping();
    factory->pingDelayMs = 300;
    bool answered = false;
    std::thread longCall([&] {
        ServiceClient c(address, port);
        c.client.ping();
        answered = true;
    });
    ASSERT_TRUE(CountingFactory::WaitFor([&] { return factory->pingsEntered == 2; }));

    int finishedAtStop = -1;
    int liveAtStop = -1;
    bool acceptedAtStop = true;
    size_t logAtStop = 0;
    services.onStopNetwork = [&] {
        finishedAtStop = factory->pingsFinished;
        liveAtStop = factory->live;
        acceptedAtStop = Accepts(address, port);
        logAtStop = view.logTexts.size();
    };
    dlg.OnBnClickedClose();
    longCall.join();

    EXPECT_EQ(finishedAtStop, 2);
    EXPECT_EQ(liveAtStop, 0);
    EXPECT_FALSE(acceptedAtStop);
    EXPECT_TRUE(answered);
    EXPECT_EQ(view.logTexts.back(), kShuttingDown);
    EXPECT_EQ(logAtStop, view.logTexts.size());  // the notice came before the network stopped
    EXPECT_EQ(services.calls.back(), "StopNetwork");
    EXPECT_EQ(view.endResult, IDOK);
    EXPECT_FALSE(dlg.IsServing());
}

TEST_F(Shutdown, PortInUseIsReportedAndTheDialogStillCloses) {
    const std::string address = "127.0.43.2";
    PortHolder holder(address);
    CZelkorDlg dlg(view, services, factory, RpcEndpoint{address, holder.Port()});
    testing::internal::CaptureStderr();
    ASSERT_TRUE(dlg.OnInitDialog());
    ASSERT_TRUE(view.RunPosted(5000));  // the failure reaches the log box on the dialog's thread
    const std::string errors = testing::internal::GetCapturedStderr();

    const std::string line = "***适配器服务启动失败，请检查端口" + std::to_string(holder.Port()) + "是否被占用***\r\n";
    EXPECT_EQ(view.logTexts.back(), line);
    EXPECT_NE(errors.find("RPC service on port " + std::to_string(holder.Port()) + " failed"), std::string::npos)
        << errors;

    dlg.OnBnClickedClose();
    EXPECT_EQ(view.logTexts.back(), kShuttingDown);
    EXPECT_EQ(services.calls.back(), "StopNetwork");
    EXPECT_EQ(view.endResult, IDOK);
}

TEST_F(Shutdown, CloseRightAfterStartUpEndsTheServingThread) {
    for (int round = 0; round < 10; ++round) {
        FakeView roundView;
        {
            CZelkorDlg dlg(roundView, services, factory, RpcEndpoint{"127.0.43.3", 0});
            ASSERT_TRUE(dlg.OnInitDialog());
            dlg.OnBnClickedClose();
            EXPECT_EQ(roundView.endResult, IDOK);
        }
        EXPECT_EQ(services.calls.back(), "StopNetwork");
    }
}

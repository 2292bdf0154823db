// The main dialog's start-up over a fake view: the log box in order for a good start, a failed
// network start and an unreadable autostart folder; the mask warning; the single instance;
// the autostart check box; OK and cancel.
#include "zelkor/ZelkorDlg.h"

#include "platform/InstanceLock.h"
#include "tests/support/rpcfake/RecordingHandler.h"
#include "tests/zelkor/DialogFixture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using Texts = std::vector<std::string>;

namespace {

// Each line the dialog logs ends in \r\n, and the tests compare whole entries, so these must match
// the dialog's text byte for byte.
const std::string kCrash = "已启动崩溃时记录堆栈信息！\r\n";
const std::string kConfigRead = "读取配置文件ServerConfig.xml成功。\r\n";
// Expected both when the autostart folder cannot be read at start-up and when it cannot be used
// while setting autostart.
const std::string kRunKeyError = "读取系统参数错误，程序不随系统启动！\r\n";
const std::string kNetOk = ":) 网络初始化成功。\r\n";
const std::string kServing = "***适配器服务已开启***\r\n";
const std::string kNetFailed = ":( 网络初始化失败！\r\n";
const std::string kCheckNetwork = "***请检查网络并重新配置xml文件IP或端口号***\r\n";
const std::string kMaskWarning = "CPU核心配置超出最大范围，默认使用全部核心！\r\n";

// env is declared first, so the view, services and dialogs are built after the variables point at
// its folder and are destroyed before the folder is removed.
class Startup : public ::testing::Test {
protected:
    // The dialog as the application makes it, serving on a loopback address of this test.
    std::unique_ptr<CZelkorDlg> MakeDialog() {
        // The singleton factory hands every connection the same RecordingHandler; port 0 lets the
        // server take any free port on this file's own loopback address.
        auto handlers = std::make_shared<OrvRpc::OrvRpcServiceIfSingletonFactory>(
            std::make_shared<rpcfake::RecordingHandler>());
        return std::make_unique<CZelkorDlg>(view, services, handlers, RpcEndpoint{"127.0.42.1", 0});
    }

    static std::string ReadFile(const std::string& path) {
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    static bool Exists(const std::string& path) {
        // lstat rather than stat, so a dangling symlink at the path still counts as existing.
        struct stat st {};
        return lstat(path.c_str(), &st) == 0;
    }

    PrivateEnvironment env;
    FakeView view;
    FakeServices services;
};

}  // namespace

TEST_F(Startup, GoodStartLogsEachStepInOrderAndServes) {
    // 65535 is the largest uint16_t value, so the log line shows whether the port is formatted as
    // unsigned.
    services.port = 65535;  // printed unsigned
    auto dlg = MakeDialog();
    EXPECT_TRUE(dlg->OnInitDialog());
    EXPECT_EQ(view.logTexts, (Texts{kCrash, kConfigRead, kNetOk, "IP：127.0.0.1\t端口号：65535\r\n", kServing}));
    // SetAffinity(1) comes from the default mask 1, applied before the network starts on the
    // configured address.
    EXPECT_EQ(services.calls,
              (Texts{"InstallCrashHandlers", "GetConfig", "SetAffinity(1)", "StartNetwork(127.0.0.1:65535)"}));
    EXPECT_EQ(dlg->Log(), kCrash + kConfigRead + kNetOk + "IP：127.0.0.1\t端口号：65535\r\n" + kServing);
    EXPECT_TRUE(dlg->IsServing());
    EXPECT_TRUE(view.closeBoxDisabled);
    EXPECT_FALSE(view.checked);
    EXPECT_TRUE(view.messages.empty());
    EXPECT_EQ(view.endCount, 0);
}

TEST_F(Startup, NetworkFailureLogsTheAddressAndServesNothing) {
    // Any non-zero result fails; the three-line configMessage must reach the log as one entry.
    services.initResult = 7;
    services.configMessage = "读取配置文件ServerConfig.xml失败！\r\n已按默认配置设置适配器。\r\n重新生成配置文件ServerConfig.xml。\r\n";
    auto dlg = MakeDialog();
    EXPECT_FALSE(dlg->OnInitDialog());
    EXPECT_EQ(view.logTexts, (Texts{kCrash, services.configMessage, kNetFailed, "IP：127.0.0.1\t端口号：10001\r\n",
                                    kCheckNetwork}));
    EXPECT_FALSE(dlg->IsServing());
    EXPECT_FALSE(view.closeBoxDisabled);
    // No server was started, so no port was ever taken.
    EXPECT_EQ(dlg->ServerPort(), 0);  // never listened

    // The close button just ends the dialog: nothing logged, the network not stopped.
    dlg->OnBnClickedClose();
    EXPECT_EQ(view.endResult, IDOK);
    EXPECT_EQ(view.logTexts.size(), 5u);
    EXPECT_EQ(services.calls.back(), "StartNetwork(127.0.0.1:10001)");
}

TEST_F(Startup, UnreadableAutostartFolderIsLoggedBeforeTheConfiguration) {
    PrivateEnvironment::Run("touch '" + env.AutostartFolder() + "'");  // a file where the folder belongs
    auto dlg = MakeDialog();
    EXPECT_TRUE(dlg->OnInitDialog());
    ASSERT_GE(view.logTexts.size(), 3u);
    // The error lands between the crash line and the configuration line, so the autostart folder
    // is read before GetConfig.
    EXPECT_EQ((Texts{view.logTexts[0], view.logTexts[1], view.logTexts[2]}), (Texts{kCrash, kRunKeyError, kConfigRead}));
    EXPECT_FALSE(view.checked);
}

TEST_F(Startup, AnyAutostartEntryChecksTheBoxSilently) {
    // The entry points at another executable yet still checks the box, so only its presence
    // counts; index 1 still being the configuration line shows nothing was logged for it.
    PrivateEnvironment::Run("mkdir -p '" + env.AutostartFolder() + "' && echo 'Exec=/elsewhere/zelkor' > '" +
                            env.EntryPath() + "'");
    auto dlg = MakeDialog();
    dlg->OnInitDialog();
    EXPECT_TRUE(view.checked);
    EXPECT_EQ(view.logTexts[1], kConfigRead);
}

TEST_F(Startup, MaskWarningWhenTheMaskIsNotBelowTwoToThePowerOfTheProcessors) {
    struct Case {
        uint32_t mask;
        unsigned processors;
        bool warned;
    };
    // The limit is 2^processors: mask 15 with 4 processors is below 16 and passes, with 3 it
    // reaches 8 and warns; with 31 processors 0x7FFFFFFF passes and 0x80000000 warns; 0x80000000
    // with 30 warns; 0xFFFFFFFF with 64 processors is expected to warn.
    const Case cases[] = {
        {0, 1, false},          {1, 1, false},          {2, 1, true},           {15, 4, false},
        {15, 3, true},          {7, 3, false},          {8, 3, true},           {15, 8, false},
        {0x7FFFFFFF, 31, false}, {0x80000000, 31, true}, {0xFFFFFFFF, 64, true}, {0x80000000, 30, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CZelkorDlg::MaskExceedsProcessors(c.mask, c.processors), c.warned)
            << "mask " << c.mask << ", " << c.processors << " processors";
    }
}

TEST_F(Startup, MaskWarningStandsAfterTheConfigurationAndTheMaskIsStillApplied) {
    // One processor gives a limit of 2^1 = 2, so mask 2 warns; initResult 1 keeps a server from
    // starting.
    services.processors = 1;
    services.mask = 2;
    services.initResult = 1;
    auto dlg = MakeDialog();
    dlg->OnInitDialog();
    EXPECT_EQ((Texts{view.logTexts[1], view.logTexts[2], view.logTexts[3]}), (Texts{kConfigRead, kMaskWarning, kNetFailed}));
    // The out-of-range mask still reaches SetAffinity unchanged.
    EXPECT_EQ(services.calls[2], "SetAffinity(2)");
}

TEST_F(Startup, SecondInstanceShowsItsMessageAndExitsBeforeTouchingAnything) {
    // The lock lives in this test's runtime folder, so holding it under the dialog's name here
    // makes the dialog see a running instance.
    platform::InstanceLock first(CZelkorDlg::kInstanceName);
    ASSERT_EQ(first.Acquire(), platform::InstanceLock::State::Acquired);
    auto dlg = MakeDialog();
    EXPECT_FALSE(dlg->OnInitDialog());
    EXPECT_EQ(view.messages, (std::vector<std::pair<std::string, std::string>>{{"适配器运行中，请勿重复执行！", "zelkor"}}));
    // ExitProcess is only recorded, so this also checks that nothing after it runs: no
    // configuration, affinity, network or further log line.
    EXPECT_EQ(services.calls, (Texts{"InstallCrashHandlers", "ExitProcess(0)"}));
    EXPECT_EQ(view.logTexts, (Texts{kCrash}));
    EXPECT_FALSE(dlg->IsServing());
}

TEST_F(Startup, OkAndCancelEndTheDialogOnlyWhileNothingIsServed) {
    {
        auto serving = MakeDialog();
        ASSERT_TRUE(serving->OnInitDialog());
        // While serving, both are ignored: endCount stays 0 and only the close button ends the
        // dialog.
        serving->OnOK();
        serving->OnCancel();
        EXPECT_EQ(view.endCount, 0);
        EXPECT_TRUE(serving->IsServing());
        serving->OnBnClickedClose();
        EXPECT_EQ(view.endResult, IDOK);
    }
    services.initResult = 4;
    // After a failed start, OK ends the dialog with IDOK and cancel with IDCANCEL.
    for (const bool ok : {true, false}) {
        FakeView failedView;
        CZelkorDlg failed(failedView, services,
                          std::make_shared<OrvRpc::OrvRpcServiceIfSingletonFactory>(std::make_shared<rpcfake::RecordingHandler>()),
                          RpcEndpoint{"127.0.42.1", 0});
        ASSERT_FALSE(failed.OnInitDialog());
        ok ? failed.OnOK() : failed.OnCancel();
        EXPECT_EQ(failedView.endResult, ok ? IDOK : IDCANCEL);
    }
}

TEST_F(Startup, CheckingTheBoxWritesTheEntryAndUncheckingRemovesItEachTime) {
    auto dlg = MakeDialog();
    dlg->OnInitDialog();
    // Only the lines the clicks log are compared, from this index on.
    const size_t before = view.logTexts.size();
    // Two rounds show the entry can be written again after removal and removed again.
    for (int round = 0; round < 2; ++round) {
        view.checked = true;
        dlg->OnBnClickedAutoStart();
        EXPECT_TRUE(view.checked);
        const std::string entry = ReadFile(env.EntryPath());
        EXPECT_NE(entry.find("Exec=\"/opt/zelkor gateway/bin/zelkor\"\n"), std::string::npos) << entry;
        EXPECT_NE(entry.find("[Desktop Entry]\n"), std::string::npos);
        view.checked = false;
        dlg->OnBnClickedAutoStart();
        EXPECT_FALSE(Exists(env.EntryPath()));
    }
    // The cast gives the iterator offset a signed type.
    EXPECT_EQ(Texts(view.logTexts.begin() + static_cast<long>(before), view.logTexts.end()),
              (Texts{"设置开机自启动。\r\n", "取消开机自启动。\r\n", "设置开机自启动。\r\n", "取消开机自启动。\r\n"}));
}

TEST_F(Startup, AutostartFailuresAreReportedAndTheBoxShowsWhatIsTrue) {
    struct Case {
        const char* name;
        std::string setup;  // shell command preparing the failure
        bool check;         // the click checks (true) or unchecks the box
        bool boxAfter;
        Texts logged;
    };
    // A folder at the entry's path cannot be written as a file, a file at the folder's path makes
    // the folder unusable, and a non-empty folder at the entry's path cannot be removed; the box
    // ends up showing whether an entry exists, and a clear with no usable folder logs nothing.
    const Case cases[] = {
        {"entry cannot be written", "mkdir -p '" + env.EntryPath() + "'", true, false, {"设置开机自启动失败！\r\n"}},
        {"folder unavailable on set", "touch '" + env.AutostartFolder() + "'", true, false, {kRunKeyError}},
        {"entry cannot be removed", "mkdir -p '" + env.EntryPath() + "/x'", false, true, {"取消开机自启动失败！\r\n"}},
        {"folder unavailable on clear", "touch '" + env.AutostartFolder() + "'", false, false, {}},
    };
    for (const Case& c : cases) {
        // The folder is wiped first so one case's setup does not carry into the next.
        PrivateEnvironment::Run("rm -rf '" + env.AutostartFolder() + "' && " + c.setup);
        FakeView caseView;
        // A failed network start keeps each case's dialog from serving.
        services.initResult = 1;
        CZelkorDlg dlg(caseView, services,
                       std::make_shared<OrvRpc::OrvRpcServiceIfSingletonFactory>(std::make_shared<rpcfake::RecordingHandler>()),
                       RpcEndpoint{"127.0.42.1", 0});
        dlg.OnInitDialog();
        // The start-up lines, including the folder error logged at start-up in the folder cases,
        // are left out of the comparison.
        const size_t before = caseView.logTexts.size();
        caseView.checked = c.check;
        dlg.OnBnClickedAutoStart();
        EXPECT_EQ(caseView.checked, c.boxAfter) << c.name;
        EXPECT_EQ(Texts(caseView.logTexts.begin() + static_cast<long>(before), caseView.logTexts.end()), c.logged)
            << c.name;
    }
}

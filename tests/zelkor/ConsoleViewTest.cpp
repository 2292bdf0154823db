// The console view: log texts on standard output from the moment a window would show, message
// boxes on standard error, tasks from other threads run on the view's thread, SIGTERM and
// SIGINT as the close button.
#include "zelkor/ConsoleView.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <cstdio>
#include <functional>
#include <string>
#include <thread>

namespace {

std::string Contents(std::FILE* file) {
    std::fflush(file);
    std::rewind(file);
    std::string text;
    char buffer[256];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        text.append(buffer, n);
    return text;
}

struct ScriptedDialog : DialogEvents {
    std::function<bool()> init;
    std::function<void()> close;
    int closes = 0;
    bool OnInitDialog() override { return init(); }
    void OnBnClickedClose() override {
        ++closes;
        close();
    }
    void OnBnClickedAutoStart() override {}
    void OnOK() override {}
    void OnCancel() override {}
};

class Console : public ::testing::Test {
protected:
    void TearDown() override {
        std::fclose(out);
        std::fclose(err);
    }
    // Made before any thread of the test, as main() does.
    platform::StopSignals signals;
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
};

}  // namespace

TEST_F(Console, LogTextsShowOnStandardOutputOnceTheDialogWouldShowAndMessagesOnStandardError) {
    // A dialog that ends in its initialisation (a second instance) is never shown: no log text.
    {
        ConsoleView view(signals, out, err);
        ScriptedDialog dialog;
        dialog.init = [&] {
            view.AppendLogText("已启动崩溃时记录堆栈信息！\r\n");
            view.MessageBox("适配器运行中，请勿重复执行！", "zelkor");
            view.EndDialog(IDOK);
            return false;
        };
        EXPECT_EQ(view.RunModal(dialog), IDOK);
    }
    EXPECT_EQ(Contents(out), "");
    EXPECT_EQ(Contents(err), "zelkor: 适配器运行中，请勿重复执行！\n");

    // Otherwise the texts of the initialisation show once it has returned, later ones as they come.
    ConsoleView view(signals, out, err);
    ScriptedDialog dialog;
    dialog.init = [&] {
        view.AppendLogText("已启动崩溃时记录堆栈信息！\r\n");
        view.Post([&] {
            EXPECT_EQ(Contents(out), "已启动崩溃时记录堆栈信息！\n");
            view.AppendLogText("IP：127.0.0.1\t端口号：10001\r\n");
            EXPECT_EQ(Contents(out), "已启动崩溃时记录堆栈信息！\nIP：127.0.0.1\t端口号：10001\n");
            view.EndDialog(IDOK);
        });
        EXPECT_EQ(Contents(out), "");
        return true;
    };
    EXPECT_EQ(view.RunModal(dialog), IDOK);
}

TEST_F(Console, StopSignalsActAsTheCloseButton) {
    for (const int signal : {SIGTERM, SIGINT}) {
        ConsoleView view(signals, out, err);
        ScriptedDialog dialog;
        std::thread poster;
        dialog.init = [&] {
            // A task from another thread runs on this one; it then sends the signal.
            poster = std::thread([&] { view.Post([&] { kill(getpid(), signal); }); });
            return true;
        };
        dialog.close = [&] {
            view.AppendLogText("程序退出中，请耐心等待...\r\n");
            view.EndDialog(IDOK);
        };
        EXPECT_EQ(view.RunModal(dialog), IDOK);
        poster.join();
        EXPECT_EQ(dialog.closes, 1);
    }
    EXPECT_EQ(Contents(out), "程序退出中，请耐心等待...\n程序退出中，请耐心等待...\n");
}

#include "log/LogApi.h"
#include "log/LogApp.h"
#include "log/LogException.h"
#include "log/WriteLog.h"
#include "tests/log/LogTestUtil.h"

#include <boost/assert.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <string>
#include <thread>

using testing::ElementsAre;
using testing::MatchesRegex;

namespace {

const char kStamp[] = "[0-9]{8} [0-9]{2}:[0-9]{2}:[0-9]{2}:[0-9]{3}";

std::string Line(const std::string& level, const std::string& text) {
    return std::string(kStamp) + " \\[" + level + "\\] " + text;
}

class LogTest : public testing::Test {
protected:
    ScratchDir dir;
    std::string path = dir / "app.log";
    std::string file00 = dir / "app.log_00.LOG";
};

TEST_F(LogTest, WritesLevelsUpToTheThresholdInTheLineFormat) {
    CLogApp* log = nullptr;
    ASSERT_TRUE(LogInitialize(&log, path.c_str(), 200, 2));
    for (uint8_t level = 0; level <= 4; ++level)
        LogWrite(log, level, "level %u at 2", level);
    EXPECT_TRUE(LogSetLevel(log, 3));
    LogWrite(log, 3, "debug %s", "shown");
    EXPECT_FALSE(LogSetLevel(log, 4));
    LogWrite(log, 3, "level stays %d", 3);
    LogWrite(log, 4, "never");
    LogUninitialize(log);

    std::vector<std::string> lines = LogLines(file00);
    ASSERT_EQ(lines.size(), 5u);
    const char* expected[] = {"ERRO\\] level 0 at 2", "WARN\\] level 1 at 2", "INFO\\] level 2 at 2",
                              "DEBU\\] debug shown", "DEBU\\] level stays 3"};
    for (size_t i = 0; i < lines.size(); ++i) {
        std::regex re(std::string("^[0-9]{8} [0-9]{2}:[0-9]{2}:[0-9]{2}:[0-9]{3} \\[") + expected[i] + "$");
        EXPECT_TRUE(std::regex_match(lines[i], re)) << lines[i];
    }
}

TEST(LogTimeStamp, IsLocalTimeZeroFilled) {
    setenv("TZ", "UTC", 1);
    tzset();
    char stamp[22];
    timespec t{};
    t.tv_sec = 1704099907;  // 2024-01-01 09:05:07 UTC
    t.tv_nsec = 42999999;
    CLogApp::FormatTime(t, stamp);
    EXPECT_STREQ(stamp, "20240101 09:05:07:042");
}

TEST_F(LogTest, WriteLogCutsAt1023AndNeverFormatsTwice) {
    WriteLog(0, "before any log: %d", 1);  // dropped, no handle yet
    CLogApp* log = nullptr;
    ASSERT_TRUE(LogInitialize(&log, path.c_str(), 200, 2));
    SetLibraryLog(log);
    WriteLog(2, "%s", std::string(2000, 'x').c_str());
    WriteLog(1, "peer %s", "10.0.0.%s:%d 100%");
    WriteLog(3, "below the threshold");
    LogUninitialize(log);
    WriteLog(0, "after close");  // the handle names a closed log: dropped
    EXPECT_FALSE(LogSetLevel(log, 2));

    EXPECT_THAT(LogLines(file00), ElementsAre(MatchesRegex(Line("INFO", "x{1023}")),
                                              MatchesRegex(Line("WARN", "peer 10\\.0\\.0\\.%s:%d 100%"))));
}

void AssertingFunction(bool* wentOn) {
    BOOST_ASSERT(1 + 1 == 3);
    BOOST_ASSERT_MSG(2 + 2 == 5, "arithmetic");
    *wentOn = true;
}

TEST_F(LogTest, FailedAssertionIsLoggedAndExecutionGoesOn) {
    CLogApp* log = nullptr;
    ASSERT_TRUE(LogInitialize(&log, path.c_str(), 200, 2));
    SetLibraryLog(log);
    bool wentOn = false;
    AssertingFunction(&wentOn);
    LogUninitialize(log);

    EXPECT_TRUE(wentOn);
    EXPECT_THAT(LogLines(file00),
                ElementsAre(MatchesRegex(Line("ERRO", "tests/log/LogTest\\.cpp-.*AssertingFunction.*-line[0-9]+:"
                                                      "1 \\+ 1 == 3 assert failed!")),
                            MatchesRegex(Line("ERRO", "tests/log/LogTest\\.cpp-.*AssertingFunction.*-line[0-9]+:"
                                                      "2 \\+ 2 == 5 assert failed! arithmetic"))));
}

TEST_F(LogTest, LinesReachTheFileWhileTheLogRuns) {
    CLogApp app(1, 0);
    app.Init(path.c_str(), 200, 2);
    app.Write(2, "on its way");
    bool arrived = false;
    for (int i = 0; i < 500 && !arrived; ++i) {
        arrived = LogLines(file00).size() == 1;
        if (!arrived)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(arrived);
    app.Uninit();
}

}  // namespace

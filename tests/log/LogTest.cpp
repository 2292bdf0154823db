/*
 * Tests the C-style log API and CLogApp end to end: refused set-ups and the reason each prints on
 * standard error, the limit of six open logs with one per path, level filtering, the line format
 * and timestamp, WriteLog reached through SetLibraryLog, failed Boost assertions, and lines
 * reaching the file while the log is open. Results are checked by reading the first log file, the
 * base path plus _00.LOG, through LogLines.
 */
#include "log/LogApi.h"
#include "log/LogApp.h"
#include "log/LogException.h"
#include "log/WriteLog.h"
#include "tests/log/LogTestUtil.h"

#include <boost/assert.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>

using testing::ElementsAre;
using testing::MatchesRegex;

namespace {

// The timestamp has eight date digits, then hours, minutes, seconds and milliseconds separated by
// colons, as FormatTime writes them.
const char kStamp[] = "[0-9]{8} [0-9]{2}:[0-9]{2}:[0-9]{2}:[0-9]{3}";

// Builds a regex for a whole line. The brackets around the level are escaped because unescaped
// they would form a character class.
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
    // The default threshold lets levels 0 to 2 through, so only three of these five lines are
    // written.
    for (uint8_t level = 0; level <= 4; ++level)
        LogWrite(log, level, "level %u at 2", level);
    EXPECT_TRUE(LogSetLevel(log, 3));
    LogWrite(log, 3, "debug %s", "shown");
    // Level 4 is refused and the threshold stays at 3, so the next level-3 line is kept and the
    // level-4 line is dropped.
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
    // With TZ set to UTC, the local time FormatTime uses equals UTC, so the expected text does not
    // depend on the host's zone.
    setenv("TZ", "UTC", 1);
    tzset();
    // 21 characters plus the terminating null.
    char stamp[22];
    timespec t{};
    t.tv_sec = 1704099907;  // 2024-01-01 09:05:07 UTC
    // 42.999999 ms is truncated to 042, not rounded to 043.
    t.tv_nsec = 42999999;
    CLogApp::FormatTime(t, stamp);
    EXPECT_STREQ(stamp, "20240101 09:05:07:042");
}

TEST_F(LogTest, WriteLogCutsAt1023AndNeverFormatsTwice) {
    WriteLog(0, "before any log: %d", 1);  // dropped, no handle yet
    CLogApp* log = nullptr;
    ASSERT_TRUE(LogInitialize(&log, path.c_str(), 200, 2));
    SetLibraryLog(log);
    // 2000 characters are over the limit, so only the first 1023 are kept.
    WriteLog(2, "%s", std::string(2000, 'x').c_str());
    // The argument holds % sequences and they come out literally, so the formatted text is not run
    // through printf-style formatting a second time.
    WriteLog(1, "peer %s", "10.0.0.%s:%d 100%");
    // Level 3 is above the default threshold of 2, so nothing is written.
    WriteLog(3, "below the threshold");
    LogUninitialize(log);
    WriteLog(0, "after close");  // the handle names a closed log: dropped
    // LogSetLevel also refuses a closed handle.
    EXPECT_FALSE(LogSetLevel(log, 2));

    EXPECT_THAT(LogLines(file00), ElementsAre(MatchesRegex(Line("INFO", "x{1023}")),
                                              MatchesRegex(Line("WARN", "peer 10\\.0\\.0\\.%s:%d 100%"))));
}

struct SetUpCase {
    const char* name;
    uint16_t kb;
    uint8_t count;
    std::string path;  // "<null>" for a null pointer
    const char* reason;
};

TEST_F(LogTest, RefusesBadSetUpWithItsReasonOnStandardError) {
    std::string notADir = dir / "plain";
    std::ofstream(notADir) << "x";
    // A directory at the index file's name makes the index impossible to create for the base path
    // "blocked".
    std::filesystem::create_directory(dir / ".blocked_LOG_INFO.ini");
    const SetUpCase cases[] = {
        {"199 KB", 199, 10, path, "param usMaxFileSize invaild"},
        {"10241 KB", 10241, 10, path, "param usMaxFileSize invaild"},
        {"0 files", 200, 0, path, "param ucMaxFileCount invaild"},
        {"101 files", 200, 101, path, "param ucMaxFileCount invaild"},
        {"null path", 200, 10, "<null>", "the path is null"},
        {"1024 characters", 200, 10, std::string(1024, 'p'), "the path length is too long"},
        {"folder under a file", 200, 10, notADir + "/sub/app", "can not create log dir"},
        {"index not writable", 200, 10, dir / "blocked", "can not create *.ini for log"},
    };
    for (const SetUpCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A non-null sentinel shows that a refused set-up leaves the caller's pointer unchanged.
        CLogApp* log = reinterpret_cast<CLogApp*>(0x1);
        testing::internal::CaptureStderr();
        bool opened = LogInitialize(&log, c.path == "<null>" ? nullptr : c.path.c_str(), c.kb, c.count);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), std::string("Log Initialize failed, reason: ") + c.reason);
        EXPECT_FALSE(opened);
        EXPECT_EQ(log, reinterpret_cast<CLogApp*>(0x1));
    }
    // The limits themselves are accepted, and nothing of the failures stays open.
    std::string longest = dir.path() + "/";
    while (longest.size() < 1021)
        longest += "./";
    longest += std::string(1023 - longest.size(), 'q');
    const SetUpCase limits[] = {{"200 KB, 1 file", 200, 1, dir / "a", ""},
                                {"10240 KB, 100 files", 10240, 100, dir / "b", ""},
                                {"1023 characters", 200, 10, longest, ""}};
    std::vector<CLogApp*> open;
    for (const SetUpCase& c : limits) {
        SCOPED_TRACE(c.name);
        CLogApp* log = nullptr;
        EXPECT_TRUE(LogInitialize(&log, c.path.c_str(), c.kb, c.count));
        open.push_back(log);
    }
    CLogApp* again = nullptr;
    // The refused cases used this same path. Opening it now shows that none of them registered the
    // path or kept one of the six slots.
    EXPECT_TRUE(LogInitialize(&again, path.c_str(), 200, 10));
    open.push_back(again);
    for (CLogApp* log : open)
        LogUninitialize(log);
}

TEST_F(LogTest, OpensAtMostSixLogsOnePerPath) {
    std::vector<CLogApp*> logs(6, nullptr);
    for (size_t i = 0; i < logs.size(); ++i)
        ASSERT_TRUE(LogInitialize(&logs[i], (dir / ("log" + std::to_string(i))).c_str(), 200, 2));
    struct {
        std::string path;
        const char* reason;
    } refused[] = {{dir / "seventh", "too many log init!"}, {dir / "log0", "too many log init!"}};
    for (const auto& r : refused) {
        CLogApp* log = nullptr;
        testing::internal::CaptureStderr();
        EXPECT_FALSE(LogInitialize(&log, r.path.c_str(), 200, 2));
        EXPECT_EQ(testing::internal::GetCapturedStderr(), std::string("Log Initialize failed, reason: ") + r.reason);
    }

    LogUninitialize(logs[5]);
    LogUninitialize(logs[5]);  // no longer open: ignored
    CLogApp* duplicate = nullptr;
    testing::internal::CaptureStderr();
    // Once a slot is free, the same duplicate is refused for its path instead.
    EXPECT_FALSE(LogInitialize(&duplicate, (dir / "log0").c_str(), 200, 2));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Log Initialize failed, reason: already have same log path!");
    // The freed slot takes the path that was refused earlier.
    EXPECT_TRUE(LogInitialize(&logs[5], (dir / "seventh").c_str(), 200, 2));
    for (CLogApp* log : logs)
        LogUninitialize(log);
}

TEST_F(LogTest, InitTwiceIsRefused) {
    CLogApp app;
    app.Init(path.c_str(), 200, 2);
    try {
        // A second Init on the same object throws CLogReInitException instead of returning.
        app.Init(path.c_str(), 200, 2);
        FAIL() << "no exception";
    } catch (const CLogReInitException& e) {
        EXPECT_STREQ(e.what(), "the log interface already inited");
    }
}

// Both assertions fail, and setting wentOn shows that control returns after each failed
// BOOST_ASSERT in the setting of the test below.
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
    // Each failure is logged at ERRO with the file, function and line, then the expression text,
    // "assert failed!" and the message if there is one.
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
    // Polls for up to 500 × 10 ms = 5 s while the log is still open, so the line has to be written
    // without waiting for Uninit.
    for (int i = 0; i < 500 && !arrived; ++i) {
        arrived = LogLines(file00).size() == 1;
        if (!arrived)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(arrived);
    app.Uninit();
}

}  // namespace

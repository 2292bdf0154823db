/*
 * Tests the logger's thread safety through its C-style API. Writers log through the library log
 * that SetLibraryLog installs, and each file is then parsed back line by line. One test checks
 * that concurrent writers lose and tear no line. Another swaps the library log while writers run.
 * The last two race opens of one path, and of distinct paths.
 */
#include "log/LogApi.h"
#include "log/WriteLog.h"
#include "tests/log/LogTestUtil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

constexpr int kWriters = 8;
constexpr int kLinesPerWriter = 500;
// Lengthens each line, so a torn or interleaved write shows up as a mismatch in ParseLines.
const char kPadding[] = "0123456789abcdefghij";

std::string Text(int writer, int line) {
    char text[64];
    snprintf(text, sizeof text, "writer %d line %d %s", writer, line, kPadding);
    return text;
}

// Every line whole: stamp, level, one of the texts written; gives (writer, line) of each.
std::vector<std::pair<int, int>> ParseLines(const std::string& file) {
    std::vector<std::pair<int, int>> seen;
    for (const std::string& line : LogLines(file)) {
        int writer = -1, number = -1;
        // The stamp takes the first 21 characters and the level tag the next 8, so the text starts
        // at offset 29. A level-2 line is expected to carry the INFO tag.
        bool whole = line.size() > 29 && line.compare(21, 8, " [INFO] ") == 0 &&
                     sscanf(line.c_str() + 29, "writer %d line %d", &writer, &number) == 2 &&
                     line.substr(29) == Text(writer, number);
        EXPECT_TRUE(whole) << line;
        // A line that fails to parse is still counted, as (-1, -1), so a torn line also shows in
        // the count and duplicate checks.
        seen.emplace_back(writer, number);
    }
    return seen;
}

TEST(LogConcurrencyTest, ConcurrentWritersLoseNoLineAndTearNone) {
    ScratchDir dir;
    CLogApp* log = nullptr;
    ASSERT_TRUE(LogInitialize(&log, (dir / "c").c_str(), 10240, 2));
    SetLibraryLog(log);
    std::vector<std::thread> threads;
    for (int w = 0; w < kWriters; ++w) {
        threads.emplace_back([w] {
            for (int i = 0; i < kLinesPerWriter; ++i)
                WriteLog(2, "writer %d line %d %s", w, i, kPadding);
        });
    }
    for (std::thread& t : threads)
        t.join();
    LogUninitialize(log);

    std::vector<std::pair<int, int>> seen = ParseLines(dir / "c_00.LOG");
    std::set<std::pair<int, int>> unique(seen.begin(), seen.end());
    // The right total and no duplicate pairs together mean every line arrived exactly once.
    EXPECT_EQ(seen.size(), static_cast<size_t>(kWriters * kLinesPerWriter));
    EXPECT_EQ(unique.size(), seen.size());
}

TEST(LogConcurrencyTest, WritersRacingCloseAndReopenAreSafe) {
    ScratchDir dir;
    CLogApp* first = nullptr;
    ASSERT_TRUE(LogInitialize(&first, (dir / "first").c_str(), 10240, 2));
    SetLibraryLog(first);
    std::atomic<bool> stop{false};
    std::atomic<int> written{0};
    std::vector<std::thread> threads;
    for (int w = 0; w < kWriters; ++w) {
        threads.emplace_back([&, w] {
            for (int i = 0; !stop && i < 1000000; ++i) {
                WriteLog(2, "writer %d line %d %s", w, i, kPadding);
                ++written;
            }
        });
    }
    // Waits up to about 10 s for the writers to log `more` further lines, then returns even if the
    // target was not reached.
    auto awaitMore = [&written](int more) {
        int target = written + more;
        for (int i = 0; i < 10000 && written < target; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };

    awaitMore(1000);
    LogSetLevel(first, 3);
    LogUninitialize(first);
    CLogApp* second = nullptr;
    ASSERT_TRUE(LogInitialize(&second, (dir / "second").c_str(), 10240, 2));
    SetLibraryLog(second);
    awaitMore(1000);
    LogUninitialize(second);
    stop = true;
    for (std::thread& t : threads)
        t.join();

    // Both files must hold lines that parse whole, so logging worked before and after the swap.
    size_t first00 = ParseLines(dir / "first_00.LOG").size();
    size_t second00 = ParseLines(dir / "second_00.LOG").size();
    EXPECT_GT(first00, 0u);
    EXPECT_GT(second00, 0u);
    // Lines may be missing around the close and reopen, but a file can never hold more lines than
    // the writers counted.
    EXPECT_LE(first00 + second00, static_cast<size_t>(written));
}

TEST(LogConcurrencyTest, ConcurrentOpensOfOnePathLetExactlyOneThrough) {
    ScratchDir dir;
    std::string path = dir / "same";
    std::vector<CLogApp*> logs(kWriters, nullptr);
    std::atomic<int> opened{0};
    std::vector<std::thread> threads;
    // Stderr is captured during the race and then thrown away.
    testing::internal::CaptureStderr();
    for (int i = 0; i < kWriters; ++i) {
        threads.emplace_back([&, i] {
            if (LogInitialize(&logs[i], path.c_str(), 200, 2))
                ++opened;
        });
    }
    for (std::thread& t : threads)
        t.join();
    testing::internal::GetCapturedStderr();
    // Exactly one of the eight threads may open the path, however the race goes.
    EXPECT_EQ(opened, 1);
    for (CLogApp* log : logs)
        LogUninitialize(log);  // the null ones are not open: ignored
}

TEST(LogConcurrencyTest, ConcurrentOpenAndCloseOfDistinctPaths) {
    ScratchDir dir;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 6; ++i) {
        threads.emplace_back([&, i] {
            std::string path = dir / ("p" + std::to_string(i));
            for (int round = 0; round < 5; ++round) {
                CLogApp* log = nullptr;
                if (!LogInitialize(&log, path.c_str(), 200, 2)) {
                    ++failures;
                    continue;
                }
                LogWrite(log, 2, "round %d", round);
                LogUninitialize(log);
            }
        });
    }
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(failures, 0);
    // Each thread closes and reopens its own path five times. Its first file must end with one
    // line per round, so a reopen keeps the lines already written.
    EXPECT_EQ(LogLines(dir / "p0_00.LOG").size(), 5u);
}

}  // namespace

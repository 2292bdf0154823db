/*
 * Tests how COfstreamManager splits one log into numbered files r_00.LOG, r_01.LOG and so on
 * beside a base path, and how it keeps the current number under LOG_FILE_NO in an ini index. Each
 * test writes fixed 10000-byte chunks through GetStream, the way the writer thread does. It then
 * reads the files and the index back to check rotation, appending after a restart, and recovery
 * from a missing first file or an index outside the file count.
 */
#include "log/LogException.h"
#include "log/OstreamManager.h"
#include "platform/Ini.h"
#include "tests/log/LogTestUtil.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

namespace {

// With this size, 20 chunks (200000 bytes) stay under a 200 KB (204800-byte) file and the 21st
// crosses it.
constexpr uint32_t kChunk = 10000;

class LogFilesTest : public testing::Test {
protected:
    // Writes chunks of one repeated letter, the way the writer thread does.
    void WriteChunks(COfstreamManager& out, int count, char letter) {
        std::string chunk(kChunk, letter);
        for (int i = 0; i < count; ++i) {
            // GetStream is given the chunk's size before the write, and the stream it returns may
            // belong to a new file.
            std::ostream& stream = out.GetStream(kChunk);
            stream.write(chunk.data(), kChunk);
            stream.flush();
        }
    }
    std::string File(int n) const {
        char name[32];
        // The number is zero-padded to two digits, so File(5) is r_05.LOG.
        snprintf(name, sizeof name, "r_%02d.LOG", n);
        return dir / name;
    }
    std::string Content(int n) const { return ReadWholeFile(File(n)); }
    int IndexNo() const { return platform::IniReadInt(dir / ".r_LOG_INFO.ini", "LOG_INFO", "LOG_FILE_NO", -1); }
    bool Exists(int n) const { return std::filesystem::exists(File(n)); }

    ScratchDir dir;
    std::string path = dir / "r";
};

TEST_F(LogFilesTest, TwoFilesOf200KBRotate) {
    COfstreamManager out;
    out.Open(path, 200, 2);
    EXPECT_EQ(out.IndexPath(), dir / ".r_LOG_INFO.ini");
    EXPECT_EQ(out.GetFileName(1), File(1));
    EXPECT_EQ(IndexNo(), 0);

    // The size test comes before a chunk: 21 chunks (210000 bytes) go into a file of 204800.
    WriteChunks(out, 21, 'a');
    EXPECT_EQ(Content(0), std::string(21 * kChunk, 'a'));
    EXPECT_FALSE(Exists(1));
    WriteChunks(out, 21, 'b');
    EXPECT_EQ(Content(1), std::string(21 * kChunk, 'b'));
    EXPECT_EQ(IndexNo(), 1);

    // Past the last number: 00 dropped, 01 becomes 00, a new 01 starts.
    WriteChunks(out, 1, 'c');
    EXPECT_EQ(Content(0), std::string(21 * kChunk, 'b'));
    EXPECT_EQ(Content(1), std::string(kChunk, 'c'));
    EXPECT_EQ(IndexNo(), 1);
}

TEST_F(LogFilesTest, RestartAppendsAndCountsTheExistingSize) {
    {
        COfstreamManager out;
        out.Open(path, 200, 3);
        WriteChunks(out, 15, 'a');
    }
    // The second Open on the same base path appends: the 150000 bytes already in 00 count toward
    // its size, so 6 more chunks fill it.
    COfstreamManager out;
    out.Open(path, 200, 3);
    WriteChunks(out, 6, 'b');  // 210000 bytes: full
    WriteChunks(out, 1, 'c');
    EXPECT_EQ(Content(0), std::string(15 * kChunk, 'a') + std::string(6 * kChunk, 'b'));
    EXPECT_EQ(Content(1), std::string(kChunk, 'c'));
    EXPECT_EQ(IndexNo(), 1);
}

TEST_F(LogFilesTest, MissingFile00StartsTheSeriesAgain) {
    {
        COfstreamManager out;
        out.Open(path, 200, 3);
        WriteChunks(out, 21, 'a');
        WriteChunks(out, 21, 'b');
        WriteChunks(out, 1, 'c');
    }
    // There are three files: 'a' in 00, 'b' in 01 and the single 'c' chunk in 02.
    ASSERT_EQ(IndexNo(), 2);
    std::filesystem::remove(File(0));

    COfstreamManager out;
    out.Open(path, 200, 3);
    // With 00 gone, Open restarts the numbering at 0 instead of continuing at 2.
    EXPECT_EQ(IndexNo(), 0);
    WriteChunks(out, 1, 'd');
    EXPECT_EQ(Content(0), std::string(kChunk, 'd'));
    EXPECT_EQ(Content(1), std::string(21 * kChunk, 'b'));  // old, until the numbering reaches it
    // The 'd' chunk and 20 'e' chunks bring 00 to 210000 bytes. The 21st 'e' moves to 01, which is
    // started empty rather than appended to.
    WriteChunks(out, 21, 'e');
    EXPECT_EQ(Content(1), std::string(kChunk, 'e'));
    EXPECT_EQ(Content(2), std::string(kChunk, 'c'));
}

TEST_F(LogFilesTest, IndexAtOrAboveTheCountStaysCurrent) {
    {
        COfstreamManager out;
        out.Open(path, 200, 2);
        WriteChunks(out, 21, 'a');
        WriteChunks(out, 1, 'b');
    }
    // An index of 5 lies outside two files; it is written by hand to show that Open keeps it.
    ASSERT_TRUE(platform::IniWriteString(dir / ".r_LOG_INFO.ini", "LOG_INFO", "LOG_FILE_NO", "5"));

    COfstreamManager out;
    out.Open(path, 200, 2);
    WriteChunks(out, 21, 'c');
    EXPECT_EQ(Content(5), std::string(21 * kChunk, 'c'));
    // Rotating from 05 drops the old 00 ('a') and turns 01 ('b') into 00, leaving no 01. File 05
    // starts again with 'd' and the index stays at 5.
    WriteChunks(out, 1, 'd');
    EXPECT_EQ(Content(5), std::string(kChunk, 'd'));
    EXPECT_EQ(Content(0), std::string(kChunk, 'b'));
    EXPECT_FALSE(Exists(1));
    EXPECT_EQ(IndexNo(), 5);
}

}  // namespace

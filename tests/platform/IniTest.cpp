/*
 * Tests the INI helpers and MakeDirectory against real files in a fresh temporary directory per
 * test. The fixture gives each test an empty directory and a settings path inside it, reads and
 * writes the file byte for byte so CR LF endings stay visible, and removes the directory
 * afterwards. The cases cover a file that does not yet exist, edits that must leave the rest of
 * the file untouched, how values turn into integers, and places that cannot be written.
 */
#include "platform/Dir.h"
#include "platform/Ini.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

using platform::IniReadInt;
using platform::IniWriteString;

namespace {

class IniTest : public testing::Test {
protected:
    IniTest() {
        // mkdtemp replaces the trailing XXXXXX in place, so the template must be writable storage;
        // the string's buffer is passed for that.
        std::string tmpl = (std::filesystem::temp_directory_path() / "ini.XXXXXX").string();
        dir = mkdtemp(&tmpl[0]);
        path = dir + "/.settings.ini";
    }
    // remove_all deletes the directory and everything a test put in it, including the directory a
    // test makes at the settings path.
    ~IniTest() override { std::filesystem::remove_all(dir); }

    std::string Content() const {
        // Binary mode keeps CR LF pairs intact so the expected text can be compared exactly.
        std::ifstream in(path, std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }
    // The temporary stream is flushed and closed at the end of the statement, before the next
    // helper call reads the file.
    void SetContent(const std::string& content) const { std::ofstream(path, std::ios::binary) << content; }

    std::string dir;
    std::string path;
};

TEST_F(IniTest, MissingFileReadsTheDefaultAndWritingCreatesIt) {
    EXPECT_EQ(IniReadInt(path, "LOG_INFO", "LOG_FILE_NO", 7), 7);
    ASSERT_TRUE(IniWriteString(path, "LOG_INFO", "LOG_FILE_NO", "0"));
    // Creating a missing file writes the section header and the key with LF line endings.
    EXPECT_EQ(Content(), "[LOG_INFO]\nLOG_FILE_NO=0\n");
    EXPECT_EQ(IniReadInt(path, "LOG_INFO", "LOG_FILE_NO", 7), 0);
    // A missing key in an existing section, or a missing section, both give back the default.
    EXPECT_EQ(IniReadInt(path, "LOG_INFO", "OTHER", 7), 7);
    EXPECT_EQ(IniReadInt(path, "OTHER", "LOG_FILE_NO", 7), 7);
}

// Section and key names match regardless of case; a replaced line takes the key's spelling from
// the call and loses the spaces around '='; new lines copy the file's CR LF ending.
TEST_F(IniTest, WritingKeepsEverythingElse) {
    SetContent(
        "; kept\r\n"
        "[first]\r\n"
        "Count = 3\r\n"
        "name=x\r\n"
        "\r\n"
        "[Second]\r\n"
        "count=9\r\n");
    ASSERT_TRUE(IniWriteString(path, "FIRST", "COUNT", "4"));   // replaced in place, any case
    ASSERT_TRUE(IniWriteString(path, "first", "added", "1"));   // after the section's last entry
    ASSERT_TRUE(IniWriteString(path, "third", "k", "v"));       // a new section at the end
    EXPECT_EQ(Content(),
              "; kept\r\n"
              "[first]\r\n"
              "COUNT=4\r\n"
              "name=x\r\n"
              "added=1\r\n"
              "\r\n"
              "[Second]\r\n"
              "count=9\r\n"
              "[third]\r\n"
              "k=v\r\n");
}

TEST_F(IniTest, ReadsTheLeadingInteger) {
    // Covers spaces around key and value, trailing text after digits, no digits, a sign, an empty
    // value, a commented-out key, and a key that exists only in another section.
    SetContent("[S]\n a = 12 \nb=34abc\nc=abc\nd=-5\ne=\n;f=1\n[T]\nf=2\n");
    struct {
        const char* key;
        int expected;
    } cases[] = {{"A", 12}, {"b", 34}, {"c", 0}, {"d", -5}, {"e", 0}, {"f", 99}, {"missing", 99}};
    for (const auto& c : cases)
        EXPECT_EQ(IniReadInt(path, "s", c.key, 99), c.expected) << c.key;
}

TEST_F(IniTest, UnwritablePlaceIsReported) {
    EXPECT_FALSE(IniWriteString(dir + "/missing/x.ini", "S", "k", "v"));
    // A directory at the settings path makes writing fail and reading fall back to the default.
    std::filesystem::create_directory(path);
    EXPECT_FALSE(IniWriteString(path, "S", "k", "v"));
    EXPECT_EQ(IniReadInt(path, "S", "k", 5), 5);
}

TEST_F(IniTest, MakeDirectoryTakesAnExistingOneAsSuccess) {
    std::string sub = dir + "/logs";
    EXPECT_TRUE(platform::MakeDirectory(sub));
    EXPECT_TRUE(std::filesystem::is_directory(sub));
    EXPECT_TRUE(platform::MakeDirectory(sub));
    // The parent directory does not exist and is not made, so the call fails.
    EXPECT_FALSE(platform::MakeDirectory(dir + "/missing/logs"));  // one level only
}

}  // namespace

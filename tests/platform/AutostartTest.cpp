// The autostart entry: where it lives, how its Exec value is quoted and escaped, and what
// writing and removing report.
#include "platform/Autostart.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

using platform::AutostartEntry;

namespace {

// Each test runs in a fresh temporary directory. HOME points to a home folder inside it that is
// not yet created, and XDG_CONFIG_HOME is unset. Folder therefore resolves to
// root/home/.config/autostart unless a test changes the environment.
class Autostart : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the XXXXXX in place, which is why the pattern is a writable array and
        // not a string literal.
        char pattern[] = "/tmp/zelkor-autostart-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        setenv("HOME", (root + "/home").c_str(), 1);
        unsetenv("XDG_CONFIG_HOME");
    }
    // Removes the whole tree, including any folders and files that Write created.
    void TearDown() override { Run("rm -rf '" + root + "'"); }

    // Throws on a non-zero exit status, so a shell command can act as an assertion that fails the
    // test.
    static void Run(const std::string& command) {
        if (std::system(command.c_str()) != 0)
            throw std::runtime_error("failed: " + command);
    }
    static std::string Read(const std::string& path) {
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // Returns only the permission bits, or 0 if stat fails, so a missing path reads as mode 0.
    static mode_t Mode(const std::string& path) {
        struct stat st {};
        return stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
    }

    std::string root;
    // The entry's name is used both as the file name and as the Name= value.
    AutostartEntry entry{"Zelkor"};
};

}  // namespace

TEST_F(Autostart, FolderFollowsXdgConfigHomeElseHome) {
    EXPECT_EQ(AutostartEntry::Folder(), root + "/home/.config/autostart");
    setenv("XDG_CONFIG_HOME", (root + "/cfg").c_str(), 1);
    EXPECT_EQ(AutostartEntry::Folder(), root + "/cfg/autostart");
    setenv("XDG_CONFIG_HOME", "relative/cfg", 1);  // not absolute: ignored
    EXPECT_EQ(AutostartEntry::Folder(), root + "/home/.config/autostart");
    // With neither variable set there is no folder, and all three operations report Unavailable
    // rather than Failed.
    unsetenv("HOME");
    unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(AutostartEntry::Folder(), "");
    EXPECT_EQ(entry.Query(), AutostartEntry::State::Unavailable);
    EXPECT_EQ(entry.Write("/usr/bin/zelkor"), AutostartEntry::Result::Unavailable);
    EXPECT_EQ(entry.Remove(), AutostartEntry::Result::Unavailable);
}

// The expected values are raw literals. A double quote, $ or backtick gets two backslashes, a
// backslash becomes four, and % is doubled. A real newline becomes the two characters backslash
// and n.
TEST_F(Autostart, ExecValueIsQuotedAndEscaped) {
    const struct {
        const char* path;
        const char* value;
    } cases[] = {
        {"/usr/bin/zelkor", R"("/usr/bin/zelkor")"},
        {"/opt/my gateway/zelkor", R"("/opt/my gateway/zelkor")"},
        {"/opt/a\"b/z", R"("/opt/a\\"b/z")"},
        {"/opt/$HOME/`id`/z", R"("/opt/\\$HOME/\\`id\\`/z")"},
        {"/opt/back\\slash/z", R"("/opt/back\\\\slash/z")"},
        {"/opt/100%/z%f", R"("/opt/100%%/z%%f")"},
        {"/opt/new\nline/z", R"("/opt/new\nline/z")"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AutostartEntry::ExecValue(c.path), c.value) << c.path;
}

TEST_F(Autostart, WriteCreatesTheFoldersAndTheEntryRemoveDeletesIt) {
    EXPECT_EQ(entry.Query(), AutostartEntry::State::Absent);
    ASSERT_EQ(entry.Write("/opt/my gateway/zelkor"), AutostartEntry::Result::Done);
    const std::string path = root + "/home/.config/autostart/Zelkor.desktop";
    EXPECT_EQ(Read(path), "[Desktop Entry]\nType=Application\nName=Zelkor\nExec=\"/opt/my gateway/zelkor\"\n");
    // The entry file must be 0644, and the .config folder that Write created must be 0700.
    EXPECT_EQ(Mode(path), 0644u);
    EXPECT_EQ(Mode(root + "/home/.config"), 0700u);
    EXPECT_EQ(entry.Query(), AutostartEntry::State::Present);

    ASSERT_EQ(entry.Write("/usr/bin/zelkor"), AutostartEntry::Result::Done);  // replaced whole
    EXPECT_EQ(Read(path), "[Desktop Entry]\nType=Application\nName=Zelkor\nExec=\"/usr/bin/zelkor\"\n");

    EXPECT_EQ(entry.Remove(), AutostartEntry::Result::Done);
    EXPECT_EQ(entry.Query(), AutostartEntry::State::Absent);
    EXPECT_EQ(entry.Remove(), AutostartEntry::Result::Done);  // nothing to remove is no failure
    // grep -qx 0 fails unless the folder has no entries, so Run throws if anything remains, such
    // as a leftover temporary file.
    Run("ls -A '" + root + "/home/.config/autostart' | wc -l | grep -qx 0");  // no temporary file left
}

TEST_F(Autostart, FailuresAreReportedAsSuch) {
    const std::string folder = root + "/home/.config/autostart";
    Run("mkdir -p '" + folder + "/Zelkor.desktop/inside'");  // a directory where the entry belongs
    // Query reports Present because something exists at the entry's path, even though it is a
    // directory.
    EXPECT_EQ(entry.Query(), AutostartEntry::State::Present);
    EXPECT_EQ(entry.Write("/usr/bin/zelkor"), AutostartEntry::Result::Failed);
    EXPECT_EQ(entry.Remove(), AutostartEntry::Result::Failed);

    Run("rm -rf '" + folder + "' && touch '" + folder + "'");  // a file where the folder belongs
    // When the folder path is a regular file, all three operations report Unavailable instead of
    // Failed.
    EXPECT_EQ(entry.Query(), AutostartEntry::State::Unavailable);
    EXPECT_EQ(entry.Write("/usr/bin/zelkor"), AutostartEntry::Result::Unavailable);
    EXPECT_EQ(entry.Remove(), AutostartEntry::Result::Unavailable);
}

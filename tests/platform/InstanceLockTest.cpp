// The single-instance lock: one holder per user, the file's place, and the files it refuses.
#include "platform/InstanceLock.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>

using platform::InstanceLock;

namespace {

// The fixture points XDG_RUNTIME_DIR at a fresh directory for each test, so lock files land there
// and never meet another run's.
class Lock : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/zelkor-lock-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        // The third argument 1 overwrites any value the environment already had.
        setenv("XDG_RUNTIME_DIR", root.c_str(), 1);
    }
    // The shell's status is dropped on purpose; the (void)! form keeps the compiler from warning
    // about an unused result.
    void TearDown() override { (void)!std::system(("rm -rf '" + root + "'").c_str()); }

    std::string root;
};

}  // namespace

TEST_F(Lock, OneHolderAtATimeAndFreeAgainOnceReleased) {
    auto first = std::make_unique<InstanceLock>("Zelkor.exe");
    ASSERT_EQ(first->Acquire(), InstanceLock::State::Acquired);
    // Acquiring again through the same object succeeds rather than reporting the lock as held.
    EXPECT_EQ(first->Acquire(), InstanceLock::State::Acquired);
    EXPECT_EQ(first->Path(), root + "/Zelkor.exe.lock");
    struct stat st {};
    ASSERT_EQ(stat(first->Path().c_str(), &st), 0);
    // The file is created with owner read and write only and stays empty.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(st.st_size, 0);

    // A second object for the same name in the same process is refused while the first holds the
    // lock.
    InstanceLock second("Zelkor.exe");
    EXPECT_EQ(second.Acquire(), InstanceLock::State::HeldElsewhere);
    // Destroying the holder releases the lock, so the waiting object can now take it.
    first.reset();
    EXPECT_EQ(second.Acquire(), InstanceLock::State::Acquired);
}

TEST_F(Lock, WithoutRuntimeFolderTheFileIsPerUserInTmp) {
    // With no runtime directory, or a relative one, the file goes in /tmp with the effective user
    // id in its name so each user gets their own.
    unsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(InstanceLock::PathFor("Zelkor.exe"), "/tmp/Zelkor.exe-" + std::to_string(geteuid()) + ".lock");
    setenv("XDG_RUNTIME_DIR", "relative", 1);
    EXPECT_EQ(InstanceLock::PathFor("Zelkor.exe"), "/tmp/Zelkor.exe-" + std::to_string(geteuid()) + ".lock");
}

TEST_F(Lock, LinksForeignFilesAndNonFilesAreRefused) {
    const std::string path = root + "/Zelkor.exe.lock";
    // The link's target does not exist, so the lock only succeeds by following the link and
    // creating it.
    ASSERT_EQ(symlink((root + "/target").c_str(), path.c_str()), 0);
    InstanceLock linked("Zelkor.exe");
    EXPECT_EQ(linked.Acquire(), InstanceLock::State::Unavailable);
    struct stat st {};
    // The target is still missing, which shows the link was neither followed nor created through.
    EXPECT_NE(stat((root + "/target").c_str(), &st), 0);  // the link was not followed
    unlink(path.c_str());

    // A FIFO at the lock path is refused as well.
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    InstanceLock fifo("Zelkor.exe");
    EXPECT_EQ(fifo.Acquire(), InstanceLock::State::Unavailable);
    unlink(path.c_str());

    // Only root can give a file to another owner, so this case is skipped for other users.
    if (geteuid() != 0)
        GTEST_SKIP() << "a file of another owner needs root to make";
    ASSERT_EQ(close(open(path.c_str(), O_CREAT | O_WRONLY, 0600)), 0);
    // 4242 is used as a uid and gid other than root's.
    ASSERT_EQ(chown(path.c_str(), 4242, 4242), 0);
    InstanceLock foreign("Zelkor.exe");
    EXPECT_EQ(foreign.Acquire(), InstanceLock::State::Unavailable);
    EXPECT_NE(foreign.Error().find("not a regular file of this user"), std::string::npos);
}

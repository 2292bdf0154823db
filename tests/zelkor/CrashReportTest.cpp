/*
 * Tests CCrashReport: how the report's name follows from the executable's path, the names given to
 * exception codes, the frame-pointer walk FollowFrames, and the text ReportFilter appends for a
 * crash. The walk runs over FrameChain, an array laid out as linked frame records, and
 * ReportFilter over SyntheticCrash records with known register values. The fixture points the
 * report at a temporary directory and puts the previous name back afterwards. Real crashes run in
 * child processes that install nothing themselves; each must die by its own signal and leave a
 * report whose lines are matched against what the crashing function printed.
 */
#include "zelkor/CrashReport.h"

#include "platform/ModulePath.h"
#include "platform/SignalSafeText.h"
#include "tests/support/crashtest/CrashTest.h"
#include "tests/zelkor/ThreadStarters.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

using crashtest::ChildResult;
using crashtest::RunInChild;

namespace {

// Upper-case and zero-padded to the given width, as the report writes them: Hex(0x10, 16) gives
// "0000000000000010".
std::string Hex(uint64_t value, int digits) {
    char text[32];
    snprintf(text, sizeof text, "%0*" PRIX64, digits, value);
    return text;
}

// getline yields no empty piece after a final newline, so a report ending "\n\n" ends in exactly
// one empty line.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

// Report tests point the report elsewhere and put the name back afterwards.
class CrashReportTest : public testing::Test {
protected:
    // The old name is read before the redirect so the destructor can restore it; dir is already
    // constructed when the body runs.
    CrashReportTest() : original(CCrashReport::ReportFileName()) {
        EXPECT_TRUE(CCrashReport::SetReportFileName(dir.File("zelkor.RPT").c_str()));
    }
    ~CrashReportTest() override { CCrashReport::SetReportFileName(original.c_str()); }

    const std::string original;
    crashtest::TempDir dir;
};

TEST(CrashReportNameTest, StaticInitialisationNamedTheReportAfterTheExecutable) {
    // This test program's name has no extension.
    EXPECT_EQ(CCrashReport::ReportFileName(), platform::ExecutablePath() + ".RPT");
}

// An extension of three or more characters after the last dot of the last component is replaced by
// RPT, so ".exe1" goes too; a leading dot counts, so ".zelkor" becomes ".RPT"; an empty path stays
// empty.
TEST(CrashReportNameTest, ExtensionOfTheFileNameBecomesRpt) {
    struct {
        const char* executable;
        const char* report;
    } cases[] = {
        {"/srv/Zelkor.exe", "/srv/Zelkor.RPT"},
        {"/srv/x.exe1", "/srv/x.RPT"},
        {"zelkor.bin", "zelkor.RPT"},
        {"/srv/中文.exe", "/srv/中文.RPT"},
        {"/srv/.zelkor", "/srv/.RPT"},
        // Too short an extension, none at all, or one that is already RPT: ".RPT" is added, so
        // the report never names the executable itself.
        {"/srv/zelkor.ab", "/srv/zelkor.ab.RPT"},
        {"/srv/zelkor.", "/srv/zelkor..RPT"},
        {"/srv/zelkor", "/srv/zelkor.RPT"},
        {"/srv/tool.RPT", "/srv/tool.RPT.RPT"},
        // Dots in folder names do not count.
        {"/opt/app.d/zelkor", "/opt/app.d/zelkor.RPT"},
        {"/opt/app.dir/zelkor.exe", "/opt/app.dir/zelkor.RPT"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CCrashReport::ReportPathFor(c.executable), c.report) << c.executable;
}

TEST(CrashReportNameTest, ANameTooLongIsRefused) {
    const std::string original = CCrashReport::ReportFileName();
    // PATH_MAX characters plus the terminator do not fit, so the call fails and the old name
    // stays.
    EXPECT_FALSE(CCrashReport::SetReportFileName(std::string(PATH_MAX, 'x').c_str()));
    EXPECT_EQ(CCrashReport::ReportFileName(), original);
}

// The listed codes map to fixed names; the unknown codes come after "Aborted", so a leftover of
// that text would show up in them.
TEST(CrashReportNameTest, ExceptionNamesByCode) {
    struct {
        uint32_t code;
        const char* name;
    } cases[] = {
        {0x80000001, "GUARD_PAGE"},
        {0x80000002, "DATATYPE_MISALIGNMENT"},
        {0x80000003, "BREAKPOINT"},
        {0x80000004, "SINGLE_STEP"},
        {0xC0000005, "ACCESS_VIOLATION"},
        {0xC0000006, "IN_PAGE_ERROR"},
        {0xC0000008, "INVALID_HANDLE"},
        {0xC000001D, "ILLEGAL_INSTRUCTION"},
        {0xC0000025, "NONCONTINUABLE_EXCEPTION"},
        {0xC0000026, "INVALID_DISPOSITION"},
        {0xC000008C, "ARRAY_BOUNDS_EXCEEDED"},
        {0xC000008D, "FLT_DENORMAL_OPERAND"},
        {0xC000008E, "FLT_DIVIDE_BY_ZERO"},
        {0xC000008F, "FLT_INEXACT_RESULT"},
        {0xC0000090, "FLT_INVALID_OPERATION"},
        {0xC0000091, "FLT_OVERFLOW"},
        {0xC0000092, "FLT_STACK_CHECK"},
        {0xC0000093, "FLT_UNDERFLOW"},
        {0xC0000094, "INT_DIVIDE_BY_ZERO"},
        {0xC0000095, "INT_OVERFLOW"},
        {0xC0000096, "PRIV_INSTRUCTION"},
        {0xC00000FD, "STACK_OVERFLOW"},
        // Outside the table: the system's text for the signal, or nothing (never an earlier text).
        {0xE0000006, "Aborted"},
        {0x12345678, ""},
        {0xC0000007, ""},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(CCrashReport::GetExceptionName(c.code), c.name) << std::hex << c.code;
}

// A made-up stack: frame records at word indices, each holding the caller's frame pointer and the
// return address.
class FrameChain {
public:
    // The address of a word, the form frame pointers take in the chain.
    uint64_t At(size_t index) const { return reinterpret_cast<uint64_t>(&words[index]); }
    void Link(size_t frame, uint64_t next, uint64_t returnAddress) {
        words[frame] = next;
        words[frame + 1] = returnAddress;
    }
    // Fills max placeholder frames, lets FollowFrames write into them with 0xF00 as the first
    // address and [At(0), At(0) + highIndex * 8) as the stack, then keeps only the count it
    // returns.
    size_t Follow(uint64_t fp, std::vector<CCrashReport::Frame>& frames, size_t max = CCrashReport::kMaxFrames,
                  size_t highIndex = kWords) const {
        frames.assign(max, CCrashReport::Frame{0, 0});
        const size_t n = CCrashReport::FollowFrames(0xF00, fp, At(0), At(0) + highIndex * 8, frames.data(), max);
        frames.resize(n);
        return n;
    }

    static constexpr size_t kWords = 1024;
    // The 16-byte alignment makes every word address 8-aligned, so only deliberate offsets such as
    // +4 are misaligned.
    alignas(16) uint64_t words[kWords] = {};
};

// Records 0, 8 and 16 are linked, and the third one's saved pointer varies. Frame i + 1 takes its
// address from frame i's return word and its pointer from frame i's saved pointer. The walk stops
// at a zero, misaligned or non-increasing pointer, or one whose two-word record passes the stack's
// end. At(kWords - 2) still fits, giving a fourth frame (0xA3, At(1022)), whose zero words end the
// walk.
TEST(CrashReportFramesTest, FollowsTheChainUntilAFramePointerIsUnusable) {
    struct {
        const char* what;
        uint64_t (*third)(const FrameChain&);  // the frame pointer saved in the third frame
        size_t expected;
    } cases[] = {
        {"end of chain", [](const FrameChain&) { return uint64_t{0}; }, 3},
        {"misaligned", [](const FrameChain& c) { return c.At(40) + 4; }, 3},
        {"below the last", [](const FrameChain& c) { return c.At(8); }, 3},
        {"the same again", [](const FrameChain& c) { return c.At(16); }, 3},
        {"past the stack", [](const FrameChain& c) { return c.At(FrameChain::kWords - 1); }, 3},
        {"last record that fits", [](const FrameChain& c) { return c.At(FrameChain::kWords - 2); }, 4},
    };
    for (const auto& c : cases) {
        FrameChain chain;
        chain.Link(0, chain.At(8), 0xA1);
        chain.Link(8, chain.At(16), 0xA2);
        chain.Link(16, c.third(chain), 0xA3);
        std::vector<CCrashReport::Frame> frames;
        ASSERT_EQ(chain.Follow(chain.At(0), frames), c.expected) << c.what;
        const uint64_t addresses[] = {0xF00, 0xA1, 0xA2, 0xA3};
        const uint64_t pointers[] = {chain.At(0), chain.At(8), chain.At(16), c.third(chain)};
        for (size_t i = 0; i < frames.size(); ++i) {
            EXPECT_EQ(frames[i].address, addresses[i]) << c.what << " frame " << i;
            EXPECT_EQ(frames[i].frame, pointers[i]) << c.what << " frame " << i;
        }
    }
}

TEST(CrashReportFramesTest, AnUnusableFirstFramePointerGivesOneFrame) {
    FrameChain chain;
    chain.Link(8, chain.At(16), 0xA2);
    std::vector<CCrashReport::Frame> frames;
    // A zero, misaligned, below-stack or at-the-end pointer still gives the first frame, with that
    // pointer as its frame.
    for (uint64_t fp : {uint64_t{0}, chain.At(8) + 1, chain.At(0) - 16, chain.At(FrameChain::kWords)}) {
        EXPECT_EQ(chain.Follow(fp, frames), 1u);
        EXPECT_EQ(frames[0].frame, fp);
    }
}

TEST(CrashReportFramesTest, TheWalkIsBounded) {
    FrameChain chain;
    // Links 511 records, each two words above the last, so only max ends the walk.
    for (size_t i = 0; i + 2 < FrameChain::kWords; i += 2)
        chain.Link(i, chain.At(i + 2), 0x1000 + i);
    std::vector<CCrashReport::Frame> frames;
    EXPECT_EQ(chain.Follow(chain.At(0), frames), CCrashReport::kMaxFrames);
    EXPECT_EQ(chain.Follow(chain.At(0), frames, 5), 5u);
    // With two-word records the fifth frame is At(0) + 4 * 2 words, i.e. At(8).
    EXPECT_EQ(frames[4].frame, chain.At(8));
    // A max of 0 writes nothing, not even the first frame.
    EXPECT_EQ(chain.Follow(chain.At(0), frames, 0), 0u);
}

TEST_F(CrashReportTest, ReportsAreAppendedInTheirLayout) {
    static FrameChain chain;  // the stack lies in a mapping of its own size, so its end is known
    chain.Link(8, chain.At(16), 0x1000);
    chain.Link(16, chain.At(24), 0x2000);
    chain.Link(24, 0, 0x3000);
    // The walk starts at At(8) with the instruction address 0x10, then follows to At(16) and
    // At(24). At(24) saves a zero pointer, so its return address 0x3000 never appears and three
    // call-stack lines are expected.
    crashtest::SyntheticCrash crash(chain.At(0), chain.At(8));
    EXPECT_EQ(CCrashReport::ReportFilter(&crash.pointers), 0);
    // A report created by the filter must get mode 0600.
    EXPECT_EQ(std::filesystem::status(dir.File("zelkor.RPT")).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    // A second crash with an unknown code is appended after the first report, with an empty name
    // after its code.
    crash.record.code = 0x12345678;
    EXPECT_EQ(CCrashReport::ReportFilter(&crash.pointers), 0);

    auto report = [&](const char* codeLine) {
        return std::string("//=====================================================\n") + codeLine +
               "Fault address:  0000000000000010 00:00000000 \n"
               "\n"
               "Registers:\n"
               "RAX:1111111111111111\n"
               "RBX:2222222222222222\n"
               "RCX:3333333333333333\n"
               "RDX:4444444444444444\n"
               "RSI:5555555555555555\n"
               "RDI:6666666666666666\n"
               "CS:RIP:0033:0000000000000010\n"
               "SS:RSP:002B:" + Hex(chain.At(0), 16) + "  RBP:" + Hex(chain.At(8), 16) + "\n"
               "DS:0001  ES:0002  FS:0003  GS:0004\n"
               "Flags:00010246\n"
               "\n"
               "Call stack:\n"
               "Address           Frame             Logical addr  Module\n"
               "0000000000000010  " + Hex(chain.At(8), 16) + "  0000:00000000 \n"
               "0000000000001000  " + Hex(chain.At(16), 16) + "  0000:00000000 \n"
               "0000000000002000  " + Hex(chain.At(24), 16) + "  0000:00000000 \n"
               "\n";
    };
    EXPECT_EQ(crashtest::ReadFile(dir.File("zelkor.RPT")),
              report("Exception code: C0000005 ACCESS_VIOLATION\n") + report("Exception code: 12345678 \n"));
}

TEST_F(CrashReportTest, ALinkInPlaceOfTheReportIsNotFollowed) {
    {
        FILE* target = fopen(dir.File("target").c_str(), "w");
        fputs("keep", target);
        fclose(target);
    }
    std::filesystem::create_symlink(dir.File("target"), dir.File("zelkor.RPT"));
    static uint64_t stack[64];
    crashtest::SyntheticCrash crash(reinterpret_cast<uint64_t>(stack), 0);
    // With a link at the report's name the filter still returns 0, but the target keeps its text
    // and the link stays a link.
    EXPECT_EQ(CCrashReport::ReportFilter(&crash.pointers), 0);
    EXPECT_EQ(crashtest::ReadFile(dir.File("target")), "keep");
    EXPECT_TRUE(std::filesystem::is_symlink(dir.File("zelkor.RPT")));
}

int EarlierFilter(const platform::CrashPointers* pointers) {
    // Distinct answers prove the crash reached this filter: an access violation gives 7.
    return pointers->record->code == 0xC0000005 ? 7 : 8;
}

TEST_F(CrashReportTest, HandsTheCrashOnToTheFilterItReplacedAndPutsThatBackAtTheEnd) {
    const std::string reportPath = dir.File("zelkor.RPT");
    const ChildResult result = RunInChild([&reportPath] {
        // The earlier filter must be installed before the CCrashReport constructor replaces it;
        // the delete must restore it, or the child exits 99.
        platform::SetUnhandledExceptionFilter(EarlierFilter);
        auto* report = new CCrashReport;
        CCrashReport::SetReportFileName(reportPath.c_str());
        static uint64_t stack[64];
        crashtest::SyntheticCrash crash(reinterpret_cast<uint64_t>(&stack[32]), 0);
        const int verdict = CCrashReport::ReportFilter(&crash.pointers);
        delete report;
        const bool restored = platform::SetUnhandledExceptionFilter(nullptr) == EarlierFilter;
        _exit(restored ? verdict : 99);
    });
    EXPECT_TRUE(result.Exited(7)) << result.Describe();
    EXPECT_EQ(crashtest::ReadFile(reportPath).find("//====="), 0u);
}

volatile int* volatile g_null = nullptr;

// Tells the parent where its frame is and where it returns to, then crashes.
__attribute__((noinline)) void CrashHere() {
    // The line goes to standard error in one write before the fault, so the parent sees where this
    // frame is and where it returns to.
    platform::FixedText<128> line;
    line.Add("frame ").Hex(reinterpret_cast<uint64_t>(__builtin_frame_address(0)), 16);
    line.Add(" return ").Hex(reinterpret_cast<uint64_t>(__builtin_return_address(0)), 16).Add('\n');
    if (write(STDERR_FILENO, line.c_str(), line.size()) < 0) {
    }
    *g_null = 1;
}

TEST_F(CrashReportTest, ACrashBeforeStartUpAppendsAReportAndEndsByItsSignal) {
    if (crashtest::kSanitized)
        GTEST_SKIP() << "the sanitizer handles real crashes itself";
    const ChildResult result = RunInChild([] { CrashHere(); }, dir.Path());
    ASSERT_TRUE(result.KilledBy(SIGSEGV)) << result.Describe();
    std::smatch m;
    ASSERT_TRUE(std::regex_match(result.errorOutput, m, std::regex("frame ([0-9A-F]{16}) return ([0-9A-F]{16})\n")));
    const std::string frame = m[1];
    const std::string returnAddress = m[2];
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"zelkor.RPT"});

    const std::string self = platform::ExecutablePath();
    const std::vector<std::string> lines = Lines(crashtest::ReadFile(dir.File("zelkor.RPT")));
    ASSERT_GE(lines.size(), 22u);
    EXPECT_EQ(lines[0], "//=====================================================");
    EXPECT_EQ(lines[1], "Exception code: C0000005 ACCESS_VIOLATION");
    // The fault address is followed by a section and offset, then the module path, which must be
    // this executable.
    ASSERT_TRUE(std::regex_match(lines[2], m, std::regex("Fault address:  ([0-9A-F]{16}) 0[1-9]:[0-9A-F]{8} (.*)")));
    const std::string faultAddress = m[1];
    EXPECT_EQ(m[2], self);
    EXPECT_EQ(lines[3], "");
    EXPECT_EQ(lines[4], "Registers:");
    const char* names[] = {"RAX", "RBX", "RCX", "RDX", "RSI", "RDI"};
    for (int i = 0; i < 6; ++i)
        EXPECT_TRUE(std::regex_match(lines[5 + i], std::regex(std::string(names[i]) + ":[0-9A-F]{16}"))) << lines[5 + i];
    EXPECT_EQ(lines[11], "CS:RIP:0033:" + faultAddress);
    // RBP must equal CrashHere's own frame pointer as printed before the crash.
    EXPECT_TRUE(std::regex_match(lines[12], std::regex("SS:RSP:002B:[0-9A-F]{16}  RBP:" + frame))) << lines[12];
    EXPECT_TRUE(std::regex_match(lines[13], std::regex("DS:[0-9A-F]{4}  ES:[0-9A-F]{4}  FS:[0-9A-F]{4}  GS:[0-9A-F]{4}")));
    EXPECT_TRUE(std::regex_match(lines[14], std::regex("Flags:[0-9A-F]{8}"))) << lines[14];
    EXPECT_EQ(lines[15], "");
    EXPECT_EQ(lines[16], "Call stack:");
    EXPECT_EQ(lines[17], "Address           Frame             Logical addr  Module");
    const std::regex frameLine("([0-9A-F]{16})  ([0-9A-F]{16})  ([0-9A-F]{4}):([0-9A-F]{8}) (.*)");
    ASSERT_TRUE(std::regex_match(lines[18], m, frameLine)) << lines[18];
    EXPECT_EQ(m[1], faultAddress);
    EXPECT_EQ(m[2], frame);
    EXPECT_EQ(m[5], self);
    ASSERT_TRUE(std::regex_match(lines[19], m, frameLine)) << lines[19];
    EXPECT_EQ(m[1], returnAddress);
    EXPECT_EQ(m[5], self);
    EXPECT_GT(m[2].str(), frame);  // equal widths: text order is numeric order
    size_t frames = 0;
    while (18 + frames < lines.size() && std::regex_match(lines[18 + frames], frameLine))
        ++frames;
    EXPECT_GE(frames, 3u);
    // 18 header lines, the frame lines and the closing empty line make up the whole report.
    EXPECT_EQ(18 + frames + 1, lines.size());
    EXPECT_EQ(lines.back(), "");
}

TEST_F(CrashReportTest, AStackOverflowOnAThreadOfAnyStarterBeforeStartUpIsReportedAsOne) {
    if (crashtest::kSanitized)
        GTEST_SKIP() << "the sanitizer handles real crashes itself";
    for (const auto& starter : threadstarters::kStarters) {
        SCOPED_TRACE(starter.name);
        // The report from the previous starter's child is read first, so each new one must be
        // appended after it.
        const std::string before = crashtest::ReadFile(dir.File("zelkor.RPT"));
        const ChildResult result = RunInChild([&starter] { starter.run(crashtest::OverflowStack); }, dir.Path());
        ASSERT_TRUE(result.KilledBy(SIGSEGV)) << result.Describe();

        const std::string report = crashtest::ReadFile(dir.File("zelkor.RPT"));
        ASSERT_EQ(report.compare(0, before.size(), before), 0) << "appended";
        const std::vector<std::string> lines = Lines(report.substr(before.size()));
        ASSERT_GE(lines.size(), 20u);
        EXPECT_EQ(lines[0], "//=====================================================");
        EXPECT_EQ(lines[1], "Exception code: C00000FD STACK_OVERFLOW");
        EXPECT_EQ(lines[16], "Call stack:");
        EXPECT_EQ(lines.back(), "") << "written to its end";
    }
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"zelkor.RPT"});
}

}  // namespace

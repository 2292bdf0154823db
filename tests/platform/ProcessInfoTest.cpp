/*
 * Tests the process queries against the system's own views: FindLogicalAddress against the dynamic
 * loader's program headers, FindMapping and MapsReader against the memory map, ThreadIdReader
 * against live threads, and ExecutablePath against the test binary. Each case first computes what
 * the system reports, then checks that the platform call agrees. Addresses that belong to no
 * loaded module must fail and leave the output parameters zeroed.
 */
#include "platform/ModulePath.h"
#include "platform/ProcessInfo.h"

#include <gtest/gtest.h>

#include <link.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <thread>

namespace {

// Initialised to a nonzero value so it lives in the executable's data segment rather than its
// zero-filled part.
int g_initialised = 7;  // a data-segment object of this executable

// noinline keeps a real function body in the executable, so its address is code that can be looked
// up.
__attribute__((noinline)) int CodeInThisExecutable(int x) { return x * 3 + g_initialised; }

// The loadable segment that holds an address, found through the dynamic loader.
struct LoaderAnswer {
    uint64_t address = 0;
    bool found = false;
    uint32_t segment = 0;
    uint64_t offset = 0;
};

// dl_iterate_phdr callback: finds the PT_LOAD segment holding the address and records its 1-based
// index among load segments and the offset from its start.
int FindThroughLoader(dl_phdr_info* info, size_t, void* data) {
    auto* answer = static_cast<LoaderAnswer*>(data);
    uint32_t loadIndex = 0;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& ph = info->dlpi_phdr[i];
        if (ph.p_type != PT_LOAD)
            continue;
        // Only loadable segments are numbered, so an address in the second PT_LOAD gets segment 2
        // whatever other headers come before it.
        ++loadIndex;
        const uint64_t start = info->dlpi_addr + ph.p_vaddr;
        if (answer->address >= start && answer->address < start + ph.p_memsz) {
            answer->found = true;
            answer->segment = loadIndex;
            answer->offset = answer->address - start;
            // Returning nonzero stops dl_iterate_phdr once the owning module is found.
            return 1;
        }
    }
    return 0;
}

TEST(ProcessInfoTest, LogicalAddressesAgreeWithTheLoader) {
    const std::string self = platform::ExecutablePath();
    struct {
        uint64_t address;
        const char* moduleHas;
    } cases[] = {
        {reinterpret_cast<uint64_t>(&CodeInThisExecutable), nullptr},
        {reinterpret_cast<uint64_t>(&g_initialised), nullptr},
        {reinterpret_cast<uint64_t>(&getpid), "libc"},
    };
    for (const auto& c : cases) {
        LoaderAnswer expected;
        expected.address = c.address;
        // The loader's answer is the reference the platform function must match.
        dl_iterate_phdr(FindThroughLoader, &expected);
        ASSERT_TRUE(expected.found);

        char module[PATH_MAX];
        // Outputs start at 99 so a call that leaves them untouched cannot pass by accident.
        uint32_t section = 99;
        uint64_t offset = 99;
        ASSERT_TRUE(platform::FindLogicalAddress(c.address, module, sizeof module, &section, &offset)) << std::hex
                                                                                                       << c.address;
        EXPECT_EQ(section, expected.segment);
        EXPECT_EQ(offset, expected.offset);
        // For the two addresses in this program the module must be the executable itself; for
        // getpid it only needs to contain "libc".
        if (c.moduleHas == nullptr)
            EXPECT_EQ(module, self);
        else
            EXPECT_NE(std::string(module).find(c.moduleHas), std::string::npos) << module;
    }
}

TEST(ProcessInfoTest, AddressesOutsideEveryModuleHaveNoLogicalAddress) {
    auto heap = std::make_unique<char[]>(1 << 20);
    int onStack = 0;
    // Null, a tiny address, a heap block and a stack variable belong to no loaded module.
    for (uint64_t address : {uint64_t{0}, uint64_t{0x10}, reinterpret_cast<uint64_t>(heap.get()),
                             reinterpret_cast<uint64_t>(&onStack)}) {
        char module[16] = "stale";
        uint32_t section = 99;
        uint64_t offset = 99;
        EXPECT_FALSE(platform::FindLogicalAddress(address, module, sizeof module, &section, &offset));
        // On failure the section and offset are set to zero and the name to an empty string,
        // overwriting the 99s and "stale".
        EXPECT_EQ(section, 0u);
        EXPECT_EQ(offset, 0u);
        EXPECT_STREQ(module, "");
    }
}

TEST(ProcessInfoTest, FindsTheStackMappingAndEveryThread) {
    int onStack = 0;
    platform::MapEntry stack;
    ASSERT_TRUE(platform::FindMapping(reinterpret_cast<uint64_t>(&onStack), &stack));
    EXPECT_TRUE(stack.readable && stack.writable);
    EXPECT_LE(stack.start, reinterpret_cast<uint64_t>(&onStack));
    EXPECT_GT(stack.end, reinterpret_cast<uint64_t>(&onStack));
    // Address 0 lies in no mapping, so the lookup fails.
    platform::MapEntry none;
    EXPECT_FALSE(platform::FindMapping(0, &none));

    std::atomic<pid_t> workerId{0};
    std::atomic<bool> stop{false};
    std::thread worker([&] {
        // The worker publishes its own thread id and then spins, so it is certainly alive while
        // the ids are read.
        workerId = gettid();
        while (!stop)
            std::this_thread::yield();
    });
    // Wait until the id is published; reading threads earlier could miss the worker.
    while (workerId == 0)
        std::this_thread::yield();
    std::set<pid_t> ids;
    platform::ThreadIdReader threads;
    pid_t id;
    // Next fills one id per call and returns false once every thread has been listed.
    while (threads.Next(&id))
        ids.insert(id);
    stop = true;
    worker.join();
    EXPECT_EQ(ids.count(gettid()), 1u);
    EXPECT_EQ(ids.count(workerId.load()), 1u);
}

TEST(ProcessInfoTest, MapsLinesKeepTheirText) {
    platform::MapsReader maps;
    platform::MapEntry e;
    int lines = 0;
    bool sawSelf = false;
    const std::string self = platform::ExecutablePath();
    while (maps.Next(&e)) {
        ++lines;
        // Line and LineLength give the current raw line, which must not include its newline.
        const std::string line(maps.Line(), maps.LineLength());
        EXPECT_EQ(line.find('\n'), std::string::npos);
        if (e.path[0] != '\0') {
            // A line that names a file ends with that path.
            EXPECT_EQ(line.substr(line.size() - std::string(e.path).size()), e.path);
        }
        sawSelf = sawSelf || self == e.path;
    }
    EXPECT_GT(lines, 5);
    EXPECT_TRUE(sawSelf);
}

TEST(ProcessInfoTest, ExecutablePathNamesThisProgram) {
    const std::string path = platform::ExecutablePath();
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(path.front(), '/');
    // The file name must match the test binary's own name.
    EXPECT_EQ(std::filesystem::path(path).filename(), "platform_ProcessInfoTest");
    EXPECT_TRUE(std::filesystem::exists(path));
}

}  // namespace

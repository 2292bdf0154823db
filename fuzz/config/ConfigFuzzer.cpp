// "./ServerConfig.xml" of arbitrary content, read as the server reads it at start; an unusable
// file is replaced by the defaults, and whatever is written is read back.
//
// Input: the file's bytes. The fuzzer works in a temporary folder of its own, entered at the first
// input, so its corpus folders and artifact prefix must be given as absolute paths (scripts/fuzz
// does).
#include "fuzz/support/FuzzCheck.h"
#include "orvnetservice/NetServiceConfig.h"

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// In memory where the system has a memory file system: the file is written at every input.
char g_folder[] = "/dev/shm/zelkor-fuzz-config-XXXXXX";
char g_fallback[] = "/tmp/zelkor-fuzz-config-XXXXXX";
const char* g_entered = nullptr;

void LeaveScratchFolder() {
    std::remove("ServerConfig.xml");
    rmdir(g_entered);
}

void EnterScratchFolder() {
    g_entered = mkdtemp(g_folder);
    if (g_entered == nullptr)
        g_entered = mkdtemp(g_fallback);
    if (g_entered == nullptr || chdir(g_entered) != 0)
        std::abort();
    std::atexit(LeaveScratchFolder);
}

void WriteFile(const uint8_t* data, size_t size) {
    std::FILE* f = std::fopen("ServerConfig.xml", "wb");
    if (f == nullptr || (size != 0 && std::fwrite(data, 1, size, f) != size) || std::fclose(f) != 0)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool entered = (EnterScratchFolder(), true);
    (void)entered;

    WriteFile(data, size);
    NetServiceConfig config;
    const bool read = config.Read();
    // Whatever the file held, the settings stay within their bounds.
    CHECK(config.Interval() >= 30 && config.Interval() <= 1000);
    CHECK(config.CoreUse() <= 15);
    if (read)
        return 0;

    // The start-up's answer to an unusable file: defaults, and a new file that reads back whole.
    config.SetDefaults();
    config.Write();
    // An address kept from the unusable file is written back as it stands. Only printable ASCII
    // survives TinyXML's writing and reading unchanged: it writes control characters as character
    // references that it reads back as they stand, and takes bytes above 0x7F for UTF-8 sequences
    // whatever follows them, so such an address may come back altered or leave the file unreadable.
    const std::string ip = config.Ip();
    if (std::any_of(ip.begin(), ip.end(), [](char c) { return c < 0x20 || c > 0x7E; }))
        return 0;
    NetServiceConfig again;
    CHECK(again.Read());
    CHECK(again.Port() == config.Port() && again.Ip() == ip);
    CHECK(again.RegCfg().size() == config.RegCfg().size() && again.VarCfg().size() == config.VarCfg().size() &&
          again.MacVarCfg().size() == config.MacVarCfg().size());
    return 0;
}

#pragma once
// Text crash report for crashes before the dialog's start-up installs the crash-dump filter
// (CrashDump.h). The one object, g_crashReport, installs CCrashReport::ReportFilter during static
// initialisation; the file that defines the application object includes this header before that
// definition, so the report is installed first. On a crash the filter appends a report to the
// report file beside the executable, then hands the crash to the filter it replaced (none, so the
// process ends by the signal).
//
// Report layout, one line end ("\n") per line; numbers are capital hexadecimal, zero-filled to the
// width shown by the number of x:
//   //=====================================================
//   Exception code: xxxxxxxx <name>
//   Fault address:  <address, 16> <section, 2>:<offset, 8> <module path>
//   (empty line)
//   Registers:
//   RAX:<16> RBX:<16> RCX:<16> RDX:<16> RSI:<16> RDI:<16>    (each on its own line)
//   CS:RIP:<4>:<16>
//   SS:RSP:<4>:<16>  RBP:<16>
//   DS:<4>  ES:<4>  FS:<4>  GS:<4>
//   Flags:<8>
//   (empty line)
//   Call stack:
//   Address           Frame             Logical addr  Module
//   <code address, 16>  <frame pointer, 16>  <section, 4>:<offset, 8> <module path>   (per frame)
//   (empty line)
// A logical address is a module's loadable segment, counted from 1, and the offset in it; outside
// every module it reads 0, 0 and an empty path.
#include "platform/CrashSignals.h"

#include <climits>
#include <cstddef>
#include <cstdint>
#include <string>

class CCrashReport {
public:
    // Installs the filter, keeping the one it replaces, and derives the report file's name.
    CCrashReport();
    // Puts the replaced filter back; nothing changes once the crash-dump filter is locked in.
    ~CCrashReport();
    CCrashReport(const CCrashReport&) = delete;
    CCrashReport& operator=(const CCrashReport&) = delete;

    // The crash filter: appends a report, then answers what the replaced filter answers (0 without one).
    static int ReportFilter(const platform::CrashPointers* pointers);

    // The report file's name for an executable: the file name's text after its last "." becomes
    // "RPT" when at least 3 characters follow that "."; otherwise, or when that would name the
    // executable itself, ".RPT" is appended. Dots in folder names do not count. Empty for an empty path.
    static std::string ReportPathFor(const std::string& executable);
    // Replaces the report file's name; false, with the name unchanged, for a name too long to keep.
    static bool SetReportFileName(const char* path);
    static const char* ReportFileName() { return m_szReportPath; }

    // The name of an exception code, or the system's text for a code outside the table (possibly
    // empty). The text stays valid until the next call.
    static const char* GetExceptionName(uint32_t code);
    // See platform::FindLogicalAddress.
    static bool GetLogicalAddress(uint64_t address, char* module, size_t moduleSize, uint32_t& section,
                                  uint64_t& offset);

    struct Frame {
        uint64_t address;  // code address
        uint64_t frame;    // frame pointer
    };
    static constexpr size_t kMaxFrames = 128;
    // Follows the chain of saved frame pointers from (address, frame): the first frame always, then
    // for each frame the caller's (the return address and saved frame pointer stored at the frame
    // pointer). A frame pointer is followed only while it is 8-aligned and its 16 bytes lie within
    // [stackLow, stackHigh), and each next one must lie above the last. Returns the number of
    // frames, at most maxFrames.
    static size_t FollowFrames(uint64_t address, uint64_t frame, uint64_t stackLow, uint64_t stackHigh, Frame* frames,
                               size_t maxFrames);

private:
    static void WriteReport(const platform::CrashPointers* pointers);
    static void WalkStack(const platform::CrashContext& context);
    // Writes text to the open report; answers the number of characters. A failed write loses the text.
    static size_t Print(const char* text, size_t length);

    static platform::UnhandledExceptionFilter m_pfnPrevFilter;
    static char m_szReportPath[PATH_MAX];
    static int m_hReport;  // open only while a report is written; -1 otherwise
    static char m_szCodeText[512];
};

inline CCrashReport g_crashReport;

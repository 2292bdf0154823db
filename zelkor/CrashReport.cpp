/*
 * Installs a filter that appends a text report next to the executable on a crash, then hands the
 * crash to the filter that was there before. The report gives the exception code and name, the
 * fault address with its section, offset and module, the registers, and a call stack followed
 * through saved frame pointers. Static state holds the path, the descriptor and the text for
 * unknown codes, so the filter allocates nothing. The destructor puts the earlier filter back.
 */
#include "zelkor/CrashReport.h"

#include "platform/ModulePath.h"
#include "platform/ProcessInfo.h"
#include "platform/SignalSafeText.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>

// Everything the filter reaches runs inside the crash handler: no allocation, no stdio.

platform::UnhandledExceptionFilter CCrashReport::m_pfnPrevFilter = nullptr;
// Empty means no report. It is filled by the constructor or by SetReportFileName, and never holds
// a cut path.
char CCrashReport::m_szReportPath[PATH_MAX] = {};
// Open only while the filter writes, and -1 otherwise; Print writes to it.
int CCrashReport::m_hReport = -1;
// Text for a code missing from the table. Being static, the pointer GetExceptionName returns stays
// valid, but the next unknown code overwrites it.
char CCrashReport::m_szCodeText[512] = {};

namespace {

struct ExceptionName {
    uint32_t code;
    const char* name;
};

const ExceptionName kExceptionNames[] = {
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
};

// A report line: wide enough for a module path.
using Line = platform::FixedText<PATH_MAX + 128>;

// Appends section:offset and the module for an address. The section uses sectionDigits hex digits:
// 2 on the fault line, 4 in the stack table.
void AddLogicalAddress(Line& line, uint64_t address, int sectionDigits) {
    char module[PATH_MAX];
    uint32_t section = 0;
    uint64_t offset = 0;
    CCrashReport::GetLogicalAddress(address, module, sizeof module, section, offset);
    line.Hex(section, sectionDigits).Add(':').Hex(offset, 8).Add(' ').Add(module);
}

}  // namespace

// The previous filter is kept so that ReportFilter can pass the crash on and the destructor can
// restore it.
CCrashReport::CCrashReport() {
    m_pfnPrevFilter = platform::SetUnhandledExceptionFilter(&CCrashReport::ReportFilter);
    // A name cut to fit would name some other file: rather no report than that.
    if (!platform::CopyText(m_szReportPath, sizeof m_szReportPath, ReportPathFor(platform::ExecutablePath()).c_str()))
        m_szReportPath[0] = '\0';
}

CCrashReport::~CCrashReport() { platform::SetUnhandledExceptionFilter(m_pfnPrevFilter); }

// Examples: /opt/gw.exe becomes /opt/gw.RPT. /opt/gw, /opt/gw.so (only two characters after the
// dot) and /opt/v1.2/gw (the dot is in a folder) get .RPT appended. /opt/gw.RPT would map to
// itself, so it becomes /opt/gw.RPT.RPT. An empty executable path gives an empty report path.
std::string CCrashReport::ReportPathFor(const std::string& executable) {
    if (executable.empty())
        return std::string();
    const size_t slash = executable.rfind('/');
    const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    // UTF-8 never uses the byte of "." inside a multibyte character, so a byte search is exact.
    const size_t dot = executable.rfind('.');
    std::string report;
    if (dot != std::string::npos && dot >= nameStart && executable.size() - dot - 1 >= 3)
        report = executable.substr(0, dot + 1) + "RPT";
    if (report.empty() || report == executable)
        report = executable + ".RPT";
    return report;
}

// Refuses a path that would not fit with its terminator, keeping the old one, rather than cutting
// it.
bool CCrashReport::SetReportFileName(const char* path) {
    if (platform::TextLength(path) >= sizeof m_szReportPath)
        return false;
    platform::CopyText(m_szReportPath, sizeof m_szReportPath, path);
    return true;
}

// Opens the file afresh for each crash and closes it before chaining. Returns the earlier filter's
// answer, or 0 when there is none.
int CCrashReport::ReportFilter(const platform::CrashPointers* pointers) {
    if (m_szReportPath[0] != '\0') {
        // Appended, written through, readable by the owner only; a link in its place is not followed.
        m_hReport = open(m_szReportPath, O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC | O_DSYNC, 0600);
    }
    if (m_hReport >= 0) {
        WriteReport(pointers);
        close(m_hReport);
        m_hReport = -1;
    }
    if (m_pfnPrevFilter != nullptr)
        return m_pfnPrevFilter(pointers);
    return 0;
}

// Each line is built in one fixed buffer, then printed and cleared before the next, so the report
// is a series of small writes in order.
void CCrashReport::WriteReport(const platform::CrashPointers* pointers) {
    const platform::CrashRecord& record = *pointers->record;
    const platform::CrashContext& c = *pointers->context;
    Line line;
    auto print = [&line] {
        Print(line.c_str(), line.size());
        line.Clear();
    };

    line.Add("//=====================================================\n");
    print();
    line.Add("Exception code: ").Hex(record.code, 8).Add(' ').Add(GetExceptionName(record.code)).Add('\n');
    print();
    line.Add("Fault address:  ").Hex(record.address, 16).Add(' ');
    AddLogicalAddress(line, record.address, 2);
    line.Add('\n');
    print();

    line.Add("\nRegisters:\n");
    print();
    line.Add("RAX:").Hex(c.rax, 16).Add("\nRBX:").Hex(c.rbx, 16).Add("\nRCX:").Hex(c.rcx, 16);
    line.Add("\nRDX:").Hex(c.rdx, 16).Add("\nRSI:").Hex(c.rsi, 16).Add("\nRDI:").Hex(c.rdi, 16).Add('\n');
    print();
    line.Add("CS:RIP:").Hex(c.cs, 4).Add(':').Hex(c.rip, 16).Add('\n');
    print();
    line.Add("SS:RSP:").Hex(c.ss, 4).Add(':').Hex(c.rsp, 16).Add("  RBP:").Hex(c.rbp, 16).Add('\n');
    print();
    line.Add("DS:").Hex(c.ds, 4).Add("  ES:").Hex(c.es, 4).Add("  FS:").Hex(c.fs, 4).Add("  GS:").Hex(c.gs, 4).Add('\n');
    print();
    line.Add("Flags:").Hex(c.eflags, 8).Add('\n');
    print();

    WalkStack(c);
    Print("\n", 1);
}

const char* CCrashReport::GetExceptionName(uint32_t code) {
    for (const ExceptionName& entry : kExceptionNames) {
        if (entry.code == code)
            return entry.name;
    }
    platform::CrashCodeText(code, m_szCodeText, sizeof m_szCodeText);
    return m_szCodeText;
}

bool CCrashReport::GetLogicalAddress(uint64_t address, char* module, size_t moduleSize, uint32_t& section,
                                     uint64_t& offset) {
    return platform::FindLogicalAddress(address, module, moduleSize, &section, &offset);
}

// Frame 0 is the crash address with its frame pointer. Each further frame comes from the 16 bytes
// at fp: the saved frame pointer, then the return address. Following stops at maxFrames, or at a
// saved pointer that is not above the current one, so a loop in the chain cannot repeat.
size_t CCrashReport::FollowFrames(uint64_t address, uint64_t frame, uint64_t stackLow, uint64_t stackHigh,
                                  Frame* frames, size_t maxFrames) {
    constexpr uint64_t kRecord = 16;  // saved frame pointer, return address
    auto usable = [stackLow, stackHigh](uint64_t fp) {
        // A pointer is usable when it is 8-byte aligned and all 16 of its bytes lie below
        // stackHigh. Example: with low 0x1000 and high 0x2000, 0x1ff0 passes but 0x1ff8 fails. The
        // stackHigh >= kRecord test stops the subtraction wrapping when both bounds are 0.
        return fp % 8 == 0 && fp >= stackLow && stackHigh >= kRecord && fp <= stackHigh - kRecord;
    };
    if (maxFrames == 0)
        return 0;
    frames[0] = Frame{address, frame};
    size_t count = 1;
    uint64_t fp = frame;
    while (count < maxFrames && usable(fp)) {
        uint64_t next[2];
        std::memcpy(next, reinterpret_cast<const void*>(fp), sizeof next);
        if (next[0] <= fp || !usable(next[0]))
            break;
        frames[count++] = Frame{next[1], next[0]};
        fp = next[0];
    }
    return count;
}

void CCrashReport::WalkStack(const platform::CrashContext& context) {
    // 13 counts the text's two newlines and its eleven other characters.
    Print("\nCall stack:\n", 13);
    const char kHeader[] = "Address           Frame             Logical addr  Module\n";
    Print(kHeader, sizeof kHeader - 1);

    // The crashing thread's stack: from its stack pointer to the end of the mapping that holds it.
    uint64_t low = 0;
    uint64_t high = 0;
    platform::MapEntry stack;
    // Only a readable, writable mapping is taken as the stack. Otherwise both bounds stay 0, no
    // pointer is usable and only frame 0 is printed.
    if (platform::FindMapping(context.rsp, &stack) && stack.readable && stack.writable) {
        low = context.rsp;
        high = stack.end;
    }
    Frame frames[kMaxFrames];
    const size_t count = FollowFrames(context.rip, context.rbp, low, high, frames, kMaxFrames);
    for (size_t i = 0; i < count; ++i) {
        Line line;
        line.Hex(frames[i].address, 16).Add("  ").Hex(frames[i].frame, 16).Add("  ");
        AddLogicalAddress(line, frames[i].address, 4);
        line.Add('\n');
        Print(line.c_str(), line.size());
    }
}

// Writes to the descriptor ReportFilter opened, and answers the length it was given.
size_t CCrashReport::Print(const char* text, size_t length) {
    platform::WriteText(m_hReport, text, length);
    return length;
}

/*
 * Installs a crash filter and locks it in place. On a crash the filter names a dump from the local
 * time and writes it to the current folder through the platform dump writer. It then ends the
 * process with a message carrying the path. The writer's callback keeps threads and modules, but
 * keeps data segments only for the module IsDataSegmentModule accepts.
 */
#include "zelkor/CrashDump.h"

#include "platform/SignalSafeText.h"

#include <fcntl.h>
#include <unistd.h>

#include <climits>

// Everything below the installers runs inside the crash handler: no allocation, no stdio.

namespace {

const char kExitMessage[] = "The program exits with an exception, leaving the stack information in the directory,ndump file : ";

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

// The filter is set before the lock, because once locked SetUnhandledExceptionFilter itself goes
// to NullSetUnhandledExceptionFilter.
bool InstallCrashDumpHandler() {
    platform::SetUnhandledExceptionFilter(&CrashDumpFilter);
    return BlockSetUnhandledExceptionFilter();
}

bool BlockSetUnhandledExceptionFilter() {
    return platform::LockUnhandledExceptionFilter(&NullSetUnhandledExceptionFilter);
}

platform::UnhandledExceptionFilter NullSetUnhandledExceptionFilter(platform::UnhandledExceptionFilter) {
    return nullptr;
}

int CrashDumpFilter(const platform::CrashPointers* pointers) {
    const platform::LocalTime t = platform::CurrentLocalTime();
    platform::FixedText<32> name;
    // The fixed widths give names shaped YYYYMMDD_HHMMSS.dmp; for example hour 9, minute 5 and
    // second 7 give _090507.
    name.Decimal(static_cast<uint64_t>(t.year), 4)
        .Decimal(static_cast<uint64_t>(t.month), 2)
        .Decimal(static_cast<uint64_t>(t.day), 2)
        .Add('_')
        .Decimal(static_cast<uint64_t>(t.hour), 2)
        .Decimal(static_cast<uint64_t>(t.minute), 2)
        .Decimal(static_cast<uint64_t>(t.second), 2)
        .Add(".dmp");

    platform::FixedText<PATH_MAX + 32> path;
    char folder[PATH_MAX];
    if (getcwd(folder, sizeof folder) != nullptr) {
        path.Add(folder);
        // The slash is added only when the folder does not already end with one, so the root
        // folder "/" gives "/name.dmp", not "//name.dmp".
        if (path.size() > 0 && path.c_str()[path.size() - 1] != '/')
            path.Add('/');
    }
    path.Add(name.c_str());
    // A path too long to open names the same file relative to the current folder.
    WriteMiniDump(pointers, path.size() < PATH_MAX ? path.c_str() : name.c_str());

    platform::FixedText<sizeof kExitMessage + PATH_MAX + 32> message;
    message.Add(kExitMessage).Add(path.c_str());
    platform::FatalAppExit(message.c_str());
    return 0;
}

bool WriteMiniDump(const platform::CrashPointers* pointers, const char* path) {
    // Removing the old entry first lets O_EXCL create a new file where an old dump or a link
    // stood. If something reappears in between, open fails rather than writing through it.
    unlink(path);
    const int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const bool written = platform::WriteDump(fd, gettid(), pointers, &MiniDumpCallback, nullptr);
    close(fd);
    return written;
}

bool MiniDumpCallback(void*, const platform::DumpCallbackInput* input, platform::DumpCallbackOutput* output) {
    if (input == nullptr || output == nullptr)
        return false;
    switch (input->type) {
    case platform::DumpCallbackType::Module:
        // Keeps the data-segment flag only for a module IsDataSegmentModule accepts; the writer's
        // other flags are left as they are.
        if ((output->moduleWriteFlags & platform::kModuleWriteDataSeg) != 0 && !IsDataSegmentModule(input->modulePath))
            output->moduleWriteFlags &= ~platform::kModuleWriteDataSeg;
        return true;
    case platform::DumpCallbackType::Thread:
    case platform::DumpCallbackType::ThreadEx:
    case platform::DumpCallbackType::IncludeThread:
    case platform::DumpCallbackType::IncludeModule:
        return true;
    default:
        return false;
    }
}

// For example, "/usr/lib/x.name.so" gives the name "x.name.so" and ends the comparison at its last
// dot, so "x.name" is compared. A name without a dot is compared whole.
bool IsDataSegmentModule(const char* path) {
    if (path == nullptr)
        return false;
    const char* name = path;
    for (const char* p = path; *p != '\0'; ++p) {
        if (*p == '/')
            name = p + 1;
    }
    const char* end = nullptr;
    for (const char* p = name; *p != '\0'; ++p) {
        if (*p == '.')
            end = p;
    }
    if (end == nullptr)
        end = name + platform::TextLength(name);
    const char kModule[] = "ntdll";
    size_t i = 0;
    // Returns false as soon as a character differs or the name runs past kModule. After the loop
    // kModule must also end, so a name that is only a prefix of it fails.
    for (; name + i < end; ++i) {
        if (kModule[i] == '\0' || LowerAscii(name[i]) != kModule[i])
            return false;
    }
    return kModule[i] == '\0';
}

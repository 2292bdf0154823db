#pragma once
// Crash-dump filter. The dialog's start-up calls InstallCrashDumpHandler first: from then on a crash
// on any thread writes a dump into the current folder, named "YYYYMMDD_HHMMSS.dmp" from the local
// time, and ends the process with status 1 after writing "The program exits with an exception,
// leaving the stack information in the directory,ndump file : <path>" to standard error. The
// filter replaces the text report's (CrashReport.h) and nothing can replace it afterwards.
// The dump's layout is described in platform/MiniDump.h.
#include "platform/CrashSignals.h"
#include "platform/MiniDump.h"

// Installs CrashDumpFilter, dropping the filter before it, and locks the filter in place; answers
// whether the lock took.
bool InstallCrashDumpHandler();

// Sends every later platform::SetUnhandledExceptionFilter call to NullSetUnhandledExceptionFilter.
bool BlockSetUnhandledExceptionFilter();

// Changes nothing and answers that no filter was installed.
platform::UnhandledExceptionFilter NullSetUnhandledExceptionFilter(platform::UnhandledExceptionFilter filter);

// Writes the dump and ends the process; never returns.
int CrashDumpFilter(const platform::CrashPointers* pointers);

// Writes one dump of the current thread's crash to path. A file already there is replaced; a link
// there is removed, never followed; the new file is readable by its owner only. False when the
// file cannot be created or written.
bool WriteMiniDump(const platform::CrashPointers* pointers, const char* path);

// The dump writer's callback: every thread and module goes in, the crashing thread's registers and
// stack too, and data segments only of a module IsDataSegmentModule names. Questions of any other
// type, and a null input or output, answer false.
bool MiniDumpCallback(void* param, const platform::DumpCallbackInput* input, platform::DumpCallbackOutput* output);

// True when the file name of path, without its folder and its extension (from the name's last
// "."), is "ntdll" in any case.
bool IsDataSegmentModule(const char* path);

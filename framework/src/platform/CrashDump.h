#pragma once

#include "core/List.h"

#include <cstdint>

class ClsString;

// Crash dumps: a small text file with the cause, the program's version, the process and thread
// and a backtrace, written anew (replacing an older one) at the path given here. Faults write it
// from a signal handler with async-signal-safe calls only; the process then dies as it would
// have without the handler. The program looks for the file at its next start.

// The dump's path and the version line it carries; set at start-up before threads run.
void SetCrashDumpFile(const ClsString& path);
void SetCrashDumpVersion(const char* version);
// The path set last (empty before).
ClsString GetCrashDumpFile();

// Installs the fault handler for SIGSEGV, SIGBUS, SIGFPE, SIGILL and SIGABRT and an alternate
// signal stack for the calling thread (so a stack overflow still gets its dump). Signals whose
// handler could not be set are appended to failedSignals; true when there were none.
bool InstallCrashHandlers(ClsList<int32_t>& failedSignals);

// Writes a dump from ordinary code, for example for an exception that escaped a thread's body.
// The process goes on. A dump that cannot be written is skipped silently.
void WriteCrashDump(const char* reason = nullptr);

// Every thread that may fault gets its own alternate signal stack; ClsThread does this for its
// threads. The token goes back to ReleaseAlternateSignalStack before the thread ends.
void* InstallAlternateSignalStack();
void ReleaseAlternateSignalStack(void* token);

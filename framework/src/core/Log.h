#pragma once

#include <cstdarg>

class ClsString;

// The trace log: one plain file per run, unbuffered so that it holds everything up to a crash,
// indented by two spaces per open ClsLogScope (at most 80). Every call is silent while no log is
// open. Errors begin "Error: ", warnings "Warning ".
void OpenLogFile(const ClsString& path, bool append);
void CloseLogFile();
void Log(const char* format, ...) __attribute__((format(printf, 1, 2)));
void LogV(const char* format, va_list args);
// Whether a log is open (callers may skip preparing what only the log would show).
bool IsLogOpen();
// The path of the last opened log.
ClsString LogFilePath();

class ClsLogScope
{
public:
    explicit ClsLogScope(const char* format, ...) __attribute__((format(printf, 2, 3)));
    ~ClsLogScope();
    ClsLogScope(const ClsLogScope&) = delete;
    ClsLogScope& operator=(const ClsLogScope&) = delete;
};

#pragma once

#include "core/List.h"
#include "core/String.h"

#include <cstdint>

// Programs started by argument vector with posix_spawnp (found on PATH, never through a shell,
// so no argument is ever read as shell syntax). A child receives its standard streams and no
// other descriptor.

// Starts the program and lets it run on its own; its exit is collected in the background.
// False with a failure text when it could not be started.
bool StartProgram(const ClsString& program, const ClsList<ClsString>& arguments, ClsString& failure);

// Runs the program to its end and collects what it writes to its standard output (at most
// maxOutput bytes are kept). False with a failure text when it could not be started or did not
// exit normally; exitCode is then -1. notFound is set when the program does not exist.
bool RunProgram(const ClsString& program, const ClsList<ClsString>& arguments, ClsString& output,
                int32_t& exitCode, bool& notFound, ClsString& failure, size_t maxOutput = 65536);

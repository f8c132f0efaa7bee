#pragma once

#include <functional>

// The whole run of the program, from the crash handlers to the closed log: one copy per user,
// its folders, the deployment settings, both windows and the loops until it quits. Answers the
// exit status. started, when given, runs once on the application thread after the windows have
// opened (a test program's own step after the ordinary start-up).
int RunProgram(const std::function<void()>& started = {});

#pragma once

// The program's name and version as built (crash dumps and the log carry them).
const char* ProgramName();
const char* ProgramVersion();

#pragma once

#include <functional>
#include <string>
#include <vector>

// The sqlite3 peer of the benchmarks that time a database load: the very statements the
// program ran (traced from its connection with their bound values written in), run again by
// the `sqlite3` shell on the same file, its output thrown away.

// Runs the work once with every statement it starts on the program's connection
// (ClsDatabase::Instance()) appended to statements; false when the work failed or ran none.
bool TraceStatements(const std::function<bool()>& work, std::vector<std::string>& statements);

// The shell's script of the statements (each ended by ";"), written to path.
bool WriteShellScript(const std::string& path, const std::vector<std::string>& statements);

// The `sqlite3` shell on the database file reading the script, its output to /dev/null; an
// empty script gives the shell's start-up, to take off its time. False when it failed.
bool RunShellScript(const std::string& database, const std::string& script);

#pragma once

#include <string>
#include <sys/types.h>

// The sqlite3 command-line shell, a program of its own on a database file: how tests read a
// file back as any other program would, change it from outside, and hold it locked.

// Runs the SQL text (any number of statements) in one shell process and answers what it wrote:
// one line per row, columns separated by "|", NULL as "NULL". The test fails when the shell
// cannot run or reports an error (the shell stops at the first one).
std::string SqliteShell(const std::string& path, const std::string& sql);

// The whole file as the shell's ".dump" writes it.
std::string SqliteDump(const std::string& path);

// A shell holding an exclusive transaction on a file, as a backup tool or a second copy of the
// program would: no other connection can read or write the file until the holder goes.
class SqliteLockHolder
{
public:
    explicit SqliteLockHolder(const std::string& path);
    // Ends the transaction without writing and waits for the shell to end.
    ~SqliteLockHolder();
    SqliteLockHolder(const SqliteLockHolder&) = delete;
    SqliteLockHolder& operator=(const SqliteLockHolder&) = delete;

    // True once the shell holds the lock.
    bool IsHolding() const { return holding_; }

private:
    pid_t pid_ = -1;
    int input_ = -1;
    int output_ = -1;
    bool holding_ = false;
};

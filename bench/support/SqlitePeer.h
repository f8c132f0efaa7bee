#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The SQLite peer of the benchmarks that time a database load: the very statements the program
// ran (traced from its connection with their bound values written in), run again by SQLite
// itself in this process, timed there like ours (no process's start-up to take off, no output
// to format).

struct sqlite3;

// Runs the work once with every statement it starts on the program's connection
// (ClsDatabase::Instance()) appended to statements; false when the work failed or ran none.
bool TraceStatements(const std::function<bool()>& work, std::vector<std::string>& statements);

// SQLite's own interface in this process on a connection of its own: the plainest program that
// runs the same statements, with nothing of ours in between.
class ClsSqlitePeer
{
public:
    ClsSqlitePeer() = default;
    ClsSqlitePeer(const ClsSqlitePeer&) = delete;
    ClsSqlitePeer& operator=(const ClsSqlitePeer&) = delete;
    ~ClsSqlitePeer() { Close(); }

    // Opens the database file (read and write, as the program does), closing any earlier one.
    bool Open(const std::string& database);
    void Close();
    // Runs the statements of the text one after another, each prepared, stepped to its end with
    // every column of every row read as the type it is stored as, and finalised; false when one
    // failed or the text held none.
    bool Run(const std::string& statements);
    // The same for statements one a string.
    bool Run(const std::vector<std::string>& statements);
    // Rows the last Run stepped through.
    size_t Rows() const { return rows_; }
    // A sum over every value read, so far.
    uint64_t Checksum() const { return checksum_; }

private:
    bool RunText(const std::string& statements, size_t& ran);

    sqlite3* connection_ = nullptr;
    size_t rows_ = 0;
    uint64_t checksum_ = 0;
};

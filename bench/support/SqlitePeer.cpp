#include "support/SqlitePeer.h"

#include "support/AudioFiles.h"
#include "support/TempFolder.h"

#include "data/Database.h"

#include <sqlite3.h>

#include <cstring>

namespace
{
int TraceStatement(unsigned type, void* context, void* statement, void* text)
{
    // A trigger's start is reported as a comment ("-- TRIGGER ..."): the shell runs triggers by itself.
    if (type == SQLITE_TRACE_STMT && std::strncmp(static_cast<const char*>(text), "--", 2) != 0)
    {
        char* expanded = sqlite3_expanded_sql(static_cast<sqlite3_stmt*>(statement));
        static_cast<std::vector<std::string>*>(context)->push_back(expanded != nullptr ? expanded
                                                                                      : static_cast<const char*>(text));
        sqlite3_free(expanded);
    }
    return 0;
}
} // namespace

bool TraceStatements(const std::function<bool()>& work, std::vector<std::string>& statements)
{
    sqlite3* connection = ClsDatabase::Instance()->GetConnection();
    if (connection == nullptr)
        return false;
    const size_t before = statements.size();
    sqlite3_trace_v2(connection, SQLITE_TRACE_STMT, TraceStatement, &statements);
    const bool ok = work();
    sqlite3_trace_v2(connection, 0, nullptr, nullptr);
    return ok && statements.size() > before;
}

bool WriteShellScript(const std::string& path, const std::vector<std::string>& statements)
{
    std::string script;
    for (const std::string& statement : statements)
        script += statement + ";\n";
    WriteWholeFile(path, script);
    return ReadWholeFile(path) == script;
}

bool RunShellScript(const std::string& database, const std::string& script)
{
    return RunProgram({"sqlite3", "-batch", database, "-cmd", ".output /dev/null", ".read " + script}) == 0;
}

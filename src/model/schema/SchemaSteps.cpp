/*
 * Gives the schema steps their ways to reach the database: run fixed or formatted SQL, read one
 * number, find the songs' tier and convert a date column. Each reports failure as false, so that
 * steps can chain them with && and stop at the first problem. Nothing here undoes statements that
 * already ran; that is left to the transaction around the step.
 */
#include "model/schema/SchemaSteps.h"

#include "core/DateTime.h"
#include "core/List.h"
#include "core/String.h"
#include "data/Database.h"
#include "data/Recordset.h"

#include <cstdarg>

int64_t LegacySongsSubscribableId = 0;

bool ExecuteStatements(std::initializer_list<const char*> statements)
{
    ClsDatabase* database = ClsDatabase::Instance();
    for (const char* sql : statements)
    {
        if (!database->Execute(sql))
            return false;
    }
    return true;
}

bool ExecuteFormatted(const char* format, ...)
{
    ClsString sql;
    va_list args;
    va_start(args, format);
    bool formatted = sql.FormatV(format, args);
    va_end(args);
    return formatted && ClsDatabase::Instance()->Execute(sql.CStr());
}

bool QueryInt64(const char* sql, int64_t& value)
{
    ClsRecordset rs;
    if (!rs.Prepare(sql) || !rs.Next())
        return false;
    // Reads into a local first, so the caller's value stays as it was when the read fails. MIN(id)
    // over an empty table still yields one row, holding NULL, which gives 0 and true.
    int64_t read = 0;
    bool ok = rs.GetInt64(0, read, true);
    rs.Finalize();
    if (ok)
        value = read;
    return ok;
}

bool FindLegacySongsSubscribable()
{
    // An id found once serves the later steps of the run without another query.
    if (LegacySongsSubscribableId != 0)
        return true;
    int64_t id = 0;
    if (!QueryInt64("SELECT id FROM Subscribables WHERE name = 'Legacy Songs'", id) || id == 0)
        return false;
    LegacySongsSubscribableId = id;
    return true;
}

bool CopyDateTimesAsText(const char* table, const char* source, const char* target)
{
    struct Row
    {
        int64_t id = 0;
        ClsDateTime value;
        bool readable = false;
    };
    // The rows are gathered before the first UPDATE, so the SELECT does not walk a table that is
    // being changed.
    ClsList<Row> rows;
    ClsString sql;
    sql.Format("SELECT id, %s FROM %s", source, table);
    ClsRecordset select;
    if (!select.Prepare(sql))
        return false;
    while (select.Next())
    {
        Row row;
        if (select.GetInt64(0, row.id, false))
        {
            row.readable = select.GetDateTime(1, row.value);
            rows.Append(row);
        }
    }

    sql.Format("UPDATE %s SET %s = ? WHERE id = ?", table, target);
    for (const Row& row : rows)
    {
        if (!row.readable)
            continue;
        ClsRecordset update;
        // A row that cannot be written keeps its empty text; the step goes on.
        (void)(update.Prepare(sql) && update.BindText(0, row.value.ToString()) &&
               update.BindInt64(1, row.id, false) && update.Execute());
    }
    return true;
}

/*
 * Stores a size for each track file name and judges by it whether a file on disk is complete.
 * IsPresent measures the file first and then asks GetAnnouncedSize for the size to compare with.
 */
#include "model/TrackFile.h"

#include "data/Database.h"
#include "data/Recordset.h"
#include "platform/Files.h"

bool ClsTrackFile::CreateTable(ClsDatabase& database)
{
    return database.Execute(
        "CREATE TABLE IF NOT EXISTS TrackFiles (name TEXT PRIMARY KEY NOT NULL,size INTEGER NOT NULL)");
}

bool ClsTrackFile::SetAnnouncedSize(const ClsString& name, uint64_t size)
{
    ClsRecordset rs;
    return rs.Prepare("INSERT OR REPLACE INTO TrackFiles(name, size) VALUES(?, ?)") && rs.BindText(0, name) &&
           rs.BindInt64(1, static_cast<int64_t>(size), false) && rs.Execute();
}

bool ClsTrackFile::GetAnnouncedSize(const ClsString& name, uint64_t& size)
{
    // A closed database gives the same answer as a missing record, so IsPresent then accepts any
    // file that is not empty.
    if (!ClsDatabase::Instance()->IsOpen())
        return false;
    ClsRecordset rs;
    if (!rs.Prepare("SELECT size FROM TrackFiles WHERE name = ?") || !rs.BindText(0, name) || !rs.Next())
        return false;
    int64_t stored = 0;
    // A negative number is refused, as the cast to unsigned would turn it into a huge size.
    const bool read = rs.GetInt64(0, stored, false) && stored >= 0;
    rs.Finalize();
    if (read)
        size = static_cast<uint64_t>(stored);
    return read;
}

bool ClsTrackFile::IsPresent(const ClsString& path, const ClsString& name)
{
    uint64_t size = 0;
    if (!GetFileSize(path, size) || size == 0)
        return false;
    uint64_t announced = 0;
    return !GetAnnouncedSize(name, announced) || announced == size;
}

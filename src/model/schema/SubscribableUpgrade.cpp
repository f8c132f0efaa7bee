#include "data/Database.h"
#include "data/Recordset.h"
#include "model/schema/SchemaSteps.h"
#include "online/Subscribable.h"

namespace
{
// The tiers' feature masks as this program last knew them. Nothing here reads a mask, and the
// next tiers reply from the web service replaces the mask of every tier it sends.
constexpr int32_t kBitsOfEarlierTiers = 1;
// Masks renamed when the bits were laid out anew: {old, new}, applied in this order.
constexpr int32_t kRemappedBits[][2] = {{1, 3}, {2, 4}};
constexpr int32_t kLegacySongsBits = 3;
constexpr int32_t kFreeSongsBits = 4;

// The id of the tier of that name, stored now (with an id of this device's range) when there is
// none. False when the lookup or the insert failed.
bool FindOrAddTier(const char* name, int32_t bits, int64_t& id)
{
    ClsRecordset lookup;
    if (!lookup.Prepare("SELECT id FROM Subscribables WHERE name = ?") || !lookup.BindText(0, name))
        return false;
    if (lookup.Next())
    {
        bool read = lookup.GetInt64(0, id, false);
        lookup.Finalize();
        return read;
    }

    int64_t newId = 0;
    if (!ClsDatabase::Instance()->NextId("Subscribables", newId))
        return false;
    ClsRecordset insert;
    bool inserted =
        insert.Prepare("INSERT INTO Subscribables(id, name, stripeCode, bits) VALUES(?, ?, ?, ?)") &&
        insert.BindInt64(0, newId, true) && insert.BindText(1, name) && insert.BindText(2, "") &&
        insert.BindInt(3, bits) && insert.Execute();
    if (inserted)
        id = newId;
    return inserted;
}
} // namespace

bool ClsSubscribable::Upgrade(int32_t from, int32_t to)
{
    (void)to;
    switch (from)
    {
    case 46:
        return ExecuteStatements({"CREATE TABLE Subscribables (id INTEGER PRIMARY KEY,name TEXT NOT NULL,"
                                  "stripeCode TEXT NOT NULL)"});
    case 53:
        return ExecuteStatements({"PRAGMA foreign_keys = OFF",
                                  "ALTER TABLE Subscribables RENAME TO TempSubscribables",
                                  "CREATE TABLE Subscribables (id INTEGER PRIMARY KEY,name TEXT NOT NULL,"
                                  "stripeCode TEXT NOT NULL,bits INTEGER NOT NULL)"}) &&
               ExecuteFormatted("INSERT INTO Subscribables (id, name, stripeCode, bits) SELECT id, name,"
                                " stripeCode, %d FROM TempSubscribables",
                                static_cast<int>(kBitsOfEarlierTiers)) &&
               ExecuteStatements({"DROP TABLE TempSubscribables", "PRAGMA foreign_keys = ON"});
    case 63:
    {
        for (const auto& pair : kRemappedBits)
        {
            if (!ExecuteFormatted("UPDATE Subscribables SET bits = %d WHERE bits = %d",
                                  static_cast<int>(pair[1]), static_cast<int>(pair[0])))
                return false;
        }
        int64_t legacy = 0;
        int64_t free = 0;
        if (!FindOrAddTier("Legacy Songs", kLegacySongsBits, legacy))
            return false;
        LegacySongsSubscribableId = legacy;
        return FindOrAddTier("Free Songs", kFreeSongsBits, free);
    }
    default:
        return true;
    }
}

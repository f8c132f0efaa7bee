/*
 * Keeps named preferences in a map in memory and in a database table, and moves every change
 * through the table first. Instance creates the one shared object on first call and Load fills its
 * map from the table; from then on the getters read the map alone. The typed setters turn their
 * argument into a ClsVariant and meet in SetValue, which writes the row and then updates the map.
 * Reload goes the other way and refreshes one key from the table. Upgrade changes stored values or
 * the table's layout when the schema version moves on.
 */
#include "data/Settings.h"

#include "core/Application.h"
#include "core/Numbers.h"
#include "data/Database.h"
#include "data/Recordset.h"

namespace
{
ClsSettings* instance = nullptr;
} // namespace

ClsSettings* ClsSettings::Instance()
{
    if (instance == nullptr)
    {
        instance = new ClsSettings();
        // The object stays in place even when Load fails, so later calls do not try again; only
        // Free followed by another Instance does. The pointer is set before Load runs.
        instance->loaded_ = instance->Load();
        // The application object frees the settings just before the database.
        ClsApplication::SetHook(ClsApplicationHook::FreeSettings,
                                []
                                {
                                    ClsSettings::Free();
                                    return true;
                                });
    }
    return instance;
}

void ClsSettings::Free()
{
    delete instance;
    instance = nullptr;
}

bool ClsSettings::Load()
{
    // An existing table is left as it is, with or without the id column that Upgrade adds, because
    // the queries here name only key and value.
    if (!ClsDatabase::Instance()->Execute(
            "CREATE TABLE IF NOT EXISTS Settings (key TEXT NOT NULL,value TEXT NOT NULL)"))
        return false;
    ClsRecordset rs;
    if (!rs.Prepare("SELECT key, value FROM Settings"))
        return false;
    while (rs.Next())
        Put(rs.GetText(0), ClsVariant(rs.GetText(1)));
    // Next answers false at the end (the statement is then finalized) and on a failure.
    if (rs.HasStatement())
    {
        rs.Finalize();
        return false;
    }
    return true;
}

bool ClsSettings::GetString(const ClsString& key, ClsString& value)
{
    ClsVariant* stored = values_.Lookup(key);
    if (stored == nullptr)
        return false;
    value = stored->AsString();
    return true;
}

bool ClsSettings::GetInt(const ClsString& key, int32_t& value)
{
    ClsVariant* stored = values_.Lookup(key);
    if (stored == nullptr)
        return false;
    value = stored->AsInt();
    return true;
}

bool ClsSettings::GetInt64(const ClsString& key, int64_t& value)
{
    ClsVariant* stored = values_.Lookup(key);
    if (stored == nullptr)
        return false;
    // A value set since the start may still hold a number, while one loaded from the table or
    // written by SetInt64 is text. Only the text is parsed at 64 bits; a number goes through
    // AsInt.
    if (stored->GetType() != ClsVariant::kText)
    {
        value = stored->AsInt();
        return true;
    }
    int64_t read = 0;
    ReadInt64Prefix(stored->GetText().CStr(), read);
    value = read;
    return true;
}

bool ClsSettings::GetDouble(const ClsString& key, double& value)
{
    ClsVariant* stored = values_.Lookup(key);
    if (stored == nullptr)
        return false;
    value = stored->AsDouble();
    return true;
}

bool ClsSettings::GetColour(const ClsString& key, uint8_t& red, uint8_t& green, uint8_t& blue)
{
    int32_t packed = 0;
    if (!GetInt(key, packed))
        return false;
    // Shifts are done on the unsigned form, since a red of 128 or more makes the stored int
    // negative. For 0x33296600 they give 0x33, 0x3329 and 0x332966, and the casts keep the low
    // bytes: 51, 41 and 102.
    uint32_t bits = static_cast<uint32_t>(packed);
    red = static_cast<uint8_t>(bits >> 24);
    green = static_cast<uint8_t>(bits >> 16);
    blue = static_cast<uint8_t>(bits >> 8);
    return true;
}

bool ClsSettings::SetValue(const ClsString& key, const ClsVariant& value)
{
    ClsVariant copy(value);
    ClsString text = copy.AsString();
    // The map, not the table, decides between UPDATE and INSERT, so the choice is right only while
    // both hold the same keys.
    ClsVariant* stored = values_.Lookup(key);
    ClsRecordset rs;
    bool written;
    if (stored != nullptr)
    {
        written = rs.Prepare("UPDATE Settings SET value = ? WHERE key = ?") && rs.BindText(0, text) &&
                  rs.BindText(1, key) && rs.Execute();
    }
    else
    {
        written = rs.Prepare("INSERT INTO Settings(key, value) VALUES(?, ?)") && rs.BindText(0, key) &&
                  rs.BindText(1, text) && rs.Execute();
    }
    // The statement is ended on success and failure alike, and the map is touched only after the
    // write is known to have worked.
    rs.Finalize();
    if (!written)
        return false;
    // The pointer from Lookup still holds here, because nothing has changed the map since.
    if (stored != nullptr)
        *stored = copy;
    else
        Put(key, copy);
    return true;
}

bool ClsSettings::SetString(const ClsString& key, const ClsString& value)
{
    return SetValue(key, ClsVariant(value));
}

bool ClsSettings::SetInt(const ClsString& key, int32_t value)
{
    return SetValue(key, ClsVariant(static_cast<int>(value)));
}

bool ClsSettings::SetInt64(const ClsString& key, int64_t value)
{
    ClsString text;
    text.Format("%lld", static_cast<long long>(value));
    // Passing text makes GetInt64 take its parsing branch at once, not just after a restart, so
    // large values are not narrowed by AsInt.
    return SetValue(key, ClsVariant(text));
}

bool ClsSettings::SetDouble(const ClsString& key, double value)
{
    return SetValue(key, ClsVariant(value));
}

bool ClsSettings::SetColour(const ClsString& key, uint8_t red, uint8_t green, uint8_t blue)
{
    // Each part is widened to uint32_t first; a plain uint8_t would be promoted to int, and 128 <<
    // 24 does not fit a signed int. The low byte stays 0.
    uint32_t bits = uint32_t(red) << 24 | uint32_t(green) << 16 | uint32_t(blue) << 8;
    return SetInt(key, static_cast<int32_t>(bits));
}

bool ClsSettings::SetDateTime(const ClsString& key, const ClsDateTime& value)
{
    return SetValue(key, ClsVariant(value.ToString()));
}

bool ClsSettings::Remove(const ClsString& key)
{
    // An absent key counts as removed and costs no database access. Otherwise the row goes first
    // and the map entry only after the delete worked, so a failure leaves both.
    if (!values_.Contains(key))
        return true;
    ClsRecordset rs;
    bool removed = rs.Prepare("DELETE FROM Settings WHERE key = ?") && rs.BindText(0, key) && rs.Execute();
    rs.Finalize();
    if (removed)
        values_.RemoveKey(key);
    return removed;
}

void ClsSettings::Put(const ClsString& key, const ClsVariant& value)
{
    values_.Set(key, value);
}

bool ClsSettings::Reload(const ClsString& key)
{
    ClsRecordset rs;
    if (!rs.Prepare("SELECT value FROM Settings WHERE key = ?") || !rs.BindText(0, key))
        return false;
    // Only the first matching row is used. The value comes back as text, even if the map held a
    // typed one before.
    if (rs.Next())
    {
        Put(key, ClsVariant(rs.GetText(0)));
        rs.Finalize();
        return true;
    }
    // Next answers false at the end (the statement is then finalized) and on a failure.
    if (rs.HasStatement())
    {
        rs.Finalize();
        return false;
    }
    // Reached only when the query ended cleanly without a row, so a read failure cannot make the
    // map forget a key.
    values_.RemoveKey(key);
    return true;
}

// Only from selects a step; versions without one answer true and change nothing.
bool ClsSettings::Upgrade(int32_t from, int32_t to)
{
    (void)to;
    if (from == 4)
    {
        SetValue("backgroundSmall", ClsVariant(""));
        SetValue("background", ClsVariant(""));
        SetColour("colourFrom", 51, 41, 102);
        SetColour("colourTo", 26, 20, 51);
        return true;
    }
    if (from == 52)
    {
        // The table gains its id. The rebuild runs in one transaction, so a failure leaves the
        // old table and every setting in place; foreign keys are switched back on either way.
        ClsDatabase* database = ClsDatabase::Instance();
        if (!database->Execute("PRAGMA foreign_keys = OFF"))
            return false;
        bool ok = database->BeginTransaction();
        if (ok)
        {
            // A leftover TempSettings would make the rename fail, so it is dropped first. The
            // chain stops at the first failing statement. The copy names only key and value, which
            // lets SQLite number the new id column itself.
            ok =
                database->Execute("DROP TABLE IF EXISTS TempSettings") &&
                database->Execute("ALTER TABLE Settings RENAME TO TempSettings") &&
                database->Execute(
                    "CREATE TABLE Settings (id INTEGER PRIMARY KEY,key TEXT NOT NULL,value TEXT NOT NULL)") &&
                database->Execute("INSERT INTO Settings (key, value) SELECT key, value FROM TempSettings") &&
                database->Execute("DROP TABLE TempSettings");
            if (ok)
                ok = database->EndTransaction();
            else
                database->AbortTransaction();
        }
        bool keysOn = database->Execute("PRAGMA foreign_keys = ON");
        return ok && keysOn;
    }
    return true;
}

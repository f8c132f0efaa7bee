#pragma once

#include "core/DateTime.h"
#include "core/Map.h"
#include "core/String.h"
#include "core/Variant.h"

#include <cstdint>

// The program's preferences and bookkeeping marks: a key-value map loaded once from the
// database's Settings table and written through to it on every change. Values are stored as
// text, so after a restart every value comes back as text and the typed getters convert it.
// Callers keep their own default: a getter answers false for an absent key and leaves the
// caller's variable alone. Application thread only.
class ClsSettings
{
public:
    // The store, loaded on first use (the Settings table is created when missing). Free
    // drops it; the next Instance loads it again.
    static ClsSettings* Instance();
    static void Free();

    // False when the table could not be read at first use (the file is held by another program,
    // or is no database): the store is then empty, and an absent key says nothing.
    bool IsLoaded() const { return loaded_; }

    bool GetString(const ClsString& key, ClsString& value);
    bool GetInt(const ClsString& key, int32_t& value);
    bool GetDouble(const ClsString& key, double& value);
    // The whole 64-bit integer of a value stored as text (what SetInt64 and SetInt write).
    bool GetInt64(const ClsString& key, int64_t& value);
    // A colour is stored as the int red << 24 | green << 16 | blue << 8.
    bool GetColour(const ClsString& key, uint8_t& red, uint8_t& green, uint8_t& blue);

    // Writes the value's text to the table and, once written, keeps the value (with its type,
    // until the next start) in memory. False when the row could not be written; memory is then
    // unchanged.
    bool SetValue(const ClsString& key, const ClsVariant& value);
    bool SetString(const ClsString& key, const ClsString& value);
    bool SetInt(const ClsString& key, int32_t value);
    // Stored as its decimal text, so that it comes back whole after a restart.
    bool SetInt64(const ClsString& key, int64_t value);
    bool SetDouble(const ClsString& key, double value);
    bool SetColour(const ClsString& key, uint8_t red, uint8_t green, uint8_t blue);
    // As "YYYY-MM-DD hh:mm:ss" (the empty text for the empty date-time).
    bool SetDateTime(const ClsString& key, const ClsDateTime& value);
    bool Remove(const ClsString& key);
    // In memory only.
    void Put(const ClsString& key, const ClsVariant& value);
    // Takes the key's value from the table again (or forgets it when the table has none): after
    // a transaction that wrote it was rolled back, memory holds what the table does again.
    // False when the table could not be read (memory is then unchanged).
    bool Reload(const ClsString& key);

    // The Settings table's schema steps from one version to the next.
    bool Upgrade(int32_t from, int32_t to);

private:
    ClsSettings() = default;
    bool Load();

    ClsMap<ClsString, ClsVariant> values_{101};
    bool loaded_ = false;
};

#pragma once

#include "support/TestDatabase.h"

class ClsDatabase;

// Creates the song model's tables exactly as the schema upgrade leaves them at version 69 (the
// texts are those SQLite keeps after the upgrade's ALTER TABLE steps, so the upgraded schema
// and this one compare equal text for text): Songs, SongFacts, Sections, States, Regions,
// Pages and Transitions, Arrangements and ArrangementSections (which pages refer to: with
// foreign keys on, SQLite refuses every write to Pages while a table it refers to is missing),
// Playlists, PlaylistItems, Plays and the change log's Changes; then TrackFiles, which the
// upgrade's finishing steps make beside them. Users, which arrangements,
// playlists, plays and changes refer to, is one of the store tables (support/StoreSchema.h);
// OwnedModelTest creates it.
bool CreateModelTables(ClsDatabase& database);

// A database test with the model's tables created and this device's client id set.
class ModelTest : public DatabaseTest
{
protected:
    static constexpr int32_t kClient = 5;
    static constexpr int64_t kIdBase = static_cast<int64_t>(kClient) << 32;

    void SetUp() override;
    // A bare Songs row (through SQL, not traced) for children to refer to.
    void InsertSongRow(int64_t id, const std::string& title = "Song", const std::string& key = "");
    // Number of statements of a trace that write (anything but SELECT, BEGIN, COMMIT, ...).
    static int32_t Writes(const std::vector<std::string>& statements);
    // The statements of a trace that write.
    static std::vector<std::string> WritesOf(const std::vector<std::string>& statements);
};

#pragma once

#include "core/String.h"

#include <cstdint>

// The schema version this program reads and writes. The database keeps its own in the setting
// "version" (absent means 0, a new file); a file from a newer program counts as this version.
constexpr int32_t kCurrentSchemaVersion = 69;

// Brings the open database to the current version one step at a time, then turns foreign keys
// on, drops the changes older than the change log's cutoff and lets SQLite optimise. True when
// all of that succeeded (the error is then empty); otherwise false with the error text set.
//
// Each step from v to v + 1 runs the schema step of every table in one fixed order and saves
// the new version, all in one transaction with foreign keys off: a step that fails leaves the
// file at v, with its tables and rows as they were. Steps completed before it stay completed.
//
// A stored version that cannot be read (the file is held by another program past the busy
// time-out, or is no database) fails at once, before any step. ClsDatabase::GetLastFailure
// then tells a file that cannot be used just now from one that cannot be upgraded.
bool UpgradeDatabase(ClsString& error);

// The steps alone, from the stored version up to target (no finishing): how tests build a file
// of an earlier version. False with the error text set when a step failed.
bool RunSchemaSteps(int32_t target, ClsString& error);

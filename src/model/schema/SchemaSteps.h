#pragma once

#include <cstdint>
#include <initializer_list>

// The schema steps of the tables that have no row class to carry them, and what the steps of
// several tables share. Every step function takes the versions from and to (to = from + 1),
// acts only at the steps that concern its table, and answers false when one of its statements
// failed (the database layer has logged it), true otherwise.
//
// A step runs inside the upgrade driver's transaction with foreign keys already off, so the
// "PRAGMA foreign_keys" statements of the rebuilds change nothing there; they are kept so that
// a step called on its own still renames a table without rewriting the references to it.

// Runs the statements in order through the database; false at the first that fails.
bool ExecuteStatements(std::initializer_list<const char*> statements);
// Runs a statement whose text carries numbers of our own (never outside text).
bool ExecuteFormatted(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The one value of the first row of a query, read as an integer with NULL as 0. False when the
// query failed or gave no row.
bool QueryInt64(const char* sql, int64_t& value);

// For every row of the table, writes the date-time of the source column (a day count or text) as
// date-time text into the target column; a row whose value cannot be read or written keeps the
// target's empty text. The names are the steps' own. False when the rows cannot be read.
bool CopyDateTimesAsText(const char* table, const char* source, const char* target);

// The id of the tier named "Legacy Songs", which the tier step from 63 makes sure exists and
// the steps from 64 and 65 give to every price band, price-band item, order item and transaction
// item that concerns songs. 0 until a step has found or made it in this run.
extern int64_t LegacySongsSubscribableId;
// Finds the tier by name when this run has not yet: false when there is no such row.
bool FindLegacySongsSubscribable();

bool SongsSchemaStep(int32_t from, int32_t to);
bool UpgradeOrderItems(int32_t from, int32_t to);

// Steps that the driver runs itself, one function per table.
bool UpgradeClients(int32_t from, int32_t to);
bool UpgradeCurrencies(int32_t from, int32_t to);
bool UpgradeCountries(int32_t from, int32_t to);
bool UpgradeCurrencyGroups(int32_t from, int32_t to);
bool UpgradeCurrencyGroupItems(int32_t from, int32_t to);
bool UpgradeProductItems(int32_t from, int32_t to);
bool UpgradePlans(int32_t from, int32_t to);
bool UpgradeOrders(int32_t from, int32_t to);
bool UpgradeSubscriptions(int32_t from, int32_t to);
bool UpgradeStates(int32_t from, int32_t to);
bool UpgradeArrangements(int32_t from, int32_t to);
bool UpgradePlaylists(int32_t from, int32_t to);
bool UpgradePlaylistItems(int32_t from, int32_t to);
bool UpgradeChanges(int32_t from, int32_t to);
bool UpgradeSections(int32_t from, int32_t to);
bool UpgradeTransitions(int32_t from, int32_t to);
bool UpgradeRegions(int32_t from, int32_t to);
bool UpgradePages(int32_t from, int32_t to);
bool UpgradeArrangementSections(int32_t from, int32_t to);
bool UpgradeSongFacts(int32_t from, int32_t to);
bool UpgradePlays(int32_t from, int32_t to);
bool UpgradeSongCorrelations(int32_t from, int32_t to);

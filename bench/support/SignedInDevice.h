#pragma once

#include <chrono>
#include <functional>
#include <string>

// The data manager of a benchmark, run on the bench application's loop against a database file
// of a device that is registered (client 11) and signed in (session 4242 of user 31): what the
// synchronisation benchmarks start from. Every call here is made off the loop and runs its work
// on it.

// Makes the database file of a device as a login leaves it (registered and signed in, nothing
// else stored) under the cookie, and leaves it open for the data manager. False on failure.
bool MakeSignedInDevice(const std::string& path, const char* cookie);

// Opens such a file (a copy of one) for a new data manager. False on failure.
bool OpenSignedInDevice(const std::string& path);

// Lets go of the data manager, the settings and the database (nothing when none is open).
void CloseSignedInDevice();

// Runs call on the loop and waits until the batch of requests it starts has ended; false after
// the limit.
bool RunDataManagerBatch(std::function<void()> call, std::chrono::minutes limit = std::chrono::minutes(2));

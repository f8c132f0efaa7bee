#pragma once

#include "core/String.h"

#include <cstdint>

// This device's place among the devices of an account. The web service names the device by a
// client row id; the lower 32 bits of it become the database's client id, the upper half of
// every row id this device allocates.

// Adopts the client id of a client row id the web service sent (a device record or a session).
// A row id that does not fit a client id (0, negative, or 2^31 and above: this device's ids
// would be negative or collide with another device's) is refused, never cut short: false with
// the error text set and logged, and the client id stays as it was.
bool AdoptClientId(int64_t clientRowId, ClsString& error);

// At start-up: adopts the client id of this device's stored row of table Clients. False when
// there is no such row (the device is not registered yet), it cannot be read, or its id is
// refused.
bool LoadStoredClientId();

// Before a forced sign-out: copies the database into
// "before_logged_out_%Y_%m_%d_%H_%M_%S.db" (UTC) in the data folder, so nothing of the user's
// is lost with the session. A failure is logged and answered false.
bool BackupBeforeLogout();

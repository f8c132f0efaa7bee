#pragma once

#include "core/String.h"

#include <cstdint>

// Paths for GET requests to the object store that holds song audio. The store serves an object
// only with a time-limited signature in the query: the access key id, an expiry time and an
// HMAC-SHA1 of the request keyed with the secret access key (query-string authentication,
// signature version 2). The secret never leaves the process and is never logged.

// How long a signed path stays valid.
constexpr int64_t kSignedUrlLifetimeSeconds = 3600;

// The signed path (with its query) of the object key in bucket, valid for an hour from now; the
// secret access key is the deployment setting "SecretAccessKey". key is the object key without
// a leading "/", for example "contentV2/audio/" and a song's directory and file name. A path
// that starts later than an hour after signing must be signed again. The store judges the
// expiry by its own clock: storeClockAhead is how many seconds that clock is ahead of this PC's
// (negative when behind), as far as the caller has learnt it.
ClsString SignContentUrl(const ClsString& bucket, const ClsString& key, const ClsString& accessKeyId,
                         int64_t storeClockAhead = 0);

// The same with the secret and the expiry (seconds since 1970-01-01 UTC) given.
ClsString SignContentUrlAt(const ClsString& bucket, const ClsString& key, const ClsString& accessKeyId,
                           const ClsString& secretAccessKey, int64_t expires);

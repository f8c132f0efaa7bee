#pragma once

#include "core/String.h"

#include <cstdint>

// Protection of credentials kept in files that may leave the machine (the database travels
// with the diagnostics mail): AES-256-GCM under a random key of its own. The key lives in a key
// file of mode 0600 beside what it protects, never inside it, and is made on first use.
//
// A protected text is the marker "aes256gcm:" followed by the Base64 of the 12-byte nonce, the
// ciphertext and the 16-byte tag. The purpose (a column name such as "value") is bound in as
// associated data, so a protected value copied into another column does not open. The empty
// text is kept as it is: it holds no secret.
//
// Neither the texts nor the key are ever logged.

enum class ClsUnprotectResult : int32_t
{
    kOpened, // a protected text, opened with the key
    kPlain,  // a text stored before protection existed (no marker): taken as it is
    kFailed, // protected, but the key is missing or wrong, or the text was damaged
};

// The key file of the files in a folder ("client.key" in it; folder ends in "/").
ClsString ProtectionKeyFile(const ClsString& folder);

// Seals plain under the key of keyFile, making the key file when it does not exist. False (and
// sealed empty) when no key can be read or made, or the cipher fails.
bool ProtectText(const ClsString& keyFile, const char* purpose, const ClsString& plain, ClsString& sealed);

// Opens a stored text. A text without the marker is an older plain value and is handed back as
// it is; a marked text that cannot be opened leaves plain empty.
ClsUnprotectResult UnprotectText(const ClsString& keyFile, const char* purpose, const ClsString& stored,
                                 ClsString& plain);

// Whether a stored text carries the marker of a protected value.
bool IsProtectedText(const ClsString& text);

/*
 * Seals short texts with AES-256-GCM under a random key kept in a file, and opens them again. A
 * sealed text is the marker followed by the Base64 form of nonce, cipher text and tag, in that
 * order. ProtectText reads the key file, makes one if that fails, and calls Seal; UnprotectText
 * only reads the key and calls Open. The purpose is authenticated but not stored, so a text opens
 * only with the same key and the same purpose it was sealed with.
 */
#include "platform/DataProtection.h"

#include "core/Digest.h"
#include "core/Log.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
constexpr char kMarker[] = "aes256gcm:";
// Leaves out the closing zero that sizeof counts, giving 10.
constexpr size_t kMarkerLength = sizeof kMarker - 1;
constexpr size_t kKeyBytes = 32;
constexpr size_t kNonceBytes = 12;
constexpr size_t kTagBytes = 16;
// Longer texts are no credentials; refusing them keeps the sizes below far from int limits.
constexpr size_t kMaxPlain = 1u << 20;

// Wipes the key from memory when it goes out of scope.
struct ClsKeyBytes
{
    uint8_t bytes[kKeyBytes] = {};
    ~ClsKeyBytes() { OPENSSL_cleanse(bytes, sizeof bytes); }
};

// Succeeds only if the file holds exactly size bytes from here on: an earlier end is a failure,
// and so is anything after them.
bool ReadAll(int handle, uint8_t* buffer, size_t size)
{
    size_t done = 0;
    while (done < size)
    {
        ssize_t got = read(handle, buffer + done, size - done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        done += static_cast<size_t>(got);
    }
    // A longer file is not one of our key files.
    uint8_t extra = 0;
    // At the end of the file read returns 0; a further byte gives 1 and an error -1, both of which
    // count as failure.
    return read(handle, &extra, 1) == 0;
}

bool WriteAll(int handle, const uint8_t* buffer, size_t size)
{
    size_t done = 0;
    while (done < size)
    {
        ssize_t written = write(handle, buffer + done, size - done);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        done += static_cast<size_t>(written);
    }
    return true;
}

// A missing file, a symbolic link, something other than a regular file and a wrong length all give
// the same false. ProtectText then tries MakeKey, which cannot replace an existing file, because
// link fails when the name is taken.
bool ReadKey(const ClsString& keyFile, ClsKeyBytes& key)
{
    int handle = open(keyFile.CStr(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (handle < 0)
        return false;
    struct stat info;
    // Checks the opened handle rather than the path, so the file examined is the one that is read.
    bool ok = fstat(handle, &info) == 0 && S_ISREG(info.st_mode) && ReadAll(handle, key.bytes, kKeyBytes);
    // The key is the owner's alone, whatever made the file readable to others since.
    if (ok && (info.st_mode & 077) != 0 && fchmod(handle, S_IRUSR | S_IWUSR) != 0)
        Log("Warning: cannot restrict the key file %s\n", keyFile.CStr());
    close(handle);
    return ok;
}

// Writes a new random key under a temporary name and links it into place, so that a reader
// never sees half a key and two makers agree on whichever came first.
bool MakeKey(const ClsString& keyFile, ClsKeyBytes& key)
{
    if (RAND_bytes(key.bytes, static_cast<int>(kKeyBytes)) != 1)
        return false;
    // The temporary file lies beside the final one, because a hard link cannot cross file systems.
    // mkostemp replaces the six X characters in place.
    std::string temporary = std::string(keyFile.CStr()) + ".XXXXXX";
    char* name = temporary.data();
    int handle = mkostemp(name, O_CLOEXEC);
    if (handle < 0)
    {
        Log("Error: cannot create the key file %s\n", keyFile.CStr());
        return false;
    }
    // The mode is set before any key byte is written, and fsync comes before the link, so the
    // final name is not given to a file whose contents are still unwritten.
    bool ok = fchmod(handle, S_IRUSR | S_IWUSR) == 0 && WriteAll(handle, key.bytes, kKeyBytes) && fsync(handle) == 0;
    // close stands first so that it runs even when an earlier step failed; its own failure counts
    // too.
    ok = close(handle) == 0 && ok;
    bool linked = ok && link(name, keyFile.CStr()) == 0;
    // Taken before unlink can change errno. It has a meaning only when ok is true, since otherwise
    // link was not called.
    int linkError = errno;
    // Right in both cases: after a successful link the file lives on under its final name.
    unlink(name);
    if (linked)
        return true;
    // Another maker was first. Its key replaces the one generated here, so that both seal with the
    // key that is on disk.
    if (ok && linkError == EEXIST)
        return ReadKey(keyFile, key);
    Log("Error: cannot create the key file %s\n", keyFile.CStr());
    return false;
}

// out must have room for the plain length plus 28 bytes: 12 of nonce, the cipher text, which in
// GCM is as long as the plain text, and 16 of tag. A text of 5 bytes takes 33.
bool Seal(const ClsKeyBytes& key, const char* purpose, const ClsString& plain, uint8_t* out)
{
    uint8_t* nonce = out;
    uint8_t* cipher = out + kNonceBytes;
    uint8_t* tag = cipher + plain.Length();
    // Drawn anew for every text, because GCM loses its protection when a nonce repeats under one
    // key. It also makes equal texts seal differently.
    if (RAND_bytes(nonce, static_cast<int>(kNonceBytes)) != 1)
        return false;
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    if (context == nullptr)
        return false;
    int length = 0;
    int finalLength = 0;
    // The order is fixed: the nonce length is set before key and nonce are given, the purpose goes
    // in with a null output as authenticated data before the text, and the tag can be fetched only
    // after the final step.
    bool ok = EVP_EncryptInit_ex(context, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
              EVP_CIPHER_CTX_ctrl(context, EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kNonceBytes), nullptr) == 1 &&
              EVP_EncryptInit_ex(context, nullptr, nullptr, key.bytes, nonce) == 1 &&
              EVP_EncryptUpdate(context, nullptr, &length, reinterpret_cast<const uint8_t*>(purpose),
                                static_cast<int>(std::strlen(purpose))) == 1 &&
              EVP_EncryptUpdate(context, cipher, &length, reinterpret_cast<const uint8_t*>(plain.CStr()),
                                static_cast<int>(plain.Length())) == 1 &&
              EVP_EncryptFinal_ex(context, cipher + length, &finalLength) == 1 &&
              EVP_CIPHER_CTX_ctrl(context, EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagBytes), tag) == 1;
    EVP_CIPHER_CTX_free(context);
    return ok;
}

// size must be at least 28, or the subtraction for cipherLength wraps around; UnprotectText checks
// this. A size of 33 leaves 5 bytes of cipher text.
bool Open(const ClsKeyBytes& key, const char* purpose, const uint8_t* sealed, size_t size, uint8_t* out)
{
    const uint8_t* nonce = sealed;
    const uint8_t* cipher = sealed + kNonceBytes;
    const size_t cipherLength = size - kNonceBytes - kTagBytes;
    uint8_t tag[kTagBytes];
    std::memcpy(tag, cipher + cipherLength, kTagBytes);
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    if (context == nullptr)
        return false;
    int length = 0;
    int finalLength = 0;
    // The tag is compared in the final step, after out has been filled. When this returns false,
    // out may hold unverified bytes that must not be used.
    bool ok = EVP_DecryptInit_ex(context, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
              EVP_CIPHER_CTX_ctrl(context, EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kNonceBytes), nullptr) == 1 &&
              EVP_DecryptInit_ex(context, nullptr, nullptr, key.bytes, nonce) == 1 &&
              EVP_DecryptUpdate(context, nullptr, &length, reinterpret_cast<const uint8_t*>(purpose),
                                static_cast<int>(std::strlen(purpose))) == 1 &&
              EVP_DecryptUpdate(context, out, &length, cipher, static_cast<int>(cipherLength)) == 1 &&
              EVP_CIPHER_CTX_ctrl(context, EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagBytes), tag) == 1 &&
              EVP_DecryptFinal_ex(context, out + length, &finalLength) == 1;
    EVP_CIPHER_CTX_free(context);
    return ok;
}
} // namespace

ClsString ProtectionKeyFile(const ClsString& folder)
{
    return ClsString(folder, "client.key");
}

// Looks at the beginning only, so a damaged sealed text still counts as protected and fails in
// UnprotectText instead of being handed on as plain.
bool IsProtectedText(const ClsString& text)
{
    return text.Length() >= kMarkerLength && std::memcmp(text.CStr(), kMarker, kMarkerLength) == 0;
}

// An empty text seals to an empty one and needs no key. After any failure sealed is empty. It must
// not be the same string as plain, because it is cleared before plain is read.
bool ProtectText(const ClsString& keyFile, const char* purpose, const ClsString& plain, ClsString& sealed)
{
    sealed = ClsString();
    if (plain.IsEmpty())
        return true;
    if (plain.Length() > kMaxPlain || keyFile.IsEmpty())
        return false;
    ClsKeyBytes key;
    if (!ReadKey(keyFile, key) && !MakeKey(keyFile, key))
        return false;
    const size_t size = kNonceBytes + plain.Length() + kTagBytes;
    uint8_t* buffer = static_cast<uint8_t*>(std::malloc(size));
    if (buffer == nullptr)
        return false;
    bool ok = Seal(key, purpose, plain, buffer);
    char* text = ok ? Base64EncodeBytes(buffer, size) : nullptr;
    std::free(buffer);
    if (text == nullptr)
        return false;
    sealed = ClsString(ClsString(kMarker), text);
    std::free(text);
    return true;
}

// Text without the marker is handed back unchanged as kPlain. With it, the result is kOpened or
// kFailed, and on kFailed plain stays empty. stored and plain must be different strings, since
// plain is cleared first.
ClsUnprotectResult UnprotectText(const ClsString& keyFile, const char* purpose, const ClsString& stored,
                                 ClsString& plain)
{
    plain = ClsString();
    if (!IsProtectedText(stored))
    {
        plain = stored;
        return ClsUnprotectResult::kPlain;
    }
    size_t size = 0;
    uint8_t* sealed = Base64DecodeBytes(stored.CStr() + kMarkerLength, stored.Length() - kMarkerLength, &size);
    if (sealed == nullptr)
        return ClsUnprotectResult::kFailed;
    ClsUnprotectResult result = ClsUnprotectResult::kFailed;
    ClsKeyBytes key;
    // The length is checked first, for Open relies on it. No key is made here, as a new one could
    // not open an existing text.
    if (size >= kNonceBytes + kTagBytes && ReadKey(keyFile, key))
    {
        const size_t plainLength = size - kNonceBytes - kTagBytes;
        // The extra byte keeps the request above zero: malloc(0) may return null, which would look
        // like a failure.
        uint8_t* out = static_cast<uint8_t*>(std::malloc(plainLength + 1));
        if (out != nullptr && Open(key, purpose, sealed, size, out))
        {
            plain = ClsString(out, plainLength);
            result = ClsUnprotectResult::kOpened;
        }
        if (out != nullptr)
        {
            // Runs after a failed Open as well, since decryption writes to out before the tag is
            // checked.
            OPENSSL_cleanse(out, plainLength);
            std::free(out);
        }
    }
    std::free(sealed);
    return result;
}

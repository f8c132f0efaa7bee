/*
 * Tests sealing of texts under a key file and opening them again. Sealing creates the key file
 * when it is first needed; opening needs that same file, the same purpose string and an undamaged
 * text. Results are told apart as opened, plain (never sealed) or failed, and each test works on a
 * key file in a temporary folder of its own.
 */
#include "platform/DataProtection.h"

#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>

namespace
{
// Passes the length along, so a NUL does not cut the text: the 16-byte secret below has one at
// index 11.
ClsString Text(const std::string& text)
{
    return ClsString(text.data(), text.size());
}
} // namespace

TEST(DataProtectionTest, SealedTextsOpenUnderTheirKeyAndPurposeOnly)
{
    TempFolder folder;
    const ClsString keyFile = ProtectionKeyFile(ClsString(folder.Path().c_str()));
    EXPECT_EQ(std::string(keyFile.CStr()), folder / "client.key");

    // Bytes of every kind survive, NUL and invalid UTF-8 included.
    const std::string secret("cookie-\x01\xff\xfe-\0-end", 16);
    ClsString sealed;
    ASSERT_TRUE(ProtectText(keyFile, "value", Text(secret), sealed));
    EXPECT_TRUE(IsProtectedText(sealed));
    EXPECT_EQ(std::string(sealed.CStr()).find("cookie"), std::string::npos);

    struct stat info;
    ASSERT_EQ(stat(keyFile.CStr(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // 32 bytes are the 256 bits of an AES-256 key.
    EXPECT_EQ(info.st_size, 32);

    ClsString plain;
    EXPECT_EQ(UnprotectText(keyFile, "value", sealed, plain), ClsUnprotectResult::kOpened);
    EXPECT_EQ(std::string(plain.CStr(), plain.Length()), secret);

    // Sealing again gives another text (a fresh nonce) under the same key file.
    ClsString again;
    ASSERT_TRUE(ProtectText(keyFile, "value", Text(secret), again));
    EXPECT_NE(again, sealed);

    // Another column, a damaged text, another key: nothing opens, and nothing leaks.
    EXPECT_EQ(UnprotectText(keyFile, "password", sealed, plain), ClsUnprotectResult::kFailed);
    // plain still held the secret from the successful opening above, so a failure has to clear it,
    // not just leave it alone.
    EXPECT_TRUE(plain.IsEmpty());
    std::string damaged(sealed.CStr());
    // Picking between two letters makes sure the character changes, even where it already was 'A'.
    damaged[damaged.size() - 6] = damaged[damaged.size() - 6] == 'A' ? 'B' : 'A';
    EXPECT_EQ(UnprotectText(keyFile, "value", Text(damaged), plain), ClsUnprotectResult::kFailed);
    EXPECT_EQ(UnprotectText(keyFile, "value", ClsString("aes256gcm:!!"), plain), ClsUnprotectResult::kFailed);
    EXPECT_EQ(UnprotectText(keyFile, "value", ClsString("aes256gcm:"), plain), ClsUnprotectResult::kFailed);

    TempFolder other;
    const ClsString otherKey = ProtectionKeyFile(ClsString(other.Path().c_str()));
    EXPECT_EQ(UnprotectText(otherKey, "value", sealed, plain), ClsUnprotectResult::kFailed);
    EXPECT_FALSE(PathExists(other / "client.key")); // opening never makes a key
}

TEST(DataProtectionTest, OlderPlainValuesAreReadAndEmptyStaysEmpty)
{
    TempFolder folder;
    const ClsString keyFile = ProtectionKeyFile(ClsString(folder.Path().c_str()));
    ClsString plain;
    // A value without the "aes256gcm:" prefix counts as never sealed and comes back unchanged. The
    // prefix with nothing after it, tried in the test above, fails instead.
    EXPECT_EQ(UnprotectText(keyFile, "value", ClsString("abc123"), plain), ClsUnprotectResult::kPlain);
    EXPECT_EQ(plain, "abc123");

    // Starts out filled, so the check below proves that sealing an empty text cleared it. No key
    // is needed for that, hence no key file.
    ClsString sealed("x");
    EXPECT_TRUE(ProtectText(keyFile, "value", ClsString(), sealed));
    EXPECT_TRUE(sealed.IsEmpty());
    EXPECT_FALSE(PathExists(folder / "client.key"));
}

TEST(DataProtectionTest, KeyFilesThatAreNotKeysAreRefusedAndLooseModesTightened)
{
    TempFolder folder;
    const ClsString keyFile = ProtectionKeyFile(ClsString(folder.Path().c_str()));
    ClsString sealed;
    ASSERT_TRUE(ProtectText(keyFile, "value", ClsString("secret"), sealed));
    ASSERT_EQ(chmod(keyFile.CStr(), 0644), 0);
    ClsString plain;
    // Opening succeeds despite the 0644 mode and sets the file back to 0600 on the way.
    EXPECT_EQ(UnprotectText(keyFile, "value", sealed, plain), ClsUnprotectResult::kOpened);
    struct stat info;
    ASSERT_EQ(stat(keyFile.CStr(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // A key file of another length is not used, and not replaced either.
    WriteWholeFile(folder / "client.key", "short");
    // 5 bytes instead of 32. Replacing the file with a new key would make every text sealed under
    // the old one unreadable for good.
    EXPECT_EQ(UnprotectText(keyFile, "value", sealed, plain), ClsUnprotectResult::kFailed);
    EXPECT_FALSE(ProtectText(keyFile, "value", ClsString("secret"), sealed));
    EXPECT_EQ(ReadWholeFile(folder / "client.key"), "short");

    // Without a folder to hold a key, nothing is sealed.
    EXPECT_FALSE(ProtectText(ClsString("/nonexistent-folder/client.key"), "value", ClsString("s"), sealed));
    EXPECT_TRUE(sealed.IsEmpty());
}

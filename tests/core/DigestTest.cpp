/*
 * Checks SHA-256, SHA-1, HMAC-SHA1 and Base64 against published examples and, for HMAC, against
 * Python's own implementation. Small helpers wrap the raw-buffer functions and return strings, so
 * that results compare directly with hex or text. A SHA-1 digest is made by feeding a fresh
 * context through Sha1Update any number of times and then calling Sha1Final once. The remaining
 * cases aim at block boundaries, key lengths around 64 bytes and malformed Base64.
 */
#include "core/Digest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{
std::string Hex(const uint8_t* bytes, size_t count)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (size_t i = 0; i < count; ++i)
    {
        // The high half comes first and small values keep their leading zero: 0x0b becomes "0b".
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 15];
    }
    return text;
}

std::string Sha1(const std::string& message)
{
    Sha1Context context;
    Sha1Update(context, message.data(), message.size());
    uint8_t digest[20];
    Sha1Final(context, digest);
    return Hex(digest, 20);
}

std::string Hmac(const std::string& key, const std::string& message)
{
    uint8_t digest[20];
    HmacSha1(key.data(), key.size(), message.data(), message.size(), digest);
    return Hex(digest, 20);
}

std::string Encode(const std::string& bytes)
{
    char* text = Base64EncodeBytes(bytes.data(), bytes.size());
    // EXPECT lets the helper go on after a null result, so the next line substitutes "" rather
    // than building a string from null. The caller owns the buffer and releases it with free.
    EXPECT_NE(text, nullptr);
    std::string result = text != nullptr ? text : "";
    std::free(text);
    return result;
}

// Decodes; "<invalid>" when the text is refused.
std::string Decode(const std::string& text)
{
    // The decoded length comes back separately because the bytes may contain zeros. Null means
    // refused; empty text is valid and gives a non-null buffer of length 0.
    size_t length = 0;
    uint8_t* bytes = Base64DecodeBytes(text.data(), text.size(), &length);
    if (bytes == nullptr)
        return "<invalid>";
    std::string result(reinterpret_cast<const char*>(bytes), length);
    std::free(bytes);
    return result;
}

// Runs Debian's Python with a script and answers what it printed (without the last line feed).
std::string Python(const std::string& script)
{
    // The script sits between single quotes in the shell command, so it must not contain one
    // itself; use double quotes inside it.
    std::string command = "/usr/bin/python3 -c '" + script + "'";
    FILE* pipe = popen(command.c_str(), "r");
    // A failed start gives an empty answer, which the caller notices by checking the length.
    if (pipe == nullptr)
        return "";
    std::string output;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr)
        output += buffer;
    pclose(pipe);
    while (!output.empty() && output.back() == '\n')
        output.pop_back();
    return output;
}
} // namespace

TEST(DigestTest, Sha256FipsExamples)
{
    struct Case
    {
        std::string message;
        const char* digest;
    };
    // The third message is 56 bytes: with the padding byte and the 8-byte length it needs 65, so
    // it spills into a second block.
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const Case& c : cases)
    {
        char output[65];
        // Room for 64 hex digits and the terminator. Filling with x first means a zero byte can
        // only come from Sha256Hex itself.
        std::memset(output, 'x', sizeof output);
        EXPECT_TRUE(Sha256Hex(c.message.c_str(), output));
        EXPECT_STREQ(output, c.digest) << c.message.substr(0, 20);
    }
}

TEST(DigestTest, Sha1FipsExamples)
{
    EXPECT_EQ(Sha1(""), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
    EXPECT_EQ(Sha1("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(Sha1("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              "84983e441c3bd26ebaae4aa1f95129e5e54670f1");
    EXPECT_EQ(Sha1(std::string(1000000, 'a')), "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
}

TEST(DigestTest, Sha1PiecesGiveTheSameDigest)
{
    std::string message;
    // Stepping by 7 visits all 256 byte values before repeating, so neighbouring 64-byte blocks
    // differ and a block lost or hashed twice would change the digest.
    for (int i = 0; i < 1000; ++i)
        message += static_cast<char>(i * 7 + 3);
    std::string whole = Sha1(message);
    // Pieces of every size from 1 to 130 bytes, splitting blocks every which way.
    for (size_t piece = 1; piece <= 130; ++piece)
    {
        Sha1Context context;
        // The last piece is whatever remains: with pieces of 130 bytes, seven full ones cover 910
        // and the eighth has 90.
        for (size_t at = 0; at < message.size(); at += piece)
            Sha1Update(context, message.data() + at, std::min(piece, message.size() - at));
        uint8_t digest[20];
        Sha1Final(context, digest);
        EXPECT_EQ(Hex(digest, 20), whole) << piece;
    }
    // Messages whose padding lands just before, on and after the length field.
    for (size_t length : {55u, 56u, 63u, 64u, 65u, 119u, 120u})
    {
        // Padding takes at least 9 bytes, a marker and an 8-byte length. So 55 bytes just fill one
        // block and 56 need a second; 119 and 120 are the same edge one block later.
        std::string text(length, 'q');
        Sha1Context a;
        Sha1Update(a, text.data(), length);
        uint8_t digest[20];
        Sha1Final(a, digest);
        EXPECT_EQ(Hex(digest, 20).size(), 40u);
        EXPECT_EQ(Hex(digest, 20), Sha1(text));
    }
}

TEST(DigestTest, HmacSha1Rfc2202)
{
    struct Case
    {
        std::string key;
        std::string message;
        const char* digest;
    };
    std::string key25;
    for (int i = 1; i <= 25; ++i)
        key25 += static_cast<char>(i);
    // The two 80-byte keys exceed the 64-byte block and take the path that hashes the key first.
    // The last message is also longer than a block.
    const Case cases[] = {
        {std::string(20, '\x0b'), "Hi There", "b617318655057264e28bc0b6fb378c8ef146be00"},
        {"Jefe", "what do ya want for nothing?", "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
        {std::string(20, '\xaa'), std::string(50, '\xdd'), "125d7342b9ac11cd91a39af48aa17b4f63f175d3"},
        {key25, std::string(50, '\xcd'), "4c9007f4026250c6bc8414f9bf50c86c2d7235da"},
        {std::string(20, '\x0c'), "Test With Truncation", "4c1a03424b55e07fe7f27be1d58bb9324a9a5a04"},
        {std::string(80, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
         "aa4ae5e15272d00e95705637ce8a3b55ed402112"},
        {std::string(80, '\xaa'), "Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data",
         "e8e99d0f45237d786d6bbaa7965c7808bbff1a91"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Hmac(c.key, c.message), c.digest) << c.message;
}

TEST(DigestTest, HmacSha1KeysAroundTheBlockSize)
{
    std::string key65(65, 'k');
    // Byte 65 differs from the rest, so it has to influence the hashed key.
    key65[64] = 'z';
    uint8_t hashedKey[20];
    Sha1Context context;
    Sha1Update(context, key65.data(), key65.size());
    Sha1Final(context, hashedKey);
    // A key longer than a block is its digest; one of exactly a block is used directly.
    EXPECT_EQ(Hmac(key65, "message"), Hmac(std::string(reinterpret_cast<char*>(hashedKey), 20), "message"));
    std::string key64(64, 'k');
    // HMAC pads short keys with zeros, so a 65-byte key cut to its block would match this 64-byte
    // one. The results must differ because the longer key is hashed instead.
    EXPECT_NE(Hmac(key64, "message"), Hmac(std::string(key64).append(1, '\0'), "message"));

    // The same keys through Python's hmac module.
    for (int length : {0, 1, 40, 63, 64, 65, 200})
    {
        std::string key(static_cast<size_t>(length), 'K');
        for (int i = 0; i < length; ++i)
            key[static_cast<size_t>(i)] = static_cast<char>('A' + i % 26);
        // The doubled backslashes reach Python as \n, which its bytes literal turns into the same
        // line feeds as in the C++ message. The key uses only A to Z, so it cannot end a quote in
        // the shell or in Python.
        std::string expected = Python("import hmac,hashlib; print(hmac.new(b\"" + key +
                                      "\", b\"GET\\n\\n\\n1700000000\\n/b/k\", hashlib.sha1).hexdigest())");
        // Stops here if Python is absent or fails, so that this is not mistaken for a wrong
        // digest.
        ASSERT_EQ(expected.size(), 40u) << "python3 did not answer";
        EXPECT_EQ(Hmac(key, "GET\n\n\n1700000000\n/b/k"), expected) << length;
    }
}

TEST(DigestTest, Base64Rfc4648)
{
    struct Case
    {
        const char* bytes;
        const char* text;
    };
    const Case cases[] = {
        {"", ""},           {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(Encode(c.bytes), c.text);
        EXPECT_EQ(Decode(c.text), c.bytes);
    }
    // Every byte value, and the length of an HMAC-SHA1 digest's text.
    std::string all;
    for (int i = 0; i < 256; ++i)
        all += static_cast<char>(i);
    EXPECT_EQ(Decode(Encode(all)), all);
    // Twenty bytes are six groups of three plus two left over: seven groups of four characters, 28
    // in all, ending in one =. Repeated 0xfb bytes encode to "+/v7", which proves the standard
    // alphabet with + and / is in use.
    std::string digest(20, '\xfb');
    std::string text = Encode(digest);
    EXPECT_EQ(text.size(), 28u);
    EXPECT_EQ(text.back(), '=');
    EXPECT_NE(text.find_first_of("+/"), std::string::npos);

    // Refused are missing or surplus padding, data after padding, foreign characters and white
    // space. "Zm9\n" has a valid length of four, so it must fail on the line feed itself.
    for (const char* bad : {"Zg=", "Zg", "Z===", "====", "Zm9v!A==", "Zg==Zg==", "Zm 9v", "Zm9\n"})
        EXPECT_EQ(Decode(bad), "<invalid>") << bad;
}

TEST(DigestTest, EncryptionIsOff)
{
    EXPECT_FALSE(IsStringEncryptionOn());
}

/*
 * Computes SHA-256 through OpenSSL, SHA-1 and HMAC-SHA1 with its own block code, and converts
 * bytes to and from Base64. SHA-1 data flows through Sha1Update, which buffers partial blocks and
 * passes full ones to Sha1Transform; Sha1Final pads and writes the digest. There is no separate
 * start call, so a context must hold the SHA-1 start state once constructed. Base64 results are
 * allocated with malloc and belong to the caller, who releases them with free.
 */
#include "core/Digest.h"

#include <openssl/evp.h>

#include <cstdlib>
#include <cstring>

namespace
{
const char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
const char kLowerHex[] = "0123456789abcdef";

// bits must be 1 to 31: with 0 the right shift would be by 32, which is undefined for a 32-bit
// value.
inline uint32_t RotateLeft(uint32_t value, int bits)
{
    return (value << bits) | (value >> (32 - bits));
}

// The value of a Base64 character, or -1.
int Base64Value(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}
} // namespace

// text ends at its first NUL. output needs room for 65 characters, 64 hex digits and the
// terminator, and becomes the empty string on failure.
bool Sha256Hex(const char* text, char* output)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_Digest(text, std::strlen(text), digest, &size, EVP_sha256(), nullptr) != 1 || size != 32)
    {
        output[0] = 0;
        return false;
    }
    for (unsigned int i = 0; i < size; ++i)
    {
        output[2 * i] = kLowerHex[digest[i] >> 4];
        output[2 * i + 1] = kLowerHex[digest[i] & 15];
    }
    output[64] = 0;
    return true;
}

void Sha1Transform(Sha1Context& context, const uint8_t* block)
{
    uint32_t w[80];
    // Words are assembled big-endian byte by byte, so the result depends neither on the machine's
    // byte order nor on the block's alignment.
    for (int i = 0; i < 16; ++i)
        w[i] = uint32_t(block[4 * i]) << 24 | uint32_t(block[4 * i + 1]) << 16 | uint32_t(block[4 * i + 2]) << 8 |
               uint32_t(block[4 * i + 3]);
    for (int i = 16; i < 80; ++i)
        w[i] = RotateLeft(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
    uint32_t a = context.state[0], b = context.state[1], c = context.state[2], d = context.state[3],
             e = context.state[4];
    for (int i = 0; i < 80; ++i)
    {
        uint32_t f, k;
        if (i < 20)
        {
            f = (b & c) | (~b & d);
            k = 0x5A827999;
        }
        else if (i < 40)
        {
            f = b ^ c ^ d;
            k = 0x6ED9EBA1;
        }
        else if (i < 60)
        {
            f = (b & c) | (b & d) | (c & d);
            k = 0x8F1BBCDC;
        }
        else
        {
            f = b ^ c ^ d;
            k = 0xCA62C1D6;
        }
        // Computed before the five variables shift along, because it needs the old a and e.
        uint32_t temp = RotateLeft(a, 5) + f + e + k + w[i];
        e = d;
        d = c;
        c = RotateLeft(b, 30);
        b = a;
        a = temp;
    }
    context.state[0] += a;
    context.state[1] += b;
    context.state[2] += c;
    context.state[3] += d;
    context.state[4] += e;
}

void Sha1Update(Sha1Context& context, const void* bytes, size_t length)
{
    const auto* in = static_cast<const uint8_t*>(bytes);
    // The low six bits of the byte count tell how many bytes wait in context.block, so they must
    // be read before the count is advanced. With 60 waiting and 10 new bytes, 4 complete the
    // block, it is transformed, and the last 6 start the next one.
    size_t used = context.countLow & 63;
    uint64_t total = (uint64_t(context.countHigh) << 32 | context.countLow) + length;
    context.countLow = static_cast<uint32_t>(total);
    context.countHigh = static_cast<uint32_t>(total >> 32);
    if (used > 0)
    {
        size_t take = 64 - used < length ? 64 - used : length;
        std::memcpy(context.block + used, in, take);
        in += take;
        length -= take;
        // The input ran out before the block was full; it stays buffered for the next call.
        if (used + take < 64)
            return;
        Sha1Transform(context, context.block);
    }
    for (; length >= 64; in += 64, length -= 64)
        Sha1Transform(context, in);
    std::memcpy(context.block, in, length);
}

void Sha1Final(Sha1Context& context, uint8_t* output)
{
    // The message length must be taken before padding, since the Sha1Update calls below add to the
    // count. They also change the state, so the context cannot be continued afterwards.
    uint64_t bits = (uint64_t(context.countHigh) << 32 | context.countLow) * 8;
    size_t used = context.countLow & 63;
    uint8_t padding[72] = {0x80};
    // Pads to 56 bytes past a block boundary, leaving 8 for the length. With 3 bytes waiting that
    // takes 53; with 56 there is no room left, so it takes 64 and runs into another block. At
    // least the 0x80 byte is written in either case.
    size_t padLength = used < 56 ? 56 - used : 120 - used;
    uint8_t lengthBytes[8];
    for (int i = 0; i < 8; ++i)
        lengthBytes[i] = static_cast<uint8_t>(bits >> (56 - 8 * i));
    Sha1Update(context, padding, padLength);
    Sha1Update(context, lengthBytes, 8);
    for (int i = 0; i < 5; ++i)
    {
        output[4 * i] = static_cast<uint8_t>(context.state[i] >> 24);
        output[4 * i + 1] = static_cast<uint8_t>(context.state[i] >> 16);
        output[4 * i + 2] = static_cast<uint8_t>(context.state[i] >> 8);
        output[4 * i + 3] = static_cast<uint8_t>(context.state[i]);
    }
}

void HmacSha1(const void* key, size_t keyLength, const void* message, size_t messageLength, uint8_t* output)
{
    uint8_t block[64] = {};
    // Only keys over 64 bytes are hashed; the 20-byte digest then stands in for the key. Shorter
    // keys and digests keep the zeros that fill the rest of the block.
    if (keyLength > 64)
    {
        Sha1Context hashed;
        Sha1Update(hashed, key, keyLength);
        Sha1Final(hashed, block);
    }
    else if (keyLength > 0)
        std::memcpy(block, key, keyLength);

    uint8_t pad[64];
    for (int i = 0; i < 64; ++i)
        pad[i] = block[i] ^ 0x36;
    uint8_t inner[20];
    Sha1Context innerContext;
    Sha1Update(innerContext, pad, 64);
    Sha1Update(innerContext, message, messageLength);
    Sha1Final(innerContext, inner);

    // The outer pad is made from the untouched key block, not from the inner pad, which is why
    // block and pad are separate arrays.
    for (int i = 0; i < 64; ++i)
        pad[i] = block[i] ^ 0x5C;
    Sha1Context outerContext;
    Sha1Update(outerContext, pad, 64);
    Sha1Update(outerContext, inner, 20);
    Sha1Final(outerContext, output);
}

char* Base64EncodeBytes(const void* bytes, size_t length)
{
    // Keeps the size calculation below, with its extra byte for the terminator, from wrapping
    // around.
    if (length > (SIZE_MAX - 1) / 4 * 3 - 3)
        return nullptr;
    size_t size = (length + 2) / 3 * 4;
    char* text = static_cast<char*>(std::malloc(size + 1));
    if (text == nullptr)
        return nullptr;
    const auto* in = static_cast<const uint8_t*>(bytes);
    char* out = text;
    size_t i = 0;
    for (; i + 3 <= length; i += 3)
    {
        uint32_t group = uint32_t(in[i]) << 16 | uint32_t(in[i + 1]) << 8 | in[i + 2];
        *out++ = kBase64Alphabet[group >> 18];
        *out++ = kBase64Alphabet[(group >> 12) & 63];
        *out++ = kBase64Alphabet[(group >> 6) & 63];
        *out++ = kBase64Alphabet[group & 63];
    }
    if (i < length)
    {
        // Missing bytes count as zero bits and their characters become "=": the single byte 0x4D
        // gives "TQ==".
        uint32_t group = uint32_t(in[i]) << 16 | (i + 1 < length ? uint32_t(in[i + 1]) << 8 : 0);
        *out++ = kBase64Alphabet[group >> 18];
        *out++ = kBase64Alphabet[(group >> 12) & 63];
        *out++ = i + 1 < length ? kBase64Alphabet[(group >> 6) & 63] : '=';
        *out++ = '=';
    }
    *out = 0;
    return text;
}

// Strict decoding: line breaks, blanks and missing padding all fail. Failure returns null with a
// length of 0, while empty text gives an allocated buffer, so the two can be told apart.
uint8_t* Base64DecodeBytes(const char* text, size_t textLength, size_t* length)
{
    *length = 0;
    if (textLength % 4 != 0)
        return nullptr;
    size_t padding = 0;
    if (textLength > 0 && text[textLength - 1] == '=')
        padding = textLength > 1 && text[textLength - 2] == '=' ? 2 : 1;
    size_t size = textLength / 4 * 3 - padding;
    // The extra byte holds a terminating NUL that is not counted in the length.
    auto* bytes = static_cast<uint8_t*>(std::malloc(size + 1));
    if (bytes == nullptr)
        return nullptr;
    uint8_t* out = bytes;
    for (size_t i = 0; i < textLength; i += 4)
    {
        bool last = i + 4 == textLength;
        // Padding is allowed for only in the last group; an "=" anywhere else reaches Base64Value,
        // gets -1 and fails the whole text. "TQ==" has 2 real characters here and yields the one
        // byte 0x4D.
        size_t characters = last ? 4 - padding : 4;
        uint32_t group = 0;
        for (size_t j = 0; j < 4; ++j)
        {
            int value = j < characters ? Base64Value(text[i + j]) : 0;
            if (value < 0)
            {
                std::free(bytes);
                return nullptr;
            }
            group = group << 6 | static_cast<uint32_t>(value);
        }
        *out++ = static_cast<uint8_t>(group >> 16);
        if (characters > 2)
            *out++ = static_cast<uint8_t>(group >> 8);
        if (characters > 3)
            *out++ = static_cast<uint8_t>(group);
    }
    *out = 0;
    *length = size;
    return bytes;
}

bool IsStringEncryptionOn()
{
    return false;
}

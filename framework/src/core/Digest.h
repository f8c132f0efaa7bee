#pragma once

#include <cstddef>
#include <cstdint>

// Digests, HMAC and Base64: stateless helpers that any thread may call.

// The SHA-256 digest of text's bytes up to its NUL, as 64 lower-case hexadecimal digits and a
// NUL in output (at least 65 bytes). False only when the crypto library fails.
bool Sha256Hex(const char* text, char* output);

// The running state of one SHA-1 digest; a new context starts a new digest.
struct Sha1Context
{
    uint32_t countLow = 0;  // bytes absorbed, modulo 2^32
    uint32_t countHigh = 0; // grows when countLow wraps
    uint32_t state[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
    uint8_t block[64] = {};
};

void Sha1Update(Sha1Context& context, const void* bytes, size_t length);
// One application of the compression function to a 64-byte block.
void Sha1Transform(Sha1Context& context, const uint8_t* block);
// Pads, writes the 20-byte digest and leaves the context spent.
void Sha1Final(Sha1Context& context, uint8_t* output);

// HMAC-SHA1: a key longer than the 64-byte block is first replaced by its digest.
void HmacSha1(const void* key, size_t keyLength, const void* message, size_t messageLength, uint8_t* output);

// Base64 with the standard alphabet and "=" padding, no line breaks: a new NUL-terminated text
// of 4 x ceil(length / 3) characters that the caller frees with free(); null when memory ran
// out.
char* Base64EncodeBytes(const void* bytes, size_t length);
// The reverse: text must be whole groups of four characters of the standard alphabet, "="
// only as padding at the end. Answers a new block of *length bytes (plus a NUL, not counted)
// that the caller frees with free(), or null when the text is not Base64 or memory ran out.
uint8_t* Base64DecodeBytes(const char* text, size_t textLength, size_t* length);

// Whether the database's encrypt() and decrypt() functions change texts. Always off: the
// program holds no key for them.
bool IsStringEncryptionOn();

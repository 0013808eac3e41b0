// MD5 message digest (RFC 1321) with the interface of the RFC's reference
// code. Used for cache keys and row versions, not for security.
#pragma once

#include <cstdint>

struct MD5_CTX {
    uint32_t state[4];      // A, B, C, D
    uint32_t count[2];      // message length in bits mod 2^64, low word first
    unsigned char buffer[64];  // input not yet transformed
};

void MD5Init(MD5_CTX* ctx);
void MD5Update(MD5_CTX* ctx, const void* input, uint32_t len);
// Pads, transforms the last block(s) and writes the digest. The context is
// left as it is; start a new digest with MD5Init.
void MD5Final(unsigned char digest[16], MD5_CTX* ctx);
// The compression function over one 64-byte block.
void MD5Transform(MD5_CTX* ctx, const unsigned char block[64]);

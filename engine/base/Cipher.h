// The Blowfish block cipher, chained block by block from an initialisation
// vector: the engine's default encryption of table buffers.
#pragma once

#include <cstdint>

namespace tarn {

struct TBlowfishContext {
  std::uint8_t IV[8];
  // The current chaining value: IV after set-up and after every reset.
  std::uint8_t Chain[8];
  std::uint32_t S[4][256];
  std::uint32_t P[18];
};

// Sets up Context for Key (KeyLength bytes, at least 1, used cyclically). IV
// points to 8 bytes, or is null for an all-zero vector. A KeyLength of 0
// throws std::invalid_argument: there is no key to schedule.
void BlowfishInit(TBlowfishContext& Context, const void* Key, std::uint32_t KeyLength, const void* IV);

// One 8-byte block, read and written as two big-endian halves, left half
// first. In and Out may be the same buffer.
void BlowfishEncryptBlock(const TBlowfishContext& Context, const void* In, void* Out);
void BlowfishDecryptBlock(const TBlowfishContext& Context, const void* In, void* Out);

// Out := encrypt(In xor chain); chain := Out.
void BlowfishEncryptCBC(TBlowfishContext& Context, const void* In, void* Out);
// Out := decrypt(In) xor chain; chain := In (as it was before the call).
void BlowfishDecryptCBC(TBlowfishContext& Context, const void* In, void* Out);

// chain := IV, so the next chained call starts a new run.
void BlowfishReset(TBlowfishContext& Context);

// Out[i] := A[i] xor B[i] for Count bytes; Out may be A or B.
void XorBytes(const void* A, const void* B, void* Out, std::uint32_t Count);

}  // namespace tarn

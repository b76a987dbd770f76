// How the table files of an encrypted table reach its cipher. The shared
// open table owns the password and implements both interfaces.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace tarn {

// Enciphers and deciphers buffers in place, whole 8-byte blocks from the
// start, each call starting afresh from the cipher's initial chaining value.
class TTableCipher {
 public:
  virtual ~TTableCipher() = default;
  virtual void EncryptBuffer(void* Buffer, std::size_t Length) = 0;
  virtual void DecryptBuffer(void* Buffer, std::size_t Length) = 0;
};

// Finds the cipher of an encrypted table being opened from the password
// check value its data header holds; raises 10498 when no password fits.
class TTableEncryption {
 public:
  virtual ~TTableEncryption() = default;
  virtual TTableCipher& OpenEncryption(const std::array<std::uint8_t, 16>& CheckValue) = 0;
};

}  // namespace tarn

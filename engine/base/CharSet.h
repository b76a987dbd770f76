// A set of the 256 character codes, stored as 32 bytes: bit (c mod 8) of
// byte (c div 8) stands for character c. The text index keeps its space and
// include characters in this form.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace tarn {

struct TCharSet {
  std::array<std::uint8_t, 32> Bits{};

  bool Contains(std::uint8_t code) const { return (Bits[code / 8] >> (code % 8)) & 1; }
  void Include(std::uint8_t code) { Bits[code / 8] = static_cast<std::uint8_t>(Bits[code / 8] | (1u << (code % 8))); }
  bool IsEmpty() const { return *this == TCharSet{}; }
  bool operator==(const TCharSet&) const = default;
};

// Every member in code order, codes 1 to 255 (code 0 is never listed).
std::string CharSetToStr(const TCharSet& set);
// The set of the characters of Text.
TCharSet StrToCharSet(const std::string& text);

}  // namespace tarn

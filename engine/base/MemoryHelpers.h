// Heap blocks, pointer lists, buffer scrambling and new GUID texts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tarn {

// Blocks handled here come from std::malloc and go back with std::free.
//
// NewSize <= 0 frees the buffer (when Size > 0) and sets Size 0; NewSize >
// Size grows it, zero-filling the new bytes (a first allocation is all
// zeros); NewSize < Size shrinks only when AllowShrink. Size always tells the
// allocated bytes. Out of memory raises std::bad_alloc and leaves Buffer and
// Size unchanged.
void ResizeZeroedBuffer(std::int64_t newSize, void*& buffer, std::int64_t& size, bool allowShrink);
// Frees the block and clears the variable; nothing when already null.
void FreeMemAndNil(void*& p);

// Dest cleared, given Source's capacity and count, the item pointers copied.
void CopyPointerList(const std::vector<void*>& source, std::vector<void*>& dest);

// Each byte in turn becomes byte xor High xor Low, then Low rises by 1 and
// High falls by 1, both wrapping within a byte. Twice with the same start
// values restores the buffer.
void XorScrambleBuffer(void* buffer, std::uint16_t count, std::uint8_t keyLow, std::uint8_t keyHigh);

// A new random GUID as "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" (38
// characters, upper-case hexadecimal).
std::string NewGuidText();

}  // namespace tarn

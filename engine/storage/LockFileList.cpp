/*
 * Packs a change counter and a list of names into one byte buffer, and reads the names back. The
 * two are not mirror images: encoding starts at the counter, while decoding expects a pointer just
 * past it.
 */
#include "engine/storage/LockFileList.h"

#include <algorithm>

#include "engine/base/LittleEndian.h"

namespace tarn {

std::vector<std::uint8_t> EncodeLockFile(std::int32_t Counter, const std::vector<std::string>& Names) {
  std::vector<std::uint8_t> bytes(LockFilePrefixSize);
  WriteI32LE(bytes.data(), Counter);
  for (const std::string& name : Names) {
    const std::size_t length = std::min<std::size_t>(name.size(), 255);
    bytes.push_back(static_cast<std::uint8_t>(length));
    bytes.insert(bytes.end(), name.begin(), name.begin() + static_cast<std::ptrdiff_t>(length));
  }
  // The length counts its own 4 bytes but not the counter: "ab" and "c" make 8 + 3 + 2 = 13 bytes
  // and store 9.
  WriteU32LE(bytes.data() + LockFileCounterSize, static_cast<std::uint32_t>(bytes.size() - LockFileCounterSize));
  return bytes;
}

bool DecodeLockFileNames(const std::uint8_t* Bytes, std::size_t Size, std::size_t MaxNames,
                         std::vector<std::string>& Names) {
  Names.clear();
  if (Size < 4) return false;
  const std::uint32_t length = ReadU32LE(Bytes);
  if (length < 4 || length > Size) return false;
  std::size_t at = 4;
  while (at < length && Names.size() < MaxNames) {
    const std::size_t nameLength = Bytes[at];
    // Since at < length here, the subtraction cannot wrap.
    if (nameLength > length - at - 1) return false;
    Names.emplace_back(reinterpret_cast<const char*>(Bytes + at + 1), nameLength);
    at += 1 + nameLength;
  }
  return true;
}

}  // namespace tarn

/*
 * Checks the version byte and signature digest that mark a table file, and converts the
 * length-prefixed strings stored in its fixed-size fields.
 */
#include "engine/storage/TableFileFormat.h"

#include <algorithm>
#include <cstring>

#include "engine/storage/DataEngine.h"

namespace tarn {

// Holds for 0 to 6, the current version included; CheckVersionAndSignature has ruled that one out
// before it asks.
bool IsKnownTableVersion(std::uint8_t version) { return version <= TableFormatVersion; }

TDigest CurrentSignatureDigest(const TDataEngine& engine) {
  TDigest digest{};
  ComputeStringDigest(engine.Settings().EngineSignature, digest);
  return digest;
}

bool IsEngineSignature(const TDataEngine& engine, const std::uint8_t* digest) {
  TDigest stored{};
  std::memcpy(stored.data(), digest, stored.size());
  if (SameDigest(stored, CurrentSignatureDigest(engine))) return true;
  // A file marked with the default signature is accepted even when the settings name another.
  TDigest standard{};
  ComputeStringDigest(kDefaultEngineSignature, standard);
  return SameDigest(stored, standard);
}

void CheckVersionAndSignature(const TDataEngine& engine, std::uint8_t version, const std::uint8_t* digest,
                              const TErrorArgs& where) {
  // The version is judged first: 5 raises WrongVersion and 7 InvalidFile, whatever the signature.
  if (version != TableFormatVersion) {
    RaiseError(IsKnownTableVersion(version) ? err::WrongVersion : err::InvalidFile, where);
  }
  if (!IsEngineSignature(engine, digest)) RaiseError(err::InvalidFile, where);
}

std::string ReadShortString(const std::uint8_t* field, std::size_t capacity) {
  const std::size_t length = std::min<std::size_t>(field[0], capacity);
  return std::string(reinterpret_cast<const char*>(field + 1), length);
}

// The field must have capacity + 1 bytes; 255 is the most its length byte can express.
void WriteShortString(std::uint8_t* field, std::size_t capacity, const std::string& text) {
  const std::size_t length = std::min({text.size(), capacity, std::size_t{255}});
  std::memset(field, 0, capacity + 1);
  field[0] = static_cast<std::uint8_t>(length);
  std::memcpy(field + 1, text.data(), length);
}

// The unsigned casts keep bytes above 127 from comparing as negative and being trimmed. Text of
// blanks alone gives an empty string.
std::string TrimText(const std::string& text) {
  std::size_t first = 0;
  std::size_t last = text.size();
  while (first < last && static_cast<std::uint8_t>(text[first]) <= ' ') ++first;
  while (last > first && static_cast<std::uint8_t>(text[last - 1]) <= ' ') --last;
  return text.substr(first, last - first);
}

}  // namespace tarn

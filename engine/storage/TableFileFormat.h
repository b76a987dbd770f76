// Values shared by the three table files (data, index and BLOB): the format
// version, the engine signature mark and the short strings of headers and
// descriptors.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/base/Digest.h"
#include "engine/base/EngineError.h"

namespace tarn {

class TDataEngine;

// Version byte of every table file this engine writes.
constexpr std::uint8_t TableFormatVersion = 6;

// Size of the header at the start of every table file.
constexpr std::size_t TableFileHeaderSize = 512;

// Offsets shared by the three headers.
constexpr std::size_t HeaderChangeCountOffset = 0;
constexpr std::size_t HeaderVersionOffset = 8;
constexpr std::size_t HeaderSignatureOffset = 9;

// True for the version bytes of older table formats the engine knows of.
bool IsKnownTableVersion(std::uint8_t version);

// The digest of the engine's current signature text, the mark of new files.
TDigest CurrentSignatureDigest(const TDataEngine& engine);
// True when Digest is the mark of the current or of the default signature.
bool IsEngineSignature(const TDataEngine& engine, const std::uint8_t* digest);

// Raises 12035 for a known older version, 12036 for an unknown version or a
// foreign signature, with Where naming the table.
void CheckVersionAndSignature(const TDataEngine& engine, std::uint8_t version, const std::uint8_t* digest,
                              const TErrorArgs& where);

// Short strings: a length byte followed by Capacity character bytes. A
// length byte beyond the capacity is cut to the capacity, so a damaged byte
// never reads outside its field.
std::string ReadShortString(const std::uint8_t* field, std::size_t capacity);
// Writes at most Capacity characters; the rest of the field is zeroed.
void WriteShortString(std::uint8_t* field, std::size_t capacity, const std::string& text);

// Text without leading and trailing blanks and control characters.
std::string TrimText(const std::string& text);

}  // namespace tarn

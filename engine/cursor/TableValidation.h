// The checks a table structure passes before its files are made or
// rewritten, and the completion of what a caller may leave out: the
// RecordID primary index, key lengths and key-field counts, stored sizes and
// record offsets. Also the comparisons that tell table alteration whether a
// field or an index must be rebuilt, and the renumbering of index key fields
// to field positions.
//
// Everything here works on descriptor lists and raises the engine's errors
// with the context it is given (the table's display name); nothing reads or
// writes a file. The checks complete the descriptors in place, so a caller
// that catches an error holds descriptors completed up to the one refused.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/base/EngineError.h"
#include "engine/base/LocaleText.h"
#include "engine/storage/FieldDescriptor.h"
#include "engine/storage/IndexDescriptor.h"

namespace tarn {

// Offset of the first stored field in a record: after the state byte, the
// record number, RecordID and RecordHash.
constexpr std::uint16_t FirstFieldOffset = 25;
constexpr std::size_t MaxTablePasswordLength = 128;
// Key-length contributions of the two system fields.
constexpr std::uint32_t RecordIDKeySize = 5;
constexpr std::uint32_t RecordHashKeySize = 17;
// The RecordID suffix that makes a non-unique index's keys unique. Key
// buffers hold MaxIndexKeyLength plus this suffix.
constexpr std::uint32_t KeySuffixSize = 4;
constexpr std::uint32_t MaxKeyBufferLength = MaxIndexKeyLength + KeySuffixSize;

// The descriptors of a table: the primary index first, then the secondary
// ones (at most 30), and the full-text index apart.
struct TTableStructure {
  std::vector<TFieldDescriptor> Fields;
  std::vector<TIndexDescriptor> Indexes;
  TIndexDescriptor TextIndex = MakeTextIndexDescriptor();
};

// The table-wide values the checks look at.
struct TTableLimits {
  TLocaleId LocaleID = 0;
  bool Encrypted = false;
  std::string Password;
  std::int32_t IndexPageSize = 4096;
  std::int32_t BlobBlockSize = 512;
};

struct TFieldValidationOptions {
  // Stored fields get consecutive record offsets from FirstFieldOffset.
  bool AssignOffsets = true;
  // Result cursors of the SQL engine carry computed fields; tables do not.
  bool AllowComputed = false;
};

// The longest key an index page of PageSize bytes holds: three keys must fit.
std::uint32_t MaxKeyLengthForPage(std::int32_t pageSize);

// Runs the table-wide checks in order (password 10015, locale 15878, field
// count 9492, page size and secondary-index count 9487, BLOB block size
// 9498), then ValidateFieldDefinitions with offsets assigned and
// ValidateIndexDefinitions. Where names the table.
void ValidateTableDefinition(const TTableLimits& limits, const TFieldValidationOptions& options,
                             TTableStructure& structure, const TErrorArgs& where);

// Checks and completes every field: trimmed names of at most 60
// characters (a longer one is refused with 10038, not cut), sizes, defaults and constraints, stored size and scale, and
// (with AssignOffsets) record offsets.
void ValidateFieldDefinitions(const TFieldValidationOptions& options, std::vector<TFieldDescriptor>& fields,
                              const TErrorArgs& where);

// Checks and completes the primary, secondary and text indexes against the
// (already validated) fields: names (a secondary index's longer than 60
// characters refused with 10022, not cut), key fields, key length and key-field
// count. A non-unique index's key length includes its 4-byte suffix.
void ValidateIndexDefinitions(std::int32_t indexPageSize, TTableStructure& structure, const TErrorArgs& where);

// Completes one index's key-field count and key length from the table's
// (validated) fields, as the table checks do, naming the index indexName in
// errors: 10022 for an index name longer than 60 characters, 10023 for a key field no field carries, 12292 for a BLOB key
// field, 10026 for a key without fields or longer than 4106 bytes or a
// third of the usable page. A non-unique index's key length includes its
// 4-byte suffix.
void CompleteIndexKey(TIndexDescriptor& index, const std::vector<TFieldDescriptor>& fields,
                      const std::string& indexName, std::int32_t indexPageSize, const TErrorArgs& where);
// Completes the primary index and the key lengths without raising, and
// returns the index page size that suits the longest key: 4096 up to 256
// bytes, 8192 up to 512, 16384 beyond.
std::int32_t PrepareIndexDefinitions(TTableStructure& structure);

// True when a field's stored data must be rewritten to go from current to
// next: number, type, auto-increment gained, stored size or scale, required
// flag, character case, compression level, or the default, minimum or
// maximum text (without regard to case) differ.
bool FieldDefinitionChanged(const TFieldDescriptor& current, const TFieldDescriptor& next);

// True when an index must be rebuilt to go from current to next: its key
// layout or options (not the descending option) differ, or one of its key
// fields or their descending flags changed. CurrentField finds a field of
// the current table by number; a key field number that NewFields lacks
// raises 9985.
bool IndexDefinitionChanged(const TIndexDescriptor& current, const TIndexDescriptor& next,
                            const TFieldByNumber& currentField, const std::vector<TFieldDescriptor>& newFields,
                            const TErrorArgs& where);

// Replaces each key field number by the 1-based position in Fields of the
// field that carries it. RecordID and RecordHash keep their numbers; a
// number no field carries is left as it is.
void RenumberIndexFields(TIndexDescriptor& index, const std::vector<TFieldDescriptor>& fields);

}  // namespace tarn

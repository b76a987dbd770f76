/*
 * Converts one index definition between its fixed 768-byte stored image and TIndexDescriptor,
 * builds the two built-in definitions, and works out the key length that a list of key fields
 * gives. Reading and writing share one set of byte offsets, so both directions have to handle the
 * same fields. The key check looks up table fields through a callback and returns its own length
 * and field count, which a caller can compare with the stored values.
 */
#include "engine/storage/IndexDescriptor.h"

#include <cstring>

#include "engine/base/LittleEndian.h"
#include "engine/storage/DataTypes.h"
#include "engine/storage/TableFileFormat.h"

namespace tarn {

namespace {
// The name takes a length byte and 60 characters, bytes 0 to 60, so the key length starts at 61.
// The two arrays fill their room exactly: 131 + 128 = 259 and 259 + 2 * 128 = 515.
constexpr std::size_t kName = 0;
constexpr std::size_t kKeyLength = 61;
constexpr std::size_t kDescending = 126;
constexpr std::size_t kCaseInsensitive = 127;
constexpr std::size_t kUnique = 128;
constexpr std::size_t kCompression = 129;
constexpr std::size_t kKeyFieldCount = 130;
constexpr std::size_t kFieldDescending = 131;
constexpr std::size_t kKeyFields = 259;
constexpr std::size_t kNoKeyCounts = 515;
constexpr std::size_t kRebuildMark = 516;
constexpr std::size_t kRemoveMark = 517;
}  // namespace

void ReadIndexDescriptor(const std::uint8_t* Image, TIndexDescriptor& Index) {
  Index = TIndexDescriptor{};
  Index.Name = ReadShortString(Image + kName, MaxIndexNameLength);
  Index.KeyLength = ReadU16LE(Image + kKeyLength);
  Index.Descending = Image[kDescending] != 0;
  Index.CaseInsensitive = Image[kCaseInsensitive] != 0;
  Index.Unique = Image[kUnique] != 0;
  Index.Compression = Image[kCompression];
  Index.KeyFieldCount = Image[kKeyFieldCount];
  std::memcpy(Index.FieldDescending.data(), Image + kFieldDescending, MaxIndexKeyFields);
  for (std::size_t k = 0; k < MaxIndexKeyFields; ++k) Index.KeyFields[k] = ReadI16LE(Image + kKeyFields + 2 * k);
  Index.NoKeyCounts = Image[kNoKeyCounts] != 0;
  Index.RebuildMark = Image[kRebuildMark];
  Index.RemoveMark = Image[kRemoveMark];
}

void WriteIndexDescriptor(const TIndexDescriptor& Index, std::uint8_t* Image) {
  std::memset(Image, 0, IndexDescriptorSize);
  WriteShortString(Image + kName, MaxIndexNameLength, Index.Name);
  WriteU16LE(Image + kKeyLength, Index.KeyLength);
  Image[kDescending] = Index.Descending ? 1 : 0;
  Image[kCaseInsensitive] = Index.CaseInsensitive ? 1 : 0;
  Image[kUnique] = Index.Unique ? 1 : 0;
  Image[kCompression] = Index.Compression;
  Image[kKeyFieldCount] = Index.KeyFieldCount;
  std::memcpy(Image + kFieldDescending, Index.FieldDescending.data(), MaxIndexKeyFields);
  for (std::size_t k = 0; k < MaxIndexKeyFields; ++k) WriteI16LE(Image + kKeyFields + 2 * k, Index.KeyFields[k]);
  Image[kNoKeyCounts] = Index.NoKeyCounts ? 1 : 0;
  Image[kRebuildMark] = Index.RebuildMark;
  Image[kRemoveMark] = Index.RemoveMark;
}

std::uint8_t StoredIndexNameLength(const std::uint8_t* Image) { return Image[kName]; }

TIndexDescriptor MakeRecordIDPrimaryIndex() {
  TIndexDescriptor index;
  index.KeyLength = 5;
  index.Unique = true;
  index.KeyFieldCount = 1;
  index.KeyFields[0] = RecordIDFieldNumber;
  return index;
}

TIndexDescriptor MakeTextIndexDescriptor() {
  TIndexDescriptor index;
  index.Name = TextIndexName;
  index.KeyLength = TextIndexKeyLength;
  index.Compression = kc::Full;
  index.NoKeyCounts = true;
  return index;
}

bool IsRecordIDPrimaryIndex(const TIndexDescriptor& Index) { return Index.KeyFields[0] == RecordIDFieldNumber; }

TIndexKeyCheck CheckIndexKeyFields(const TIndexDescriptor& Index, const TFieldByNumber& FindField) {
  TIndexKeyCheck result{true, 0, 0};
  for (std::size_t p = 0; p < MaxIndexKeyFields; ++p) {
    const std::int16_t number = Index.KeyFields[p];
    if (number == 0) {
      // The bound is tested first so that the look-ahead stays inside the array. The list 7, 0, 9
      // is invalid and stops with FieldCount 1.
      if (p + 1 < MaxIndexKeyFields && Index.KeyFields[p + 1] != 0) result.Valid = false;
      break;
    }
    ++result.FieldCount;
    if (number == RecordIDFieldNumber) {
      result.KeyLength += 5;
    } else if (number == RecordHashFieldNumber) {
      result.KeyLength += 17;
    } else {
      const TFieldDescriptor* field = number > 0 ? FindField(number) : nullptr;
      if (field == nullptr || field->DataType == dt::Blob) {
        // The walk goes on after a bad field: FieldCount has counted it, KeyLength has not, so the
        // length means something only while Valid is true.
        result.Valid = false;
        continue;
      }
      // One byte is added to the field's key size. A field of key size 10 followed by RecordID
      // gives 11 + 5 = 16.
      result.KeyLength += GetFieldKeySize(*field) + 1;
    }
  }
  return result;
}

}  // namespace tarn

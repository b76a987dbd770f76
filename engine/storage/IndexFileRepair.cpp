// The verify and repair of the index file's header and index definitions.
#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/base/CharClasses.h"
#include "engine/base/LocaleText.h"
#include "engine/storage/DataFile.h"
#include "engine/storage/DataHeader.h"
#include "engine/storage/DataTypes.h"
#include "engine/storage/IndexFile.h"
#include "engine/storage/IndexKeyEvidence.h"
#include "engine/storage/TableFileFormat.h"

namespace tarn {

namespace {

constexpr std::string_view kFieldRemoved = ", error fixed and field removed from index";

std::string UpperName(const std::string& name) {
  std::string upper = name;
  for (char& c : upper) c = AnsiUpperChar(c);
  return upper;
}

std::string Prefixed(const std::string& name) { return ("_" + name).substr(0, MaxIndexNameLength); }

struct TKeyWalk {
  std::uint32_t KeyLength = 0;
  std::uint8_t FieldCount = 0;
};

// Drops key field P: the later ones move down, the last place becomes 0.
void RemoveKeyField(TIndexDescriptor& index, std::size_t p) {
  for (std::size_t k = p; k + 1 < MaxIndexKeyFields; ++k) {
    index.KeyFields[k] = index.KeyFields[k + 1];
    index.FieldDescending[k] = index.FieldDescending[k + 1];
  }
  index.KeyFields[MaxIndexKeyFields - 1] = 0;
  index.FieldDescending[MaxIndexKeyFields - 1] = 0;
}

// Walks the key fields: a 0 followed by another 0 (or in the last place)
// ends the list; a 0 followed by a number, or a number the index cannot
// use, is reported and removed, and its place examined again. Removing
// also in verify mode keeps verify's lines those of repair.
TKeyWalk WalkKeyFields(THeaderRepairReport& report, TIndexDescriptor& index, const TKeyFieldSize& sizeOf) {
  TKeyWalk walk;
  std::size_t p = 0;
  while (p < MaxIndexKeyFields) {
    const std::int16_t number = index.KeyFields[p];
    std::optional<std::uint32_t> size;
    if (number == 0) {
      if (p + 1 == MaxIndexKeyFields || index.KeyFields[p + 1] == 0) break;
    } else {
      size = sizeOf(number);
    }
    if (!size) {
      report.Fixed("Invalid field number " + std::to_string(number) + " in index ", index.Name, {}, kFieldRemoved);
      RemoveKeyField(index, p);
      continue;
    }
    walk.KeyLength += *size;
    ++p;
  }
  walk.FieldCount = static_cast<std::uint8_t>(p);
  return walk;
}

// The name checks of secondary index S among 1 .. Count.
void RepairIndexName(THeaderRepairReport& report, std::array<TIndexDescriptor, IndexSlotCount>& defs, std::size_t s,
                     std::size_t count, std::uint8_t storedLength) {
  std::string& name = defs[s].Name;
  const std::string upper = UpperName(TrimText(name));
  // The name as stored must start right, not only once trimmed: the open's
  // header check looks at its first character as it is.
  if (upper.empty() || !IsNameStartChar(name[0])) {
    report.Fixed("Invalid index name for index ", name);
    name = Prefixed(name);
  }
  if (storedLength > MaxIndexNameLength) {
    report.Fixed("Invalid index name (too long) for index ", name);
    name = name.substr(0, MaxIndexNameLength);
  }
  // Each match adds a prefix: of three equal names the first two become
  // "__" and "_" names, and all three differ.
  for (std::size_t m = 1; m <= count; ++m) {
    if (m == s || CompareShortText(TrimText(defs[m].Name), upper) != 0) continue;
    report.Fixed("Duplicate index name for index ", name);
    name = Prefixed(name);
  }
}

}  // namespace

std::array<std::uint8_t, IndexSlotCount> TIndexFile::ReadStoredNameLengths() {
  std::vector<std::uint8_t> buffer(IndexDescriptorsSize);
  {
    TFileSectionGuard guard(*this);
    Seek(kSeekStart, static_cast<std::int64_t>(IndexHeaderSize));
    Read(buffer.data(), static_cast<std::int64_t>(buffer.size()));
  }
  if (Cipher != nullptr) Cipher->DecryptBuffer(buffer.data(), buffer.size());
  std::array<std::uint8_t, IndexSlotCount> lengths{};
  for (std::size_t n = 0; n < IndexSlotCount; ++n) {
    lengths[n] = StoredIndexNameLength(buffer.data() + IndexDescriptorSize * n);
  }
  return lengths;
}

std::int32_t TIndexFile::FittingPageSize(std::int64_t Length, std::int32_t Next) {
  const std::int64_t pages = static_cast<std::int64_t>(Next) - 1;
  if (pages < 1) return 0;
  std::int32_t found = 0;
  for (std::int32_t size = MinIndexPageSize; size <= MaxIndexPageSize; size += 8) {
    if (Length != pages * size) continue;
    if (found != 0) return 0;
    found = size;
  }
  return found;
}

THeaderRepairResult TIndexFile::RepairHeader(TRepairLog& Log, THeaderRepairMode Mode, TDataFile& Data) {
  THeaderRepairReport report(Log, Mode);
  // The open took another page size in place of one out of bounds; the
  // table's repair writes it to the data file's header.
  if (PageSize != DeclaredPageSize) report.Fixed("Invalid index page size in table header");
  // The root and free-page pointers are the rebuild's to mend: it runs
  // whenever this check found anything.
  if (!IsValidPageNumber(Header.FreePageHead)) report.Fixed("Invalid free index page pointer");
  // Pages the header counts past the file's end cannot be read: the rebuild
  // empties the file and counts its pages afresh.
  const std::int64_t pages = std::max<std::int64_t>(0, GetSize() - IndexFileHeaderSize) / PageSize;
  if (Header.NextPageNumber - 1 > pages) report.Fixed("Physical index page count not correct");
  // The data file's repair numbers every field by its place: a key field is
  // looked up there, so that verify finds what repair would.
  const auto findField = [&Data](std::int16_t number) -> const TFieldDescriptor* {
    return number >= 1 && number <= Data.GetFieldCount() ? Data.GetFieldDef(number) : nullptr;
  };
  // A BLOB has no key: the header check refuses it as it refuses a field
  // that does not exist.
  const TKeyFieldSize keySize = [&findField](std::int16_t number) -> std::optional<std::uint32_t> {
    if (number == RecordIDFieldNumber) return 5;
    if (number == RecordHashFieldNumber) return 17;
    const TFieldDescriptor* field = number > 0 ? findField(number) : nullptr;
    if (field == nullptr || field->DataType == dt::Blob) return std::nullopt;
    return GetFieldKeySize(*field) + 1;
  };
  const TKeyFieldSize textField = [&findField](std::int16_t number) -> std::optional<std::uint32_t> {
    const TFieldDescriptor* field = number > 0 ? findField(number) : nullptr;
    if (field == nullptr || !(field->DataType == dt::String ||
                              (field->DataType == dt::Blob && field->SubType == st::Memo))) {
      return std::nullopt;
    }
    return 0;
  };
  const auto checkPages = [&](std::size_t n, const std::string& name) {
    if (!IsValidPageNumber(Header.Roots[n])) report.Fixed("Invalid root page pointer for index ", name);
    if (!IsValidPageNumber(Header.ParamsPages[n])) report.Fixed("Invalid data root page pointer for index ", name);
  };

  // Every fix goes to copies, taken over only when repairing.
  std::array<TIndexDescriptor, IndexSlotCount> defs = Descriptors;
  const std::array<std::uint8_t, IndexSlotCount> nameLengths = ReadStoredNameLengths();
  const std::size_t count = std::min<std::size_t>(Header.SecondaryIndexCount, MaxSecondaryIndexCount);
  const std::uint32_t usable = static_cast<std::uint32_t>(GetDataSize());
  std::vector<std::int16_t> fieldNumbers;
  for (std::int16_t n = 1; n <= static_cast<std::int32_t>(Data.GetFieldCount()); ++n) fieldNumbers.push_back(n);
  for (std::size_t s = 0; s <= count; ++s) {
    TIndexDescriptor& index = defs[s];
    index.RemoveMark = 0;
    // A field dropped from a unique key would make sound records collide:
    // the key length gives a damaged number back where it names one field.
    if (const std::optional<TKeyFieldRestore> restore = RestoreKeyField(index, keySize, fieldNumbers)) {
      report.Fixed("Invalid field number " + std::to_string(restore->Damaged) + " in index ", index.Name, {},
                   ", error fixed and field " + std::to_string(restore->Restored) + " taken from the key length");
      index.KeyFields[restore->Position] = restore->Restored;
    }
    if (s >= 1) {
      RepairIndexName(report, defs, s, count, nameLengths[s]);
    } else if (!index.Name.empty() || !index.Unique || index.KeyFields[0] == 0) {
      report.Fixed("Invalid primary index definition");
      if (index.KeyFields[0] == 0) {
        index = MakeRecordIDPrimaryIndex();
      } else {
        index.Name.clear();
        index.Unique = true;
      }
    }
    const TKeyWalk walk = WalkKeyFields(report, index, keySize);
    const std::uint32_t key = walk.KeyLength;
    if (key == 0 || key > MaxIndexKeyLength || key > usable / 3) {
      report.Fixed("Invalid key size of " + std::to_string(key) + " for index ", index.Name, {},
                   ", error fixed and index removed");
      index.RemoveMark = 1;
    } else if (s >= 1 && KeyLengthSaysNotUnique(index, key)) {
      report.Fixed("Invalid unique flag for index ", index.Name);
      index.Unique = false;
    } else if (const std::uint32_t stored = key + (index.Unique ? 0 : 4); index.KeyLength != stored) {
      report.Fixed("Invalid key size of " + std::to_string(index.KeyLength) + " for index ", index.Name);
      index.KeyLength = static_cast<std::uint16_t>(stored);
    }
    if (index.KeyFieldCount != walk.FieldCount) {
      report.Fixed("Invalid key field count of " + std::to_string(index.KeyFieldCount) + " for index ", index.Name);
      index.KeyFieldCount = walk.FieldCount;
    }
    checkPages(s, index.Name);
  }

  TIndexDescriptor& text = defs[TextIndexNumber];
  if (CompareShortText(text.Name, TextIndexName) != 0 || text.KeyLength != TextIndexKeyLength ||
      text.Compression != kc::Full || !text.NoKeyCounts) {
    report.Fixed("Invalid index definition for index ", text.Name);
    text.Name = TextIndexName;
    text.KeyLength = TextIndexKeyLength;
    text.Compression = kc::Full;
    text.NoKeyCounts = true;
  }
  const TKeyWalk words = WalkKeyFields(report, text, textField);
  if (text.KeyFieldCount != words.FieldCount) {
    report.Fixed("Invalid key field count of " + std::to_string(text.KeyFieldCount) + " for index ", text.Name);
    text.KeyFieldCount = words.FieldCount;
  }
  checkPages(TextIndexNumber, text.Name);
  if (!report.MayApply()) return report.Outcome();

  Descriptors = defs;
  // From the highest down: deleting one moves the later ones down.
  for (std::size_t s = count; s >= 1; --s) {
    if (Descriptors[s].RemoveMark != 0) DeleteIndex(static_cast<std::uint8_t>(s), true);
  }
  if (Descriptors[0].RemoveMark != 0) {
    Descriptors[0] = MakeRecordIDPrimaryIndex();
    Header.Roots[0] = 0;
  }
  if (Header.NextPageNumber - 1 > pages) {
    // Nothing may be read past the file's end before the rebuild writes
    // every tree and chain afresh.
    Header.NextPageNumber = static_cast<std::int32_t>(pages + 1);
    if (!IsValidPageNumber(Header.FreePageHead)) Header.FreePageHead = 0;
    // A parameters page past the end is left to the parameters check,
    // which reports it and writes them afresh.
    for (std::size_t n = 0; n < IndexSlotCount; ++n) {
      if (!IsValidPageNumber(Header.Roots[n])) Header.Roots[n] = 0;
    }
  }
  Header.Version = TableFormatVersion;
  MarkHeaderChanged();
  DescriptorsChanged = true;
  return report.Outcome();
}

}  // namespace tarn

namespace tarn {

std::optional<TIndexFile::TIndexDefsCopy> TIndexFile::RecoverIndexDefs() {
  if (!IsOpen || GetSize() < IndexFileHeaderSize) return std::nullopt;
  ReadHeader();
  TIndexDefsCopy copy;
  std::uint8_t count = Header.SecondaryIndexCount;
  // Header.SecondaryIndexCount bounds the descriptors read: the slots past
  // a count out of range are read too and counted while they hold a name.
  if (count > MaxSecondaryIndexCount) Header.SecondaryIndexCount = MaxSecondaryIndexCount;
  ReadIndexDefs();
  if (count > MaxSecondaryIndexCount) {
    count = 0;
    while (count < MaxSecondaryIndexCount && !Descriptors[count + 1].Name.empty()) ++count;
  }
  copy.SecondaryIndexCount = count;
  copy.Descriptors = Descriptors;
  for (TIndexDescriptor& index : copy.Descriptors) {
    // A mode the pages do not know: the rebuild writes them afresh anyway.
    if (index.Compression > kc::Full) index.Compression = kc::None;
  }
  ClearIndexDefs();
  Header = TIndexHeader{};
  return copy;
}

void TIndexFile::AdoptIndexDefs(const TIndexDefsCopy& Copy) {
  Descriptors = Copy.Descriptors;
  Header.SecondaryIndexCount = Copy.SecondaryIndexCount;
  Header.Changed = true;
  DescriptorsChanged = true;
  WriteHeader(true);
  WriteIndexDefs(true);
}

}  // namespace tarn

// Writes a table in one of the older file formats (versions 0 to 5), byte
// by byte from their documented layouts, for the upgrade's tests: the data
// file (127-byte header, descriptors, records), the index file (header with
// its index entries and, for version 5, a chain of text-index parameters
// pages) and the BLOB file (512-byte header, blocks). References and links
// are byte offsets up to version 4 and block numbers in version 5. An
// encrypted table is scrambled as those versions did it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "engine/base/LittleEndian.h"
#include "engine/base/MemoryHelpers.h"
#include "engine/cursor/LegacyTableFormat.h"
#include "engine/storage/DataTypes.h"

namespace tarn::testing {

// One column of the older table; its number is its position in Fields, counted from 1. Min and Max
// each get 51 bytes in the descriptor, length byte included, so they may have at most 50
// characters.
struct TLegacyFieldDef {
  std::string Name;
  TEngineDataType Type = dt::String;
  TEngineSubType SubType = st::None;
  std::uint8_t Size = 0;
  std::uint8_t Scale = 0;
  std::string Default;
  std::string Min;
  std::string Max;
};

// Fields holds field numbers, not positions in a vector. Descending is one flag for the whole
// index, not one per field.
struct TLegacyIndexDef {
  std::string Name;
  std::vector<std::int16_t> Fields;
  bool Unique = false;
  bool Descending = false;
};

// A field's value in the older record without its null flag (nothing for
// null); for a BLOB field, the value's bytes, which the writer chains.
using TLegacyValue = std::optional<std::vector<std::uint8_t>>;

// NextDeleted is written just as given, so a test that wants a chain of deleted records must set
// these links and FreeRecordHead itself. Values may be shorter than the field list; the fields
// left over are null.
struct TLegacyRecordDef {
  bool Deleted = false;
  std::uint32_t NextDeleted = 0;
  std::int32_t RecordID = 0;
  std::vector<TLegacyValue> Values;
  // Version stamps of BLOB fields (versions 4 and 5), in BLOB field order.
  std::vector<std::int32_t> BlobStamps;
};

inline std::vector<std::uint8_t> LegacyI32(std::int32_t v) {
  std::vector<std::uint8_t> b(4);
  WriteI32LE(b.data(), v);
  return b;
}
inline std::vector<std::uint8_t> LegacyI64(std::int64_t v) {
  std::vector<std::uint8_t> b(8);
  WriteI64LE(b.data(), v);
  return b;
}
// A String(size) value: the characters and zeros up to size + 1 bytes.
inline std::vector<std::uint8_t> LegacyText(const std::string& text, std::size_t size) {
  // All of text is copied, so it may have at most size characters if a terminating zero is to
  // remain.
  std::vector<std::uint8_t> b(size + 1, 0);
  std::copy(text.begin(), text.end(), b.begin());
  return b;
}
inline std::vector<std::uint8_t> LegacyBytes(const std::string& text) { return {text.begin(), text.end()}; }

// Scrambles bytes as one run from the given start values.
inline void ScrambleRun(std::uint8_t* bytes, std::size_t count, TLegacyScrambleKey key) {
  std::uint8_t low = key.Low;
  std::uint8_t high = key.High;
  for (std::size_t i = 0; i < count; ++i) {
    // XOR undoes itself, so running the same range again from the same key restores it. With Low 1
    // and High 5 the first three bytes are XORed with 1^5 = 4, 2^4 = 6 and 3^3 = 0. The mask
    // depends on the position in the run, so cutting a range in two changes the result; both
    // counters wrap at 256.
    bytes[i] = static_cast<std::uint8_t>(bytes[i] ^ high ^ low);
    ++low;
    --high;
  }
}

// Describes a table through its public fields, which a test fills in before calling Write. Write
// builds each file in memory and changes nothing in the fixture, so one description can be written
// more than once.
class TLegacyTableFixture {
 public:
  explicit TLegacyTableFixture(std::uint8_t version) : Version(version) {}

  std::uint8_t Version;
  // Each block spends 18 bytes on its header, so this must be larger than 18; 500 leaves 482 for
  // data.
  std::int32_t BlobBlockSize = 500;
  bool Encrypted = false;
  std::string Password;
  std::string Description = "Older table";
  std::int32_t LastAutoIncValue = 0;
  std::int32_t BlobVersion = 0;
  std::int32_t ChangeCount = 7;
  std::uint32_t FreeRecordHead = 0;
  std::vector<TLegacyFieldDef> Fields;
  // Index 0 is the primary index.
  std::vector<TLegacyIndexDef> Indexes;
  // Has an effect from version 3 on; the smaller index header of older versions has no place for
  // it.
  bool RecordIDPrimary = false;
  // Written for version 5 only.
  std::vector<std::int16_t> TextIndexFields;
  // Version 5: the stored text-index parameters, split over pages that are
  // placed in the file in reverse order (the chain runs backwards).
  std::vector<std::string> StopWords;
  std::vector<TLegacyRecordDef> Records;

  // Decides between two sets of layouts: the larger descriptors, index entries and index header of
  // versions 3 to 5, or the smaller ones before them.
  bool Wide() const { return Version >= 3; }
  std::size_t DescriptorSize() const { return Wide() ? 768 : 265; }

  // Bytes of a value without its null flag. A BLOB field holds a 4-byte reference, and from
  // version 4 on a 4-byte stamp after it.
  std::size_t ValueWidth(const TLegacyFieldDef& f) const {
    switch (f.Type) {
      case dt::String: return f.Size + 1u;
      case dt::BCD: return Version <= 4 ? 8 : 34;
      case dt::Blob: return Version <= 3 ? 4 : 8;
      case dt::Integer: case dt::Date: case dt::Time: return 4;
      case dt::SmallInt: case dt::Boolean: case dt::Word: return 2;
      default: return 8;
    }
  }
  std::vector<std::uint16_t> Offsets() const {
    std::vector<std::uint16_t> offsets;
    // The record header comes first: the deleted flag (1 byte), the next deleted record (4) and
    // the RecordID (4).
    std::uint16_t at = 9;
    for (const auto& f : Fields) {
      offsets.push_back(at);
      // An offset points at the null flag, hence the + 1. A String(10) and an Integer give 9 and 9
      // + 1 + 11 = 21, and a record size of 21 + 1 + 4 = 26.
      at = static_cast<std::uint16_t>(at + 1 + ValueWidth(f));
    }
    offsets.push_back(at);  // the record size
    return offsets;
  }
  std::int16_t BlobFieldCount() const {
    return static_cast<std::int16_t>(std::count_if(Fields.begin(), Fields.end(), [](auto& f) { return f.Type == dt::Blob; }));
  }

  // Writes name.dat, name.idx and, with BLOB fields, name.blb into folder.
  void Write(const std::filesystem::path& folder, const std::string& name) const {
    std::vector<std::uint8_t> blob(512, 0);
    // Must run before the BLOB file is saved: it appends the blocks to blob and completes its
    // header while writing the records.
    const std::vector<std::uint8_t> data = DataFile(blob);
    Save(folder / (name + ".dat"), data);
    Save(folder / (name + ".idx"), IndexFile());
    if (BlobFieldCount() > 0) Save(folder / (name + ".blb"), blob);
  }

 private:
  static void Save(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  static void PutString(std::uint8_t* p, const std::string& text) {
    // The length is a single byte and nothing is cut off, so the caller's text must fit the space
    // its layout gives it.
    p[0] = static_cast<std::uint8_t>(text.size());
    std::memcpy(p + 1, text.data(), text.size());
  }
  void Scramble(std::uint8_t* p, std::size_t n) const {
    // Every call starts again from the data key, so the ranges callers choose are part of the
    // format.
    if (Encrypted) ScrambleRun(p, n, LegacyDataKey);
  }
  std::int32_t BlockReference(std::int32_t number) const {
    if (number == 0) return 0;
    // Block numbers start at 1, and 0 means no block. With 500-byte blocks, block 3 is 512 + 2 *
    // 500 = 1512 up to version 4 and plain 3 in version 5.
    return Version <= 4 ? 512 + (number - 1) * BlobBlockSize : number;
  }

  // Appends a value's chain to the BLOB file; its first block's reference.
  std::int32_t AddBlob(std::vector<std::uint8_t>& blob, const std::vector<std::uint8_t>& value,
                       std::int32_t stamp) const {
    const std::size_t usable = static_cast<std::size_t>(BlobBlockSize) - 18;
    // The number of the next block to be appended: a file of 1512 bytes already has two, so this
    // gives 3.
    const auto firstNumber = static_cast<std::int32_t>((blob.size() - 512) / BlobBlockSize + 1);
    std::size_t done = 0;
    // The body runs once even for an empty value, which thus gets one block of length 0 and a
    // reference that is not 0.
    do {
      const auto number = static_cast<std::int32_t>((blob.size() - 512) / BlobBlockSize + 1);
      // A value of 1000 bytes goes into blocks of 482, 482 and 36.
      const std::size_t take = std::min(usable, value.size() - done);
      std::vector<std::uint8_t> block(static_cast<std::size_t>(BlobBlockSize), 0);
      WriteI32LE(block.data(), done == 0 ? 0 : BlockReference(number - 1));
      // The following block is not written yet, but its number is known, since a value's blocks
      // are appended one after another.
      WriteI32LE(block.data() + 4, done + take < value.size() ? BlockReference(number + 1) : 0);
      WriteU16LE(block.data() + 8, static_cast<std::uint16_t>(take));
      WriteI32LE(block.data() + 10, stamp);
      // Only the first block carries the length of the whole value; later ones have 0 here.
      WriteI32LE(block.data() + 14, done == 0 ? static_cast<std::int32_t>(value.size()) : 0);
      std::copy_n(value.begin() + static_cast<std::ptrdiff_t>(done), take, block.begin() + 18);
      // Header and data are two runs, each starting from the key again. One run over the whole
      // block would give different bytes from 18 on.
      Scramble(block.data(), 18);
      Scramble(block.data() + 18, block.size() - 18);
      blob.insert(blob.end(), block.begin(), block.end());
      done += take;
    } while (done < value.size());
    return BlockReference(firstNumber);
  }

  std::vector<std::uint8_t> DataFile(std::vector<std::uint8_t>& blob) const {
    const std::vector<std::uint16_t> offsets = Offsets();
    const std::uint16_t recordSize = offsets.back();
    std::vector<std::uint8_t> file(127 + Fields.size() * DescriptorSize(), 0);
    std::uint8_t* h = file.data();
    WriteI32LE(h + 0, ChangeCount);
    WriteI32LE(h + 4, BlobBlockSize);
    h[8] = Version;
    WriteU32LE(h + 9, FreeRecordHead);
    WriteI32LE(h + 13, static_cast<std::int32_t>(Records.size()) + 1);
    WriteI32LE(h + 17, LastAutoIncValue);
    WriteU16LE(h + 21, recordSize);
    WriteU16LE(h + 23, static_cast<std::uint16_t>(Fields.size()));
    WriteI16LE(h + 25, BlobFieldCount());
    WriteF64LE(h + 27, 44000.5 - 693594.0);
    PutString(h + 35, Description);
    h[86] = Encrypted ? 1 : 0;
    if (Encrypted) {
      PutString(h + 87, Password);
      // Description (35 to 85) and password (87 to 102) are scrambled as separate runs with the
      // header key. The encryption flag at 86 between them stays readable, as do the other header
      // fields.
      ScrambleRun(h + 35, 51, LegacyHeaderKey);
      ScrambleRun(h + 87, 16, LegacyHeaderKey);
    }
    WriteI32LE(h + 112, BlobVersion);
    for (std::size_t i = 0; i < Fields.size(); ++i) {
      const TLegacyFieldDef& f = Fields[i];
      std::uint8_t* d = h + 127 + i * DescriptorSize();
      WriteI16LE(d, static_cast<std::int16_t>(i + 1));
      PutString(d + 2, f.Name);
      d[84] = f.Type;
      d[85] = f.SubType;
      d[86] = f.Size;
      d[87] = f.Scale;
      // The wider descriptor has the scale a second time at 89, and what follows lies two bytes
      // further on than in the older one.
      if (Wide()) {
        d[89] = f.Scale;
        WriteU16LE(d + 90, offsets[i]);
        PutString(d + 94, f.Min);
        PutString(d + 145, f.Max);
        PutString(d + 196, f.Default);
      } else {
        WriteU16LE(d + 88, offsets[i]);
        PutString(d + 92, f.Min);
        PutString(d + 143, f.Max);
        PutString(d + 194, f.Default);
      }
    }
    const std::size_t area = Fields.size() * DescriptorSize();
    // Version 3 counts this run in 16 bits: 86 fields take 66,048 bytes, of which only the first
    // 512 are scrambled.
    Scramble(h + 127, Version == 3 ? (area & 0xFFFF) : area);
    for (const TLegacyRecordDef& r : Records) {
      std::vector<std::uint8_t> record(recordSize, 0);
      record[0] = r.Deleted ? 1 : 0;
      WriteU32LE(record.data() + 1, r.NextDeleted);
      WriteI32LE(record.data() + 5, r.RecordID);
      std::size_t blobIndex = 0;
      // A deleted record keeps just its 9-byte header; its field area stays zero and no BLOB
      // blocks are made for it.
      for (std::size_t i = 0; i < Fields.size() && !r.Deleted; ++i) {
        if (i >= r.Values.size()) break;
        const TLegacyValue& value = r.Values[i];
        std::uint8_t* at = record.data() + offsets[i];
        if (Fields[i].Type == dt::Blob) {
          const std::int32_t stamp = blobIndex < r.BlobStamps.size() ? r.BlobStamps[blobIndex] : 0;
          // Counted before the null check, so a null BLOB field uses up its stamp too and later
          // stamps stay with their fields.
          ++blobIndex;
          if (!value) continue;
          at[0] = 1;
          WriteI32LE(at + 1, AddBlob(blob, *value, stamp));
          if (Version >= 4) WriteI32LE(at + 5, stamp);
          continue;
        }
        if (!value) continue;
        at[0] = 1;
        // A value that is too long is cut to the field's width, so it cannot run into the next
        // field; a short one is followed by zeros.
        std::copy_n(value->begin(), std::min(value->size(), ValueWidth(Fields[i])), at + 1);
      }
      // Each record is a run of its own, so it can be read without the ones before it.
      Scramble(record.data(), record.size());
      file.insert(file.end(), record.begin(), record.end());
    }
    // The BLOB header: the end of the blocks as an offset, or a number.
    const auto blocks = static_cast<std::int32_t>((blob.size() - 512) / BlobBlockSize);
    // Filled in only now, when all records have added their blocks. Three blocks of 500 bytes give
    // 2012 up to version 4, and 4 in version 5.
    WriteI32LE(blob.data() + 13, Version <= 4 ? 512 + blocks * BlobBlockSize : blocks + 1);
    // Only the header: the blocks behind it were scrambled as they were appended.
    Scramble(blob.data(), 512);
    return file;
  }

  // Writes one entry in the layout of the version. Field numbers take two bytes each, from 54 in
  // the wide entry and from 36 in the older one.
  void PutIndexEntry(std::uint8_t* e, const TLegacyIndexDef& index) const {
    PutString(e, index.Name);
    if (Wide()) {
      WriteU16LE(e + 31, 0);
      e[33] = index.Descending;
      e[35] = index.Unique;
      e[37] = static_cast<std::uint8_t>(index.Fields.size());
      for (std::size_t k = 0; k < index.Fields.size(); ++k) WriteI16LE(e + 54 + 2 * k, index.Fields[k]);
    } else {
      e[32] = index.Descending;
      e[34] = index.Unique;
      e[35] = static_cast<std::uint8_t>(index.Fields.size());
      for (std::size_t k = 0; k < index.Fields.size(); ++k) WriteI16LE(e + 36 + 2 * k, index.Fields[k]);
    }
  }

  // The stored parameters (the form the current format keeps too): the words,
  // then the space and include sets, no item split between pages.
  std::vector<std::vector<std::uint8_t>> ParamsPayloads() const {
    const std::size_t usable = 4096 - 13;
    std::vector<std::vector<std::uint8_t>> pages(1, std::vector<std::uint8_t>(usable, 0));
    std::size_t at = 0;
    const auto put = [&](const std::uint8_t* p, std::size_t n) {
      // An item that does not fit starts a new page, and the rest of the old one stays zero. A
      // word's length and its characters are separate items, so they may land on different pages.
      // No item may exceed 4083 bytes.
      if (at + n > usable) {
        pages.emplace_back(usable, 0);
        at = 0;
      }
      std::copy_n(p, n, pages.back().begin() + static_cast<std::ptrdiff_t>(at));
      at += n;
    };
    const auto putInt = [&](std::int32_t v) { const auto b = LegacyI32(v); put(b.data(), 4); };
    putInt(static_cast<std::int32_t>(StopWords.size()));
    for (const std::string& w : StopWords) {
      putInt(static_cast<std::int32_t>(w.size()));
      put(reinterpret_cast<const std::uint8_t*>(w.data()), w.size());
    }
    std::vector<std::uint8_t> spaces(32, 0);
    // One bit for each of 256 characters: the space, 32, is bit 0 of byte 4, and 'a', 97, is bit 1
    // of byte 12.
    spaces[' ' / 8] |= 1 << (' ' % 8);
    std::vector<std::uint8_t> includes(32, 0);
    for (int c = 'a'; c <= 'z'; ++c) includes[c / 8] |= static_cast<std::uint8_t>(1 << (c % 8));
    for (int c = 'A'; c <= 'Z'; ++c) includes[c / 8] |= static_cast<std::uint8_t>(1 << (c % 8));
    putInt(32);
    put(spaces.data(), 32);
    putInt(32);
    put(includes.data(), 32);
    return pages;
  }

  std::vector<std::uint8_t> IndexFile() const {
    std::vector<std::uint8_t> file(Wide() ? 4096 : 2560, 0);
    WriteI32LE(file.data(), ChangeCount);
    // The primary index is not counted. The check for an empty list keeps 0 - 1 from wrapping
    // round.
    file[13] = static_cast<std::uint8_t>(Indexes.empty() ? 0 : Indexes.size() - 1);
    const std::size_t entry = Wide() ? 120 : 76;
    for (std::size_t n = 0; n < Indexes.size(); ++n) PutIndexEntry(file.data() + 14 + n * entry, Indexes[n]);
    if (Wide() && RecordIDPrimary) file[3978] = 1;
    if (Version == 5 && !TextIndexFields.empty()) {
      // This is where entry 32 would start: 14 + 32 * 120 = 3854. It has the layout of a wide
      // entry.
      std::uint8_t* text = file.data() + 3854;
      PutString(text, "Sys Text");
      text[37] = static_cast<std::uint8_t>(TextIndexFields.size());
      for (std::size_t k = 0; k < TextIndexFields.size(); ++k) WriteI16LE(text + 54 + 2 * k, TextIndexFields[k]);
    }
    if (Version == 5 && !StopWords.empty()) {
      const auto payloads = ParamsPayloads();
      const auto count = static_cast<std::int32_t>(payloads.size());
      // Payload i goes to page count - i: the chain runs from the last page
      // of the file back to page 1.
      WriteI32LE(file.data() + 3854 + 96, count);
      // Growing the vector may move its bytes, so page pointers are taken only after this. Page n
      // starts at 4096 * n, behind the header.
      file.resize(4096 + 4096 * static_cast<std::size_t>(count), 0);
      for (std::int32_t i = 0; i < count; ++i) {
        const std::int32_t number = count - i;
        std::uint8_t* page = file.data() + 4096 * static_cast<std::size_t>(number);
        page[0] = 4;
        // With three payloads, page 3 links to 2, 2 to 1, and page 1 ends the chain with 0.
        WriteI32LE(page + 7, i + 1 < count ? number - 1 : 0);
        std::copy(payloads[static_cast<std::size_t>(i)].begin(), payloads[static_cast<std::size_t>(i)].end(), page + 13);
        Scramble(page, 4096);
      }
    }
    // Must follow the writing of the chain's first page number above. The pages are left out, as
    // each was already scrambled by itself.
    Scramble(file.data(), Wide() ? 4096 : 2560);
    return file;
  }
};

}  // namespace tarn::testing

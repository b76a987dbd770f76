// Damaged table files: the sample table, made once by the engine, is
// written out per input with its .dat, .idx and .blb bytes changed by the
// input, then verified, and every record, every BLOB value and every key of
// every index is read. Damage is met with the engine's error or a verify
// report, never a crash, a hang or a runaway allocation.
//
// Input: a list of patches, each
//   u8 file (0 .dat, 1 .idx, 2 .blb; bit 7 set: cut the file at the offset)
//   u16 offset (little-endian; taken modulo the file's size)
//   u8 count, then count bytes written at the offset (the file grows when
//   they reach past its end).
// The empty input is the undamaged table.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/base/EngineError.h"
#include "fuzz/SampleShop.h"
#include "tests/support/TempDir.h"

namespace tarn::fuzzing {
namespace {

namespace fs = std::filesystem;

const char* const kExtensions[] = {".dat", ".idx", ".blb"};

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The undamaged table's three files, made once per process.
struct TSampleFiles {
  std::string Bytes[3];

  TSampleFiles() {
    belvane::testing::TempDir folder;
    {
      TFuzzShop shop(folder.Path().string());
      CreateSampleTable(shop.Folder(), "t");
    }
    for (int file = 0; file < 3; ++file) Bytes[file] = ReadFile(folder.Path() / (std::string("t") + kExtensions[file]));
  }
};

void ApplyPatches(const std::uint8_t* data, std::size_t size, std::string (&files)[3]) {
  std::size_t at = 0;
  while (at + 4 <= size) {
    const std::uint8_t target = data[at];
    std::string& file = files[(target & 0x7F) % 3];
    const std::size_t offset = (data[at + 1] | data[at + 2] << 8) % (file.size() + 1);
    const std::size_t count = data[at + 3];
    at += 4;
    if (target & 0x80) {
      file.resize(offset);
      continue;
    }
    const std::size_t given = std::min(count, size - at);
    if (file.size() < offset + given) file.resize(offset + given);
    file.replace(offset, given, reinterpret_cast<const char*>(data + at), given);
    at += given;
  }
}

void Expect(bool holds) {
  if (!holds) std::abort();
}

void ReadBlobs(TDataCursor& cursor, std::vector<std::uint8_t>& record) {
  for (std::int16_t field : {kNotes, kPhoto}) {
    try {
      std::vector<std::uint8_t> stored;
      cursor.ReadStoredBlob(cursor.GetFieldDesc(field), record, stored);
    } catch (const ETarnEngineError&) {
    }
    try {
      cursor.OpenBlob(field, record);
      const std::uint32_t size = cursor.GetBlobSize(field, record);
      std::vector<std::uint8_t> value(std::min<std::uint32_t>(size, 1 << 20));
      cursor.GetBlob(field, record, 0, static_cast<std::int32_t>(value.size()), value.data());
      cursor.FreeBlob(field, record);
    } catch (const ETarnEngineError&) {
    }
  }
}

// Every record of the active order, forward, with its BLOB values; a walk
// longer than the file's slots is a loop.
void WalkRecords(TDataCursor& cursor, std::int32_t limit, bool blobs) {
  std::vector<std::uint8_t> record(cursor.GetRecordSize(), 0);
  std::int32_t seen = 0;
  cursor.SetToBegin();
  while (cursor.GetNextRecord(record.data()) == ReadOK) {
    Expect(++seen <= limit);
    if (blobs) ReadBlobs(cursor, record);
  }
}

void ReadTable(TDataDirectory& folder, std::int32_t limit) {
  TDataCursor cursor(folder);
  cursor.SetTableName("t");
  cursor.Open({.ReadOnly = true, .NaturalOrderOnOpen = true});
  cursor.GetIndexPageCount();
  cursor.GetBlobBlockCount();
  cursor.GetTableRecordCount();
  try {
    WalkRecords(cursor, limit, true);
  } catch (const ETarnEngineError&) {
  }
  for (const char* index : {"", "ByName", "ByAmount"}) {
    try {
      cursor.SetIndexName(index);
      WalkRecords(cursor, limit, false);
    } catch (const ETarnEngineError&) {
    }
  }
}

void Examine(const std::uint8_t* data, std::size_t size) {
  static const TSampleFiles sample;
  std::string files[3] = {sample.Bytes[0], sample.Bytes[1], sample.Bytes[2]};
  ApplyPatches(data, size, files);
  belvane::testing::TempDir folder;
  for (int file = 0; file < 3; ++file) WriteFile(folder.Path() / (std::string("t") + kExtensions[file]), files[file]);
  // No walk may return more records than the data file has room for.
  const auto limit = static_cast<std::int32_t>(files[0].size() / 8 + 16);
  TFuzzShop shop(folder.Path().string());
  try {
    TDataCursor cursor(shop.Folder());
    cursor.SetTableName("t");
    const bool sound = cursor.RepairTable(true, false);
    // The undamaged table verifies.
    Expect(sound || size >= 4);
  } catch (const ETarnEngineError&) {
    Expect(size >= 4);
  }
  try {
    ReadTable(shop.Folder(), limit);
  } catch (const ETarnEngineError&) {
  }
}

}  // namespace
}  // namespace tarn::fuzzing

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  tarn::fuzzing::Examine(data, size);
  return 0;
}

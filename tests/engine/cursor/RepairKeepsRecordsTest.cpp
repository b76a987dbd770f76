// What one repair keeps: after damage to a table's files, every record the
// damage did not reach is there with the values the test wrote, the table
// opens and reads, and a second verify is clean. Each case is a damage a
// repair once gave up on, deleted a sound record for, or left unsound.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/base/LittleEndian.h"
#include "engine/cursor/DataCursor.h"
#include "engine/cursor/TableCreate.h"
#include "engine/storage/DataDirectory.h"
#include "engine/storage/DataEngine.h"
#include "engine/storage/DataSession.h"
#include "engine/storage/RecordImage.h"
#include "support/EngineErrorCode.h"
#include "support/FileBytes.h"
#include "support/TempDir.h"
#include "tests/engine/cursor/NameCodeImage.h"
#include "tests/engine/storage/FieldFixture.h"

namespace tarn {
namespace {
namespace BELVANE_UNITY_ID {

namespace fs = std::filesystem;
using belvane::testing::FileBytes;
using belvane::testing::TempDir;
using testing::ErrorCodeOf;
using testing::MakeField;
using testing::MakeIndex;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr std::int16_t kName = 1;
constexpr std::int16_t kCode = 2;
constexpr std::int16_t kMemo = 3;

// The data header's fields the cases damage.
constexpr std::int64_t kNextRecordAt = 29;
constexpr std::int64_t kLastRecordIDAt = 33;
constexpr std::int64_t kRecordSizeAt = 45;

std::string NameOf(std::int32_t code) { return "Rose" + std::to_string(code); }

// A memo of exactly length characters, different for every code.
std::string MemoOf(std::int32_t code, std::size_t length) {
  std::string text;
  for (int i = 0; text.size() < length; ++i) text += "c" + std::to_string(code) + "w" + std::to_string(i) + " ";
  return text.substr(0, length);
}

struct TRow {
  std::int32_t RecordNumber = 0;
  std::int32_t RecordID = 0;
  std::string Name;
  std::int32_t Code = 0;
  std::string Memo;
  bool operator==(const TRow&) const = default;
};

std::ostream& operator<<(std::ostream& out, const TRow& row) {
  return out << "{#" << row.RecordNumber << " id " << row.RecordID << " " << row.Name << " " << row.Code << " memo "
             << row.Memo.size() << "}";
}

void PatchFile(const fs::path& file, std::int64_t offset, const std::vector<std::uint8_t>& bytes) {
  std::fstream out(file, std::ios::binary | std::ios::in | std::ios::out);
  out.seekp(offset);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::uint8_t> I32(std::int32_t value) {
  std::vector<std::uint8_t> bytes(4);
  WriteI32LE(bytes.data(), value);
  return bytes;
}

std::int32_t I32At(const fs::path& file, std::int64_t offset) {
  const std::string bytes = FileBytes(file);
  return ReadI32LE(reinterpret_cast<const std::uint8_t*>(bytes.data()) + offset);
}

struct TTableShape {
  std::int32_t BlockSize = 64;
  // Only a primary index on Code; otherwise the RecordID primary index and
  // a unique index ByCode.
  bool PrimaryOnCode = false;
  bool WithMemo = true;
  // The memo's compression level.
  std::uint8_t Compression = 0;
};

struct TRun {
  bool Result = false;
  int Error = 0;
  // What the error names.
  std::string ErrorTable;
  std::string ErrorField;
  std::vector<std::string> Lines;
};

// Table t: Name String(20), Code Integer, Memo (a memo, when asked), filled
// with records whose values the test knows: record n holds code n.
class RepairKeepsRecordsTest : public ::testing::Test {
 protected:
  RepairKeepsRecordsTest() {
    engine.Start("tarn.lck");
    session = &engine.CreateSession();
    folder = &session->OpenDataDirectory("Shop", Dir.Path().string(), false, false);
  }

  void Create(const TTableShape& shape) {
    Shape = shape;
    TTableStructure structure;
    structure.Fields = {MakeField(kName, "Name", dt::String, 20, 0), MakeField(kCode, "Code", dt::Integer, 0, 0)};
    if (shape.WithMemo) {
      structure.Fields.push_back(MakeField(kMemo, "Memo", dt::Blob, 0, 0, st::Memo));
      structure.Fields.back().CompressionLevel = shape.Compression;
    }
    if (shape.PrimaryOnCode) {
      structure.Indexes = {MakeIndex("", {kCode})};
    } else {
      structure.Indexes = {TIndexDescriptor(), MakeIndex("ByCode", {kCode})};
    }
    CreateTableFiles(*folder, "t", {.IndexPageSize = 1024, .BlobBlockSize = shape.BlockSize}, structure, {}, {});
  }

  std::unique_ptr<TDataCursor> NewCursor() {
    auto cursor = std::make_unique<TDataCursor>(*folder);
    cursor->SetTableName("T");
    return cursor;
  }

  // Records 1 .. count, record n with code n and, when memoLength is not
  // 0, a memo of that length.
  void Fill(std::int32_t count, std::size_t memoLength) {
    MemoLength = memoLength;
    auto cursor = NewCursor();
    cursor->Open({.Exclusive = true});
    for (std::int32_t code = 1; code <= count; ++code) {
      std::vector<std::uint8_t> image = testing::NameCodeImage(*cursor, kName, NameOf(code), kCode, code);
      if (Shape.WithMemo && memoLength != 0) {
        const std::string memo = MemoOf(code, memoLength);
        cursor->OpenBlob(kMemo, image, {.Mode = TBlobOpenMode::ReadWrite, .FreeAfterWrite = true});
        cursor->PutBlob(kMemo, image, 0, static_cast<std::int32_t>(memo.size()),
                        reinterpret_cast<const std::uint8_t*>(memo.data()));
      }
      cursor->AppendRecord(image.data());
    }
    RecordSize = cursor->GetRecordSize();
    CodeOffset = cursor->GetFieldDesc(kCode).Offset;
    if (Shape.WithMemo) MemoOffset = cursor->GetFieldDesc(kMemo).Offset;
    FieldCount = Shape.WithMemo ? 3 : 2;
    cursor->Close();
  }

  // The row record n holds as written.
  TRow Written(std::int32_t n) const {
    return {.RecordNumber = n,
            .RecordID = n,
            .Name = NameOf(n),
            .Code = n,
            .Memo = Shape.WithMemo && MemoLength != 0 ? MemoOf(n, MemoLength) : ""};
  }

  // Every live record in natural order, its memo read whole.
  std::vector<TRow> Rows() {
    auto cursor = NewCursor();
    cursor->Open({.NaturalOrderOnOpen = true});
    std::vector<TRow> rows;
    std::vector<std::uint8_t> record(cursor->GetRecordSize(), 0);
    cursor->SetToBegin();
    while (cursor->GetNextRecord(record.data()) == ReadOK) {
      TRow row;
      row.RecordNumber = cursor->GetRecordNumber();
      row.RecordID = ReadI32LE(record.data() + RecordIDOffset);
      char name[22] = {};
      if (!cursor->GetFieldValue(kName, record, reinterpret_cast<std::uint8_t*>(name))) row.Name = name;
      std::uint8_t value[4] = {};
      cursor->GetFieldValue(kCode, record, value);
      row.Code = ReadI32LE(value);
      std::vector<std::uint8_t> memo;
      if (Shape.WithMemo && cursor->ReadStoredBlob(cursor->GetFieldDesc(kMemo), record, memo)) {
        row.Memo.assign(memo.begin(), memo.end());
      }
      rows.push_back(row);
    }
    return rows;
  }

  // The codes the index reaches, in its order ("" for the primary index).
  std::vector<std::int32_t> CodesByIndex(const std::string& index) {
    auto cursor = NewCursor();
    cursor->Open();
    if (!index.empty()) cursor->SetIndexName(index);
    std::vector<std::int32_t> codes;
    std::vector<std::uint8_t> record(cursor->GetRecordSize(), 0);
    cursor->SetToBegin();
    while (cursor->GetNextRecord(record.data()) == ReadOK) codes.push_back(ReadI32LE(record.data() + CodeOffset + 1));
    return codes;
  }

  // One run, its start and end lines left out.
  TRun Run(bool verifyOnly) {
    auto cursor = NewCursor();
    TRun run;
    cursor->SetLogCallback(&run.Lines, [](void* data, const std::string& line) {
      static_cast<std::vector<std::string>*>(data)->push_back(line);
    });
    try {
      run.Result = cursor->RepairTable(verifyOnly, false);
    } catch (const ETarnEngineError& error) {
      run.Error = error.ErrorCode;
      run.ErrorTable = error.ErrorTableName;
      run.ErrorField = error.ErrorFieldName;
    }
    if (run.Lines.size() >= 2) run.Lines = std::vector<std::string>(run.Lines.begin() + 1, run.Lines.end() - 1);
    return run;
  }

  // The bytes of the table's files.
  std::map<std::string, std::string> Files() const {
    std::map<std::string, std::string> files;
    for (const char* name : {"t.dat", "t.idx", "t.blb"}) {
      if (fs::exists(Dir.Path() / name)) files[name] = FileBytes(Dir.Path() / name);
    }
    return files;
  }

  // Every record 1 .. count as written, in natural order.
  std::vector<TRow> WrittenRows(std::int32_t count) const {
    std::vector<TRow> rows;
    for (std::int32_t n = 1; n <= count; ++n) rows.push_back(Written(n));
    return rows;
  }

  // Repairs once: the repair finds the damage and fixes all of it, and
  // verify then finds nothing. Returns the repair's lines.
  std::vector<std::string> RepairOnce() {
    const TRun repair = Run(false);
    EXPECT_EQ(repair.Error, 0);
    EXPECT_FALSE(repair.Result);
    for (const std::string& line : repair.Lines) EXPECT_THAT(line, Not(HasSubstr("cannot be fixed")));
    const TRun again = Run(true);
    EXPECT_EQ(again.Error, 0);
    EXPECT_TRUE(again.Result) << ::testing::PrintToString(repair.Lines) << " then "
                              << ::testing::PrintToString(again.Lines);
    return repair.Lines;
  }

  fs::path DataFile() const { return Dir.Path() / "t.dat"; }
  fs::path BlobFile() const { return Dir.Path() / "t.blb"; }
  std::int64_t RecordAt(std::int32_t n) const {
    return 512 + 768 * static_cast<std::int64_t>(FieldCount) + static_cast<std::int64_t>(n - 1) * RecordSize;
  }
  std::int64_t BlockAt(std::int32_t n) const { return 512 + static_cast<std::int64_t>(n - 1) * Shape.BlockSize; }

  TempDir Dir;
  TDataEngine engine;
  TDataSession* session = nullptr;
  TDataDirectory* folder = nullptr;
  TTableShape Shape;
  std::size_t MemoLength = 0;
  std::uint16_t RecordSize = 0;
  std::uint16_t CodeOffset = 0;
  std::uint16_t MemoOffset = 0;
  std::int16_t FieldCount = 0;
};

// A BLOB file that lost its end, whichever other block size its length
// happens to fit: repair cuts it at the last whole block, counts the
// blocks again, and every record keeps its fields; a memo whose block is
// gone becomes null.
TEST_F(RepairKeepsRecordsTest, ABlobFileThatLostItsEndKeepsEveryRecordAndTheMemosItStillHolds) {
  struct TCase {
    const char* Name;
    std::int64_t Length;  // of the BLOB file after the cut
    std::int32_t Kept;    // memos of records 1 .. Kept survive
    const char* HeaderLine;
  };
  // 10 one-block values of 512 bytes: 5 blocks fit 2,560 bytes, and so do
  // 10 of 256; 5,040 bytes are 10 blocks of 504.
  const std::vector<TCase> cases = {
      {"cut to five blocks", 512 + 5 * 512, 5, "Physical BLOB block count not correct"},
      {"80 bytes cut off", 512 + 10 * 512 - 80, 9, "BLOB blocks not aligned on even block size boundaries"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    fs::remove_all(Dir.Path() / "t.dat");
    fs::remove_all(Dir.Path() / "t.idx");
    fs::remove_all(BlobFile());
    Create({.BlockSize = 512});
    Fill(10, 300);
    ASSERT_EQ(fs::file_size(BlobFile()), 512u + 10 * 512);
    fs::resize_file(BlobFile(), static_cast<std::uintmax_t>(c.Length));

    const std::vector<std::string> lines = RepairOnce();
    EXPECT_THAT(lines, Contains(std::string(c.HeaderLine) + ", error fixed"));
    for (std::int32_t n = c.Kept + 1; n <= 10; ++n) {
      EXPECT_THAT(lines, Contains("Invalid BLOB offset into BLOB file for physical record # " + std::to_string(n) +
                                  " (logical record ID of " + std::to_string(n) + "), error fixed"));
    }
    std::vector<TRow> expected;
    for (std::int32_t n = 1; n <= 10; ++n) {
      TRow row = Written(n);
      if (n > c.Kept) row.Memo.clear();
      expected.push_back(row);
    }
    std::vector<TRow> rows;
    EXPECT_EQ(ErrorCodeOf([&] { rows = Rows(); }), 0);
    EXPECT_EQ(rows, expected);
    EXPECT_EQ(CodesByIndex("ByCode").size(), 10u);
  }
}

// The header's record size is wrong and the file is no whole number of
// records at either size: the size the field descriptors give is taken, the
// file cut and its records counted again.
TEST_F(RepairKeepsRecordsTest, AWrongRecordSizeInAFileOfNoWholeRecordsIsTakenFromTheFields) {
  Create({.WithMemo = false});
  Fill(10, 0);
  PatchFile(DataFile(), kRecordSizeAt, {static_cast<std::uint8_t>(RecordSize + 8), 0});
  std::ofstream(DataFile(), std::ios::binary | std::ios::app) << std::string(20, 'x');

  const std::vector<std::string> lines = RepairOnce();
  EXPECT_THAT(lines, Contains("Invalid physical record length in table header, error fixed"));
  EXPECT_THAT(lines, Contains("Physical records not aligned on even record size boundaries, error fixed"));
  std::vector<TRow> expected;
  for (std::int32_t n = 1; n <= 10; ++n) expected.push_back(Written(n));
  EXPECT_EQ(Rows(), expected);
  EXPECT_EQ(fs::file_size(DataFile()), static_cast<std::uintmax_t>(RecordAt(11)));
}

// A memo's compression level lost from its descriptor: the stored values
// tell whether they were compressed, and read back either way.
TEST_F(RepairKeepsRecordsTest, ALostCompressionLevelIsToldByTheStoredValues) {
  for (const std::uint8_t level : {std::uint8_t{0}, std::uint8_t{6}}) {
    SCOPED_TRACE(static_cast<int>(level));
    for (const char* file : {"t.dat", "t.idx", "t.blb"}) fs::remove_all(Dir.Path() / file);
    Create({.BlockSize = 64, .Compression = level});
    Fill(5, 300);
    // Byte 479 of the memo's descriptor (the third).
    PatchFile(DataFile(), 512 + 768 * 2 + 479, {200});
    const std::vector<std::string> lines = RepairOnce();
    EXPECT_THAT(lines, Contains("Invalid compression level for field Memo in table header, error fixed"));
    std::vector<TRow> expected;
    for (std::int32_t n = 1; n <= 5; ++n) expected.push_back(Written(n));
    EXPECT_EQ(Rows(), expected);
    auto cursor = NewCursor();
    cursor->Open();
    EXPECT_EQ(cursor->GetFieldDesc(kMemo).CompressionLevel == 0, level == 0);
  }
}

// One changed byte in a record's key: the record stays under a new digest
// and its index entries are built again, with or without a memo, also when
// it is the newest record (whose changed key no index holds, while its old
// entry still names its slot). Only a key that now collides with another
// record's unique key loses its record.
TEST_F(RepairKeepsRecordsTest, ARecordWithOneChangedByteIsKeptAndIndexedAgain) {
  struct TCase {
    const char* Name;
    bool WithMemo;
    std::int32_t Record;
    std::int32_t NewCode;
    bool Collides;
  };
  for (const TCase& c : {TCase{"without memo", false, 3, 3 ^ 0x40, false}, TCase{"with memo", true, 3, 3 ^ 0x40, false},
                         TCase{"the newest record", false, 10, 10 ^ 0x40, false},
                         TCase{"the newest record, with memo", true, 10, 10 ^ 0x40, false},
                         TCase{"key of record 5", true, 3, 5, true}}) {
    SCOPED_TRACE(c.Name);
    for (const char* file : {"t.dat", "t.idx", "t.blb"}) fs::remove_all(Dir.Path() / file);
    Create({.BlockSize = 64, .PrimaryOnCode = true, .WithMemo = c.WithMemo});
    Fill(10, 100);
    PatchFile(DataFile(), RecordAt(c.Record) + CodeOffset + 1, {static_cast<std::uint8_t>(c.NewCode)});

    const std::string checksum = "Checksum for physical record # " + std::to_string(c.Record) +
                                 " (logical record ID of " + std::to_string(c.Record) +
                                 ") is invalid and the data is most likely corrupted";
    const TRun verify = Run(true);
    EXPECT_FALSE(verify.Result);
    EXPECT_THAT(verify.Lines, Contains(checksum));
    EXPECT_THAT(verify.Lines, Contains("Indexes do not match record data and are invalid"));
    const std::vector<std::string> lines = RepairOnce();
    EXPECT_THAT(lines, Contains(checksum + ", error fixed"));

    std::vector<TRow> expected;
    std::vector<std::int32_t> codes;
    for (std::int32_t n = 1; n <= 10; ++n) {
      TRow row = Written(n);
      if (n == c.Record) {
        if (c.Collides) continue;
        row.Code = c.NewCode;
      }
      expected.push_back(row);
      codes.push_back(row.Code);
    }
    std::sort(codes.begin(), codes.end());
    EXPECT_EQ(Rows(), expected);
    EXPECT_EQ(CodesByIndex(""), codes);
    if (c.Collides) {
      EXPECT_THAT(lines, Contains("Error rebuilding index keys for physical record # 3 (logical record ID of 3), "
                                  "error fixed but physical record deleted"));
    } else {
      for (const std::string& line : lines) EXPECT_THAT(line, Not(HasSubstr("deleted")));
    }
  }
}

// What an append cut short leaves: a slot past the ones the header
// counts, or a RecordID past the last one handed out, whose digest fails.
// Verify says the slot will go and why; repair drops it for that reason,
// and nothing else.
TEST_F(RepairKeepsRecordsTest, AHalfWrittenAppendIsDroppedAndSaidSoByVerify) {
  struct TCase {
    const char* Name;
    std::int32_t Record;
    std::int32_t RecordID;
    const char* Reason;
  };
  for (const TCase& c : {TCase{"slot past the counted ones", 11, 11, "its slot lies past the 10 the header counted"},
                         TCase{"RecordID past the last", 4, 12, "its RecordID lies past 11, the last one handed out"}}) {
    SCOPED_TRACE(c.Name);
    for (const char* file : {"t.dat", "t.idx", "t.blb"}) fs::remove_all(Dir.Path() / file);
    Create({.BlockSize = 64});
    Fill(11, 100);
    if (c.Record == 11) {
      // The header never counted record 11 and its last ID is 10.
      PatchFile(DataFile(), kNextRecordAt, I32(11));
      PatchFile(DataFile(), kLastRecordIDAt, I32(10));
    } else {
      PatchFile(DataFile(), RecordAt(c.Record) + RecordIDOffset, I32(c.RecordID));
    }
    // Its name was not yet written whole.
    PatchFile(DataFile(), RecordAt(c.Record) + CodeOffset - 3, {'#'});
    const std::string record =
        std::to_string(c.Record) + " (logical record ID of " + std::to_string(c.RecordID) + ")";
    const std::string checksum =
        "Checksum for physical record # " + record + " is invalid and the data is most likely corrupted";
    const std::string reason = "Physical record # " + record + " was an append cut short: " + c.Reason;
    const TRun verify = Run(true);
    EXPECT_THAT(verify.Lines, Contains(checksum + ", physical record will be deleted"));
    EXPECT_THAT(verify.Lines, Contains(reason));
    const std::vector<std::string> lines = RepairOnce();
    EXPECT_THAT(lines, Contains(checksum + ", error fixed but physical record deleted"));
    EXPECT_THAT(lines, Contains(reason));
    std::vector<TRow> expected;
    for (std::int32_t n = 1; n <= 11; ++n) {
      if (n != c.Record) expected.push_back(Written(n));
    }
    EXPECT_EQ(Rows(), expected);
  }
}

// A live record whose state byte reads "deleted" (1): its digest holds (a
// delete clears it), and an index entry names its slot or the header's
// record count counts it. Verify says the state is invalid and why the
// record is live; repair makes it live again, keeps the deleted slots on
// their chain, and the record reads back whole in natural order and
// through the index. Slots deleted for real stay deleted.
TEST_F(RepairKeepsRecordsTest, ALiveRecordWhoseStateByteReadsDeletedIsKept) {
  struct TCase {
    const char* Name;
    std::int32_t Record;
    // The index file's primary tree emptied: only the count can tell.
    bool IndexesEmptied;
    const char* Reason;
  };
  for (const TCase& c : {TCase{"a middle slot the index names", 6, false, "an index entry names its slot"},
                         TCase{"the last slot the index names", 12, false, "an index entry names its slot"},
                         TCase{"a slot only the record count counts", 6, true,
                               "the header's record count counts it"}}) {
    SCOPED_TRACE(c.Name);
    for (const char* file : {"t.dat", "t.idx", "t.blb"}) fs::remove_all(Dir.Path() / file);
    Create({.BlockSize = 64, .PrimaryOnCode = true});
    Fill(12, 100);
    {
      auto cursor = NewCursor();
      cursor->Open({.Exclusive = true, .NaturalOrderOnOpen = true});
      std::vector<std::uint8_t> record(cursor->GetRecordSize(), 0);
      cursor->SetToBegin();
      while (cursor->GetNextRecord(record.data()) == ReadOK) {
        const std::int32_t number = cursor->GetRecordNumber();
        if (number == 4 || number == 9) cursor->DeleteRecord(record.data(), false);
      }
      cursor->Close();
    }
    if (c.IndexesEmptied) {
      // Every index definition stays; the pages are gone.
      const std::string index = FileBytes(Dir.Path() / "t.idx");
      std::ofstream(Dir.Path() / "t.idx", std::ios::binary | std::ios::trunc) << index.substr(0, 512 + 32 * 768);
      PatchFile(Dir.Path() / "t.idx", 25, I32(0));
      PatchFile(Dir.Path() / "t.idx", 29, I32(1));
      for (std::int64_t root = 34; root < 34 + 4 * 32; root += 4) PatchFile(Dir.Path() / "t.idx", root, I32(0));
    }
    PatchFile(DataFile(), RecordAt(c.Record) + RecordStateOffset, {1});

    const std::string record = std::to_string(c.Record) + " (logical record ID of " + std::to_string(c.Record) + ")";
    const std::string state = "Invalid record state 1 for physical record # " + record;
    const std::string live = "Physical record # " + record + " holds a live record: its digest holds and " + c.Reason;
    const TRun verify = Run(true);
    EXPECT_FALSE(verify.Result);
    EXPECT_THAT(verify.Lines, Contains(state));
    EXPECT_THAT(verify.Lines, Contains(live));
    for (const std::string& line : verify.Lines) EXPECT_THAT(line, Not(HasSubstr("chain of free records")));
    const std::vector<std::string> lines = RepairOnce();
    EXPECT_THAT(lines, Contains(state + ", error fixed"));
    EXPECT_THAT(lines, Contains(live));
    for (const std::string& line : lines) EXPECT_THAT(line, Not(HasSubstr("Invalid total record count")));

    std::vector<TRow> expected;
    std::vector<std::int32_t> codes;
    for (std::int32_t n = 1; n <= 12; ++n) {
      if (n == 4 || n == 9) continue;
      expected.push_back(Written(n));
      codes.push_back(n);
    }
    EXPECT_EQ(Rows(), expected);
    EXPECT_EQ(CodesByIndex(""), codes);
  }
}

// Record 2's chain is made to run from its own first block into the middle
// of record 1's, stamped as record 1's value: the block is shared in
// mid-chain. One repair empties record 2 without rewriting a block of
// record 1's chain, which reads back whole.
TEST_F(RepairKeepsRecordsTest, ABlockSharedInMidChainStaysWithItsValueAfterOneRepair) {
  Create({.BlockSize = 64});
  // 150 bytes: 4 blocks of 46 usable bytes each.
  Fill(4, 150);
  const std::int32_t stamp1 = I32At(DataFile(), RecordAt(1) + MemoOffset + 5);
  ASSERT_EQ(I32At(DataFile(), RecordAt(1) + MemoOffset + 1), 1);
  ASSERT_EQ(I32At(DataFile(), RecordAt(2) + MemoOffset + 1), 5);
  ASSERT_EQ(I32At(BlobFile(), BlockAt(1) + 4), 2);
  PatchFile(BlobFile(), BlockAt(5) + 4, I32(2));
  PatchFile(BlobFile(), BlockAt(5) + 10, I32(stamp1));
  PatchFile(DataFile(), RecordAt(2) + MemoOffset + 5, I32(stamp1));
  const std::string blob = FileBytes(BlobFile());

  const std::string shared =
      "BLOB block # 2 of physical record # 2 (logical record ID of 2) is also held by another value";
  const TRun verify = Run(true);
  EXPECT_THAT(verify.Lines, Contains(shared));
  const std::vector<std::string> lines = RepairOnce();
  EXPECT_THAT(lines, Contains(shared + ", error fixed"));
  // Record 1's blocks are as they were.
  const std::string repaired = FileBytes(BlobFile());
  for (std::int32_t n = 1; n <= 4; ++n) {
    EXPECT_EQ(repaired.substr(static_cast<std::size_t>(BlockAt(n)), 64), blob.substr(static_cast<std::size_t>(BlockAt(n)), 64))
        << "block " << n;
  }
  TRow emptied = Written(2);
  emptied.Memo.clear();
  EXPECT_EQ(Rows(), (std::vector<TRow>{Written(1), emptied, Written(3), Written(4)}));
}

// The BLOB file loses 30 bytes, so the last value's last block is cut in
// two: verify reads no further than the blocks the file holds, and logs
// what repair logs, line for line.
TEST_F(RepairKeepsRecordsTest, VerifyReportsACutChainAsRepairDoes) {
  Create({.BlockSize = 64});
  // 200 bytes: 5 blocks, the last holding 16.
  Fill(10, 200);
  fs::resize_file(BlobFile(), fs::file_size(BlobFile()) - 30);

  const TRun verify = Run(true);
  EXPECT_EQ(verify.Error, 0);
  EXPECT_FALSE(verify.Result);
  EXPECT_THAT(verify.Lines,
              Contains("Invalid intra-block pointer in BLOB file for physical record # 10 (logical record ID of 10)"));
  const std::vector<std::string> lines = RepairOnce();
  // Repair's lines say what was done about each of verify's findings.
  std::vector<std::string> found;
  for (std::string line : lines) {
    for (const std::string suffix : {", error fixed", ", starting to fix indexes"}) {
      if (line.size() >= suffix.size() && line.compare(line.size() - suffix.size(), suffix.size(), suffix) == 0) {
        line.resize(line.size() - suffix.size());
      }
    }
    if (line != "Invalid indexes fixed") found.push_back(line);
  }
  EXPECT_EQ(verify.Lines, found);

  std::vector<TRow> expected;
  for (std::int32_t n = 1; n <= 10; ++n) expected.push_back(Written(n));
  // Record 10 keeps its first four blocks.
  expected.back().Memo.resize(4 * 46);
  EXPECT_EQ(Rows(), expected);
}

// A damaged field count in the data header: the descriptors, the file's
// length and the records agree on the count the table was made with, and
// the header's own record size contradicts the damaged one. Repair writes
// the count back and keeps every record with its memo; nothing is cut off
// the file.
TEST_F(RepairKeepsRecordsTest, ADamagedFieldCountKeepsEveryRecord) {
  struct TCase {
    bool WithMemo;
    std::uint16_t Count;
  };
  // Name, Code and (with a memo) Memo: 3 or 2 fields.
  for (const TCase& c : {TCase{false, 0}, TCase{false, 1}, TCase{false, 3}, TCase{true, 0}, TCase{true, 1},
                         TCase{true, 2}, TCase{true, 4}}) {
    SCOPED_TRACE(std::string(c.WithMemo ? "with" : "without") + " memo, count " + std::to_string(c.Count));
    for (const char* file : {"t.dat", "t.idx", "t.blb"}) fs::remove_all(Dir.Path() / file);
    Create({.BlockSize = 64, .PrimaryOnCode = true, .WithMemo = c.WithMemo});
    Fill(10, 100);
    const std::uintmax_t length = fs::file_size(DataFile());
    PatchFile(DataFile(), 47, {static_cast<std::uint8_t>(c.Count), 0});

    const TRun verify = Run(true);
    EXPECT_THAT(verify.Lines, Contains("Invalid field count in table header"));
    const std::vector<std::string> lines = RepairOnce();
    EXPECT_THAT(lines, Contains("Invalid field count in table header, error fixed"));
    for (const std::string& line : lines) EXPECT_THAT(line, Not(HasSubstr("deleted")));
    EXPECT_EQ(Rows(), WrittenRows(10));
    EXPECT_EQ(CodesByIndex("").size(), 10u);
    EXPECT_EQ(fs::file_size(DataFile()), length);
    EXPECT_EQ(ReadU16LE(reinterpret_cast<const std::uint8_t*>(FileBytes(DataFile()).data()) + 47), FieldCount);
  }
}

// A data file's version byte set to an older format's, beside this
// engine's signature, which no older header holds: damage, which repair
// mends, keeping every record.
TEST_F(RepairKeepsRecordsTest, AnOlderVersionByteBesideThisEnginesSignatureIsRestored) {
  for (std::uint8_t version = 0; version < 6; ++version) {
    SCOPED_TRACE(static_cast<int>(version));
    for (const char* file : {"t.dat", "t.idx", "t.blb"}) fs::remove_all(Dir.Path() / file);
    Create({.BlockSize = 64});
    Fill(5, 100);
    PatchFile(DataFile(), 8, {version});
    const std::string line = "Invalid table version " + std::to_string(version) + " in table header";
    EXPECT_THAT(Run(true).Lines, Contains(line));
    EXPECT_THAT(RepairOnce(), Contains(line + ", error fixed"));
    EXPECT_EQ(FileBytes(DataFile())[8], 6);
    EXPECT_EQ(Rows(), WrittenRows(5));
  }
}

// A damage no repair can tell from a table of another engine or another
// machine: verify and repair raise an error naming the data file and the
// header field, and no byte of any file changes.
TEST_F(RepairKeepsRecordsTest, DamagesThatCannotBeToldFromAnotherTableAreRefusedWithoutWriting) {
  struct TCase {
    std::int64_t At;
    std::uint8_t Value;
    int Error;
    const char* Field;
  };
  Create({.BlockSize = 64});
  Fill(5, 100);
  const std::map<std::string, std::string> pristine = Files();
  for (const TCase& c : {TCase{189, 0xFF, err::LocaleNotAvailable, "locale identifier"},
                         TCase{190, 0xFF, err::LocaleNotAvailable, "locale identifier"},
                         TCase{191, 0xFF, err::LocaleNotAvailable, "locale identifier"},
                         TCase{192, 0xFF, err::LocaleNotAvailable, "locale identifier"},
                         TCase{9, 0x5A, err::InvalidFile, "signature"}, TCase{24, 0x00, err::InvalidFile, "signature"},
                         TCase{8, 7, err::InvalidFile, "version"}, TCase{8, 0xFF, err::InvalidFile, "version"},
                         TCase{172, 1, err::PasswordRequired, "encrypted flag"}}) {
    SCOPED_TRACE(std::to_string(c.At) + " := " + std::to_string(c.Value));
    for (const auto& [name, bytes] : pristine) std::ofstream(Dir.Path() / name, std::ios::binary) << bytes;
    PatchFile(DataFile(), c.At, {c.Value});
    const std::map<std::string, std::string> damaged = Files();
    for (const bool verifyOnly : {true, false}) {
      const TRun run = Run(verifyOnly);
      EXPECT_EQ(run.Error, c.Error);
      EXPECT_THAT(run.ErrorTable, HasSubstr("t.dat"));
      EXPECT_EQ(run.ErrorField, c.Field);
      EXPECT_TRUE(Files() == damaged) << (verifyOnly ? "verify" : "repair") << " wrote to the table";
    }
  }
}

// A key field number of the primary index damaged in one byte (the issue's
// XOR of byte 773 with 0x40 turns field 2 into 66), or set to 0: the key
// length names the one field that fits, which repair puts back, so no
// record is deleted as a duplicate under a shortened key. Where two fields
// would fit, the index goes instead (the primary index becomes the one on
// RecordID) and every record stays. A unique flag set on an index whose key
// length says it is not unique is cleared, keeping the records that share
// its key.
TEST_F(RepairKeepsRecordsTest, ADamagedKeyFieldNumberDeletesNoRecord) {
  constexpr std::int16_t kA = 1;
  constexpr std::int16_t kB = 2;
  constexpr std::int16_t kNameField = 3;
  constexpr std::int16_t kC = 4;
  constexpr std::int64_t kKeyFieldsAt = 512 + 259;
  constexpr std::int64_t kByNameUniqueAt = 512 + 768 + 128;
  struct TCase {
    const char* Name;
    bool ExtraInteger;
    std::int64_t At;
    std::uint8_t Value;
    const char* Line;
    // The key fields of the primary index after the repair.
    std::vector<std::int16_t> Key;
  };
  const std::vector<TCase> cases = {
      {"second field 2 ^ 0x40", false, kKeyFieldsAt + 2, 2 ^ 0x40,
       "Invalid field number 66 in index , error fixed and field 2 taken from the key length", {kA, kB}},
      {"second field 0", false, kKeyFieldsAt + 2, 0,
       "Invalid field number 0 in index , error fixed and field 2 taken from the key length", {kA, kB}},
      {"first field 0x0101", false, kKeyFieldsAt + 1, 1,
       "Invalid field number 257 in index , error fixed and field 1 taken from the key length", {kA, kB}},
      {"first field 0", false, kKeyFieldsAt, 0,
       "Invalid field number 0 in index , error fixed and field 1 taken from the key length", {kA, kB}},
      {"ByName unique", false, kByNameUniqueAt, 1, "Invalid unique flag for index ByName, error fixed", {kA, kB}},
      {"second field 66, two fields fit", true, kKeyFieldsAt + 2, 2 ^ 0x40,
       "Sound physical records # 1 and # 2 share a key in the primary index, error fixed and index removed",
       {RecordIDFieldNumber}},
  };
  struct TPair {
    std::int32_t A, B, C;
    std::string Name;
    bool operator==(const TPair&) const = default;
  };
  // (1, 1) .. (1, 5): A alone repeats, and so do the names.
  const std::vector<std::string> names = {"Rose", "Lily", "Rose", "Iris", "Lily"};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    for (const char* file : {"t.dat", "t.idx", "t.blb"}) fs::remove_all(Dir.Path() / file);
    TTableStructure structure;
    structure.Fields = {MakeField(kA, "A", dt::Integer, 0, 0), MakeField(kB, "B", dt::Integer, 0, 0),
                        MakeField(kNameField, "Name", dt::String, 20, 0)};
    if (c.ExtraInteger) structure.Fields.push_back(MakeField(kC, "C", dt::Integer, 0, 0));
    structure.Indexes = {MakeIndex("", {kA, kB}), MakeIndex("ByName", {kNameField}, false)};
    CreateTableFiles(*folder, "t", {.IndexPageSize = 1024}, structure, {}, {});
    std::vector<TPair> written;
    {
      auto cursor = NewCursor();
      cursor->Open({.Exclusive = true});
      for (std::int32_t n = 1; n <= 5; ++n) {
        written.push_back({1, n, 100 + n, names[static_cast<std::size_t>(n - 1)]});
        std::vector<std::uint8_t> image(cursor->GetRecordSize(), 0);
        std::uint8_t value[4];
        for (const auto& [field, v] : {std::pair{kA, 1}, std::pair{kB, n}, std::pair{kC, 100 + n}}) {
          if (field == kC && !c.ExtraInteger) continue;
          WriteI32LE(value, v);
          cursor->SetFieldValue(field, image, false, false, value);
        }
        cursor->SetFieldValue(kNameField, image, false, false,
                              reinterpret_cast<const std::uint8_t*>(written.back().Name.c_str()));
        cursor->AppendRecord(image.data());
      }
    }
    if (!c.ExtraInteger) {
      for (TPair& pair : written) pair.C = 0;
    }
    PatchFile(Dir.Path() / "t.idx", c.At, {c.Value});

    const std::vector<std::string> lines = RepairOnce();
    EXPECT_THAT(lines, Contains(c.Line));
    for (const std::string& line : lines) EXPECT_THAT(line, Not(HasSubstr("record deleted")));
    std::vector<TPair> pairs;
    auto cursor = NewCursor();
    cursor->Open({.NaturalOrderOnOpen = true});
    std::vector<std::uint8_t> record(cursor->GetRecordSize(), 0);
    cursor->SetToBegin();
    while (cursor->GetNextRecord(record.data()) == ReadOK) {
      TPair pair{};
      std::uint8_t value[4] = {};
      cursor->GetFieldValue(kA, record, value);
      pair.A = ReadI32LE(value);
      cursor->GetFieldValue(kB, record, value);
      pair.B = ReadI32LE(value);
      if (c.ExtraInteger) {
        cursor->GetFieldValue(kC, record, value);
        pair.C = ReadI32LE(value);
      }
      char name[22] = {};
      cursor->GetFieldValue(kNameField, record, reinterpret_cast<std::uint8_t*>(name));
      pair.Name = name;
      pairs.push_back(pair);
    }
    cursor->Close();
    EXPECT_EQ(pairs, written);
    const std::string index = FileBytes(Dir.Path() / "t.idx");
    std::vector<std::int16_t> key;
    for (std::size_t k = 0; k < c.Key.size() + 1; ++k) {
      const auto* at = reinterpret_cast<const std::uint8_t*>(index.data()) + kKeyFieldsAt + 2 * k;
      key.push_back(static_cast<std::int16_t>(ReadU16LE(at)));
    }
    std::vector<std::int16_t> expected = c.Key;
    expected.push_back(0);
    EXPECT_EQ(key, expected);
  }
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn

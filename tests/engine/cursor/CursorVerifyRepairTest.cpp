// Verifying and repairing whole tables through the record cursor: each
// damage is made in the files' bytes, then verify reports it without
// writing, repair mends it, and a second verify finds the table sound.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/base/LittleEndian.h"
#include "engine/cursor/DataCursor.h"
#include "engine/cursor/TableCreate.h"
#include "engine/storage/DataDirectory.h"
#include "engine/storage/DataEngine.h"
#include "engine/storage/DataSession.h"
#include "engine/storage/RecordImage.h"
#include "engine/base/ChildProcess.h"
#include "support/EngineErrorCode.h"
#include "support/FileBytes.h"
#include "support/Sanitizer.h"
#include "support/TempDir.h"
#include "tests/engine/cursor/NameCodeImage.h"
#include "tests/engine/storage/FieldFixture.h"

namespace tarn {
namespace {
namespace BELVANE_UNITY_ID {

namespace fs = std::filesystem;
using belvane::testing::FileBytes;
using belvane::testing::FolderFiles;
using belvane::testing::TempDir;
using testing::ErrorCodeOf;
using testing::MakeField;
using testing::MakeIndex;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr std::int16_t kName = 1;
constexpr std::int16_t kCode = 2;
constexpr std::int16_t kSerial = 3;
constexpr std::int16_t kMemo = 4;
constexpr int kRecords = 40;

// Name String(20) (ByName, not unique), Code Integer (ByCode, unique),
// Serial auto-increment, Memo a memo in 64-byte blocks so that values take
// chains; the text index covers Name and Memo.
TTableStructure ShopStructure() {
  TTableStructure structure;
  structure.Fields = {MakeField(kName, "Name", dt::String, 20, 0), MakeField(kCode, "Code", dt::Integer, 0, 0),
                      MakeField(kSerial, "Serial", dt::Integer, 0, 0, st::AutoInc),
                      MakeField(kMemo, "Memo", dt::Blob, 0, 0, st::Memo)};
  structure.Indexes = {TIndexDescriptor(), MakeIndex("ByCode", {kCode}), MakeIndex("ByName", {kName}, false)};
  structure.TextIndex.KeyFields = {kName, kMemo};
  return structure;
}

std::string MemoOf(int code) {
  std::string text;
  for (int i = 0; text.size() < 120 + static_cast<std::size_t>(code % 5) * 30; ++i) {
    text += "word" + std::to_string(code) + "x" + std::to_string(i) + " ";
  }
  return text;
}

struct TRow {
  std::int32_t RecordNumber = 0;
  std::int32_t RecordID = 0;
  std::string Name;
  std::int32_t Code = 0;
  std::string Memo;
  bool operator==(const TRow& other) const = default;
};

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

// The data header's counters (their offsets in the 512-byte header).
constexpr std::int64_t kLastRecordIDAt = 33;
constexpr std::int64_t kLastAutoIncAt = 37;
constexpr std::int64_t kRecordCountAt = 41;
constexpr std::int64_t kNextRecordNumberAt = 29;
constexpr std::int64_t kFreeRecordHeadAt = 25;
// The heads of the free chains of the index and BLOB files, and the root
// of the primary index.
constexpr std::int64_t kFreePageHeadAt = 25;
constexpr std::int64_t kPrimaryRootAt = 34;
constexpr std::int64_t kFreeBlockHeadAt = 25;

class CursorVerifyRepairTest : public ::testing::Test {
 protected:
  CursorVerifyRepairTest() {
    engine.Start("tarn.lck");
    session = &engine.CreateSession();
    folder = &session->OpenDataDirectory("Shop", Dir.Path().string(), false, false);
    TTextIndexSettings words;
    words.StopWords = std::vector<std::string>{"and", "the"};
    TTableStructure structure = ShopStructure();
    CreateTableFiles(*folder, "t", {.IndexPageSize = 1024, .BlobBlockSize = 64}, structure, words, {});
    Fill();
  }

  std::unique_ptr<TDataCursor> NewCursor() {
    auto cursor = std::make_unique<TDataCursor>(*folder);
    cursor->SetTableName("T");
    return cursor;
  }

  // Codes 0 .. 39 in slots 1 .. 40, every third with a memo; codes 5, 15,
  // 25 and 35 deleted.
  void Fill() {
    auto cursor = NewCursor();
    cursor->Open({.Exclusive = true, .NaturalOrderOnOpen = true});
    for (int code = 0; code < kRecords; ++code) {
      const std::string name = "N" + std::to_string(code % 7);
      std::vector<std::uint8_t> image = testing::NameCodeImage(*cursor, kName, name, kCode, code);
      if (code % 3 == 0) {
        const std::string memo = MemoOf(code);
        cursor->OpenBlob(kMemo, image, {.Mode = TBlobOpenMode::ReadWrite, .FreeAfterWrite = true});
        cursor->PutBlob(kMemo, image, 0, static_cast<std::int32_t>(memo.size()),
                        reinterpret_cast<const std::uint8_t*>(memo.data()));
      }
      cursor->AppendRecord(image.data());
    }
    std::vector<std::uint8_t> record(cursor->GetRecordSize(), 0);
    cursor->SetToBegin();
    while (cursor->GetNextRecord(record.data()) == ReadOK) {
      if (ReadI32LE(record.data() + cursor->GetFieldDesc(kCode).Offset + 1) % 10 == 5) {
        cursor->DeleteRecord(record.data(), false);
      }
    }
    RecordSize = cursor->GetRecordSize();
    CodeOffset = cursor->GetFieldDesc(kCode).Offset;
    NameOffset = cursor->GetFieldDesc(kName).Offset;
    MemoOffset = cursor->GetFieldDesc(kMemo).Offset;
    cursor->Close();
  }

  // The live records in natural order, read through the primary index's
  // table as well as the BLOB file.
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
      if (cursor->ReadStoredBlob(cursor->GetFieldDesc(kMemo), record, memo)) row.Memo.assign(memo.begin(), memo.end());
      rows.push_back(row);
    }
    return rows;
  }

  // Appends records with codes from, on through count, through a cursor.
  void Append(int from, int count) {
    auto cursor = NewCursor();
    cursor->Open({.Exclusive = true});
    for (int code = from; code < from + count; ++code) {
      std::vector<std::uint8_t> image(cursor->GetRecordSize(), 0);
      std::uint8_t value[4];
      WriteI32LE(value, code);
      cursor->SetFieldValue(kCode, image, false, false, value);
      const std::string memo = MemoOf(code);
      cursor->OpenBlob(kMemo, image, {.Mode = TBlobOpenMode::ReadWrite, .FreeAfterWrite = true});
      cursor->PutBlob(kMemo, image, 0, static_cast<std::int32_t>(memo.size()),
                      reinterpret_cast<const std::uint8_t*>(memo.data()));
      cursor->AppendRecord(image.data());
    }
  }

  // The codes the ByCode index reaches, in its order.
  std::vector<std::int32_t> CodesByIndex(const std::string& index) {
    auto cursor = NewCursor();
    cursor->Open();
    cursor->SetIndexName(index);
    std::vector<std::int32_t> codes;
    std::vector<std::uint8_t> record(cursor->GetRecordSize(), 0);
    cursor->SetToBegin();
    while (cursor->GetNextRecord(record.data()) == ReadOK) codes.push_back(ReadI32LE(record.data() + CodeOffset + 1));
    return codes;
  }

  struct TRun {
    bool Result = false;
    std::vector<std::string> Lines;
  };

  // One run with its log lines, start and end lines left out.
  TRun Run(bool verifyOnly, bool force = false) {
    auto cursor = NewCursor();
    TRun run;
    cursor->SetLogCallback(&run.Lines, [](void* data, const std::string& line) {
      static_cast<std::vector<std::string>*>(data)->push_back(line);
    });
    run.Result = cursor->RepairTable(verifyOnly, force);
    EXPECT_FALSE(cursor->IsOpen());
    EXPECT_GE(run.Lines.size(), 2u);
    if (run.Lines.size() >= 2) {
      const std::string verb = verifyOnly ? "Verification" : "Repair";
      EXPECT_THAT(run.Lines.front(), HasSubstr(verb + " of table T started at "));
      EXPECT_THAT(run.Lines.back(), HasSubstr(verb + " of table T completed at "));
      run.Lines = std::vector<std::string>(run.Lines.begin() + 1, run.Lines.end() - 1);
    }
    return run;
  }

  // Verify reports the damage and leaves every byte as it was; repair
  // reports it mended; then verify finds nothing.
  void ExpectMended(const std::vector<std::string>& verifyLines, const std::vector<std::string>& repairLines) {
    const auto before = FolderFiles(Dir.Path());
    const TRun verify = Run(true);
    EXPECT_FALSE(verify.Result);
    for (const std::string& line : verifyLines) EXPECT_THAT(verify.Lines, Contains(line));
    EXPECT_TRUE(FolderFiles(Dir.Path()) == before) << "verify wrote to the table";
    const TRun repair = Run(false);
    EXPECT_FALSE(repair.Result);
    for (const std::string& line : repairLines) EXPECT_THAT(repair.Lines, Contains(line));
    const TRun again = Run(true);
    EXPECT_TRUE(again.Result) << ::testing::PrintToString(again.Lines);
    EXPECT_TRUE(again.Lines.empty()) << ::testing::PrintToString(again.Lines);
  }

  fs::path DataFile() const { return Dir.Path() / "t.dat"; }
  fs::path IndexFile() const { return Dir.Path() / "t.idx"; }
  fs::path BlobFile() const { return Dir.Path() / "t.blb"; }

  // Where physical record number begins in the data file.
  std::int64_t RecordAt(std::int32_t number) const {
    const std::string bytes = FileBytes(DataFile());
    const std::int32_t next = ReadI32LE(reinterpret_cast<const std::uint8_t*>(bytes.data()) + kNextRecordNumberAt);
    return static_cast<std::int64_t>(bytes.size()) - static_cast<std::int64_t>(next - number) * RecordSize;
  }

  TRow RowAt(const std::vector<TRow>& rows, std::int32_t number) const {
    for (const TRow& row : rows) {
      if (row.RecordNumber == number) return row;
    }
    return {};
  }

  TempDir Dir;
  TDataEngine engine;
  TDataSession* session = nullptr;
  TDataDirectory* folder = nullptr;
  std::uint16_t RecordSize = 0;
  std::uint16_t CodeOffset = 0;
  std::uint16_t NameOffset = 0;
  std::uint16_t MemoOffset = 0;
};

TEST_F(CursorVerifyRepairTest, ASoundTableVerifiesWithoutWritingAndAForcedRebuildKeepsItSound) {
  const std::vector<TRow> rows = Rows();
  const auto before = FolderFiles(Dir.Path());
  const TRun verify = Run(true);
  EXPECT_TRUE(verify.Result);
  EXPECT_TRUE(verify.Lines.empty()) << ::testing::PrintToString(verify.Lines);
  EXPECT_TRUE(FolderFiles(Dir.Path()) == before);

  const TRun rebuild = Run(false, true);
  EXPECT_TRUE(rebuild.Result) << ::testing::PrintToString(rebuild.Lines);
  EXPECT_TRUE(rebuild.Lines.empty()) << ::testing::PrintToString(rebuild.Lines);
  EXPECT_EQ(Rows(), rows);
  EXPECT_EQ(CodesByIndex("ByCode").size(), rows.size());
  EXPECT_TRUE(Run(true).Result);
}

// The header gives Name the number of the auto-increment field Serial:
// verify reads each field by its own descriptor, never a 21-byte text into
// the 4 bytes of an integer found by the number.
TEST_F(CursorVerifyRepairTest, TwoFieldsGivenOneNumberAreReadEachByItsOwnDescriptor) {
  const std::vector<TRow> rows = Rows();
  PatchFile(DataFile(), 512, {static_cast<std::uint8_t>(kSerial), 0});
  const std::string line = "Invalid field number for field Name in table header";
  ExpectMended({line}, {line + ", error fixed"});
  EXPECT_EQ(Rows(), rows);
}

// A field count past what any table or the file holds: the count the
// file's length gives (what the header and the counted records leave, in
// whole descriptors) is taken, reported and written back.
TEST_F(CursorVerifyRepairTest, AFieldCountPastTheFileIsTakenFromTheFilesLength) {
  const std::vector<TRow> rows = Rows();
  for (const std::uint8_t at : {47, 48}) {
    SCOPED_TRACE(at);
    const std::string bytes = FileBytes(DataFile());
    PatchFile(DataFile(), at, {static_cast<std::uint8_t>(~static_cast<std::uint8_t>(bytes[at]))});
    const std::string line = "Invalid field count in table header";
    ExpectMended({line}, {line + ", error fixed"});
    EXPECT_EQ(Rows(), rows);
  }
}

// A next-record number far past the file is damage verify reports and
// repair mends from the file's length; nothing of either is sized by it.
// Each run is a child whose address space has no room for a bitmap or a
// list of that many records.
TEST_F(CursorVerifyRepairTest, ANextRecordNumberFarPastTheFileSizesNothing) {
#if BELVANE_ADDRESS_SANITIZER
  GTEST_SKIP() << "the sanitizer reserves its own address space";
#else
  const std::vector<TRow> rows = Rows();
  const std::string path = Dir.Path().string();
  for (const std::int32_t next : {std::numeric_limits<std::int32_t>::max(), std::int32_t{1} << 30}) {
    SCOPED_TRACE(next);
    PatchFile(DataFile(), kNextRecordNumberAt, I32(next));
    const int result = belvane::testing::RunInChild([&path] {
      std::ifstream statm("/proc/self/statm");
      std::uint64_t pages = 0;
      statm >> pages;
      const rlim_t room = static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE)) + (64u << 20);
      const rlimit limit{room, room};
      if (::setrlimit(RLIMIT_AS, &limit) != 0) return 2;
      TDataEngine childEngine;
      childEngine.Start("tarn.lck");
      TDataDirectory& childFolder =
          childEngine.CreateSession().OpenDataDirectory("Shop", path, false, false);
      std::vector<std::string> lines;
      const auto run = [&](bool verifyOnly) {
        TDataCursor cursor(childFolder);
        cursor.SetTableName("T");
        cursor.SetLogCallback(&lines, [](void* data, const std::string& line) {
          static_cast<std::vector<std::string>*>(data)->push_back(line);
        });
        return cursor.RepairTable(verifyOnly, false);
      };
      if (run(true)) return 3;
      if (std::find(lines.begin(), lines.end(), "Physical record count not correct") == lines.end()) return 4;
      run(false);
      return run(true) ? 0 : 5;
    });
    EXPECT_EQ(result, 0) << "255: the run raised, out of memory among others";
  }
  EXPECT_EQ(Rows(), rows);
#endif
}

TEST_F(CursorVerifyRepairTest, AChangedFieldByteIsReportedAndItsDigestStored) {
  PatchFile(DataFile(), RecordAt(3) + CodeOffset + 1, I32(1003));
  const std::string line = "Checksum for physical record # 3 (logical record ID of 3) is invalid and the data is "
                           "most likely corrupted";
  ExpectMended({line, "Indexes do not match record data and are invalid"},
               {line + ", error fixed", "Indexes do not match record data and are invalid, starting to fix indexes",
                "Invalid indexes fixed"});
  EXPECT_EQ(RowAt(Rows(), 3).Code, 1003);
  EXPECT_THAT(CodesByIndex("ByCode"), Contains(1003));
}

// A state byte neither live nor deleted leaves the record live with its
// data, also when a field byte changed with it: only a half-written append
// is dropped.
TEST_F(CursorVerifyRepairTest, ARecordStateNeitherLiveNorDeletedKeepsTheRecordLive) {
  // Record 4 (code 3) holds a memo of several blocks; record 3 none.
  const std::map<std::string, std::string> pristine = FolderFiles(Dir.Path());
  const std::vector<TRow> rows = Rows();
  struct TCase {
    const char* Name;
    std::int32_t Record;
    bool FieldChanged;  // so that the digest fails
  };
  for (const TCase& c : {TCase{"digest holds", 4, false}, TCase{"digest fails", 4, true},
                         TCase{"digest fails, no memo", 3, true}}) {
    SCOPED_TRACE(c.Name);
    for (const auto& [name, bytes] : pristine) std::ofstream(Dir.Path() / name, std::ios::binary) << bytes;
    PatchFile(DataFile(), RecordAt(c.Record) + RecordStateOffset, {7});
    if (c.FieldChanged) PatchFile(DataFile(), RecordAt(c.Record) + CodeOffset + 1, I32(900));
    const std::string line = "Invalid record state 7 for physical record # " + std::to_string(c.Record) +
                             " (logical record ID of " + std::to_string(c.Record) + ")";
    const std::string checksum = "Checksum for physical record # " + std::to_string(c.Record) +
                                 " (logical record ID of " + std::to_string(c.Record) +
                                 ") is invalid and the data is most likely corrupted";
    if (c.FieldChanged) {
      ExpectMended({line, checksum}, {line + ", error fixed", checksum + ", error fixed"});
    } else {
      ExpectMended({line}, {line + ", error fixed"});
    }
    const std::vector<TRow> after = Rows();
    ASSERT_EQ(after.size(), rows.size());
    for (TRow row : rows) {
      if (row.RecordNumber == c.Record && c.FieldChanged) row.Code = 900;
      EXPECT_EQ(RowAt(after, row.RecordNumber), row) << "record " << row.RecordNumber;
    }
    if (c.FieldChanged) {
      EXPECT_THAT(CodesByIndex("ByCode"), Contains(900));
    }
    Append(100, 2);
    EXPECT_TRUE(Run(true).Result);
  }
}

TEST_F(CursorVerifyRepairTest, AHeaderCountingNoBlobFieldsLosesNoBlobValue) {
  // The header's BLOB field count, 1, is changed to 0: the table opens
  // without its BLOB file, yet the memo field still names its chains.
  constexpr std::int64_t kBlobFieldCountAt = 49;
  const std::vector<TRow> rows = Rows();
  PatchFile(DataFile(), kBlobFieldCountAt, {0, 0});
  const std::string line = "Invalid BLOB field count in table header";
  ExpectMended({line}, {line + ", error fixed"});
  EXPECT_EQ(Rows(), rows);
}

TEST_F(CursorVerifyRepairTest, AStoredFieldSizeThatDisagreesWithItsTypeIsReportedAndDerivedAgain) {
  // The Code field (descriptor 2) stores 4 bytes; its stored size says 9.
  constexpr std::int64_t kCodeStoredSizeAt = 512 + 768 + 169;
  const std::vector<TRow> rows = Rows();
  PatchFile(DataFile(), kCodeStoredSizeAt, {9, 0});
  const std::string line = "Invalid physical field length for field Code in table header";
  ExpectMended({line}, {line + ", error fixed"});
  EXPECT_EQ(Rows(), rows);
}

TEST_F(CursorVerifyRepairTest, ABlobBlockSizeOutOfBoundsTakesTheOneSizeTheBlobFileFits) {
  // 64-byte blocks; the header's block size is damaged to values no BLOB
  // file may have.
  constexpr std::int64_t kBlockSizeAt = 51;
  const std::map<std::string, std::string> pristine = FolderFiles(Dir.Path());
  const std::vector<TRow> rows = Rows();
  for (const std::int32_t size : {0, 7, 65, 1 << 20}) {
    SCOPED_TRACE(size);
    for (const auto& [name, bytes] : pristine) std::ofstream(Dir.Path() / name, std::ios::binary) << bytes;
    PatchFile(DataFile(), kBlockSizeAt, I32(size));
    const std::string line = "Invalid BLOB block size in table header";
    ExpectMended({line}, {line + ", error fixed"});
    EXPECT_EQ(Rows(), rows);
    EXPECT_EQ(ReadI32LE(reinterpret_cast<const std::uint8_t*>(FileBytes(DataFile()).data()) + kBlockSizeAt), 64);
  }
}

TEST_F(CursorVerifyRepairTest, AnIndexPageSizeOutOfBoundsTakesTheSizeThePagesHaveOrTheDefault) {
  // 1,024-byte pages; the header's page size is damaged to 0.
  constexpr std::int64_t kPageSizeAt = 59;
  const std::map<std::string, std::string> pristine = FolderFiles(Dir.Path());
  const std::vector<TRow> rows = Rows();
  std::vector<std::int32_t> codes;
  for (const TRow& row : rows) codes.push_back(row.Code);
  std::sort(codes.begin(), codes.end());
  for (const bool torn : {false, true}) {
    SCOPED_TRACE(torn ? "no size fits the index file" : "one size fits");
    for (const auto& [name, bytes] : pristine) std::ofstream(Dir.Path() / name, std::ios::binary) << bytes;
    PatchFile(DataFile(), kPageSizeAt, I32(0));
    // Bytes past the last page: no page size divides the file any more.
    if (torn) std::ofstream(IndexFile(), std::ios::binary | std::ios::app) << std::string(100, '\0');
    const std::string line = torn ? "Index file for table T is missing or invalid" : "Invalid index page size in table header";
    ExpectMended({line}, {line + ", error fixed"});
    EXPECT_EQ(Rows(), rows);
    // The definitions stay and their indexes are whole again.
    EXPECT_EQ(CodesByIndex("ByCode"), codes);
    EXPECT_EQ(ReadI32LE(reinterpret_cast<const std::uint8_t*>(FileBytes(DataFile()).data()) + kPageSizeAt),
              torn ? 4096 : 1024);
  }
}

// An append into the head of the deleted-record chain, cut short: the
// header counts the new record (its RecordID the last handed out, the chain
// moved on), the slot holds its first bytes over the deleted record's, and
// no index entry names the slot (the deleted record's keys went with it).
// That slot was never a record: repair deletes it instead of storing its
// digest, verify says it will and why, and nothing else is lost.
TEST_F(CursorVerifyRepairTest, ALiveSlotWithAFailingDigestThatNoIndexKnowsIsDeletedNotRestamped) {
  const std::vector<TRow> rows = Rows();
  const std::string data = FileBytes(DataFile());
  const std::int32_t head = ReadI32LE(reinterpret_cast<const std::uint8_t*>(data.data()) + kFreeRecordHeadAt);
  ASSERT_EQ(head, 36);
  PatchFile(DataFile(), kFreeRecordHeadAt,
            I32(ReadI32LE(reinterpret_cast<const std::uint8_t*>(data.data()) + RecordAt(head) + RecordLinkOffset)));
  PatchFile(DataFile(), kRecordCountAt, I32(static_cast<std::int32_t>(rows.size()) + 1));
  PatchFile(DataFile(), kLastRecordIDAt, I32(kRecords + 1));
  PatchFile(DataFile(), RecordAt(head), {0});
  PatchFile(DataFile(), RecordAt(head) + RecordIDOffset, I32(kRecords + 1));
  PatchFile(DataFile(), RecordAt(head) + CodeOffset + 1, I32(1003));
  PatchFile(DataFile(), RecordAt(head) + NameOffset + 1, {'Z', 'Z'});
  const std::string line = "Checksum for physical record # 36 (logical record ID of 41) is invalid and the data is "
                           "most likely corrupted";
  const std::string reason = "Physical record # 36 (logical record ID of 41) was an append cut short: no index entry "
                             "names its slot";
  ExpectMended({line + ", physical record will be deleted", reason},
               {line + ", error fixed but physical record deleted", reason,
                "Invalid total record count of " + std::to_string(rows.size() + 1) + ", error fixed"});
  EXPECT_EQ(Rows(), rows);
  EXPECT_THAT(CodesByIndex("ByCode"), Not(Contains(1003)));
  EXPECT_EQ(CodesByIndex("ByCode").size(), rows.size());
}

TEST_F(CursorVerifyRepairTest, HeaderCountersBelowTheRecordsAreReportedAndRaised) {
  const std::vector<TRow> rows = Rows();
  PatchFile(DataFile(), kRecordCountAt, I32(0));
  PatchFile(DataFile(), kLastRecordIDAt, I32(7));
  PatchFile(DataFile(), kLastAutoIncAt, I32(0));
  ExpectMended({"Invalid total record count of 0", "Invalid next available record ID of 7"},
               {"Invalid total record count of 0, error fixed", "Invalid next available record ID of 7, error fixed"});
  EXPECT_EQ(Rows(), rows);
  auto cursor = NewCursor();
  EXPECT_EQ(cursor->ReadTableHeader().RecordCount, static_cast<std::int32_t>(rows.size()));
  EXPECT_EQ(cursor->ReadTableHeader().LastRecordID, kRecords);
}

TEST_F(CursorVerifyRepairTest, CountersAtTheLargestIntegerAreAlwaysReported) {
  PatchFile(DataFile(), kLastRecordIDAt, I32(2147483647));
  PatchFile(DataFile(), kLastAutoIncAt, I32(2147483647));
  ExpectMended({"Invalid next available record ID of 2147483647", "Invalid next available auto-increment value of 2147483647"},
               {"Invalid next available record ID of 2147483647, error fixed",
                "Invalid next available auto-increment value of 2147483647, error fixed"});
  EXPECT_EQ(NewCursor()->ReadTableHeader().LastRecordID, kRecords);
}

TEST_F(CursorVerifyRepairTest, ARepeatedOrZeroRecordIDGetsAValueNoRecordCarries) {
  // Record 4 repeats record 2's ID and record 7 carries none; the header's
  // counter is stale, so that counting on from it would give record 4 the ID
  // record 9 holds.
  PatchFile(DataFile(), RecordAt(4) + RecordIDOffset, I32(2));
  PatchFile(DataFile(), RecordAt(7) + RecordIDOffset, I32(0));
  PatchFile(DataFile(), kLastRecordIDAt, I32(8));
  for (const bool verifyOnly : {true, false}) {
    const TRun run = Run(verifyOnly);
    EXPECT_FALSE(run.Result);
    const std::string suffix = verifyOnly ? "" : ", error fixed";
    EXPECT_THAT(run.Lines, Contains("Record ID 2 for physical record # 4 is invalid" + suffix));
    EXPECT_THAT(run.Lines, Contains("Record ID 0 for physical record # 7 is invalid" + suffix));
  }
  const TRun again = Run(true);
  EXPECT_TRUE(again.Result) << ::testing::PrintToString(again.Lines);
  std::set<std::int32_t> ids;
  for (const TRow& row : Rows()) {
    EXPECT_TRUE(ids.insert(row.RecordID).second) << "ID " << row.RecordID << " repeated";
    EXPECT_NE(row.RecordID, 0);
  }
  EXPECT_GT(RowAt(Rows(), 4).RecordID, kRecords);
  EXPECT_GT(RowAt(Rows(), 7).RecordID, kRecords);
}

TEST_F(CursorVerifyRepairTest, ABlobReferenceOutsideTheFileIsEmptiedWithItsStamp) {
  // Record 1 (code 0) holds a memo; its reference now points past the file.
  PatchFile(DataFile(), RecordAt(1) + MemoOffset + 1, I32(100000));
  const std::string line = "Invalid BLOB offset into BLOB file for physical record # 1 (logical record ID of 1)";
  ExpectMended({line}, {line + ", error fixed"});
  const std::string slot = FileBytes(DataFile()).substr(static_cast<std::size_t>(RecordAt(1) + MemoOffset), 9);
  EXPECT_EQ(slot, std::string(9, '\0'));
  EXPECT_EQ(RowAt(Rows(), 1).Memo, "");
  EXPECT_EQ(RowAt(Rows(), 4).Memo, MemoOf(3));
}

TEST_F(CursorVerifyRepairTest, ABlobChainWhoseSizeDisagreesGetsTheCountedSize) {
  // Record 4 (code 3) holds a memo of several blocks; its first block's
  // stored size is changed.
  const std::string data = FileBytes(DataFile());
  const std::int32_t first = ReadI32LE(reinterpret_cast<const std::uint8_t*>(data.data()) + RecordAt(4) + MemoOffset + 1);
  ASSERT_GT(first, 0);
  const std::int64_t blockAt = 512 + static_cast<std::int64_t>(first - 1) * 64;
  PatchFile(BlobFile(), blockAt + 14, I32(MemoOf(3).size() + 40));
  const std::string line = "BLOB size mismatch in BLOB file for physical record # 4 (logical record ID of 4)";
  ExpectMended({line}, {line + ", error fixed"});
  EXPECT_EQ(RowAt(Rows(), 4).Memo, MemoOf(3));
}

TEST_F(CursorVerifyRepairTest, ABlobBlockWhoseUsedCountRunsPastTheBlockBreaksTheChainThere) {
  // Record 4 (code 3) holds a memo of several blocks of 46 data bytes. A
  // used count past the block is a block the cache cannot load: the chain
  // ends before it, and the block returns to the free chain.
  const std::string pristine = FileBytes(BlobFile());
  const std::string data = FileBytes(DataFile());
  const std::int32_t first = ReadI32LE(reinterpret_cast<const std::uint8_t*>(data.data()) + RecordAt(4) + MemoOffset + 1);
  ASSERT_GT(first, 0);
  const auto blockAt = [](std::int32_t number) { return 512 + static_cast<std::int64_t>(number - 1) * 64; };
  const std::int32_t second = ReadI32LE(reinterpret_cast<const std::uint8_t*>(pristine.data()) + blockAt(first) + 4);
  ASSERT_GT(second, 0);
  ASSERT_GT(MemoOf(3).size(), 92u);
  struct TCase {
    std::int32_t Block;
    std::string Line;
    std::string Memo;
  };
  const std::vector<TCase> cases = {
      {first, "Invalid BLOB offset in BLOB file for physical record # 4 (logical record ID of 4)", ""},
      {second, "Invalid intra-block pointer in BLOB file for physical record # 4 (logical record ID of 4)",
       MemoOf(3).substr(0, 46)},
  };
  const std::vector<TRow> rows = Rows();
  const std::string table = FileBytes(DataFile());
  const std::string index = FileBytes(IndexFile());
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Block);
    std::ofstream(DataFile(), std::ios::binary) << table;
    std::ofstream(IndexFile(), std::ios::binary) << index;
    std::ofstream(BlobFile(), std::ios::binary) << pristine;
    PatchFile(BlobFile(), blockAt(c.Block) + 8, {0xFF, 0x7F});
    ExpectMended({c.Line}, {c.Line + ", error fixed"});
    const std::vector<TRow> after = Rows();
    for (const TRow& row : rows) {
      TRow expected = row;
      if (row.RecordNumber == 4) expected.Memo = c.Memo;
      EXPECT_EQ(RowAt(after, row.RecordNumber), expected) << "record " << row.RecordNumber;
    }
    // The damaged block was freed: a new value may take it, and the table
    // stays sound.
    Append(100, 3);
    EXPECT_TRUE(Run(true).Result);
  }
}

TEST_F(CursorVerifyRepairTest, OfTwoRecordsCollidingInAUniqueIndexTheOneWhoseDigestHeldStays) {
  // Record 2 is changed on disk to carry record 9's code: its digest fails,
  // so record 9 keeps the key although it comes later.
  PatchFile(DataFile(), RecordAt(2) + CodeOffset + 1, I32(8));
  const TRun repair = Run(false);
  EXPECT_FALSE(repair.Result);
  EXPECT_THAT(repair.Lines, Contains("Error rebuilding index keys for physical record # 2 (logical record ID of 2), "
                                     "error fixed but physical record deleted"));
  const std::vector<TRow> rows = Rows();
  EXPECT_EQ(RowAt(rows, 2).RecordNumber, 0);
  EXPECT_EQ(RowAt(rows, 9).Code, 8);
  const TRun again = Run(true);
  EXPECT_TRUE(again.Result) << ::testing::PrintToString(again.Lines);
}

TEST_F(CursorVerifyRepairTest, AnIndexFileMissingOrNotOfThisEngineIsReportedWithoutWritingAndRebuiltByRepair) {
  const std::vector<TRow> rows = Rows();
  const std::string index = FileBytes(IndexFile());
  for (const bool missing : {true, false}) {
    SCOPED_TRACE(missing ? "missing" : "damaged signature");
    if (missing) {
      fs::remove(IndexFile());
    } else {
      std::ofstream(IndexFile(), std::ios::binary) << index;
      // A byte inside the signature, turned over.
      PatchFile(IndexFile(), 12, {static_cast<std::uint8_t>(~static_cast<std::uint8_t>(index[12]))});
    }
    const auto before = FolderFiles(Dir.Path());
    const TRun verify = Run(true);
    EXPECT_FALSE(verify.Result);
    EXPECT_THAT(verify.Lines, Contains("Index file for table T is missing or invalid"));
    EXPECT_TRUE(FolderFiles(Dir.Path()) == before) << "verify wrote to the table";

    const TRun repair = Run(false);
    EXPECT_FALSE(repair.Result);
    EXPECT_THAT(repair.Lines, Contains("Index file for table T is missing or invalid, error fixed"));
    EXPECT_EQ(Rows(), rows);
    const TRun again = Run(true);
    EXPECT_TRUE(again.Result) << ::testing::PrintToString(again.Lines);
    // Made anew under the spelling of its sibling files, not a second one.
    EXPECT_TRUE(fs::exists(IndexFile()));
    EXPECT_FALSE(fs::exists(Dir.Path() / "T.idx"));
    // The definitions a damaged file still holds are kept and their indexes
    // rebuilt; a missing file leaves nothing to keep them from.
    if (missing) {
      EXPECT_NE(ErrorCodeOf([&] { CodesByIndex("ByCode"); }), 0);
    } else {
      std::vector<std::int32_t> codes;
      for (const TRow& row : rows) codes.push_back(row.Code);
      std::sort(codes.begin(), codes.end());
      EXPECT_EQ(CodesByIndex("ByCode"), codes);
      EXPECT_EQ(CodesByIndex("ByName").size(), rows.size());
    }
  }
}

TEST_F(CursorVerifyRepairTest, ADamagedOrIncompleteDeletedRecordChainIsRelinked) {
  // Slots 6, 16, 26 and 36 are deleted; the chain runs 36, 26, 16, 6.
  struct TCase {
    const char* Name;
    std::function<void()> Damage;
    std::vector<std::string> Lines;
  };
  const std::vector<TCase> cases = {
      {"link to a live record",
       [this] { PatchFile(DataFile(), RecordAt(26) + RecordLinkOffset, I32(3)); },
       {"Invalid next free record pointer"}},
      {"link back to itself",
       [this] { PatchFile(DataFile(), RecordAt(16) + RecordLinkOffset, I32(16)); },
       {"Invalid next free record pointer"}},
      {"chain lost",
       [this] { PatchFile(DataFile(), kFreeRecordHeadAt, I32(0)); },
       {"Deleted physical record # 6 is not in the chain of free records",
        "Deleted physical record # 36 is not in the chain of free records"}},
  };
  const std::string data = FileBytes(DataFile());
  const std::vector<TRow> rows = Rows();
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::ofstream(DataFile(), std::ios::binary) << data;
    c.Damage();
    std::vector<std::string> fixed;
    for (const std::string& line : c.Lines) fixed.push_back(line + ", error fixed");
    ExpectMended(c.Lines, fixed);
    EXPECT_EQ(Rows(), rows);
  }
  // The relinked chain serves appends: the deleted slots are taken, every
  // record stays as it was.
  Append(100, 4);
  const std::vector<TRow> after = Rows();
  ASSERT_EQ(after.size(), rows.size() + 4);
  for (const TRow& row : rows) EXPECT_EQ(RowAt(after, row.RecordNumber), row);
  for (const std::int32_t slot : {6, 16, 26, 36}) EXPECT_GE(RowAt(after, slot).Code, 100);
  EXPECT_TRUE(Run(true).Result);
}

TEST_F(CursorVerifyRepairTest, FreeBlobBlocksNoChainListsAreReportedAndFreed) {
  // The deleted records' chains were given back; the header forgets them.
  PatchFile(BlobFile(), kFreeBlockHeadAt, I32(0));
  const TRun verify = Run(true);
  EXPECT_FALSE(verify.Result);
  const auto unused = std::count_if(verify.Lines.begin(), verify.Lines.end(), [](const std::string& line) {
    return line.find("Unused BLOB block # ") == 0 && line.find(" is not in the chain of free blocks") != std::string::npos;
  });
  EXPECT_GT(unused, 0);
  EXPECT_EQ(static_cast<std::size_t>(unused), verify.Lines.size()) << ::testing::PrintToString(verify.Lines);
  const TRun repair = Run(false);
  EXPECT_FALSE(repair.Result);
  EXPECT_TRUE(Run(true).Result);
  // An append takes the freed blocks (the three of the deleted memo) before
  // it grows the file.
  const auto size = fs::file_size(BlobFile());
  Append(100, 1);
  EXPECT_EQ(fs::file_size(BlobFile()), size);
  const std::vector<TRow> rows = Rows();
  const auto added = std::find_if(rows.begin(), rows.end(), [](const TRow& row) { return row.Code == 100; });
  ASSERT_NE(added, rows.end());
  EXPECT_EQ(added->Memo, MemoOf(100));
  EXPECT_TRUE(Run(true).Result);
}

TEST_F(CursorVerifyRepairTest, ABlobBlockTwoValuesHoldStaysWithTheLowerRecord) {
  // Record 7 (code 6) is made to name record 4's chain, stamp and all; its
  // digest does not cover BLOB fields and still holds.
  const std::string data = FileBytes(DataFile());
  const std::string slot4 = data.substr(static_cast<std::size_t>(RecordAt(4) + MemoOffset), 9);
  const std::int32_t first = ReadI32LE(reinterpret_cast<const std::uint8_t*>(slot4.data()) + 1);
  PatchFile(DataFile(), RecordAt(7) + MemoOffset, std::vector<std::uint8_t>(slot4.begin(), slot4.end()));
  const std::string line = "BLOB block # " + std::to_string(first) +
                           " of physical record # 7 (logical record ID of 7) is also held by another value";
  ExpectMended({line}, {line + ", error fixed"});
  const std::vector<TRow> rows = Rows();
  EXPECT_EQ(RowAt(rows, 4).Memo, MemoOf(3));
  EXPECT_EQ(RowAt(rows, 7).Memo, "");
  // A change of the kept value no longer reaches another record.
  Append(100, 3);
  EXPECT_EQ(RowAt(Rows(), 4).Memo, MemoOf(3));
  EXPECT_TRUE(Run(true).Result);
}

TEST_F(CursorVerifyRepairTest, AFreePageChainLeadingIntoATreeMarksTheIndexesInvalid) {
  const std::string index = FileBytes(IndexFile());
  const std::int32_t root = ReadI32LE(reinterpret_cast<const std::uint8_t*>(index.data()) + kPrimaryRootAt);
  PatchFile(IndexFile(), kFreePageHeadAt, I32(root));
  const std::vector<TRow> rows = Rows();
  ExpectMended({"Invalid free index page pointer", "Indexes do not match record data and are invalid"},
               {"Invalid free index page pointer, error fixed", "Invalid indexes fixed"});
  Append(100, 3);
  EXPECT_EQ(CodesByIndex("ByCode").size(), rows.size() + 3);
  EXPECT_TRUE(Run(true).Result);
}

TEST_F(CursorVerifyRepairTest, AnIndexPageLeftOutOrHeldTwiceIsReportedAndTheIndexesRebuilt) {
  // The index file's page count and the text index's parameter page.
  constexpr std::int64_t kNextPageAt = 29;
  constexpr std::int64_t kTextParamsPageAt = 162 + 4 * 31;
  const std::map<std::string, std::string> folderFiles = FolderFiles(Dir.Path());
  const std::string pristine = folderFiles.at("t.idx");
  const auto* header = reinterpret_cast<const std::uint8_t*>(pristine.data());
  const std::int32_t next = ReadI32LE(header + kNextPageAt);
  const std::int32_t params = ReadI32LE(header + kTextParamsPageAt);
  ASSERT_GT(params, 0);
  const std::vector<TRow> rows = Rows();
  struct TCase {
    std::string Name;
    std::function<void()> Damage;
    std::string Line;
  };
  const std::vector<TCase> cases = {
      // A page added to the file that no tree uses and no chain lists, as
      // a crash between growing the file and linking the page leaves it.
      {"leaked",
       [&] {
         std::ofstream(IndexFile(), std::ios::binary | std::ios::app) << std::string(1024, '\0');
         PatchFile(IndexFile(), kNextPageAt, I32(next + 1));
       },
       "Unused index page # " + std::to_string(next) + " is not in the chain of free pages"},
      // The free chain lists the page the text index keeps its parameters
      // on: the next new page would overwrite them.
      {"held twice", [&] { PatchFile(IndexFile(), kFreePageHeadAt, I32(params)); },
       "Index page # " + std::to_string(params) + " is held by more than one index or chain"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    for (const auto& [name, bytes] : folderFiles) std::ofstream(Dir.Path() / name, std::ios::binary) << bytes;
    c.Damage();
    ExpectMended({c.Line, "Indexes do not match record data and are invalid"},
                 {c.Line + ", error fixed", "Indexes do not match record data and are invalid, starting to fix indexes"});
    EXPECT_EQ(Rows(), rows);
    // Fresh trees on an emptied file: no page is left out.
    const std::string rebuilt = FileBytes(IndexFile());
    EXPECT_EQ(static_cast<std::int64_t>(rebuilt.size()),
              25088 + static_cast<std::int64_t>(ReadI32LE(reinterpret_cast<const std::uint8_t*>(rebuilt.data()) + kNextPageAt) - 1) * 1024);
    Append(100, 3);
    EXPECT_EQ(CodesByIndex("ByCode").size(), rows.size() + 3);
    EXPECT_TRUE(Run(true).Result);
  }
}

// One damage of the corruption set: a byte turned over, or a file cut.
struct TDamage {
  std::string Name;
  fs::path File;
  std::int64_t Offset = 0;
  // Cut the file to Offset instead of turning the byte over.
  bool Truncate = false;
  // Physical records whose own bytes (slot or BLOB blocks) the damage
  // touches: their values may change.
  std::set<std::int32_t> Touched;
};

TEST_F(CursorVerifyRepairTest, EveryDamageOfTheSetIsFoundMendedAndSparesTheUntouchedValues) {
  const std::map<std::string, std::string> pristine = FolderFiles(Dir.Path());
  const std::vector<TRow> rows = Rows();
  const std::string data = pristine.at("t.dat");
  const std::string index = pristine.at("t.idx");
  const std::string blob = pristine.at("t.blb");
  const auto recordAt = [&](std::int32_t number) {
    return static_cast<std::int64_t>(data.size()) - static_cast<std::int64_t>(41 - number) * RecordSize;
  };
  const std::int32_t memoBlock =
      ReadI32LE(reinterpret_cast<const std::uint8_t*>(data.data()) + recordAt(4) + MemoOffset + 1);
  const std::int64_t blockAt = 512 + static_cast<std::int64_t>(memoBlock - 1) * 64;
  const std::int32_t root = ReadI32LE(reinterpret_cast<const std::uint8_t*>(index.data()) + kPrimaryRootAt);
  // Pages follow the header and the index descriptors (25,088 bytes).
  const std::int64_t rootAt = 25088 + static_cast<std::int64_t>(root - 1) * 1024;

  constexpr auto kID = static_cast<std::int64_t>(RecordIDOffset);
  constexpr auto kHash = static_cast<std::int64_t>(RecordHashOffset);
  constexpr auto kLink = static_cast<std::int64_t>(RecordLinkOffset);
  std::vector<TDamage> damages = {
      {"data header record count", DataFile(), kRecordCountAt},
      {"data header last RecordID", DataFile(), kLastRecordIDAt + 3},
      {"data header free record head", DataFile(), kFreeRecordHeadAt},
      {"record RecordID", DataFile(), recordAt(3) + kID, false, {3}},
      {"record digest", DataFile(), recordAt(3) + kHash + 7, false, {3}},
      {"record field", DataFile(), recordAt(3) + CodeOffset + 1, false, {3}},
      {"deleted record link", DataFile(), recordAt(36) + kLink, false, {36}},
      {"index header free page head", IndexFile(), kFreePageHeadAt},
      {"index header root", IndexFile(), kPrimaryRootAt},
      {"primary root page keys", IndexFile(), rootAt + 20},
      {"BLOB header free block head", BlobFile(), kFreeBlockHeadAt},
      {"BLOB block prior link", BlobFile(), blockAt + 0, false, {4}},
      {"BLOB block next link", BlobFile(), blockAt + 4, false, {4}},
      {"BLOB block stamp", BlobFile(), blockAt + 10, false, {4}},
      {"BLOB block size", BlobFile(), blockAt + 14, false, {4}},
      {"BLOB block used count past the block", BlobFile(), blockAt + 9, false, {4}},
      {"data file cut at a record", DataFile(), recordAt(40), true, {40}},
      {"data file cut inside a record", DataFile(), recordAt(40) + 7, true, {40}},
      {"index file cut at a page", IndexFile(), static_cast<std::int64_t>(index.size()) - 1024, true},
      {"index file cut inside a page", IndexFile(), static_cast<std::int64_t>(index.size()) - 100, true},
      {"BLOB file cut inside a block", BlobFile(), static_cast<std::int64_t>(blob.size()) - 10, true},
  };
  // Every block of the last value's chain may go with a cut BLOB file.
  for (TDamage& damage : damages) {
    if (damage.File == BlobFile() && damage.Truncate) damage.Touched = {40, 37, 34};
  }

  for (const TDamage& damage : damages) {
    SCOPED_TRACE(damage.Name);
    for (const auto& [name, bytes] : pristine) std::ofstream(Dir.Path() / name, std::ios::binary) << bytes;
    if (damage.Truncate) {
      fs::resize_file(damage.File, static_cast<std::uintmax_t>(damage.Offset));
    } else {
      const std::string bytes = FileBytes(damage.File);
      PatchFile(damage.File, damage.Offset,
                {static_cast<std::uint8_t>(~static_cast<std::uint8_t>(bytes[static_cast<std::size_t>(damage.Offset)]))});
    }
    const auto damaged = FolderFiles(Dir.Path());
    TRun verify;
    EXPECT_EQ(ErrorCodeOf([&] { verify = Run(true); }), 0);
    EXPECT_FALSE(verify.Result);
    EXPECT_TRUE(FolderFiles(Dir.Path()) == damaged) << "verify wrote to the table";
    TRun repair;
    EXPECT_EQ(ErrorCodeOf([&] { repair = Run(false); }), 0);
    EXPECT_FALSE(repair.Result);
    const TRun again = Run(true);
    EXPECT_TRUE(again.Result) << ::testing::PrintToString(repair.Lines) << ::testing::PrintToString(again.Lines);
    const std::vector<TRow> after = Rows();
    for (const TRow& row : rows) {
      if (damage.Touched.count(row.RecordNumber) != 0) continue;
      EXPECT_EQ(RowAt(after, row.RecordNumber), row) << "record " << row.RecordNumber;
    }
  }
}

TEST_F(CursorVerifyRepairTest, GuardsRaiseBeforeTheTableIsOpened) {
  auto open = NewCursor();
  open->Open();
  EXPECT_EQ(ErrorCodeOf([&] { open->RepairTable(true, false); }), err::TableInUse);
  auto other = NewCursor();
  EXPECT_EQ(ErrorCodeOf([&] { other->RepairTable(true, false); }), err::AccessDenied);
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn

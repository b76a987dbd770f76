// What one repair keeps when a table's BLOB file header, the index file's
// version byte or the data header's BLOB block size lost a byte, and what
// verify, repair and upgrade say of it. The data file is whole in every
// case: every record is there afterwards with the values and the memo the
// test wrote, the table opens and reads through its indexes, and a second
// verify is clean.
//
// The BLOB header sweep sets each of bytes 0-33 to 0x00, to 0xFF and flips
// each of its bits in turn, one repair each, on the four table shapes. The
// sanitizer build flips two of the eight bits of each byte (a different two
// for each byte); BELVANE_CORRUPTION_FULL=1 flips all eight there too.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <tuple>
#include <string>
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
#include "support/Sanitizer.h"
#include "support/TempDir.h"
#include "tests/engine/cursor/RepairRunLog.h"
#include "tests/engine/storage/FieldFixture.h"

namespace tarn {
namespace {
namespace BELVANE_UNITY_ID {

namespace fs = std::filesystem;
using belvane::testing::FileBytes;
using belvane::testing::PatchFileBytes;
using belvane::testing::TempDir;
using testing::ErrorCodeOf;
using testing::MakeField;
using testing::MakeIndex;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr std::int16_t kGroup = 1;
constexpr std::int16_t kItem = 2;
constexpr std::int16_t kName = 3;
constexpr std::int16_t kMemo = 4;
constexpr std::int32_t kRecords = 14;
// The data header's BLOB block size.
constexpr std::int64_t kBlockSizeAt = 51;

// Record n: its key (Group alone, or Group and Item), a name, and a memo of
// MemoLength(n) characters (none for every fifth). Records 4 and 9 are
// deleted after the fill, so the BLOB file has free blocks.
std::int32_t GroupOf(std::int32_t n, bool twoFieldKey) { return twoFieldKey ? n / 3 : 100 - n; }
std::int32_t ItemOf(std::int32_t n) { return n % 3; }
std::string NameOf(std::int32_t n) { return "Lily" + std::string(1, static_cast<char>('a' + n % 7)) + std::to_string(n); }
std::size_t MemoLength(std::int32_t n) { return n % 5 == 0 ? 0 : 20 + static_cast<std::size_t>(n * 37 % 230); }
bool IsDeleted(std::int32_t n) { return n == 4 || n == 9; }

std::string MemoOf(std::int32_t n, std::size_t length) {
  std::string text;
  for (int i = 0; text.size() < length; ++i) text += "m" + std::to_string(n) + "w" + std::to_string(i) + " ";
  return text.substr(0, length);
}

struct TRow {
  std::int32_t RecordNumber = 0;
  std::int32_t Group = 0;
  std::int32_t Item = 0;
  std::string Name;
  std::string Memo;
  bool operator==(const TRow&) const = default;
};

std::ostream& operator<<(std::ostream& out, const TRow& row) {
  return out << "{#" << row.RecordNumber << " " << row.Group << "/" << row.Item << " " << row.Name << " memo "
             << row.Memo.size() << "}";
}

struct TShape {
  const char* Name;
  bool TwoFieldKey = false;
  bool Secondary = false;
  std::int32_t BlockSize = 64;
  // Enciphered with the password "Secret", which the session holds.
  bool Encrypted = false;
};

using TRun = testing::TRepairRunLog;
using TFiles = std::map<std::string, std::string>;

// Table t: Group Integer, Item Integer, Name String(20), Memo; the primary
// index on Group (or Group and Item), and, in some shapes, ByName.
class BlobHeaderRepairTest : public ::testing::Test {
 protected:
  BlobHeaderRepairTest() {
    engine.Start("tarn.lck");
    session = &engine.CreateSession();
    folder = &session->OpenDataDirectory("Shop", Dir.Path().string(), false, false);
  }

  void Create(const TShape& shape) {
    Shape = shape;
    for (const auto& entry : fs::directory_iterator(Dir.Path())) {
      if (entry.path().extension() != ".lck") fs::remove(entry.path());
    }
    TTableStructure structure;
    structure.Fields = {MakeField(kGroup, "Group", dt::Integer, 0, 0), MakeField(kItem, "Item", dt::Integer, 0, 0),
                        MakeField(kName, "Name", dt::String, 20, 0),
                        MakeField(kMemo, "Memo", dt::Blob, 0, 0, st::Memo)};
    structure.Indexes = {shape.TwoFieldKey ? MakeIndex("", {kGroup, kItem}) : MakeIndex("", {kGroup})};
    if (shape.Secondary) structure.Indexes.push_back(MakeIndex("ByName", {kName}, false));
    CreateTableFiles(*folder, "t",
                     {.Encrypted = shape.Encrypted,
                      .Password = shape.Encrypted ? "Secret" : "",
                      .IndexPageSize = 1024,
                      .BlobBlockSize = shape.BlockSize},
                     structure, {}, {});
    Fill();
    Pristine = Files();
  }

  std::unique_ptr<TDataCursor> NewCursor() {
    auto cursor = std::make_unique<TDataCursor>(*folder);
    cursor->SetTableName("T");
    return cursor;
  }

  void SetInteger(TDataCursor& cursor, std::int16_t field, std::vector<std::uint8_t>& image, std::int32_t value) {
    std::uint8_t bytes[4];
    WriteI32LE(bytes, value);
    cursor.SetFieldValue(field, image, false, false, bytes);
  }

  void Fill() {
    auto cursor = NewCursor();
    cursor->Open({.Exclusive = true, .NaturalOrderOnOpen = true});
    for (std::int32_t n = 1; n <= kRecords; ++n) {
      std::vector<std::uint8_t> image(cursor->GetRecordSize(), 0);
      SetInteger(*cursor, kGroup, image, GroupOf(n, Shape.TwoFieldKey));
      SetInteger(*cursor, kItem, image, ItemOf(n));
      const std::string name = NameOf(n);
      cursor->SetFieldValue(kName, image, false, false, reinterpret_cast<const std::uint8_t*>(name.c_str()));
      if (const std::size_t length = MemoLength(n); length != 0) {
        const std::string memo = MemoOf(n, length);
        cursor->OpenBlob(kMemo, image, {.Mode = TBlobOpenMode::ReadWrite, .FreeAfterWrite = true});
        cursor->PutBlob(kMemo, image, 0, static_cast<std::int32_t>(memo.size()),
                        reinterpret_cast<const std::uint8_t*>(memo.data()));
      }
      cursor->AppendRecord(image.data());
    }
    std::vector<std::uint8_t> record(cursor->GetRecordSize(), 0);
    cursor->SetToBegin();
    while (cursor->GetNextRecord(record.data()) == ReadOK) {
      if (IsDeleted(cursor->GetRecordNumber())) cursor->DeleteRecord(record.data(), false);
    }
    MemoOffset = cursor->GetFieldDesc(kMemo).Offset;
    cursor->Close();
  }

  // The live records as the test wrote them, in natural order.
  std::vector<TRow> Written() const {
    std::vector<TRow> rows;
    for (std::int32_t n = 1; n <= kRecords; ++n) {
      if (IsDeleted(n)) continue;
      rows.push_back({.RecordNumber = n,
                      .Group = GroupOf(n, Shape.TwoFieldKey),
                      .Item = ItemOf(n),
                      .Name = NameOf(n),
                      .Memo = MemoOf(n, MemoLength(n))});
    }
    return rows;
  }

  TFiles Files() const {
    TFiles files;
    for (const auto& entry : fs::directory_iterator(Dir.Path())) {
      if (entry.path().extension() != ".lck") files[entry.path().filename().string()] = FileBytes(entry.path());
    }
    return files;
  }

  void Restore() const {
    for (const auto& [name, bytes] : Pristine) std::ofstream(Dir.Path() / name, std::ios::binary) << bytes;
  }

  TRow ReadRow(TDataCursor& cursor, const std::vector<std::uint8_t>& record) {
    TRow row;
    row.RecordNumber = cursor.GetRecordNumber();
    std::uint8_t value[4] = {};
    cursor.GetFieldValue(kGroup, record, value);
    row.Group = ReadI32LE(value);
    cursor.GetFieldValue(kItem, record, value);
    row.Item = ReadI32LE(value);
    char name[22] = {};
    if (!cursor.GetFieldValue(kName, record, reinterpret_cast<std::uint8_t*>(name))) row.Name = name;
    std::vector<std::uint8_t> memo;
    if (cursor.ReadStoredBlob(cursor.GetFieldDesc(kMemo), record, memo)) row.Memo.assign(memo.begin(), memo.end());
    return row;
  }

  // Every live record through the index ("" natural order, "." the primary
  // index), its memo read whole.
  std::vector<TRow> Rows(const std::string& index = "") {
    auto cursor = NewCursor();
    cursor->Open({.NaturalOrderOnOpen = index.empty()});
    if (index == ".") cursor->SetIndexNumber(0);
    if (!index.empty() && index != ".") cursor->SetIndexName(index);
    std::vector<TRow> rows;
    std::vector<std::uint8_t> record(cursor->GetRecordSize(), 0);
    cursor->SetToBegin();
    while (cursor->GetNextRecord(record.data()) == ReadOK) rows.push_back(ReadRow(*cursor, record));
    return rows;
  }

  // The written rows in the order of the primary index and of ByName.
  std::vector<TRow> WrittenByKey() const {
    std::vector<TRow> rows = Written();
    std::sort(rows.begin(), rows.end(),
              [](const TRow& a, const TRow& b) { return std::tie(a.Group, a.Item) < std::tie(b.Group, b.Item); });
    return rows;
  }
  std::vector<TRow> WrittenByName() const {
    std::vector<TRow> rows = Written();
    std::stable_sort(rows.begin(), rows.end(), [](const TRow& a, const TRow& b) { return a.Name < b.Name; });
    return rows;
  }

  TRun Run(bool verifyOnly) { return testing::RunRepairLogged(*NewCursor(), verifyOnly); }

  static std::string Lines(const TRun& run) {
    std::string text;
    for (const std::string& line : run.Lines) text += " | " + line;
    return text;
  }

  // Verify (which must find the damage when mustReport, and writes
  // nothing), one repair, a second verify; then every record read in
  // natural order and through each index. Empty when all held, else what
  // went wrong.
  std::string RepairKeepsEverything(bool mustReport) {
    const TFiles damaged = Files();
    const TRun verify = Run(true);
    if (verify.Error != 0) return "verify raised " + std::to_string(verify.Error);
    if (mustReport && verify.Result) return "verify passed the damage";
    if (Files() != damaged) return "verify wrote to the table";
    const TRun repair = Run(false);
    if (repair.Error != 0) return "repair raised " + std::to_string(repair.Error) + Lines(repair);
    for (const std::string& line : repair.Lines) {
      if (line.find("cannot be fixed") != std::string::npos) return "repair could not fix: " + line;
    }
    const TRun again = Run(true);
    if (again.Error != 0 || !again.Result) {
      return "not sound after repair (" + std::to_string(again.Error) + ")" + Lines(repair) + " then" + Lines(again);
    }
    std::ostringstream fault;
    const auto compare = [&](const char* order, const std::string& index, const std::vector<TRow>& expected) {
      std::vector<TRow> rows;
      if (const int error = ErrorCodeOf([&] { rows = Rows(index); }); error != 0) {
        fault << order << ": read raised " << error;
      } else if (rows != expected) {
        fault << order << ": " << ::testing::PrintToString(rows) << Lines(repair);
      }
      return fault.str().empty();
    };
    if (!compare("natural order", "", Written())) return fault.str();
    if (!compare("primary index", ".", WrittenByKey())) return fault.str();
    if (Shape.Secondary && !compare("ByName", "ByName", WrittenByName())) return fault.str();
    return {};
  }

  fs::path File(const char* name) const { return Dir.Path() / name; }
  std::uint8_t PristineByte(const char* file, std::int64_t offset) const {
    return static_cast<std::uint8_t>(Pristine.at(file)[static_cast<std::size_t>(offset)]);
  }

  TempDir Dir;
  TDataEngine engine;
  TDataSession* session = nullptr;
  TDataDirectory* folder = nullptr;
  TShape Shape;
  TFiles Pristine;
  std::uint16_t MemoOffset = 0;
};

// The values one byte is given: 0x00, 0xFF and each bit flipped (the
// sanitizer build: two bits, chosen by the byte's offset), without the
// byte's own value.
std::vector<std::uint8_t> DamagesOf(std::uint8_t byte, std::int64_t offset) {
  const bool full = !BELVANE_ADDRESS_SANITIZER || std::getenv("BELVANE_CORRUPTION_FULL") != nullptr;
  std::vector<std::uint8_t> values = {0x00, 0xFF};
  for (int bit = 0; bit < 8; ++bit) {
    if (full || bit == offset % 8 || bit == (offset + 3) % 8) values.push_back(static_cast<std::uint8_t>(byte ^ (1 << bit)));
  }
  values.erase(std::remove(values.begin(), values.end(), byte), values.end());
  return values;
}

class BlobHeaderSweepTest : public BlobHeaderRepairTest, public ::testing::WithParamInterface<TShape> {};

// Bytes 0-7 (change counter, a word not used) and 33 (the changed flag,
// in memory only) carry nothing to check: the table must only stay whole.
// Every change of 8-32 (version, signature, free-chain head, block count)
// is reported by verify and mended by one repair.
TEST_P(BlobHeaderSweepTest, EveryByteOfTheBlobHeaderIsMendedKeepingEveryRecordAndMemo) {
  Create(GetParam());
  ASSERT_EQ(Rows(), Written());
  std::vector<std::string> faults;
  for (std::int64_t offset = 0; offset < 34; ++offset) {
    const std::uint8_t original = PristineByte("t.blb", offset);
    for (const std::uint8_t value : DamagesOf(original, offset)) {
      Restore();
      PatchFileBytes(File("t.blb"), offset, {value});
      const std::string fault = RepairKeepsEverything(offset >= 8 && offset < 33);
      if (!fault.empty()) {
        std::ostringstream line;
        line << "byte " << offset << " = 0x" << std::hex << static_cast<int>(value) << ": " << fault;
        faults.push_back(line.str().substr(0, 600));
      }
    }
  }
  std::string report;
  for (const std::string& fault : faults) report += fault + "\n";
  EXPECT_TRUE(faults.empty()) << faults.size() << " damages not mended:\n" << report;
}

INSTANTIATE_TEST_SUITE_P(Shapes, BlobHeaderSweepTest,
                         ::testing::Values(TShape{"OneFieldKey", false, false}, TShape{"OneFieldKeyAndIndex", false, true},
                                           TShape{"TwoFieldKey", true, false}, TShape{"TwoFieldKeyAndIndex", true, true}),
                         [](const auto& info) { return std::string(info.param.Name); });

// A BLOB header whose version or signature is not this engine's, beside a
// whole data file: the open still refuses it, verify names what is wrong
// and changes nothing, and repair gives the header back.
TEST_F(BlobHeaderRepairTest, ABlobHeaderOfAnotherVersionOrSignatureIsGivenBack) {
  struct TCase {
    const char* Name;
    std::int64_t From;
    std::vector<std::uint8_t> Bytes;
    int OpenError;
    std::vector<std::string> Lines;
  };
  const std::string version = "Invalid BLOB file version in header";
  const std::string signature = "Invalid BLOB file signature in header";
  const std::vector<TCase> cases = {
      {"version 0", 8, {0}, err::WrongVersion, {version}},
      {"version 5", 8, {5}, err::WrongVersion, {version}},
      {"version 0xFF", 8, {0xFF}, err::InvalidFile, {version}},
      {"a signature byte", 17, {0x00}, err::InvalidFile, {signature}},
      {"the first 34 bytes zeroed", 0, std::vector<std::uint8_t>(34, 0), err::WrongVersion, {version, signature}},
      {"the whole header zeroed", 0, std::vector<std::uint8_t>(512, 0), err::WrongVersion, {version, signature}},
  };
  Create({.Name = "", .TwoFieldKey = false, .Secondary = true});
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Restore();
    PatchFileBytes(File("t.blb"), c.From, c.Bytes);
    EXPECT_EQ(ErrorCodeOf([&] { Rows(); }), c.OpenError) << "a damaged header is never read as sound";
    const TRun verify = Run(true);
    for (const std::string& line : c.Lines) EXPECT_THAT(verify.Lines, Contains(line));
    const TRun repair = Run(false);
    for (const std::string& line : c.Lines) EXPECT_THAT(repair.Lines, Contains(line + ", error fixed"));
    Restore();
    PatchFileBytes(File("t.blb"), c.From, c.Bytes);
    EXPECT_EQ(RepairKeepsEverything(true), "");
    const std::string blob = FileBytes(File("t.blb"));
    EXPECT_EQ(static_cast<int>(blob[8]), 6);
  }
}

// An index file whose version byte says another version, beside a whole
// data file of this version: verify reports the index file, repair makes it
// anew with its definitions, and every index reads every record.
TEST_F(BlobHeaderRepairTest, AnIndexFileOfAnotherVersionIsRebuiltKeepingEveryRecord) {
  for (const std::uint8_t version : {0, 1, 5, 7, 0xFF}) {
    SCOPED_TRACE(static_cast<int>(version));
    Create({.Name = "", .TwoFieldKey = version % 2 == 0, .Secondary = true});
    PatchFileBytes(File("t.idx"), 8, {version});
    const TRun verify = Run(true);
    EXPECT_THAT(verify.Lines, Contains("Index file for table T is missing or invalid"));
    EXPECT_EQ(RepairKeepsEverything(true), "");
  }
}

// Upgrade of a table at this version does nothing, and says which of its
// files names another version, so that its caller knows nothing was
// converted and the table wants a repair.
TEST_F(BlobHeaderRepairTest, UpgradeNamesAFileOfTheTableAtAnotherVersion) {
  const auto upgrade = [&] {
    std::vector<std::string> log;
    auto cursor = NewCursor();
    cursor->SetLogCallback(&log, [](void* data, const std::string& line) {
      static_cast<std::vector<std::string>*>(data)->push_back(line);
    });
    EXPECT_EQ(ErrorCodeOf([&] { cursor->UpgradeTable(false, true); }), 0);
    return log;
  };
  const std::string aborted = "T is already at the highest table version of 4.00, upgrade aborted";
  const auto named = [](const char* file) {
    return "File " + std::string(file) + " of T is not at table version 4.00 and was not upgraded, repair the table "
           "to mend it";
  };
  struct TCase {
    const char* File;
    std::uint8_t Version;
  };
  // An enciphered table's headers are read with the session's password.
  for (const bool encrypted : {false, true}) {
    SCOPED_TRACE(encrypted ? "enciphered" : "plain");
    Create({.Name = "", .TwoFieldKey = false, .Secondary = false, .Encrypted = encrypted});
    EXPECT_EQ(upgrade(), std::vector<std::string>{aborted});
    for (const TCase& c : {TCase{"t.idx", 0}, TCase{"t.blb", 5}, TCase{"t.blb", 0xFF}}) {
      SCOPED_TRACE(std::string(c.File) + " " + std::to_string(c.Version));
      Restore();
      PatchFileBytes(File(c.File), 8, {c.Version});
      const TFiles before = Files();
      EXPECT_EQ(upgrade(), (std::vector<std::string>{aborted, named(c.File)}));
      EXPECT_EQ(Files(), before) << "nothing is converted";
      EXPECT_EQ(RepairKeepsEverything(true), "");
      EXPECT_EQ(upgrade(), std::vector<std::string>{aborted});
    }
  }
}

// The data header's BLOB block size changed into another size, valid or
// not: the blocks tell the size they were written with, the header gets it
// back, and no memo is emptied or cut.
TEST_F(BlobHeaderRepairTest, ADamagedBlockSizeInTheDataHeaderIsTakenFromTheBlocks) {
  struct TCase {
    std::int32_t Written;
    std::int64_t Byte;  // of the four of the size
    std::uint8_t Value;
    bool Encrypted = false;
  };
  const std::vector<TCase> cases = {
      {512, 52, 0x12},  // 4,608
      {512, 52, 0xFF},  // 65,280
      {512, 52, 0x04},  // 1,024
      {512, 52, 0x01},  // 256
      {512, 52, 0x03},  // 768
      {512, 51, 0x40},  // 576
      {512, 52, 0x00},  // 0
      {512, 51, 0x01},  // 513
      {512, 54, 0x80},  // negative
      {64, 51, 0x48},   // 72
      {64, 51, 0x80},   // 128
      {64, 52, 0x02},   // 576
      {64, 51, 0xC0},   // 192
      {64, 51, 0x00},   // 0
      {512, 52, 0x12, true},
      {64, 51, 0x80, true},
  };
  for (const TCase& c : cases) {
    std::ostringstream name;
    name << c.Written << (c.Encrypted ? " enciphered" : "") << ", byte " << c.Byte << " = 0x" << std::hex
         << static_cast<int>(c.Value);
    SCOPED_TRACE(name.str());
    if (Shape.BlockSize != c.Written || Shape.Encrypted != c.Encrypted || Pristine.empty()) {
      Create({.Name = "", .TwoFieldKey = false, .Secondary = true, .BlockSize = c.Written, .Encrypted = c.Encrypted});
    }
    Restore();
    PatchFileBytes(File("t.dat"), c.Byte, {c.Value});
    const TRun verify = Run(true);
    EXPECT_THAT(verify.Lines, Contains("Invalid BLOB block size in table header"));
    const TRun repair = Run(false);
    EXPECT_THAT(repair.Lines, Contains("Invalid BLOB block size in table header, error fixed"));
    for (const std::string& line : repair.Lines) {
      EXPECT_THAT(line, Not(HasSubstr("BLOB offset"))) << "no memo is emptied";
      EXPECT_THAT(line, Not(HasSubstr("not aligned"))) << "the BLOB file keeps its length";
    }
    Restore();
    PatchFileBytes(File("t.dat"), c.Byte, {c.Value});
    EXPECT_EQ(RepairKeepsEverything(true), "");
    const std::string data = FileBytes(File("t.dat"));
    EXPECT_EQ(ReadI32LE(reinterpret_cast<const std::uint8_t*>(data.data()) + kBlockSizeAt), c.Written);
    EXPECT_EQ(fs::file_size(File("t.blb")), Pristine.at("t.blb").size());
  }
}

// A memo whose chain repair cuts short comes back shorter: verify and
// repair name the record, the field and the sizes before and after.
TEST_F(BlobHeaderRepairTest, AMemoRepairShortensIsNamedWithItsSizeBeforeAndAfter) {
  Create({.Name = "", .TwoFieldKey = false, .Secondary = false, .BlockSize = 64});
  // Record 3: a memo of 20 + 111 = 131 characters in blocks of 46: 46, 46
  // and 39. Its third block's stamp overwritten cuts the chain after two.
  const std::int32_t n = 3;
  ASSERT_EQ(MemoLength(n), 131u);
  const std::string data = FileBytes(File("t.dat"));
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(data.data());
  const std::int32_t fieldCount = ReadU16LE(bytes + 47);
  const std::int32_t recordSize = ReadU16LE(bytes + 45);
  const std::int64_t record = 512 + 768 * fieldCount + static_cast<std::int64_t>(n - 1) * recordSize;
  const std::int32_t first = ReadI32LE(bytes + record + MemoOffset + 1);
  const std::string blob = FileBytes(File("t.blb"));
  const auto blockAt = [](std::int32_t block) { return 512 + static_cast<std::int64_t>(block - 1) * 64; };
  const std::int32_t second = ReadI32LE(reinterpret_cast<const std::uint8_t*>(blob.data()) + blockAt(first) + 4);
  const std::int32_t third = ReadI32LE(reinterpret_cast<const std::uint8_t*>(blob.data()) + blockAt(second) + 4);
  ASSERT_NE(third, 0);
  PatchFileBytes(File("t.blb"), blockAt(third) + 10, {0x5A, 0x5A, 0x5A, 0x5A});

  const std::string line =
      "BLOB value in field Memo for physical record # 3 (logical record ID of 3) holds 92 bytes, not 131";
  const TRun verify = Run(true);
  EXPECT_THAT(verify.Lines, Contains(line));
  const TRun repair = Run(false);
  EXPECT_THAT(repair.Lines, Contains(line + ", error fixed"));
  EXPECT_THAT(repair.Lines, Contains("Invalid intra-block pointer in BLOB file for physical record # 3 (logical record "
                                     "ID of 3), error fixed"));
  const TRun again = Run(true);
  EXPECT_TRUE(again.Result) << Lines(again);
  std::vector<TRow> expected = Written();
  for (TRow& row : expected) {
    if (row.RecordNumber == n) row.Memo = MemoOf(n, 92);
  }
  EXPECT_EQ(Rows(), expected);
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn

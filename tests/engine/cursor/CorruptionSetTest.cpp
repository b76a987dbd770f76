// The corruption set of verify and repair: from one sound table, every byte
// of the file headers, of the descriptors, of a few records, of a branch and
// a leaf page, of BLOB block headers and of every free chain is changed in
// turn, and the files are cut at and inside their unit boundaries. Each time
// verify reports the damage without writing a byte, one repair mends it, a
// second verify finds the table sound, and the table opens and reads: every
// record the damage did not reach holds the values the test wrote (known
// to the test, not read back before the damage), and a record whose bytes
// changed is still there. A repair may say "cannot be fixed" only of a
// field type or length nothing in the file gives back, and even then the
// table opens and its records read.
//
// Bytes that carry nothing a verify can check are listed as uncovered, each
// range with its reason; every other byte must be reported. The damages the
// engine does not yet mend are listed apart, each with what happens today.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/base/LittleEndian.h"
#include "engine/base/LocaleText.h"
#include "engine/cursor/DataCursor.h"
#include "engine/cursor/TableCreate.h"
#include "engine/storage/DataDirectory.h"
#include "engine/storage/DataEngine.h"
#include "engine/storage/DataSession.h"
#include "engine/base/EngineError.h"
#include "engine/storage/RecordImage.h"
#include "engine/storage/TableFileFormat.h"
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
using belvane::testing::RestoreTableFiles;
using belvane::testing::TableFiles;
using belvane::testing::TempDir;
using testing::ErrorCodeOf;
using testing::MakeField;
using testing::MakeIndex;

// The sanitizer build walks every k-th byte of each swept range, with k
// prime to every unit size so that the sample falls at ever other places.
#if BELVANE_ADDRESS_SANITIZER
constexpr std::int64_t kStep = 3;
#else
constexpr std::int64_t kStep = 1;
#endif

constexpr std::int16_t kName = 1;
constexpr std::int16_t kCode = 2;
constexpr std::int16_t kSerial = 3;
constexpr std::int16_t kMemo = 4;
constexpr int kRecords = 64;
constexpr std::int32_t kPageSize = 1024;
constexpr std::int32_t kBlockSize = 64;
constexpr std::int64_t kIndexHeaderArea = 512 + 32 * 768;
constexpr std::int64_t kDescriptorSize = 768;
constexpr auto kLink = static_cast<std::int64_t>(RecordLinkOffset);

// Codes deleted after the fill: single ones (some with a memo, whose blocks
// go to the free chain) and a run of neighbouring names (those of the
// letters n to z, NameOf), which empties pages of the name index.
bool IsDeleted(int code) { return code % 10 == 5 || code % 26 >= 13; }

std::string NameOf(int code) {
  // Mixed case: a case-insensitive flag turned on changes every key.
  return "Rose" + std::string(1, static_cast<char>('a' + code % 26)) + "Lane" + std::to_string(100 + code);
}

std::string MemoOf(int code) {
  std::string text;
  for (int i = 0; text.size() < 100 + static_cast<std::size_t>(code % 4) * 40; ++i) {
    text += "petal" + std::to_string(code) + "q" + std::to_string(i) + " ";
  }
  return text;
}

struct TRow {
  std::int32_t RecordNumber = 0;
  std::int32_t RecordID = 0;
  std::string Name;
  std::int32_t Code = 0;
  std::int32_t Serial = 0;
  std::string Memo;
  bool operator==(const TRow& other) const = default;
};

std::ostream& operator<<(std::ostream& out, const TRow& row) {
  return out << "{#" << row.RecordNumber << " id " << row.RecordID << " " << row.Name << " " << row.Code << " "
             << row.Serial << " memo " << row.Memo.size() << "}";
}

// The live records as written: code c in slot c + 1 with RecordID and
// Serial c + 1, a memo on every third.
std::vector<TRow> WrittenRows() {
  std::vector<TRow> rows;
  for (int code = 0; code < kRecords; ++code) {
    if (IsDeleted(code)) continue;
    rows.push_back({.RecordNumber = code + 1,
                    .RecordID = code + 1,
                    .Name = NameOf(code),
                    .Code = code,
                    .Serial = code + 1,
                    .Memo = code % 3 == 0 ? MemoOf(code) : ""});
  }
  return rows;
}

// The lines by which a repair may say it cannot fix a fault: a field type
// or a field length that nothing in the file gives back.
bool MayNotBeFixed(const std::string& line) {
  return line.rfind("Invalid field data type (Unknown) for field ", 0) == 0 ||
         (line.rfind("Invalid field length for field ", 0) == 0 &&
          line.find(" in table header (0), error cannot be fixed") != std::string::npos);
}

using TFiles = std::map<std::string, std::string>;

std::int32_t I32At(const std::string& bytes, std::int64_t offset) {
  return ReadI32LE(reinterpret_cast<const std::uint8_t*>(bytes.data()) + offset);
}

std::uint16_t U16At(const std::string& bytes, std::int64_t offset) {
  return ReadU16LE(reinterpret_cast<const std::uint8_t*>(bytes.data()) + offset);
}

// A byte range the sweep leaves out, and why no verify can see a change there.
struct TUncovered {
  std::string File;
  std::int64_t From = 0;
  std::int64_t To = 0;  // exclusive
  std::string Reason;
};

// A byte range the sweep changes byte by byte, and the physical records whose
// values may change with it.
struct TSwept {
  std::string What;
  std::string File;
  std::int64_t From = 0;
  std::int64_t To = 0;  // exclusive
  std::set<std::int32_t> Touched;
};

// A cut of a file to a length.
struct TCut {
  std::string What;
  std::string File;
  std::int64_t Length = 0;
  std::set<std::int32_t> Touched;
  // Not empty: the open refuses the file with one of these.
  std::set<int> RefusedWith;
};

// A byte range whose change the open refuses with one of Codes, before
// any run can look at the table.
struct TRefused {
  std::string File;
  std::int64_t From = 0;
  std::int64_t To = 0;  // exclusive
  std::set<int> Codes;
  std::string Reason;
};

// The folder of a test table T, its files' bytes as the test first wrote
// them, and their restoring.
class TTestTableFolder {
 protected:
  TTestTableFolder() {
    engine.Start("tarn.lck");
    session = &engine.CreateSession();
    folder = &session->OpenDataDirectory("Shop", Dir.Path().string(), false, false);
  }

  std::unique_ptr<TDataCursor> NewCursor() {
    auto cursor = std::make_unique<TDataCursor>(*folder);
    cursor->SetTableName("T");
    return cursor;
  }

  TFiles Files() const { return TableFiles(Dir.Path()); }

  // Every file of the folder as Pristine holds it, and no other.
  void Restore() const { RestoreTableFiles(Dir.Path(), Pristine); }

  TempDir Dir;
  TDataEngine engine;
  TDataSession* session = nullptr;
  TDataDirectory* folder = nullptr;
  TFiles Pristine;
};

class CorruptionSetTest : public ::testing::Test, protected TTestTableFolder {
 protected:
  CorruptionSetTest() {
    TTableStructure structure;
    structure.Fields = {MakeField(kName, "Name", dt::String, 40, 0), MakeField(kCode, "Code", dt::Integer, 0, 0),
                        MakeField(kSerial, "Serial", dt::Integer, 0, 0, st::AutoInc),
                        MakeField(kMemo, "Memo", dt::Blob, 0, 0, st::Memo)};
    structure.Indexes = {TIndexDescriptor(), MakeIndex("ByCode", {kCode}), MakeIndex("ByName", {kName}, false)};
    structure.TextIndex.KeyFields = {kName, kMemo};
    TTextIndexSettings words;
    words.StopWords = std::vector<std::string>{"and", "the"};
    CreateTableFiles(*folder, "t", {.IndexPageSize = kPageSize, .BlobBlockSize = kBlockSize}, structure, words, {});
    Fill();
    Pristine = Files();
    PristineRows = Rows();
    Layout();
  }

  // Codes 0 .. 63 in slots 1 .. 64, every third with a memo of two to five
  // blocks; then the codes IsDeleted names are deleted.
  void Fill() {
    auto cursor = NewCursor();
    cursor->Open({.Exclusive = true, .NaturalOrderOnOpen = true});
    for (int code = 0; code < kRecords; ++code) {
      std::vector<std::uint8_t> image = testing::NameCodeImage(*cursor, kName, NameOf(code), kCode, code);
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
      if (IsDeleted(ReadI32LE(record.data() + cursor->GetFieldDesc(kCode).Offset + 1))) {
        cursor->DeleteRecord(record.data(), false);
      }
    }
    RecordSize = cursor->GetRecordSize();
    MemoOffset = cursor->GetFieldDesc(kMemo).Offset;
    cursor->Close();
  }

  // The live records in natural order, values and BLOBs read whole.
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
      char name[42] = {};
      if (!cursor->GetFieldValue(kName, record, reinterpret_cast<std::uint8_t*>(name))) row.Name = name;
      std::uint8_t value[4] = {};
      cursor->GetFieldValue(kCode, record, value);
      row.Code = ReadI32LE(value);
      std::uint8_t serial[4] = {};
      cursor->GetFieldValue(kSerial, record, serial);
      row.Serial = ReadI32LE(serial);
      std::vector<std::uint8_t> memo;
      if (cursor->ReadStoredBlob(cursor->GetFieldDesc(kMemo), record, memo)) row.Memo.assign(memo.begin(), memo.end());
      rows.push_back(row);
    }
    return rows;
  }

  struct TRun {
    bool Result = false;
    int Error = 0;
    std::vector<std::string> Lines;
  };

  TRun Run(bool verifyOnly) {
    auto cursor = NewCursor();
    TRun run;
    cursor->SetLogCallback(&run.Lines, [](void* data, const std::string& line) {
      static_cast<std::vector<std::string>*>(data)->push_back(line);
    });
    run.Error = ErrorCodeOf([&] { run.Result = cursor->RepairTable(verifyOnly, false); });
    // Start and end lines left out.
    if (run.Lines.size() >= 2) run.Lines = std::vector<std::string>(run.Lines.begin() + 1, run.Lines.end() - 1);
    return run;
  }

  // Where things lie in the pristine files.
  void Layout() {
    const std::string& data = Pristine.at("t.dat");
    const std::string& index = Pristine.at("t.idx");
    const std::string& blob = Pristine.at("t.blb");
    FieldCount = U16At(data, 47);
    NextRecord = I32At(data, 29);
    for (std::int32_t n = I32At(data, 25); n != 0; n = I32At(data, RecordAt(n) + kLink)) {
      DeletedChain.push_back(n);
    }
    for (std::int32_t n = I32At(index, 25); n != 0; n = I32At(index, PageAt(n) + 7)) FreePages.push_back(n);
    for (std::int32_t n = I32At(blob, 25); n != 0; n = I32At(blob, BlockAt(n) + 4)) FreeBlocks.push_back(n);
  }

  std::int64_t RecordsAt() const { return 512 + kDescriptorSize * FieldCount; }
  std::int64_t RecordAt(std::int32_t number) const {
    return RecordsAt() + static_cast<std::int64_t>(number - 1) * RecordSize;
  }
  static std::int64_t PageAt(std::int32_t number) {
    return kIndexHeaderArea + static_cast<std::int64_t>(number - 1) * kPageSize;
  }
  static std::int64_t BlockAt(std::int32_t number) { return 512 + static_cast<std::int64_t>(number - 1) * kBlockSize; }

  std::vector<std::int32_t> ChainOf(std::int32_t number) const {
    const std::string& data = Pristine.at("t.dat");
    const std::string& blob = Pristine.at("t.blb");
    std::vector<std::int32_t> blocks;
    for (std::int32_t n = I32At(data, RecordAt(number) + MemoOffset + 1); n != 0; n = I32At(blob, BlockAt(n) + 4)) {
      blocks.push_back(n);
    }
    return blocks;
  }

  // The physical record whose memo chain holds block, 0 for none.
  std::int32_t OwnerOfBlock(std::int32_t block) const {
    for (std::int32_t r = 1; r < NextRecord; ++r) {
      for (const std::int32_t n : ChainOf(r)) {
        if (n == block) return r;
      }
    }
    return 0;
  }

  static bool InRanges(const std::vector<TUncovered>& ranges, const std::string& file, std::int64_t offset) {
    return std::any_of(ranges.begin(), ranges.end(), [&](const TUncovered& u) {
      return u.File == file && offset >= u.From && offset < u.To;
    });
  }

  // The change made to one byte: turned over, except that a 1 becomes 0, so
  // that a flag turns off rather than to another true value.
  static std::uint8_t Changed(std::uint8_t byte) { return byte == 1 ? 0 : static_cast<std::uint8_t>(~byte); }

  // One damage in full; returns what went wrong, empty when all held. The
  // records in touched may hold other values afterwards; unless mayLose
  // (the damage cut them off the file), they are still there, and with
  // blobOnly (the damage is to the BLOB file) only their memo may differ.
  std::string Check(const std::set<std::int32_t>& touched, const TRefused* refused, bool mayLose = false,
                    bool blobOnly = false) {
    std::ostringstream fault;
    const TFiles damaged = Files();
    const TRun verify = Run(true);
    if (refused != nullptr) {
      if (refused->Codes.count(verify.Error) == 0) {
        fault << "open not refused (error " << verify.Error << ", result " << verify.Result << ")";
      }
      return fault.str();
    }
    if (verify.Error != 0) return "verify raised " + std::to_string(verify.Error);
    if (verify.Result) return "verify passed the damage";
    if (Files() != damaged) return "verify wrote to the table";
    const TRun repair = Run(false);
    if (repair.Error != 0) return "repair raised " + std::to_string(repair.Error) + Lines(repair);
    if (repair.Result) return "repair returned true";
    for (const std::string& line : repair.Lines) {
      const std::string suffix = ", error cannot be fixed";
      const bool cannot =
          line.size() >= suffix.size() && line.compare(line.size() - suffix.size(), suffix.size(), suffix) == 0;
      if (cannot && !MayNotBeFixed(line)) return "repair could not fix: " + line + Lines(repair);
    }
    const TRun again = Run(true);
    if (again.Error != 0 || !again.Result) {
      return "not sound after repair: " + std::to_string(again.Error) + Lines(repair) + " then" + Lines(again);
    }
    std::vector<TRow> after;
    if (const int error = ErrorCodeOf([&] { after = Rows(); }); error != 0) return "read raised " + std::to_string(error);
    const std::vector<TRow> written = WrittenRows();
    for (const TRow& row : written) {
      const auto found = std::find_if(after.begin(), after.end(),
                                      [&](const TRow& a) { return a.RecordNumber == row.RecordNumber; });
      if (touched.count(row.RecordNumber) != 0) {
        if (found == after.end() && !mayLose) {
          fault << "record " << row.RecordNumber << " whose bytes changed was dropped" << Lines(repair);
          return fault.str();
        }
        if (found != after.end() && blobOnly) {
          TRow fields = *found;
          fields.Memo = row.Memo;
          if (!(fields == row)) {
            fault << "record " << row.RecordNumber << " lost a field other than its memo: " << *found << Lines(repair);
            return fault.str();
          }
        }
        continue;
      }
      if (found == after.end() || !(*found == row)) {
        fault << "record " << row.RecordNumber << " changed or lost";
        if (found != after.end()) fault << ": " << *found;
        fault << Lines(repair);
        return fault.str();
      }
    }
    for (const TRow& row : after) {
      const bool known = std::any_of(written.begin(), written.end(),
                                     [&](const TRow& w) { return w.RecordNumber == row.RecordNumber; });
      if (!known) {
        fault << "record " << row.RecordNumber << " came back: " << row << Lines(repair);
        return fault.str();
      }
    }
    return {};
  }

  static std::string Lines(const TRun& run) {
    std::string text;
    for (const std::string& line : run.Lines) text += " | " + line;
    return text;
  }

  // Every byte of every swept range not uncovered, then every cut; the
  // faults come back one line each.
  std::vector<std::string> Sweep(const std::vector<TSwept>& swept, const std::vector<TUncovered>& uncovered,
                                 const std::vector<TRefused>& refused, const std::vector<TCut>& cuts) {
    std::vector<std::string> faults;
    std::string lastKind;
    std::int64_t firstOffset = 0;
    std::int64_t lastOffset = 0;
    for (const TSwept& range : swept) {
      for (std::int64_t offset = range.From; offset < range.To; offset += kStep) {
        if (InRanges(uncovered, range.File, offset)) continue;
        Restore();
        const std::string bytes = FileBytes(Dir.Path() / range.File);
        std::string changed = bytes;
        changed[static_cast<std::size_t>(offset)] =
            static_cast<char>(Changed(static_cast<std::uint8_t>(bytes[static_cast<std::size_t>(offset)])));
        std::ofstream(Dir.Path() / range.File, std::ios::binary) << changed;
        const auto refusal = std::find_if(refused.begin(), refused.end(), [&](const TRefused& r) {
          return r.File == range.File && offset >= r.From && offset < r.To;
        });
        const std::string fault =
            Check(range.Touched, refusal == refused.end() ? nullptr : &*refusal, false, range.File == "t.blb");
        if (fault.empty()) continue;
        // Neighbouring bytes that fail alike make one line.
        const std::string kind = range.What + ": " + fault.substr(0, std::min<std::size_t>(fault.size(), 60));
        if (!faults.empty() && lastKind == kind && lastOffset + kStep == offset) {
          faults.back() = range.What + " " + range.File + " +" + std::to_string(firstOffset - range.From) + ".." +
                          std::to_string(offset - range.From) + ": " + fault;
        } else {
          firstOffset = offset;
          faults.push_back(range.What + " " + range.File + " +" + std::to_string(offset - range.From) + ": " + fault);
        }
        lastKind = kind;
        lastOffset = offset;
      }
    }
    for (const TCut& cut : cuts) {
      Restore();
      fs::resize_file(Dir.Path() / cut.File, static_cast<std::uintmax_t>(cut.Length));
      const TRefused refusal{.File = cut.File, .Codes = cut.RefusedWith};
      const bool blob = cut.File == "t.blb";
      const std::string fault = Check(cut.Touched, cut.RefusedWith.empty() ? nullptr : &refusal, !blob, blob);
      if (!fault.empty()) faults.push_back(cut.What + " " + cut.File + " cut to " + std::to_string(cut.Length) + ": " + fault);
    }
    return faults;
  }

  static std::string Report(const std::vector<std::string>& faults) {
    std::string text;
    for (const std::string& fault : faults) text += fault.substr(0, 400) + "\n";
    return text;
  }

  std::vector<TRow> PristineRows;
  std::uint16_t RecordSize = 0;
  std::uint16_t MemoOffset = 0;
  std::uint16_t FieldCount = 0;
  std::int32_t NextRecord = 0;
  std::vector<std::int32_t> DeletedChain;
  std::vector<std::int32_t> FreePages;
  std::vector<std::int32_t> FreeBlocks;
};

TEST_F(CorruptionSetTest, TheFixtureHasEveryKindOfUnitTheSweepDamages) {
  EXPECT_EQ(PristineRows, WrittenRows());
  EXPECT_GE(DeletedChain.size(), 2u);
  EXPECT_GE(FreePages.size(), 1u);
  EXPECT_GE(FreeBlocks.size(), 2u);
  EXPECT_GE(ChainOf(4).size(), 3u);
}


TEST_F(CorruptionSetTest, DataFile) {
  std::vector<TSwept> swept = {{"header", "t.dat", 0, 512, {}},
                               {"descriptors", "t.dat", 512, RecordsAt(), {}}};
  // Record 4 holds a memo of several blocks, 5 none, 64 is the last slot.
  for (const std::int32_t r : {4, 5, 64}) {
    swept.push_back({"record " + std::to_string(r), "t.dat", RecordAt(r), RecordAt(r + 1), {r}});
  }
  for (const std::int32_t r : DeletedChain) {
    swept.push_back({"deleted-record link", "t.dat", RecordAt(r) + kLink, RecordAt(r) + kLink + 4, {}});
  }
  std::vector<TUncovered> uncovered = {
      {"t.dat", 0, 8, "change counter and a word not used"},
      {"t.dat", 33, 36, "last RecordID turned higher: a counter above every ID is sound"},
      {"t.dat", 37, 40, "last auto-increment value turned higher: sound as well"},
      {"t.dat", 55, 59, "the BLOB version counter only draws new stamps: any value serves"},
      {"t.dat", 63, 172, "time of the last write and the description"},
      {"t.dat", 173, 189, "password check value, not read for a table that is not enciphered"},
      {"t.dat", 193, 512, "user versions, the in-memory changed flag and bytes not used"},
  };
  for (std::int64_t i = 0; i < FieldCount; ++i) {
    const std::int64_t at = 512 + kDescriptorSize * i;
    const std::vector<TUncovered> field = {
        {"t.dat", at + 3, at + 63, "name characters: each change makes another name the checks accept"},
        {"t.dat", at + 63, at + 164, "field description"},
        {"t.dat", at + 171, at + 172, "stored scale, derived from the declared scale whenever it is read"},
        {"t.dat", at + 174, at + 176, "required flag and character case: applied to values as they are written"},
        {"t.dat", at + 177, at + 277, "minimum text past its length byte, or any text of a String field"},
        {"t.dat", at + 278, at + 378, "maximum text, likewise"},
        {"t.dat", at + 379, at + 479, "default text, likewise"},
        {"t.dat", at + 481, at + 485, "in memory only"},
        {"t.dat", at + 486, at + 768, "in memory only"},
    };
    uncovered.insert(uncovered.end(), field.begin(), field.end());
    if (i + 1 != kMemo) uncovered.push_back({"t.dat", at + 479, at + 480, "compression level of a field that is no BLOB"});
    if (i + 1 == kMemo) {
      uncovered.push_back({"t.dat", at + 485, at + 486, "hidden flag of a BLOB field: out of the digest either way"});
    }
    if (i + 1 == kName) {
      uncovered.push_back({"t.dat", at + 176, at + 479, "every text is a valid String minimum, maximum or default"});
    }
  }
  for (const std::int32_t r : {4, 5, 64}) {
    const std::int64_t at = RecordAt(r);
    uncovered.push_back({"t.dat", at + kLink, at + kLink + 4, "a live slot's link is not read"});
    uncovered.push_back({"t.dat", at + MemoOffset + 9, at + RecordSize,
                         "padding: the digest of a table with BLOB fields is taken over its fields alone"});
  }
  uncovered.push_back({"t.dat", RecordAt(5) + MemoOffset + 5, RecordAt(5) + MemoOffset + 9,
                       "the stamp of an empty BLOB value names no block"});
  const std::vector<TRefused> refused = {
      {"t.dat", 8, 25, {err::InvalidFile, err::WrongVersion}, "version byte and signature digest"},
      {"t.dat", 172, 173, {err::PasswordRequired}, "encrypted flag: the open asks for the password of a table that has none"},
      {"t.dat", 189, 193, {err::LocaleNotAvailable}, "a locale this machine lacks: its keys cannot be compared"},
  };
  const std::vector<TCut> cuts = {
      {"at the last record", "t.dat", RecordAt(64), {64}},
      {"inside the last record", "t.dat", RecordAt(64) + 13, {64}},
      {"inside the descriptors", "t.dat", 512 + 700, {}, {err::InvalidFile}},
      {"inside the header", "t.dat", 100, {}, {err::InvalidFile}},
  };
  const auto faults = Sweep(swept, uncovered, refused, cuts);
  EXPECT_TRUE(faults.empty()) << Report(faults);
}

TEST_F(CorruptionSetTest, IndexFile) {
  const std::string& index = Pristine.at("t.idx");
  // The name index (number 2) has a branch root over its leaves.
  const std::int32_t root = I32At(index, 34 + 4 * 2);
  ASSERT_EQ(index[static_cast<std::size_t>(PageAt(root))], 0) << "the name index has no branch level";
  const std::uint16_t keyLength = U16At(index, 512 + kDescriptorSize * 2 + 61);
  const std::int32_t leaf = I32At(index, PageAt(root) + 13 + keyLength);
  const auto entriesEnd = [&](std::int32_t page, std::int64_t entry) {
    return PageAt(page) + 13 + U16At(index, PageAt(page) + 1) * entry;
  };
  std::vector<TSwept> swept = {{"header", "t.idx", 0, 512, {}}};
  for (const std::int64_t n : {0, 1, 2, 31}) {
    swept.push_back({"descriptor " + std::to_string(n), "t.idx", 512 + kDescriptorSize * n,
                     512 + kDescriptorSize * (n + 1), {}});
  }
  swept.push_back({"branch page", "t.idx", PageAt(root), PageAt(root + 1), {}});
  swept.push_back({"leaf page", "t.idx", PageAt(leaf), PageAt(leaf + 1), {}});
  // The first free page whole, the chain's links on every one.
  swept.push_back({"free page", "t.idx", PageAt(FreePages.front()), PageAt(FreePages.front()) + 13, {}});
  for (const std::int32_t n : FreePages) swept.push_back({"free-page link", "t.idx", PageAt(n) + 7, PageAt(n) + 11, {}});

  std::vector<TUncovered> uncovered = {
      {"t.idx", 0, 8, "change counter and a word not used"},
      {"t.idx", 34 + 4 * 3, 34 + 4 * 31, "roots of the slots past the secondary index count: not interpreted"},
      {"t.idx", 290, 512, "the in-memory changed flag and bytes not used"},
      {"t.idx", PageAt(root) + 11, PageAt(root) + 13, "data size: read on compressed leaf pages only"},
      {"t.idx", PageAt(leaf) + 11, PageAt(leaf) + 13, "data size: read on compressed leaf pages only"},
      {"t.idx", entriesEnd(root, keyLength + 8), PageAt(root + 1), "nothing is stored after the last entry"},
      {"t.idx", entriesEnd(leaf, keyLength + 4), PageAt(leaf + 1), "nothing is stored after the last entry"},
      {"t.idx", PageAt(FreePages.front()) + 3, PageAt(FreePages.front()) + 7, "a free page's prior link is not read"},
      {"t.idx", PageAt(FreePages.front()) + 11, PageAt(FreePages.front()) + 13, "a free page's data size is not read"},
  };
  for (const std::int64_t n : {0, 1, 2, 31}) {
    const std::int64_t at = 512 + kDescriptorSize * n;
    const std::uint8_t nameLength = static_cast<std::uint8_t>(index[static_cast<std::size_t>(at)]);
    const std::uint8_t keyFields = static_cast<std::uint8_t>(index[static_cast<std::size_t>(at + 130)]);
    const std::vector<TUncovered> descriptor = {
        {"t.idx", at + 1 + nameLength, at + 61, "name past its length byte"},
        {"t.idx", at + 63, at + 126, "not used"},
        {"t.idx", at + 126, at + 127, "whole-index descending flag: keys are ordered by the per-field flags"},
        {"t.idx", at + 131 + keyFields, at + 259, "descending flags past the key fields"},
        // The list ends at the first of two zeros; nothing after is read.
        {"t.idx", at + 259 + 2 * (keyFields + 2), at + 515, "key field numbers past the end of the list"},
        {"t.idx", at + 516, at + 768, "rebuild and remove marks (ignored by readers) and zero bytes"},
    };
    uncovered.insert(uncovered.end(), descriptor.begin(), descriptor.end());
    if (n != 31) uncovered.push_back({"t.idx", at + 1, at + 1 + nameLength, "name characters: another valid name"});
    if (n != 2) {
      uncovered.push_back({"t.idx", at + 127, at + 128, "case-insensitive flag of an index without String keys"});
    }
    if (n == 0 || n == 1) {
      uncovered.push_back({"t.idx", at + 515, at + 516, "no-key-count flag of an index whose root is a leaf"});
    }
    if (n == 31) {
      uncovered.push_back({"t.idx", at + 131, at + 131 + keyFields, "descending flags: the words' keys do not use them"});
    }
  }
  const std::int64_t size = static_cast<std::int64_t>(index.size());
  const std::vector<TCut> cuts = {
      {"at the last page", "t.idx", size - kPageSize, {}},
      {"inside the last page", "t.idx", size - 300, {}},
      {"at the first page", "t.idx", kIndexHeaderArea, {}},
      {"inside the descriptors", "t.idx", 512 + 1000, {}},
      {"inside the header", "t.idx", 100, {}},
  };
  const auto faults = Sweep(swept, uncovered, {}, cuts);
  EXPECT_TRUE(faults.empty()) << Report(faults);
}

TEST_F(CorruptionSetTest, BlobFile) {
  const std::string& blob = Pristine.at("t.blb");
  std::vector<TSwept> swept = {{"header", "t.blb", 0, 512, {}}};
  const std::vector<std::int32_t> chain = ChainOf(4);
  for (const std::int32_t n : chain) swept.push_back({"block header", "t.blb", BlockAt(n), BlockAt(n) + 18, {4}});
  swept.push_back({"free block", "t.blb", BlockAt(FreeBlocks.front()), BlockAt(FreeBlocks.front()) + 18, {}});
  for (const std::int32_t n : FreeBlocks) swept.push_back({"free-block link", "t.blb", BlockAt(n) + 4, BlockAt(n) + 8, {}});
  std::vector<TUncovered> uncovered = {
      {"t.blb", 0, 8, "change counter and a word not used"},
      {"t.blb", 33, 512, "the in-memory changed flag and bytes not used"},
      {"t.blb", BlockAt(FreeBlocks.front()), BlockAt(FreeBlocks.front()) + 4, "a free block's prior link is not read"},
      {"t.blb", BlockAt(FreeBlocks.front()) + 10, BlockAt(FreeBlocks.front()) + 18,
       "a free block's stamp and size are not read"},
  };
  for (std::size_t i = 1; i < chain.size(); ++i) {
    uncovered.push_back({"t.blb", BlockAt(chain[i]) + 14, BlockAt(chain[i]) + 18,
                         "the value's size is read from its first block only"});
  }
  const std::int64_t size = static_cast<std::int64_t>(blob.size());
  const auto last = static_cast<std::int32_t>((size - 512) / kBlockSize);
  const std::int32_t owner = OwnerOfBlock(last);
  std::set<std::int32_t> memoRecords;
  for (std::int32_t r = 1; r < NextRecord; ++r) {
    if (!ChainOf(r).empty()) memoRecords.insert(r);
  }
  const std::vector<TCut> cuts = {
      {"at the last block", "t.blb", size - kBlockSize, {owner}},
      {"inside the last block", "t.blb", size - 20, {owner}},
      {"at the first block", "t.blb", 512, memoRecords},
      {"inside the header", "t.blb", 100, {}, {err::InvalidFile}},
  };
  // The data file is whole: a BLOB header's version byte and signature are
  // given back like its other fields.
  const auto faults = Sweep(swept, uncovered, {}, cuts);
  EXPECT_TRUE(faults.empty()) << Report(faults);
}

// ---- One byte at a time, on tables of several shapes ------------------------
//
// Every byte of the data header and of the index header, and every byte of
// each index descriptor in use, is set to 0x00, to 0xFF and flipped bit by
// bit in turn; every bit of each field byte of the last and of a middle
// record is flipped, and each byte before their fields (state, link,
// RecordID, digest) is set to those values too, the state byte to every
// one of them, "deleted" included. Each time verify writes nothing, one
// repair leaves a
// table that opens and a second verify finds sound, and every record holds
// the values the test wrote, memos whole; a record whose own byte changed
// keeps its other fields, and goes only when its key now equals another
// record's. A repair refuses only a damage that cannot be told from another
// engine's or another machine's table (the signature, a version above this
// engine's, the encrypted flag, a locale this machine lacks): verify and
// repair then raise an error naming the file and the header field, and no
// byte of any file changes.
//
// CI runs a sample: every byte, with three of its values (the data header),
// two (the index header, the records; every value of a record's state
// byte) or one (the index descriptors),
// chosen in turn so that neighbouring bytes take different ones; the
// sanitizer build every third of those. BELVANE_CORRUPTION_FULL=1 runs
// every value of every byte.

struct TTableShape {
  const char* Name;
  bool Memo;
  bool Secondary;
  bool TwoFieldKey;
};

constexpr TTableShape kShapes[] = {
    {"MemoSecondaryOneFieldKey", true, true, false},
    {"PlainTwoFieldKey", false, false, true},
    {"MemoTwoFieldKey", true, false, true},
    {"SecondaryOneFieldKey", false, true, false},
};

enum class TSweptPart { DataHeader, Records, RecordSystemBytes, IndexHeader, IndexDescriptors };

constexpr const char* kSweptParts[] = {"DataHeader", "Records", "RecordSystemBytes", "IndexHeader",
                                       "IndexDescriptors"};

void PrintTo(const TTableShape& shape, std::ostream* out) { *out << shape.Name; }
void PrintTo(TSweptPart part, std::ostream* out) { *out << kSweptParts[static_cast<int>(part)]; }

constexpr std::int16_t kFieldA = 1;
constexpr std::int16_t kFieldB = 2;
constexpr std::int16_t kFieldName = 3;
constexpr std::int16_t kFieldMemo = 4;
constexpr std::int32_t kSweepRecords = 12;
// The last slot and one in the middle are the records whose bytes change.
constexpr std::int32_t kMiddleRecord = 6;

bool IsSweepDeleted(std::int32_t n) { return n == 4 || n == 9; }

bool FullSweep() {
  return std::getenv("BELVANE_CORRUPTION_FULL") != nullptr;
}

// What one record holds, null values absent.
struct TSweepRow {
  std::int32_t RecordNumber = 0;
  std::optional<std::int32_t> A;
  std::optional<std::int32_t> B;
  std::optional<std::string> Name;
  std::string Memo;
  bool operator==(const TSweepRow& other) const = default;
};

std::ostream& operator<<(std::ostream& out, const TSweepRow& row) {
  out << "{#" << row.RecordNumber << " a " << (row.A ? std::to_string(*row.A) : "null") << " b "
      << (row.B ? std::to_string(*row.B) : "null") << " " << row.Name.value_or("null") << " memo " << row.Memo.size()
      << "}";
  return out;
}

// What a refused damage raises: the code, and the header field named.
struct TRefusal {
  int Code = 0;
  std::string Field;
};

// An error a run raised, with what it names.
struct TRaised {
  int Code = 0;
  std::string Table;
  std::string Field;
};

class CorruptionSweepTest : public ::testing::TestWithParam<std::tuple<TTableShape, TSweptPart>>,
                            protected TTestTableFolder {
 protected:
  CorruptionSweepTest() {
    Shape = std::get<0>(GetParam());
    TTableStructure structure;
    structure.Fields = {MakeField(kFieldA, "A", dt::Integer, 0, 0), MakeField(kFieldB, "B", dt::Integer, 0, 0),
                        MakeField(kFieldName, "Name", dt::String, 20, 0)};
    if (Shape.Memo) structure.Fields.push_back(MakeField(kFieldMemo, "Memo", dt::Blob, 0, 0, st::Memo));
    structure.Indexes = {MakeIndex("", Shape.TwoFieldKey ? std::vector<std::int16_t>{kFieldA, kFieldB}
                                                         : std::vector<std::int16_t>{kFieldA})};
    if (Shape.Secondary) structure.Indexes.push_back(MakeIndex("ByName", {kFieldName}, false));
    CreateTableFiles(*folder, "t", {.IndexPageSize = 1024, .BlobBlockSize = 64}, structure, {}, {});
    Fill();
    Pristine = Files();
  }

  // Record n's values as written: with a two-field key, A counts groups of
  // four and B runs 1 .. 4 within them, so that A alone repeats; names
  // repeat every fifth record.
  TSweepRow Written(std::int32_t n) const {
    TSweepRow row;
    row.RecordNumber = n;
    row.A = Shape.TwoFieldKey ? 1 + (n - 1) / 4 : n;
    row.B = Shape.TwoFieldKey ? 1 + (n - 1) % 4 : n % 3;
    row.Name = "Rose" + std::string(1, static_cast<char>('a' + n % 5));
    if (Shape.Memo && n % 2 == 1) {
      std::string memo;
      for (int i = 0; memo.size() < 40 + static_cast<std::size_t>(n) * 9; ++i) {
        memo += "m" + std::to_string(n) + "w" + std::to_string(i) + " ";
      }
      row.Memo = memo;
    }
    return row;
  }

  std::vector<TSweepRow> WrittenRows() const {
    std::vector<TSweepRow> rows;
    for (std::int32_t n = 1; n <= kSweepRecords; ++n) {
      if (!IsSweepDeleted(n)) rows.push_back(Written(n));
    }
    return rows;
  }

  void Fill() {
    auto cursor = NewCursor();
    cursor->Open({.Exclusive = true, .NaturalOrderOnOpen = true});
    for (std::int32_t n = 1; n <= kSweepRecords; ++n) {
      const TSweepRow row = Written(n);
      std::vector<std::uint8_t> image(cursor->GetRecordSize(), 0);
      std::uint8_t value[4];
      WriteI32LE(value, *row.A);
      cursor->SetFieldValue(kFieldA, image, false, false, value);
      WriteI32LE(value, *row.B);
      cursor->SetFieldValue(kFieldB, image, false, false, value);
      cursor->SetFieldValue(kFieldName, image, false, false, reinterpret_cast<const std::uint8_t*>(row.Name->c_str()));
      if (!row.Memo.empty()) {
        cursor->OpenBlob(kFieldMemo, image, {.Mode = TBlobOpenMode::ReadWrite, .FreeAfterWrite = true});
        cursor->PutBlob(kFieldMemo, image, 0, static_cast<std::int32_t>(row.Memo.size()),
                        reinterpret_cast<const std::uint8_t*>(row.Memo.data()));
      }
      cursor->AppendRecord(image.data());
    }
    std::vector<std::uint8_t> record(cursor->GetRecordSize(), 0);
    cursor->SetToBegin();
    while (cursor->GetNextRecord(record.data()) == ReadOK) {
      if (IsSweepDeleted(cursor->GetRecordNumber())) cursor->DeleteRecord(record.data(), false);
    }
    RecordSize = cursor->GetRecordSize();
    for (const std::int16_t field : {kFieldA, kFieldB, kFieldName, kFieldMemo}) {
      if (field == kFieldMemo && !Shape.Memo) continue;
      const TFieldDescriptor& desc = cursor->GetFieldDesc(field);
      FieldBytes.push_back({field, desc.Offset, static_cast<std::int64_t>(desc.Offset) + desc.PhysicalSize + 1});
    }
    cursor->Close();
  }

  std::vector<TSweepRow> Rows() {
    auto cursor = NewCursor();
    cursor->Open({.NaturalOrderOnOpen = true});
    std::vector<TSweepRow> rows;
    std::vector<std::uint8_t> record(cursor->GetRecordSize(), 0);
    cursor->SetToBegin();
    while (cursor->GetNextRecord(record.data()) == ReadOK) {
      TSweepRow row;
      row.RecordNumber = cursor->GetRecordNumber();
      std::uint8_t value[4] = {};
      if (!cursor->GetFieldValue(kFieldA, record, value)) row.A = ReadI32LE(value);
      if (!cursor->GetFieldValue(kFieldB, record, value)) row.B = ReadI32LE(value);
      char name[22] = {};
      if (!cursor->GetFieldValue(kFieldName, record, reinterpret_cast<std::uint8_t*>(name))) row.Name = name;
      std::vector<std::uint8_t> memo;
      if (Shape.Memo && cursor->ReadStoredBlob(cursor->GetFieldDesc(kFieldMemo), record, memo)) {
        row.Memo.assign(memo.begin(), memo.end());
      }
      rows.push_back(row);
    }
    return rows;
  }

  struct TSweepRun {
    bool Result = false;
    TRaised Raised;
    std::vector<std::string> Lines;
  };

  TSweepRun Run(bool verifyOnly) {
    auto cursor = NewCursor();
    TSweepRun run;
    cursor->SetLogCallback(&run.Lines, [](void* data, const std::string& line) {
      static_cast<std::vector<std::string>*>(data)->push_back(line);
    });
    try {
      run.Result = cursor->RepairTable(verifyOnly, false);
    } catch (const ETarnEngineError& error) {
      run.Raised = {error.ErrorCode, error.ErrorTableName, error.ErrorFieldName};
    }
    // The start and end lines left out; a run that raised has no end line.
    std::erase_if(run.Lines, [](const std::string& line) {
      return line.rfind("Verification of table ", 0) == 0 || line.rfind("Repair of table ", 0) == 0;
    });
    return run;
  }

  static std::string Lines(const TSweepRun& run) {
    std::string text;
    for (const std::string& line : run.Lines) text += " | " + line;
    return text;
  }

  // A refused damage: both runs raise what is expected and write nothing.
  std::string CheckRefused(const TRefusal& refusal) {
    const TFiles damaged = Files();
    for (const bool verifyOnly : {true, false}) {
      const TSweepRun run = Run(verifyOnly);
      const std::string what = verifyOnly ? "verify" : "repair";
      if (run.Raised.Code != refusal.Code) {
        return what + " raised " + std::to_string(run.Raised.Code) + " (result " + std::to_string(run.Result) +
               "), not " + std::to_string(refusal.Code) + Lines(run);
      }
      if (run.Raised.Table.find("t.dat") == std::string::npos || run.Raised.Field != refusal.Field) {
        return what + "'s error names '" + run.Raised.Table + "' and '" + run.Raised.Field + "'";
      }
      if (Files() != damaged) return what + " wrote to the table";
    }
    return {};
  }

  // Whether record n, its bytes changed in field, may be gone: its key
  // field now holds the key of another live record.
  bool KeyCollides(const TSweepRow& damaged) const {
    for (const TSweepRow& row : WrittenRows()) {
      if (row.RecordNumber == damaged.RecordNumber || !damaged.A || row.A != damaged.A) continue;
      if (!Shape.TwoFieldKey || (damaged.B && row.B == damaged.B)) return true;
    }
    return false;
  }

  // Record touched (0 for none) has its field's bytes changed; its key, as
  // far as the test can tell, is collides.
  std::string CheckKept(std::int32_t touched, std::int16_t field) {
    const TFiles damaged = Files();
    const TSweepRun verify = Run(true);
    if (verify.Raised.Code != 0) return "verify raised " + std::to_string(verify.Raised.Code) + Lines(verify);
    if (Files() != damaged) return "verify wrote to the table";
    const TSweepRun repair = Run(false);
    if (repair.Raised.Code != 0) return "repair raised " + std::to_string(repair.Raised.Code) + Lines(repair);
    const TSweepRun again = Run(true);
    if (again.Raised.Code != 0 || !again.Result) {
      return "not sound after one repair: " + std::to_string(again.Raised.Code) + Lines(repair) + " then" +
             Lines(again);
    }
    std::vector<TSweepRow> after;
    if (const int error = ErrorCodeOf([&] { after = Rows(); }); error != 0) {
      return "read raised " + std::to_string(error) + Lines(repair);
    }
    std::ostringstream fault;
    const std::vector<TSweepRow> written = WrittenRows();
    for (const TSweepRow& row : written) {
      const auto found = std::find_if(after.begin(), after.end(),
                                      [&](const TSweepRow& a) { return a.RecordNumber == row.RecordNumber; });
      if (row.RecordNumber != touched) {
        if (found == after.end() || !(*found == row)) {
          fault << "record " << row.RecordNumber << " changed or lost";
          if (found != after.end()) fault << ": " << *found;
          return fault.str() + Lines(repair);
        }
        continue;
      }
      if (found == after.end()) {
        // Only a key equal to another record's unique key loses its record.
        if (!KeyCollides(DamagedKey(row, damaged.at("t.dat")))) {
          return "record " + std::to_string(touched) + " was dropped" + Lines(repair);
        }
        continue;
      }
      TSweepRow expected = row;
      if (field == kFieldA) expected.A = found->A;
      if (field == kFieldB) expected.B = found->B;
      if (field == kFieldName) expected.Name = found->Name;
      if (field == kFieldMemo) expected.Memo = found->Memo;
      if (!(*found == expected)) {
        fault << "record " << touched << " lost a field it kept: " << *found;
        return fault.str() + Lines(repair);
      }
    }
    for (const TSweepRow& row : after) {
      const bool known = std::any_of(written.begin(), written.end(),
                                     [&](const TSweepRow& w) { return w.RecordNumber == row.RecordNumber; });
      if (!known) {
        fault << "record " << row.RecordNumber << " came back: " << row;
        return fault.str() + Lines(repair);
      }
    }
    return {};
  }

  // The key fields of record probe as the damaged data file holds them.
  TSweepRow DamagedKey(TSweepRow probe, const std::string& bytes) const {
    const std::int64_t at = RecordAt(probe.RecordNumber);
    for (const auto& [field, from, to] : FieldBytes) {
      if (field != kFieldA && field != kFieldB) continue;
      std::optional<std::int32_t> value;
      if (bytes[static_cast<std::size_t>(at + from)] != 0) value = I32At(bytes, at + from + 1);
      (field == kFieldA ? probe.A : probe.B) = value;
    }
    return probe;
  }

  std::int64_t RecordAt(std::int32_t n) const {
    const std::int64_t fields = Shape.Memo ? 4 : 3;
    return 512 + kDescriptorSize * fields + static_cast<std::int64_t>(n - 1) * RecordSize;
  }

  // The values byte takes in turn; the sample takes count of them, starting
  // at a place that moves with the offset.
  static std::vector<std::uint8_t> Values(std::uint8_t original, std::int64_t offset, std::size_t count) {
    std::vector<std::uint8_t> values;
    for (const int value : {0x00, 0xFF}) {
      if (value != original) values.push_back(static_cast<std::uint8_t>(value));
    }
    for (int bit = 0; bit < 8; ++bit) {
      const auto value = static_cast<std::uint8_t>(original ^ (1 << bit));
      if (std::find(values.begin(), values.end(), value) == values.end()) values.push_back(value);
    }
    return Sample(values, offset, count);
  }

  static std::vector<std::uint8_t> Sample(const std::vector<std::uint8_t>& values, std::int64_t offset,
                                          std::size_t count) {
    if (FullSweep() || values.size() <= count) return values;
    std::vector<std::uint8_t> sample;
    for (std::size_t i = 0; i < count; ++i) {
      sample.push_back(values[(static_cast<std::size_t>(offset) * count + i) % values.size()]);
    }
    return sample;
  }

  // The sanitizer build takes every third change of the sample.
  bool Skipped() {
#if BELVANE_ADDRESS_SANITIZER
    return !FullSweep() && Changes++ % 3 != 0;
#else
    return false;
#endif
  }

  // Changes byte offset of file to each value; expected says what must
  // happen. The faults come back one line each.
  using TExpected = std::function<std::string(std::uint8_t value)>;
  void SweepByte(const std::string& file, std::int64_t offset, const std::vector<std::uint8_t>& values,
                 const TExpected& expected, std::vector<std::string>& faults) {
    for (const std::uint8_t value : values) {
      if (Skipped()) continue;
      Restore();
      std::string bytes = Pristine.at(file);
      bytes[static_cast<std::size_t>(offset)] = static_cast<char>(value);
      std::ofstream(Dir.Path() / file, std::ios::binary) << bytes;
      const std::string fault = expected(value);
      if (!fault.empty()) {
        std::ostringstream line;
        line << file << " byte " << offset << " := 0x" << std::hex << static_cast<int>(value) << " (was 0x"
             << static_cast<int>(static_cast<std::uint8_t>(Pristine.at(file)[static_cast<std::size_t>(offset)]))
             << "): " << fault.substr(0, 500);
        faults.push_back(line.str());
      }
    }
  }

  std::uint8_t PristineByte(const std::string& file, std::int64_t offset) const {
    return static_cast<std::uint8_t>(Pristine.at(file)[static_cast<std::size_t>(offset)]);
  }

  // The data header's bytes whose damage a repair may refuse.
  TExpected DataHeaderExpectation(std::int64_t offset) {
    return [this, offset](std::uint8_t value) -> std::string {
      if (offset >= 9 && offset < 25) return CheckRefused({err::InvalidFile, "signature"});
      if (offset == 8 && value > TableFormatVersion) return CheckRefused({err::InvalidFile, "version"});
      if (offset == 172 && value != 0) return CheckRefused({err::PasswordRequired, "encrypted flag"});
      if (offset >= 189 && offset < 193) {
        std::string bytes = Pristine.at("t.dat");
        bytes[static_cast<std::size_t>(offset)] = static_cast<char>(value);
        const auto locale = static_cast<std::uint32_t>(I32At(bytes, 189));
        if (locale != 0 && !IsLocaleInstalled(locale)) {
          return CheckRefused({err::LocaleNotAvailable, "locale identifier"});
        }
      }
      return CheckKept(0, 0);
    };
  }

  void SweepDataHeader(std::vector<std::string>& faults) {
    for (std::int64_t offset = 0; offset < 198; ++offset) {
      SweepByte("t.dat", offset, Values(PristineByte("t.dat", offset), offset, 3), DataHeaderExpectation(offset),
                faults);
    }
  }

  void SweepRecords(std::vector<std::string>& faults) {
    for (const std::int32_t n : {kMiddleRecord, kSweepRecords}) {
      for (const auto& [field, from, to] : FieldBytes) {
        for (std::int64_t offset = RecordAt(n) + from; offset < RecordAt(n) + to; ++offset) {
          const std::uint8_t original = PristineByte("t.dat", offset);
          std::vector<std::uint8_t> flips;
          for (int bit = 0; bit < 8; ++bit) flips.push_back(static_cast<std::uint8_t>(original ^ (1 << bit)));
          SweepByte("t.dat", offset, Sample(flips, offset, 2),
                    [this, n, field = field](std::uint8_t) { return CheckKept(n, field); }, faults);
        }
      }
    }
  }

  // The bytes before a record's fields: its state, its link (the record's
  // own number in a live slot), its RecordID and its digest. The state
  // byte takes every value of the set, "deleted" (1) among them: one byte
  // does not outweigh the digest, the index entries and the header's count
  // that all say the record is live.
  void SweepRecordSystemBytes(std::vector<std::string>& faults) {
    for (const std::int32_t n : {kMiddleRecord, kSweepRecords}) {
      for (std::int64_t offset = RecordAt(n); offset < RecordAt(n) + static_cast<std::int64_t>(RecordFieldsOffset); ++offset) {
        const std::uint8_t original = PristineByte("t.dat", offset);
        const bool state = offset == RecordAt(n) + static_cast<std::int64_t>(RecordStateOffset);
        std::vector<std::uint8_t> values = Values(original, offset, state ? 16 : 2);
        SweepByte("t.dat", offset, values, [this, n](std::uint8_t) { return CheckKept(n, 0); }, faults);
      }
    }
  }

  void SweepIndexBytes(std::int64_t from, std::int64_t to, std::size_t count, std::vector<std::string>& faults) {
    for (std::int64_t offset = from; offset < to; ++offset) {
      const std::vector<std::uint8_t> values = Values(PristineByte("t.idx", offset), offset, count);
      SweepByte("t.idx", offset, values, [this](std::uint8_t) { return CheckKept(0, 0); }, faults);
    }
  }

  static std::string Report(const std::vector<std::string>& faults) {
    std::string text = std::to_string(faults.size()) + " damages not mended:\n";
    for (const std::string& fault : faults) text += fault + "\n";
    return text;
  }

  TTableShape Shape{};
  std::uint16_t RecordSize = 0;
  struct TFieldBytes {
    std::int16_t Field;
    std::int64_t From;  // in the record
    std::int64_t To;    // exclusive
  };
  std::vector<TFieldBytes> FieldBytes;
  std::size_t Changes = 0;
};

TEST_P(CorruptionSweepTest, EveryValueOfEveryByteKeepsEveryRecord) {
  std::vector<std::string> faults;
  switch (std::get<1>(GetParam())) {
    case TSweptPart::DataHeader:
      SweepDataHeader(faults);
      break;
    case TSweptPart::Records:
      SweepRecords(faults);
      break;
    case TSweptPart::RecordSystemBytes:
      SweepRecordSystemBytes(faults);
      break;
    case TSweptPart::IndexHeader:
      SweepIndexBytes(0, 291, 2, faults);
      break;
    case TSweptPart::IndexDescriptors: {
      const std::int64_t secondary = Shape.Secondary ? 1 : 0;
      SweepIndexBytes(512, 512 + kDescriptorSize * (secondary + 1), 1, faults);
      break;
    }
  }
  EXPECT_TRUE(faults.empty()) << Report(faults);
}

std::string SweepName(const ::testing::TestParamInfo<std::tuple<TTableShape, TSweptPart>>& info) {
  return std::string(std::get<0>(info.param).Name) + "_" + kSweptParts[static_cast<int>(std::get<1>(info.param))];
}

INSTANTIATE_TEST_SUITE_P(Shapes, CorruptionSweepTest,
                         ::testing::Combine(::testing::ValuesIn(kShapes),
                                            ::testing::Values(TSweptPart::DataHeader, TSweptPart::Records,
                                                              TSweptPart::RecordSystemBytes, TSweptPart::IndexHeader,
                                                              TSweptPart::IndexDescriptors)),
                         SweepName);

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn

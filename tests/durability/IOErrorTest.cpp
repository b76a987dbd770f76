// I/O errors under a table: a workload of appends, edits, deletes, a
// committed transaction, an index build and an optimise runs with forced
// flush while the fault-injecting file system fails one write or sync. The
// engine must raise its write error naming the table, never report success
// or crash; afterwards the table verifies (or repair mends it) and every
// change that returned before the failure is there.
//
// Each run is a child process, so that what the failing engine keeps in
// memory dies with it, as it would when the program is closed.
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <climits>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/base/FileSystem.h"
#include "engine/base/LittleEndian.h"
#include "engine/cursor/DataCursor.h"
#include "engine/cursor/TableCreate.h"
#include "engine/storage/DataDirectory.h"
#include "engine/storage/DataEngine.h"
#include "engine/storage/DataSession.h"
#include "support/FaultFileSystem.h"
#include "support/Sanitizer.h"
#include "support/TempDir.h"
#include "tests/engine/storage/FieldFixture.h"

namespace tarn::testing {
namespace {
namespace BELVANE_UNITY_ID {

using belvane::testing::TempDir;

constexpr std::int16_t kName = 1;
constexpr std::int16_t kCode = 2;
constexpr std::int16_t kMemo = 3;

// Name String(20) (ByName), Code Integer (ByCode, unique), Memo a memo in
// 64-byte blocks, so that most values take a chain.
TTableStructure ShopStructure() {
  TTableStructure structure;
  structure.Fields = {MakeField(kName, "Name", dt::String, 20, 0), MakeField(kCode, "Code", dt::Integer, 0, 0),
                      MakeField(kMemo, "Memo", dt::Blob, 0, 0, st::Memo)};
  structure.Indexes = {TIndexDescriptor(), MakeIndex("ByCode", {kCode}), MakeIndex("ByName", {kName}, false)};
  return structure;
}

struct TRow {
  std::string Name;
  std::string Memo;
  bool operator==(const TRow&) const = default;
};
using TRows = std::map<std::int32_t, TRow>;  // by code

std::string MemoOf(std::int32_t code, int version) {
  return "memo " + std::to_string(code) + "/" + std::to_string(version) + " " +
         std::string(static_cast<std::size_t>(40 + code * 30), static_cast<char>('a' + code));
}

// An engine with the shop folder and its table T, flushing every change.
struct TShop {
  explicit TShop(const std::string& path) {
    Engine.Start("tarn.lck");
    Session = &Engine.CreateSession();
    Session->SetForceBufferFlush(true);
    Folder = &Session->OpenDataDirectory("Shop", path, false, false);
  }
  std::unique_ptr<TDataCursor> NewCursor() {
    auto cursor = std::make_unique<TDataCursor>(*Folder);
    cursor->SetTableName("T");
    return cursor;
  }
  TDataEngine Engine;
  TDataSession* Session = nullptr;
  TDataDirectory* Folder = nullptr;
};

// The changes of the workload, each with what it does to the rows.
class TWorkload {
 public:
  explicit TWorkload(TShop& shop) : FShop(shop) {}

  struct TStep {
    std::function<void(TWorkload&)> Run;
    std::function<void(TRows&)> Apply;
  };

  static std::vector<TStep> Steps() {
    std::vector<TStep> steps;
    for (std::int32_t code = 1; code <= 6; ++code) {
      steps.push_back({[code](TWorkload& w) { w.Append(code, code % 2 == 0); },
                       [code](TRows& rows) { rows[code] = {Name(code, 0), code % 2 == 0 ? MemoOf(code, 0) : ""}; }});
    }
    steps.push_back({[](TWorkload& w) { w.Edit(2, 1); }, [](TRows& rows) { rows[2] = {Name(2, 1), MemoOf(2, 1)}; }});
    steps.push_back({[](TWorkload& w) { w.Edit(3, 1); }, [](TRows& rows) { rows[3] = {Name(3, 1), MemoOf(3, 1)}; }});
    steps.push_back({[](TWorkload& w) { w.Delete(1); }, [](TRows& rows) { rows.erase(1); }});
    steps.push_back({[](TWorkload& w) { w.Delete(4); }, [](TRows& rows) { rows.erase(4); }});
    steps.push_back({[](TWorkload& w) { w.Transaction(); },
                     [](TRows& rows) {
                       rows[7] = {Name(7, 0), MemoOf(7, 0)};
                       rows[8] = {Name(8, 0), ""};
                     }});
    steps.push_back({[](TWorkload& w) { w.BuildIndex(); }, [](TRows&) {}});
    steps.push_back({[](TWorkload& w) { w.Optimise(); }, [](TRows&) {}});
    return steps;
  }

  static std::string Name(std::int32_t code, int version) {
    return "N" + std::to_string(code) + "v" + std::to_string(version);
  }

 private:
  TDataCursor& Cursor() {
    if (!FCursor) {
      FCursor = FShop.NewCursor();
      FCursor->Open({.NaturalOrderOnOpen = true});
    }
    return *FCursor;
  }

  void Fill(std::vector<std::uint8_t>& image, std::int32_t code, int version, bool memo) {
    TDataCursor& cursor = Cursor();
    const std::string name = Name(code, version);
    cursor.SetFieldValue(kName, image, false, false, reinterpret_cast<const std::uint8_t*>(name.c_str()));
    std::uint8_t value[4];
    WriteI32LE(value, code);
    cursor.SetFieldValue(kCode, image, false, false, value);
    if (memo) {
      const std::string text = MemoOf(code, version);
      cursor.OpenBlob(kMemo, image, {.Mode = TBlobOpenMode::ReadWrite, .FreeAfterWrite = true});
      cursor.TruncateBlob(kMemo, image, 0);
      cursor.PutBlob(kMemo, image, 0, static_cast<std::int32_t>(text.size()),
                     reinterpret_cast<const std::uint8_t*>(text.data()));
    }
  }

  void Append(std::int32_t code, bool memo) {
    std::vector<std::uint8_t> image(Cursor().GetRecordSize(), 0);
    Fill(image, code, 0, memo);
    Cursor().AppendRecord(image.data());
  }

  // The record of Code as current record, read for editing when Edit.
  std::vector<std::uint8_t> Find(std::int32_t code, bool edit) {
    TDataCursor& cursor = Cursor();
    std::vector<std::uint8_t> record(cursor.GetRecordSize(), 0);
    cursor.SetToBegin();
    while (cursor.GetNextRecord(record.data()) == ReadOK) {
      std::uint8_t value[4] = {};
      cursor.GetFieldValue(kCode, record, value);
      if (ReadI32LE(value) != code) continue;
      EXPECT_EQ(cursor.GetCurrentRecord(record.data(), edit), ReadOK);
      return record;
    }
    ADD_FAILURE() << "no record of code " << code;
    return record;
  }

  void Edit(std::int32_t code, int version) {
    std::vector<std::uint8_t> record = Find(code, true);
    Fill(record, code, version, true);
    Cursor().ModifyRecord(record.data());
  }

  void Delete(std::int32_t code) { Cursor().DeleteRecord(Find(code, false).data(), false); }

  void Transaction() {
    FShop.Folder->StartTransaction();
    Append(7, true);
    Append(8, false);
    FShop.Folder->CommitTransaction(true);
  }

  void BuildIndex() {
    TIndexDescriptor byNameCode;
    byNameCode.Name = "ByNameCode";
    byNameCode.KeyFieldCount = 2;
    byNameCode.KeyFields[0] = kName;
    byNameCode.KeyFields[1] = kCode;
    CloseCursor();
    auto cursor = FShop.NewCursor();
    cursor->Open({.Exclusive = true});
    cursor->AddSecondaryIndex(byNameCode, false);
    cursor->Close();
  }

  void Optimise() {
    CloseCursor();
    FShop.NewCursor()->OptimizeTable("", true);
  }

  // The last close of a table that wrote makes its files whole on disk: a
  // failure there is the close's, raised as the program's own closes see it.
  void CloseCursor() {
    if (FCursor) FCursor->Close();
    FCursor.reset();
  }

  TShop& FShop;
  std::unique_ptr<TDataCursor> FCursor;
};

// What a child run reports: how many steps returned, and the error raised.
struct TRunReport {
  int Completed = 0;
  bool Raised = false;
  int Code = 0;
  std::string Table;
  std::int64_t Matched = 0;   // calls the plan counted
  std::int64_t Failures = 0;  // calls the plan failed
  std::string Trouble;        // anything else that went wrong in the child
};

// The table's own files: the folder's lock file is the lock layer's.
bool TableFile(const std::string& path) { return path.size() < 4 || path.compare(path.size() - 4, 4, ".lck") != 0; }

// Runs the workload in a child over a freshly made table in Path, with
// Plan armed once the table exists (an Nth no run reaches only counts).
TRunReport RunInChild(const std::string& path, TFaultPlan plan) {
  if (!plan.Only) plan.Only = TableFile;
  std::filesystem::create_directories(path);
  int channel[2];
  if (::pipe(channel) != 0) return {.Trouble = "pipe"};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(channel[0]);
    std::ostringstream out;
    int completed = 0;
    {
      TFaultFileSystem files;
      // The disk's own flush is not what is tested here; the wrapper still
      // keeps what counts as synced.
      files.SetRealSync(false);
      TFileSystemGuard guard(files);
      try {
        TShop shop(path);
        TTableStructure structure = ShopStructure();
        CreateTableFiles(*shop.Folder, "t", {.IndexPageSize = 1024, .BlobBlockSize = 64}, structure, {}, {});
        files.Arm(plan);
        TWorkload workload(shop);
        try {
          for (const auto& step : TWorkload::Steps()) {
            step.Run(workload);
            ++completed;
          }
        } catch (const ETarnEngineError& e) {
          out << "raised " << e.ErrorCode << " " << e.ErrorTableName << "\n";
        }
      } catch (const std::exception& e) {
        out << "trouble " << e.what() << "\n";
      }
      out << "matched " << files.Matched() << "\n";
      out << "failures " << files.Failures() << "\n";
    }
    out << "completed " << completed << "\n";
    const std::string text = out.str();
    (void)!::write(channel[1], text.data(), text.size());
    ::_exit(0);
  }
  ::close(channel[1]);
  std::string text;
  char buffer[512];
  for (ssize_t n; (n = ::read(channel[0], buffer, sizeof buffer)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(channel[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  TRunReport report;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) report.Trouble = "child died, status " + std::to_string(status);
  std::istringstream in(text);
  for (std::string word; in >> word;) {
    if (word == "raised") {
      report.Raised = true;
      in >> report.Code;
      std::getline(in, report.Table);
      if (!report.Table.empty() && report.Table.front() == ' ') report.Table.erase(0, 1);
    } else if (word == "completed") {
      in >> report.Completed;
    } else if (word == "matched") {
      in >> report.Matched;
    } else if (word == "failures") {
      in >> report.Failures;
    } else if (word == "trouble") {
      std::getline(in, report.Trouble);
    }
  }
  return report;
}

// The live rows of T by code, as read through a cursor.
TRows ReadRows(TShop& shop) {
  auto cursor = shop.NewCursor();
  cursor->Open({.NaturalOrderOnOpen = true});
  TRows rows;
  std::vector<std::uint8_t> record(cursor->GetRecordSize(), 0);
  cursor->SetToBegin();
  while (cursor->GetNextRecord(record.data()) == ReadOK) {
    char name[22] = {};
    cursor->GetFieldValue(kName, record, reinterpret_cast<std::uint8_t*>(name));
    std::uint8_t value[4] = {};
    cursor->GetFieldValue(kCode, record, value);
    std::vector<std::uint8_t> memo;
    TRow row{name, {}};
    if (cursor->ReadStoredBlob(cursor->GetFieldDesc(kMemo), record, memo)) row.Memo.assign(memo.begin(), memo.end());
    rows[ReadI32LE(value)] = row;
  }
  return rows;
}

// Verify, and repair when verify finds damage; then verify must pass.
std::string VerifyOrRepair(TShop& shop) {
  std::vector<std::string> lines;
  auto run = [&](bool verifyOnly) {
    lines.push_back(verifyOnly ? "-- verify" : "-- repair");
    auto cursor = shop.NewCursor();
    cursor->SetLogCallback(&lines, [](void* data, const std::string& line) {
      static_cast<std::vector<std::string>*>(data)->push_back(line);
    });
    return cursor->RepairTable(verifyOnly, false);
  };
  if (run(true)) return {};
  run(false);
  if (run(true)) return {};
  std::string report = "still damaged after repair:";
  for (const std::string& line : lines) report += "\n  " + line;
  return report;
}

// Every row as the steps that returned left it, or as the step in flight
// left it.
std::string CheckRows(const TRows& found, int completed) {
  const auto steps = TWorkload::Steps();
  TRows before;
  for (int n = 0; n < completed; ++n) steps[static_cast<std::size_t>(n)].Apply(before);
  TRows after = before;
  if (completed < static_cast<int>(steps.size())) steps[static_cast<std::size_t>(completed)].Apply(after);
  std::string trouble;
  std::map<std::int32_t, bool> codes;
  for (const auto& [code, row] : before) codes[code] = true;
  for (const auto& [code, row] : after) codes[code] = true;
  for (const auto& [code, row] : found) codes[code] = true;
  for (const auto& [code, unused] : codes) {
    auto state = [code = code](const TRows& rows) -> std::optional<TRow> {
      const auto it = rows.find(code);
      return it == rows.end() ? std::nullopt : std::optional<TRow>(it->second);
    };
    const std::optional<TRow> now = state(found);
    if (now != state(before) && now != state(after)) {
      trouble += "code " + std::to_string(code) + (now ? " reads '" + now->Name + "'" : " is missing") + "; ";
    }
  }
  return trouble;
}

// Every point in the plain build (a few seconds); under the sanitizer a
// sample spread over the workload, unless BELVANE_DURABILITY_FULL asks for
// every point there too.
std::int64_t PointStride() {
  if (std::getenv("BELVANE_DURABILITY_FULL") != nullptr) return 1;
#if BELVANE_ADDRESS_SANITIZER
  return 7;
#else
  return 1;
#endif
}

class IOErrorTest : public ::testing::Test {
 protected:
  std::string NewFolder() { return (Dir.Path() / ("run" + std::to_string(++Runs))).string(); }

  // The calls of a kind the workload makes on the table's files.
  std::int64_t Count(TFileCall call) {
    const TRunReport report = RunInChild(NewFolder(), {.Call = call, .Nth = INT64_MAX});
    EXPECT_EQ(report.Trouble, "");
    EXPECT_FALSE(report.Raised);
    return report.Matched;
  }

  // Fails the Nth call of the kind (on the files Only accepts, by default
  // the table's), and checks the outcome.
  void FailAt(TFileCall call, std::int64_t nth, int error, std::function<bool(const std::string&)> only = {}) {
    SCOPED_TRACE((call == TFileCall::Write ? "write " : "sync ") + std::to_string(nth) + " fails with " +
                 std::strerror(error));
    const std::string path = NewFolder();
    const TRunReport report = RunInChild(path, {.Call = call, .Nth = nth, .Only = std::move(only), .Error = error});
    ASSERT_EQ(report.Trouble, "");
    ASSERT_EQ(report.Failures, 1) << "the planned failure never came";
    EXPECT_TRUE(report.Raised) << "the failure was reported as success";
    EXPECT_EQ(report.Code, err::WriteError);
    EXPECT_EQ(report.Table, "T");
    TShop shop(path);
    EXPECT_EQ(VerifyOrRepair(shop), "");
    EXPECT_EQ(CheckRows(ReadRows(shop), report.Completed), "") << "after " << report.Completed << " steps";
    std::filesystem::remove_all(path);
  }

  TempDir Dir;
  int Runs = 0;
};

TEST_F(IOErrorTest, WithoutFaultsTheWorkloadEndsWithEveryChange) {
  const std::string path = NewFolder();
  const TRunReport report = RunInChild(path, {.Nth = INT64_MAX});
  ASSERT_EQ(report.Trouble, "");
  EXPECT_FALSE(report.Raised);
  EXPECT_EQ(report.Completed, static_cast<int>(TWorkload::Steps().size()));
  EXPECT_GT(report.Matched, 0);
  TShop shop(path);
  EXPECT_EQ(VerifyOrRepair(shop), "");
  EXPECT_EQ(CheckRows(ReadRows(shop), report.Completed), "");
}

TEST_F(IOErrorTest, EachWriteAndSyncFailingRaisesAndLosesNothingCommitted) {
  const std::int64_t writes = Count(TFileCall::Write);
  const std::int64_t syncs = Count(TFileCall::Sync);
  ASSERT_GT(writes, 0);
  ASSERT_GT(syncs, 0);
  const std::int64_t stride = PointStride();
  for (const int error : {EIO, ENOSPC}) {
    for (std::int64_t n = 1; n <= writes; n += stride) FailAt(TFileCall::Write, n, error);
    for (std::int64_t n = 1; n <= syncs; n += stride) FailAt(TFileCall::Sync, n, error);
  }
}

// The index build works in a copy of the index file under a name of its
// own; failing to write or sync it fails the build, and the error names the
// table.
TEST_F(IOErrorTest, AFailingIndexFileCopyFailsTheIndexBuildNamingTheTable) {
  auto copy = [](const std::string& path) { return path.size() > 4 && path.substr(path.size() - 4) == ".inw"; };
  for (const TFileCall call : {TFileCall::Write, TFileCall::Sync}) FailAt(call, 1, EIO, copy);
}

// A failed sync may have cost writes the system reported done; a later
// sync would succeed with them gone. So the table refuses every change
// after it, each with the write error naming the table, until it is opened
// afresh from what the disk holds.
TEST_F(IOErrorTest, AfterAFailedSyncTheTableRefusesChangesUntilReopened) {
  const std::string path = NewFolder();
  std::filesystem::create_directories(path);
  TFaultFileSystem files;
  files.SetRealSync(false);
  TFileSystemGuard guard(files);
  auto append = [](TDataCursor& cursor, std::int32_t code) {
    std::vector<std::uint8_t> image(cursor.GetRecordSize(), 0);
    std::uint8_t value[4];
    WriteI32LE(value, code);
    cursor.SetFieldValue(kCode, image, false, false, value);
    cursor.AppendRecord(image.data());
  };
  auto errorOf = [](const std::function<void()>& action) -> std::string {
    try {
      action();
    } catch (const ETarnEngineError& e) {
      return std::to_string(e.ErrorCode) + " " + e.ErrorTableName;
    }
    return "no error";
  };
  {
    TShop shop(path);
    TTableStructure structure = ShopStructure();
    CreateTableFiles(*shop.Folder, "t", {.IndexPageSize = 1024, .BlobBlockSize = 64}, structure, {}, {});
    auto cursor = shop.NewCursor();
    cursor->Open();
    append(*cursor, 1);
    files.Arm({.Call = TFileCall::Sync, .Nth = 1, .Only = TableFile, .Error = EIO});
    const std::string refused = std::to_string(err::WriteError) + " T";
    EXPECT_EQ(errorOf([&] { append(*cursor, 2); }), refused);
    EXPECT_EQ(files.Failures(), 1);
    EXPECT_EQ(errorOf([&] { append(*cursor, 3); }), refused);
    EXPECT_EQ(files.Failures(), 1) << "the second refusal is the engine's own";
    errorOf([&] { cursor->Close(); });
  }
  TShop shop(path);
  EXPECT_EQ(VerifyOrRepair(shop), "");
  TRows rows = ReadRows(shop);
  EXPECT_EQ(rows.count(1), 1u);
  EXPECT_EQ(rows.count(3), 0u);
  auto cursor = shop.NewCursor();
  cursor->Open();
  EXPECT_EQ(errorOf([&] { append(*cursor, 4); }), "no error");
  cursor->Close();
  EXPECT_EQ(ReadRows(shop).count(4), 1u);
}

// A failed write can leave a BLOB block appended whose header write never
// came: the file holds a block more than the header counts. Where another
// block size happens to fit the longer file exactly (1, 2, 4 or 8 counted
// blocks of 64 bytes make 128, 96, 80 or 72), repair must still count the
// block, not give up on the table.
TEST_F(IOErrorTest, ABlobBlockPastTheCountIsCountedByRepair) {
  for (const int counted : {1, 2, 3, 4, 8}) {
    SCOPED_TRACE(std::to_string(counted) + " blocks counted");
    const std::string path = NewFolder();
    std::filesystem::create_directories(path);
    TRows rows;
    {
      TShop shop(path);
      TTableStructure structure = ShopStructure();
      CreateTableFiles(*shop.Folder, "t", {.IndexPageSize = 1024, .BlobBlockSize = 64}, structure, {}, {});
      auto cursor = shop.NewCursor();
      cursor->Open();
      for (std::int32_t code = 1; code <= counted; ++code) {
        std::vector<std::uint8_t> image(cursor->GetRecordSize(), 0);
        std::uint8_t value[4];
        WriteI32LE(value, code);
        cursor->SetFieldValue(kCode, image, false, false, value);
        const std::string memo = "one block " + std::to_string(code);  // well inside 64 bytes
        cursor->OpenBlob(kMemo, image, {.Mode = TBlobOpenMode::ReadWrite, .FreeAfterWrite = true});
        cursor->PutBlob(kMemo, image, 0, static_cast<std::int32_t>(memo.size()),
                        reinterpret_cast<const std::uint8_t*>(memo.data()));
        cursor->AppendRecord(image.data());
        rows[code] = {"", memo};
      }
    }
    const std::filesystem::path blob = std::filesystem::path(path) / "t.blb";
    ASSERT_EQ(std::filesystem::file_size(blob), 512u + 64u * static_cast<std::uintmax_t>(counted));
    std::filesystem::resize_file(blob, std::filesystem::file_size(blob) + 64);
    TShop shop(path);
    EXPECT_EQ(VerifyOrRepair(shop), "");
    EXPECT_EQ(ReadRows(shop), rows);
  }
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn::testing

// A process appending records to a table with a compressed index, killed
// at random moments while its inserts split pages and take and give back
// the pages a split may need: the table opens after each kill, every record
// whose append returned is there with its values, the index reaches
// exactly the records the file holds in the order of their keys, and
// verify finds nothing to fix.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/base/LittleEndian.h"
#include "engine/cursor/DataCursor.h"
#include "engine/cursor/TableCreate.h"
#include "engine/storage/DataDirectory.h"
#include "engine/storage/DataEngine.h"
#include "engine/storage/DataSession.h"
#include "support/Sanitizer.h"
#include "support/TempDir.h"
#include "tests/engine/cursor/CursorTestTable.h"
#include "tests/engine/cursor/NameCodeImage.h"
#include "tests/engine/storage/FieldFixture.h"

namespace tarn {
namespace {
namespace BELVANE_UNITY_ID {

using belvane::testing::TempDir;
using testing::MakeField;
using testing::TCursorShop;
using testing::MakeIndex;

constexpr std::int16_t kName = 1;
constexpr std::int16_t kCode = 2;
constexpr std::size_t kNameSize = 40;
#if BELVANE_ADDRESS_SANITIZER
constexpr int kRounds = 3;
#else
constexpr int kRounds = 6;
#endif
// Appends a round lets return before its kill may come.
constexpr std::int32_t kAppendsBeforeKill = 800;

// Short names in a long field, in an order unlike the codes': their keys
// compress to a few bytes each and land all over the index.
std::string NameOf(std::int32_t code) {
  char text[16];
  std::snprintf(text, sizeof text, "N%06d", static_cast<int>((static_cast<std::int64_t>(code) * 7'919) % 1'000'000));
  return text;
}

// Appends that returned, counted across the fork.
struct TLedger {
  std::atomic<std::int32_t> Returned{0};
};

class IndexInsertKillTest : public ::testing::Test {
 protected:
  // An engine and session of the calling process, made after the fork.
  static std::unique_ptr<TDataCursor> CursorOf(TCursorShop& shop) {
    auto cursor = std::make_unique<TDataCursor>(*shop.folder);
    cursor->SetTableName("T");
    return cursor;
  }

  void Create() {
    TCursorShop shop(Dir.Path().string());
    TTableStructure structure;
    structure.Fields = {MakeField(kName, "Name", dt::String, kNameSize, 0), MakeField(kCode, "Code", dt::Integer, 0, 0)};
    TIndexDescriptor byName = MakeIndex("ByName", {kName}, false);
    byName.Compression = kc::Full;
    structure.Indexes = {TIndexDescriptor(), byName};
    CreateTableFiles(*shop.folder, "t", {.IndexPageSize = 1024}, structure, {}, {});
  }

  // Appends codes from first on, one record each, until killed.
  [[noreturn]] void Append(std::int32_t first, TLedger& ledger) {
    int code = 1;
    try {
      TCursorShop shop(Dir.Path().string());
      auto cursor = CursorOf(shop);
      cursor->Open();
      for (std::int32_t n = first;; ++n) {
        std::vector<std::uint8_t> image = testing::NameCodeImage(*cursor, kName, NameOf(n), kCode, n);
        cursor->AppendRecord(image.data());
        ledger.Returned = n;
      }
    } catch (const std::exception& error) {
      std::fprintf(stderr, "appender: %s\n", error.what());
    }
    ::_exit(code);
  }

  // Code by name as the index orders them, and name by code as the records
  // in natural order hold them.
  struct TSeen {
    std::vector<std::int32_t> CodesByName;
    std::map<std::int32_t, std::string> NameByCode;
  };
  TSeen Look() {
    TCursorShop shop(Dir.Path().string());
    TSeen seen;
    for (const bool natural : {false, true}) {
      auto cursor = CursorOf(shop);
      cursor->Open({.NaturalOrderOnOpen = natural});
      if (!natural) cursor->SetIndexName("ByName");
      std::vector<std::uint8_t> record(cursor->GetRecordSize(), 0);
      cursor->SetToBegin();
      while (cursor->GetNextRecord(record.data()) == ReadOK) {
        char name[kNameSize + 2] = {};
        cursor->GetFieldValue(kName, record, reinterpret_cast<std::uint8_t*>(name));
        std::uint8_t value[4] = {};
        cursor->GetFieldValue(kCode, record, value);
        if (natural) {
          seen.NameByCode[ReadI32LE(value)] = name;
        } else {
          seen.CodesByName.push_back(ReadI32LE(value));
        }
      }
      cursor->Close();
    }
    return seen;
  }

  // Verify's result and lines, its start and end lines left out.
  std::pair<bool, std::vector<std::string>> Verify() {
    TCursorShop shop(Dir.Path().string());
    auto cursor = CursorOf(shop);
    std::vector<std::string> lines;
    cursor->SetLogCallback(&lines, [](void* data, const std::string& line) {
      static_cast<std::vector<std::string>*>(data)->push_back(line);
    });
    const bool clean = cursor->RepairTable(true, false);
    if (lines.size() >= 2) lines = std::vector<std::string>(lines.begin() + 1, lines.end() - 1);
    return {clean, lines};
  }

  TempDir Dir;
};

TEST_F(IndexInsertKillTest, AppenderKilledDuringSplitsLeavesEveryReturnedRecordIndexed) {
  Create();
  void* shared = ::mmap(nullptr, sizeof(TLedger), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(shared, MAP_FAILED);
  auto* ledger = new (shared) TLedger();
  std::mt19937 random(20261216);
  std::int32_t next = 1;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const std::int32_t first = next;
    ledger->Returned = first - 1;
    const pid_t appender = ::fork();
    ASSERT_GE(appender, 0);
    if (appender == 0) Append(first, *ledger);
    for (int wait = 0; ledger->Returned < first + kAppendsBeforeKill && wait < 20'000; ++wait) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 20'000));
    ::kill(appender, SIGKILL);
    int status = 0;
    while (::waitpid(appender, &status, 0) < 0) {
    }
    ASSERT_TRUE(WIFSIGNALED(status)) << "the appender stopped by itself with " << WEXITSTATUS(status);
    const std::int32_t returned = ledger->Returned;
    ASSERT_GE(returned, first + kAppendsBeforeKill);

    // Looked at before anything repairs: every append that returned is
    // there as written, and at most the one under way besides.
    const TSeen seen = Look();
    ASSERT_GE(seen.NameByCode.size(), static_cast<std::size_t>(returned));
    ASSERT_LE(seen.NameByCode.size(), static_cast<std::size_t>(returned) + 1);
    for (const auto& [code, name] : seen.NameByCode) {
      ASSERT_LE(code, returned + 1);
      ASSERT_EQ(name, NameOf(code)) << "record " << code;
    }
    // The index holds those records, no more, in the order of the names.
    std::vector<std::int32_t> model;
    for (const auto& entry : seen.NameByCode) model.push_back(entry.first);
    std::sort(model.begin(), model.end(), [](std::int32_t a, std::int32_t b) { return NameOf(a) < NameOf(b); });
    ASSERT_EQ(seen.CodesByName, model);
    const auto [clean, lines] = Verify();
    EXPECT_TRUE(clean) << ::testing::PrintToString(lines);
    next = static_cast<std::int32_t>(seen.NameByCode.rbegin()->first) + 1;
  }
  ::munmap(shared, sizeof(TLedger));
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn

// Canned results held in memory beneath their cache: a result that fits
// leaves its claimed files empty on disk and, pooled, costs no write, cut
// or flush of a file even with forced flushes; one that outgrows the limit
// goes to disk whole, a table another process reads back with the same
// rows, keys, digests and RecordIDs; and the claim of its name holds while
// its bytes are only in memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/cursor/DataCursor.h"
#include "engine/sql/QueryStatement.h"
#include "engine/storage/DataEngine.h"
#include "engine/storage/DataSession.h"
#include "engine/storage/DataTable.h"
#include "engine/storage/RecordImage.h"
#include "engine/storage/StaleTempTables.h"
#include "support/FaultFileSystem.h"
#include "support/FileBytes.h"
#include "tests/engine/base/ChildProcess.h"
#include "tests/engine/sql/ResultFixture.h"

namespace tarn::testing {
namespace {
namespace BELVANE_UNITY_ID {

namespace fs = std::filesystem;

// Rows of wide, and its texts, each of the longest a string field holds:
// enough that the pairs of two different rows, each with one row's texts,
// outgrow what a result holds in memory.
constexpr std::int32_t kWideRows = 110;
constexpr std::int32_t kTexts = 8;
constexpr std::size_t kTextLength = 512;

// Text Field (1 to kTexts) of row Id.
std::string WideText(std::int32_t id, std::int32_t field) {
  std::string text(kTextLength, static_cast<char>('A' + (id + field) % 26));
  const std::string tag = std::to_string(id) + "/" + std::to_string(field);
  text.replace(0, tag.size(), tag);
  return text;
}

const char* const kWidePairs =
    "SELECT A.id AS a, B.id AS b, A.T1, A.T2, A.T3, A.T4, A.T5, A.T6, A.T7, A.T8 "
    "FROM wide A INNER JOIN wide B ON A.id <> B.id ORDER BY b, a DESC";

// The rows kWidePairs gives, worked out here: (a, b) in its order.
std::vector<std::pair<std::int32_t, std::int32_t>> ModelWidePairs() {
  std::vector<std::pair<std::int32_t, std::int32_t>> pairs;
  for (std::int32_t b = 1; b <= kWideRows; ++b) {
    for (std::int32_t a = kWideRows; a >= 1; --a) {
      if (a != b) pairs.emplace_back(a, b);
    }
  }
  return pairs;
}

// Every record of a cursor in its active index's order, as stored: state,
// record number, RecordID, digest and fields.
std::vector<std::vector<std::uint8_t>> Records(TDataCursor& cursor) {
  std::vector<std::vector<std::uint8_t>> records;
  std::vector<std::uint8_t> record(cursor.GetRecordSize());
  cursor.SetToBegin();
  while (cursor.GetNextRecord(record.data()) == ReadOK) records.push_back(record);
  return records;
}

std::int32_t IntegerOf(TDataCursor& cursor, const std::vector<std::uint8_t>& record, std::int32_t field) {
  std::uint8_t bytes[4] = {};
  if (cursor.GetFieldValue(field, record, bytes)) return -1;
  std::int32_t value;
  std::memcpy(&value, bytes, sizeof value);
  return value;
}

using TPairDigests = std::map<std::pair<std::int32_t, std::int32_t>, std::vector<std::uint8_t>>;

// The digest of each row of a wide-pairs result, by its (a, b).
TPairDigests DigestsByPair(TDataCursor& cursor) {
  TPairDigests digests;
  for (const auto& record : Records(cursor)) {
    digests[{IntegerOf(cursor, record, 1), IntegerOf(cursor, record, 2)}].assign(
        record.begin() + RecordHashOffset, record.begin() + RecordHashOffset + RecordHashSize);
  }
  return digests;
}

std::string TextOf(TDataCursor& cursor, const std::vector<std::uint8_t>& record, std::int32_t field) {
  std::vector<std::uint8_t> bytes(kTextLength + 16, 0);
  if (cursor.GetFieldValue(field, record, bytes.data())) return "(null)";
  return std::string(reinterpret_cast<const char*>(bytes.data()));
}

// Each file of the folder but the lock file, with its size.
std::vector<std::pair<std::string, std::uintmax_t>> FileSizes(const fs::path& folder) {
  std::vector<std::pair<std::string, std::uintmax_t>> sizes;
  for (const std::string& name : FilesIn(folder)) sizes.emplace_back(name, fs::file_size(folder / name));
  return sizes;
}

class ResultInMemoryTest : public TResultFixture {
 protected:
  ResultInMemoryTest() {
    for (std::int32_t id = 1; id <= 3; ++id) {
      Db.AppendRow("orders", {{"OrderID", ValueBytes(100 + id)},
                              {"CustomerID", ValueBytes(id)},
                              {"Amount", ValueBytes(10.5 * id)}});
    }
  }

  void CreateWide() {
    std::vector<TFieldDescriptor> fields = {MakeField(0, "id", dt::Integer, 0, 0)};
    for (std::int32_t t = 1; t <= kTexts; ++t) {
      fields.push_back(MakeField(0, "T" + std::to_string(t), dt::String, static_cast<std::int32_t>(kTextLength), 0));
    }
    Db.CreateTable("wide", fields);
    for (std::int32_t id = 1; id <= kWideRows; ++id) {
      std::vector<std::pair<std::string, TByteBuffer>> values = {{"id", ValueBytes(id)}};
      for (std::int32_t t = 1; t <= kTexts; ++t) values.emplace_back("T" + std::to_string(t), TextBytes(WideText(id, t)));
      Db.AppendRow("wide", values);
    }
  }

  static TDataCursor& Result(TQueryStatement& statement) { return *statement.RootQuery->GetResultCursor(); }
};

TEST_F(ResultInMemoryTest, AResultThatFitsLeavesItsClaimedFilesEmpty) {
  // The session's first result: its name claimed and its files made.
  auto first = Db.RunCanned("SELECT OrderID, Amount FROM orders ORDER BY Amount DESC");
  const std::string name = Result(*first).GetTableName();
  EXPECT_EQ(Records(Result(*first)).size(), 3u);
  // Even written out by a flush, its rows and headers stay in memory.
  Result(*first).GetTable().FlushBuffers(false, true, true, true, false);
  const std::vector<std::pair<std::string, std::uintmax_t>> empty = {{name + ".dat", 0}, {name + ".idx", 0}};
  EXPECT_EQ(FileSizes(Private.Path()), empty);
  first.reset();
  // Kept, then taken for the next result: the same.
  auto second = Db.RunCanned("SELECT OrderID FROM orders WHERE OrderID > 101");
  ASSERT_EQ(Result(*second).GetTableName(), name);
  EXPECT_EQ(Records(Result(*second)).size(), 2u);
  Result(*second).GetTable().FlushBuffers(false, true, true, true, false);
  EXPECT_EQ(FileSizes(Private.Path()), empty);
}

// Rows stored without their digests get them when read: the digest each
// row of a result has is the one a DISTINCT result of the same rows, which
// works it out before each append, gives it; also read back in another
// order and after the rows were walked once.
TEST_F(ResultInMemoryTest, DigestsWorkedOutAtTheFirstReadAreThoseOfTheAppend) {
  constexpr std::int32_t kCustomers = 3'000;
  for (std::int32_t id = 1; id <= kCustomers; ++id) {
    Db.AppendRow("customer", {{"CustomerID", ValueBytes(id)},
                              {"Name", TextBytes("Name " + std::to_string((id * 7919) % kCustomers))},
                              {"City", TextBytes("City " + std::to_string(id % 37))}});
  }
  const std::string columns = "SELECT CustomerID, Name, City FROM customer";
  auto plain = Db.RunCanned(columns + " ORDER BY Name");
  auto distinct = Db.RunCanned("SELECT DISTINCT CustomerID, Name, City FROM customer");
  const auto digests = [](TDataCursor& cursor) {
    std::map<std::int32_t, std::vector<std::uint8_t>> byId;
    for (const auto& record : Records(cursor)) {
      byId[IntegerOf(cursor, record, 1)].assign(record.begin() + RecordHashOffset,
                                                record.begin() + RecordHashOffset + RecordHashSize);
    }
    return byId;
  };
  const auto expected = digests(Result(*distinct));
  ASSERT_EQ(expected.size(), static_cast<std::size_t>(kCustomers));
  const std::vector<std::uint8_t> none(RecordHashSize, 0);
  for (const auto& [id, digest] : expected) ASSERT_NE(digest, none) << id;
  EXPECT_EQ(digests(Result(*plain)), expected);
  // Walked backwards, once every digest is in place.
  TDataCursor& result = Result(*plain);
  std::vector<std::uint8_t> record(result.GetRecordSize());
  result.SetToEnd();
  std::int32_t walked = 0;
  while (result.GetPriorRecord(record.data()) == ReadOK) {
    ++walked;
    const std::vector<std::uint8_t> digest(record.begin() + RecordHashOffset,
                                           record.begin() + RecordHashOffset + RecordHashSize);
    ASSERT_EQ(digest, expected.at(IntegerOf(result, record, 1))) << walked;
  }
  EXPECT_EQ(walked, kCustomers);

  // A filter that tests field values alone leaves the digests to the reads
  // of the rows it lets through, which get them.
  auto filtered = Db.RunCanned(columns + " ORDER BY Name");
  TDataCursor& byCity = Result(*filtered);
  byCity.ActivateFilter(&byCity.AddFilter({.FilterText = "City = 'City 5'"}));
  std::int32_t passed = 0;
  byCity.SetToBegin();
  while (byCity.GetNextRecord(record.data()) == ReadOK) {
    ++passed;
    const std::int32_t id = IntegerOf(byCity, record, 1);
    EXPECT_EQ(id % 37, 5);
    const std::vector<std::uint8_t> digest(record.begin() + RecordHashOffset,
                                           record.begin() + RecordHashOffset + RecordHashSize);
    ASSERT_EQ(digest, expected.at(id)) << id;
  }
  EXPECT_EQ(passed, (kCustomers - 5) / 37 + 1);
  // A callback filter is handed the whole image: digest and all.
  auto called = Db.RunCanned(columns + " ORDER BY City");
  TDataCursor& all = Result(*called);
  std::int32_t withoutDigest = 0;
  all.ActivateFilter(&all.AddFilter({.Callback =
                                         [](void* data, std::uint16_t, const std::uint8_t* image, std::int32_t) {
                                           const std::uint8_t* digest = image + RecordHashOffset;
                                           if (std::all_of(digest, digest + RecordHashSize,
                                                           [](std::uint8_t b) { return b == 0; })) {
                                             ++*static_cast<std::int32_t*>(data);
                                           }
                                           return true;
                                         },
                                     .CallbackData = &withoutDigest}));
  EXPECT_EQ(withoutDigest, 0);
}

TEST_F(ResultInMemoryTest, APooledResultCostsNoFileWriteCutOrFlushUnderForcedFlushes) {
  // The program's settings.
  Db.Session->SetForceBufferFlush(true);
  Db.Session->SetStrictChangeDetection(true);
  Db.RunCanned("SELECT OrderID, Amount FROM orders ORDER BY Amount DESC").reset();
  auto statement = Db.NewStatement();
  statement->SetMaxRowCount(-1);
  statement->Prepare("SELECT OrderID, Amount FROM orders WHERE CustomerID = 2", 1, 1);
  TFaultFileSystem faults;
  const TFileSystemGuard guard(faults);
  for (int execution = 0; execution < 3; ++execution) {
    // Each execution empties the result first (a reset to its headers).
    statement->Execute({}, false);
    EXPECT_EQ(Records(Result(*statement)).size(), 1u);
  }
  statement.reset();
  EXPECT_EQ(faults.Calls(TFileCall::Write), 0);
  EXPECT_EQ(faults.Calls(TFileCall::Truncate), 0);
  EXPECT_EQ(faults.Calls(TFileCall::Sync), 0);
}

TEST_F(ResultInMemoryTest, AResultPastTheLimitIsATableAnotherProcessReadsBack) {
  CreateWide();
  // Half the rows fit: nothing reaches the disk.
  auto fits = Db.RunCanned(std::string(kWidePairs).replace(std::string(kWidePairs).find(" ORDER BY"), 0, " AND A.id <= 55"));
  // Read past what the table's cache holds, from the memory that holds
  // them, not copied into the engine's page cache as well.
  const std::int64_t pagesHeld = Db.Engine.DataBlocks().PagesLoaded();
  EXPECT_EQ(Records(Result(*fits)).size(), 55u * (kWideRows - 1));
  EXPECT_EQ(Db.Engine.DataBlocks().PagesLoaded(), pagesHeld);
  for (const auto& [file, size] : FileSizes(Private.Path())) EXPECT_EQ(size, 0u) << file;
  fits.reset();
  // All of them, in the same table kept from the last result, do not.
  auto statement = Db.RunCanned(kWidePairs);
  TDataCursor& result = Result(*statement);
  const std::string name = result.GetTableName();
  // What the cache still holds written out (with the digests of the rows
  // stored before the table went to disk, which nothing read yet), the
  // files are copied under a name of their own for another process to
  // open.
  result.GetTable().FlushBuffers(false, true, true, true, false);
  // Past the limit, the table's files went to disk together: what is
  // written to them now lands there.
  for (const auto& [file, size] : FileSizes(Private.Path())) EXPECT_GT(size, 0u) << file;
  belvane::testing::TempDir copy;
  for (const char* extension : {".dat", ".idx"}) {
    fs::copy_file(Private.Path() / (name + extension), copy.Path() / (std::string("pairs") + extension));
  }
  // Read now from the disk, through the page cache, which the writes made
  // while the bytes were held kept true.
  const std::int64_t pagesBefore = Db.Engine.DataBlocks().PagesLoaded();
  const auto expected = Records(result);
  EXPECT_GT(Db.Engine.DataBlocks().PagesLoaded(), pagesBefore);
  const auto model = ModelWidePairs();
  ASSERT_EQ(expected.size(), model.size());
  for (std::size_t i = 0; i < model.size(); i += 997) {
    EXPECT_EQ(IntegerOf(result, expected[i], 1), model[i].first) << i;
    EXPECT_EQ(IntegerOf(result, expected[i], 2), model[i].second) << i;
  }
  // The digests the flush wrote, of rows stored before the table went to
  // disk and after it, are those a DISTINCT result works out at each
  // append: the rows of a = 1 .. 3, in every b's group of the order.
  std::string sampled = kWidePairs;
  sampled.replace(0, 6, "SELECT DISTINCT");
  sampled.insert(sampled.find(" ORDER BY"), " AND A.id <= 3");
  auto sample = Db.RunCanned(sampled);
  const TPairDigests sampleDigests = DigestsByPair(Result(*sample));
  ASSERT_EQ(sampleDigests.size(), 3u * (kWideRows - 1));
  const int outcome = belvane::testing::InEngineChild([&] {
    TDataEngine engine;
    engine.Start("tarn.lck");
    TDataDirectory& folder = engine.CreateSession().OpenDataDirectory("", copy.Path().string(), false, false);
    TDataCursor cursor(folder);
    cursor.SetTableName("pairs");
    cursor.Open();
    const auto records = Records(cursor);
    if (records != expected) return 1;
    // The values are the query's, in its order, each row with its texts.
    for (std::size_t i = 0; i < model.size(); ++i) {
      if (IntegerOf(cursor, records[i], 1) != model[i].first || IntegerOf(cursor, records[i], 2) != model[i].second) {
        return 2;
      }
      // Every byte equals what the result held: the texts of a sample.
      for (std::int32_t t = 1; t <= kTexts && i % 61 == 0; ++t) {
        if (TextOf(cursor, records[i], 2 + t) != WideText(model[i].first, t)) return 2;
      }
      if (model[i].first <= 3) {
        const std::vector<std::uint8_t> digest(records[i].begin() + RecordHashOffset,
                                               records[i].begin() + RecordHashOffset + RecordHashSize);
        if (digest != sampleDigests.at(model[i])) return 5;
      }
    }
    // The index answers a key search: the row of (a, b) = (7, 5).
    std::vector<std::uint8_t> key(cursor.GetRecordSize());
    const std::int32_t a = 7, b = 5;
    cursor.SetFieldValue(1, key, false, false, reinterpret_cast<const std::uint8_t*>(&a));
    cursor.SetFieldValue(2, key, false, false, reinterpret_cast<const std::uint8_t*>(&b));
    if (!cursor.FindKeyFields(key.data(), 2)) return 3;
    std::vector<std::uint8_t> found(cursor.GetRecordSize());
    if (cursor.GetCurrentRecord(found.data()) != ReadOK || TextOf(cursor, found, 3) != WideText(7, 1)) return 4;
    return 0;
  });
  EXPECT_EQ(outcome, 0);
}

// A scan of a result whose rows lie in its files held in memory, their
// digests not yet worked out, reads them there in runs: a filter of field
// values lets through the rows it should, each read with the digest the
// same row has when the result is read whole.
TEST_F(ResultInMemoryTest, AFilterScansRowsHeldInMemoryBeforeTheirDigests) {
  CreateWide();
  std::string fits = kWidePairs;
  fits.insert(fits.find(" ORDER BY"), " AND A.id <= 55");
  auto whole = Db.RunCanned(fits);
  const TPairDigests digests = DigestsByPair(Result(*whole));
  ASSERT_EQ(digests.size(), 55u * (kWideRows - 1));
  auto scanned = Db.RunCanned(fits);
  TDataCursor& cursor = Result(*scanned);
  // No index of the result serves the first column alone: the filter scans.
  cursor.ActivateFilter(&cursor.AddFilter({.FilterText = "a = 7"}));
  std::set<std::int32_t> seconds;
  for (const auto& record : Records(cursor)) {
    const std::int32_t b = IntegerOf(cursor, record, 2);
    ASSERT_EQ(IntegerOf(cursor, record, 1), 7) << b;
    seconds.insert(b);
    const std::vector<std::uint8_t> digest(record.begin() + RecordHashOffset,
                                           record.begin() + RecordHashOffset + RecordHashSize);
    ASSERT_EQ(digest, digests.at({7, b})) << b;
  }
  std::set<std::int32_t> expected;
  for (std::int32_t b = 1; b <= kWideRows; ++b) {
    if (b != 7) expected.insert(b);
  }
  EXPECT_EQ(seconds, expected);
  for (const auto& [file, size] : FileSizes(Private.Path())) EXPECT_EQ(size, 0u) << file;

  // A callback is handed each row's digest unless it reads fields alone;
  // either way it lets through the rows it should, and those are read
  // afterwards with their digests.
  for (const bool fieldsOnly : {false, true}) {
    SCOPED_TRACE(fieldsOnly ? "fields only" : "whole image");
    auto called = Db.RunCanned(fits);
    TDataCursor& rows = Result(*called);
    std::int32_t handed = 0;
    TFilter& filter = rows.AddFilter({.Callback =
                                          [&](void*, std::uint16_t size, const std::uint8_t* bytes, std::int32_t) {
                                            const std::vector<std::uint8_t> record(bytes, bytes + size);
                                            const std::int32_t a = IntegerOf(rows, record, 1);
                                            const std::int32_t b = IntegerOf(rows, record, 2);
                                            ++handed;
                                            if (!fieldsOnly) {
                                              EXPECT_EQ(std::vector<std::uint8_t>(
                                                            record.begin() + RecordHashOffset,
                                                            record.begin() + RecordHashOffset + RecordHashSize),
                                                        digests.at({a, b}));
                                            }
                                            return a == 9;
                                          },
                                      .CallbackReadsFieldsOnly = fieldsOnly});
    rows.ActivateFilter(&filter);
    EXPECT_EQ(handed, 55 * (kWideRows - 1));
    std::set<std::int32_t> passed;
    for (const auto& record : Records(rows)) {
      const std::int32_t b = IntegerOf(rows, record, 2);
      ASSERT_EQ(IntegerOf(rows, record, 1), 9) << b;
      passed.insert(b);
      ASSERT_EQ(std::vector<std::uint8_t>(record.begin() + RecordHashOffset,
                                          record.begin() + RecordHashOffset + RecordHashSize),
                digests.at({9, b}))
          << b;
    }
    EXPECT_EQ(passed.size(), static_cast<std::size_t>(kWideRows - 1));
    EXPECT_EQ(passed.count(9), 0u);
  }
}

TEST_F(ResultInMemoryTest, TheClaimHoldsWhileAResultIsOnlyInMemory) {
  const std::string shop = Db.Folder.Path().string();
  const std::string privateDir = Private.Path().string();
  // The owner runs in a process of its own and holds its result open.
  belvane::testing::THoldingChild owner([&] {
    auto* engine = new TDataEngine;
    engine->Start("tarn.lck");
    TDataSession& session = engine->CreateSession();
    session.SetPrivateDir(privateDir);
    auto* statement = new TQueryStatement(session.OpenDataDirectory("Shop", shop, false, false));
    statement->SetMaxRowCount(-1);
    statement->Prepare("SELECT OrderID, Amount FROM orders ORDER BY Amount DESC", 1, 1);
    statement->Execute({}, false);
    return static_cast<int>(Records(*statement->RootQuery->GetResultCursor()).size());
  });
  ASSERT_EQ(owner.SetupResult(), 3);
  const auto held = FileSizes(Private.Path());
  ASSERT_EQ(held.size(), 2u);
  for (const auto& [file, size] : held) EXPECT_EQ(size, 0u) << file;
  // A start in another process leaves the live owner's table alone ...
  ASSERT_EQ(belvane::testing::RunInChild([&] {
              RemoveStaleTempTables(privateDir, TEngineSettings{});
              return 0;
            }),
            0);
  EXPECT_EQ(FileSizes(Private.Path()), held);
  // ... and removes it once the owner was killed.
  owner.Kill();
  RemoveStaleTempTables(privateDir, TEngineSettings{});
  EXPECT_EQ(FilesIn(Private.Path()), std::set<std::string>{});
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn::testing

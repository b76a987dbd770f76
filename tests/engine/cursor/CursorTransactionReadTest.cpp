// A read inside a transaction sees the transaction's own changes: the table
// is held by its transaction byte, so no other process can have changed it,
// and its cache is the only place those changes live until the commit.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/cursor/DataCursor.h"
#include "support/TempDir.h"
#include "tests/engine/cursor/CursorTestTable.h"

namespace tarn {
namespace {
namespace BELVANE_UNITY_ID {

using belvane::testing::TempDir;
using testing::kCode;
using testing::kName;
using testing::TCursorShop;
using testing::TCursorTableWriter;
using TBytes = std::vector<std::uint8_t>;

constexpr TEngineErrorCode ReadOK = 0;

enum class TReadPath { Refresh, SameCursor, OtherCursor };
enum class TEnd { Commit, Rollback };

struct TCase {
  const char* Name;
  bool Strict;
  bool Restricted;
  // The table is first opened by the transaction's own cursors, so the
  // folder learns the table's lock slot while it holds every transaction
  // byte.
  bool OpenedInTransaction;
  TReadPath Path;
};

const TCase kCases[] = {
    {"refresh, strict, all tables", true, false, false, TReadPath::Refresh},
    {"refresh, strict, listed table", true, true, false, TReadPath::Refresh},
    {"refresh, counters only, all tables", false, false, false, TReadPath::Refresh},
    {"refresh, counters only, listed table", false, true, false, TReadPath::Refresh},
    {"read by the writer, strict, listed table", true, true, false, TReadPath::SameCursor},
    {"read by another cursor, strict, all tables", true, false, false, TReadPath::OtherCursor},
    {"read by another cursor, counters only, listed table", false, true, false, TReadPath::OtherCursor},
    {"opened in it, refresh, strict", true, false, true, TReadPath::Refresh},
    {"opened in it, refresh, counters only", false, false, true, TReadPath::Refresh},
    {"opened in it, read by the writer, strict", true, false, true, TReadPath::SameCursor},
    {"opened in it, read by the writer, counters only", false, false, true, TReadPath::SameCursor},
    {"opened in it, read by another cursor, strict", true, false, true, TReadPath::OtherCursor},
    {"opened in it, read by another cursor, counters only", false, false, true, TReadPath::OtherCursor},
};

std::unique_ptr<TDataCursor> OpenCursor(TDataDirectory& folder) {
  auto cursor = std::make_unique<TDataCursor>(folder);
  cursor->SetTableName("T");
  cursor->Open({.NaturalOrderOnOpen = true});
  return cursor;
}

TBytes Image(const TDataCursor& cursor, const std::string& name, std::int32_t code) {
  TBytes image(cursor.GetRecordSize(), 0);
  image[kName] = 1;
  std::memcpy(image.data() + kName + 1, name.data(), name.size());
  image[kCode] = 1;
  WriteI32LE(image.data() + kCode + 1, code);
  return image;
}

// The codes a cursor reads in natural order from the start.
std::vector<std::int32_t> Codes(TDataCursor& cursor) {
  std::vector<std::int32_t> codes;
  cursor.SetToBegin();
  TBytes record(cursor.GetRecordSize());
  while (cursor.GetNextRecord(record.data()) == ReadOK) codes.push_back(ReadI32LE(record.data() + kCode + 1));
  return codes;
}

// What is on disk, as a session of its own that opens the table afresh
// reads it.
std::vector<std::int32_t> CodesOnDisk(TDataEngine& engine, const std::string& path) {
  TDataDirectory& folder = engine.CreateSession().OpenDataDirectory("Fresh", path, false, false);
  return Codes(*OpenCursor(folder));
}

// Another session makes the table with one record (code 1) after the
// shop's folder read its lock file, as a table made by the program itself
// is: the folder finds the table's lock slot only when its first cursor
// opens it.
void SeedTable(TCursorShop& shop, const std::string& path) {
  TDataDirectory& seed = shop.engine.CreateSession().OpenDataDirectory("Seed", path, false, false);
  seed.CloseTable(seed.CreateTable("t", MakeTableWriter(testing::CursorTable()), false), false, false, false, false);
  TDataTable& seeded = seed.OpenTable("t", "", true, false, false, false, false, false);
  TCursorTableWriter(seeded).Append("Kept", 1);
  seed.CloseTable(seeded, false, false, false, false);
}

// Appends two records in a transaction through one cursor, reads them back
// by the case's path after each, ends the transaction and answers what the
// cursors then read, having checked that it is what is on disk.
std::vector<std::int32_t> AppendReadAndEnd(const TCase& c, TEnd end) {
  TempDir dir;
  const std::string path = dir.Path().string();
  TCursorShop shop(path);
  SeedTable(shop, path);
  shop.session->SetStrictChangeDetection(c.Strict);
  const std::vector<std::string> tables = c.Restricted ? std::vector<std::string>{"T"} : std::vector<std::string>{};
  std::unique_ptr<TDataCursor> writer;
  std::unique_ptr<TDataCursor> reader;
  if (c.OpenedInTransaction) shop.folder->StartTransaction(tables);
  writer = OpenCursor(*shop.folder);
  reader = OpenCursor(*shop.folder);
  if (!c.OpenedInTransaction) shop.folder->StartTransaction(tables);
  for (const std::int32_t code : {2, 3}) {
    TBytes image = Image(*writer, "New", code);
    writer->AppendRecord(image.data());
    if (c.Path == TReadPath::Refresh) writer->Refresh();
    TDataCursor& seeing = c.Path == TReadPath::OtherCursor ? *reader : *writer;
    EXPECT_EQ(Codes(seeing).back(), code) << "the transaction's own record is read back";
    EXPECT_EQ(seeing.GetRecordCount(), code);
  }
  if (end == TEnd::Commit) {
    shop.folder->CommitTransaction(false);
  } else {
    shop.folder->RollbackTransaction();
  }
  const std::vector<std::int32_t> afterEnd = Codes(*reader);
  EXPECT_EQ(afterEnd, Codes(*writer));
  EXPECT_EQ(afterEnd, CodesOnDisk(shop.engine, path)) << "the cursors show what is on disk";
  return afterEnd;
}

class CursorTransactionRead : public ::testing::TestWithParam<TEnd> {};

TEST_P(CursorTransactionRead, KeepsTheTransactionsOwnRecordsUntilItEnds) {
  const std::vector<std::int32_t> expected =
      GetParam() == TEnd::Commit ? std::vector<std::int32_t>{1, 2, 3} : std::vector<std::int32_t>{1};
  for (const TCase& c : kCases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(AppendReadAndEnd(c, GetParam()), expected);
  }
}

// Another session reading the table meanwhile sees only what is committed,
// and its reads take nothing from the transaction.
TEST(CursorTransactionReadSessions, AnotherSessionReadsTheCommittedTableMeanwhile) {
  for (const bool openedInTransaction : {false, true}) {
    SCOPED_TRACE(openedInTransaction ? "opened in the transaction" : "opened before it");
    TempDir dir;
    const std::string path = dir.Path().string();
    TCursorShop shop(path);
    shop.session->SetStrictChangeDetection(true);
    SeedTable(shop, path);
    TDataSession& otherSession = shop.engine.CreateSession();
    otherSession.SetStrictChangeDetection(true);
    std::unique_ptr<TDataCursor> other = OpenCursor(otherSession.OpenDataDirectory("Other", path, false, false));

    if (openedInTransaction) shop.folder->StartTransaction();
    std::unique_ptr<TDataCursor> writer = OpenCursor(*shop.folder);
    if (!openedInTransaction) shop.folder->StartTransaction();
    for (const std::int32_t code : {2, 3}) {
      TBytes image = Image(*writer, "New", code);
      writer->AppendRecord(image.data());
      EXPECT_EQ(Codes(*other), std::vector<std::int32_t>{1}) << "nothing uncommitted is read";
      writer->Refresh();
      EXPECT_EQ(Codes(*writer).back(), code);
    }
    shop.folder->CommitTransaction(false);
    EXPECT_EQ(Codes(*other), (std::vector<std::int32_t>{1, 2, 3}));
    EXPECT_EQ(Codes(*writer), (std::vector<std::int32_t>{1, 2, 3}));
  }
}

INSTANTIATE_TEST_SUITE_P(CommitAndRollback, CursorTransactionRead,
                         ::testing::Values(TEnd::Commit, TEnd::Rollback),
                         [](const ::testing::TestParamInfo<TEnd>& info) {
                           return info.param == TEnd::Commit ? "Commit" : "Rollback";
                         });

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn

/*
 * Exercises TDataCursor against real table files in a temporary folder: reading in natural and
 * index order, ranges, bookmarks, field access, change detection and the start of edits.
 * DataCursorTest fills a table through a writer, keeps an in-memory map of the live records beside
 * it, and compares what the cursor returns with orders computed from that map. The later fixtures
 * create the table, let go of it, and then run a second process against the same folder, so that
 * locks and change counters really cross a process border. Plain reads answer 0 for a record and
 * an error number otherwise.
 */
#include "engine/cursor/DataCursor.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <tuple>
#include <vector>

#include "engine/base/ChildProcess.h"
#include "support/EngineErrorCode.h"
#include "support/Sanitizer.h"
#include "support/TempDir.h"
#include "tests/engine/cursor/CursorTestTable.h"

namespace tarn {
namespace {
namespace BELVANE_UNITY_ID {

using belvane::testing::TempDir;
using testing::ErrorCodeOf;
using testing::kCode;
using testing::kName;
using testing::TCursorShop;
using testing::TCursorTableWriter;
using testing::MessageOf;

#if BELVANE_ADDRESS_SANITIZER
constexpr int kRecords = 150;  // the sanitizer build walks a shorter table
#else
// After Fill has deleted the multiples of seven, 400 appends leave 343 live records, and the
// shorter table keeps 129 of its 150.
constexpr int kRecords = 400;
#endif

// kCode is the offset of the field's null flag, so the value starts one byte later. The flag is
// not looked at, so this suits records whose code is known to be set.
std::int32_t CodeOf(const std::vector<std::uint8_t>& record) { return ReadI32LE(record.data() + kCode + 1); }
std::int32_t NumberOf(const std::vector<std::uint8_t>& record) { return ReadI32LE(record.data() + 1); }

// Open has to run before Walk, WithCode or any read into Record, because it creates the cursor and
// sizes the buffer. Fill needs only the writer and may run first.
class DataCursorTest : public ::testing::Test {
 protected:
  DataCursorTest() : Shop(Dir.Path().string()), Table(Shop.Create()), Writer(Table) {}

  // A second call replaces the cursor, so a reference returned by an earlier call is dead
  // afterwards.
  TDataCursor& Open(const TCursorOpenOptions& options = {}) {
    Cursor = std::make_unique<TDataCursor>(*Shop.folder);
    Cursor->SetTableName("T");
    Cursor->Open(options);
    Record.assign(Cursor->GetRecordSize(), 0);
    return *Cursor;
  }

  // Records numbered 1 .. count with codes spread over 0 .. 100 (each code
  // up to four times), every seventh deleted again: slots stay behind.
  void Fill(int count) {
    // Record 1 gets code 37, record 2 gets 74 and record 3 gets 111 % 101 = 10. Since 101 is
    // prime, 101 different codes pass before one repeats, and index order is well mixed against
    // record order.
    for (int i = 1; i <= count; ++i) {
      const std::int32_t code = (i * 37) % 101;
      const std::int32_t number = Writer.Append("N" + std::to_string(i), code);
      Live[number] = code;
    }
    // Deleting waits until all appends are done. A slot freed in between could be taken again, and
    // then record number and i would part, on which the erase from Live relies.
    for (int i = 7; i <= count; i += 7) {
      Writer.Delete(i);
      Live.erase(i);
    }
  }

  // Record numbers in the order GetNextRecord (GetPriorRecord) gives them
  // from the beginning (end).
  std::vector<std::int32_t> Walk(bool forwards) {
    if (forwards) Cursor->SetToBegin(); else Cursor->SetToEnd();
    std::vector<std::int32_t> numbers;
    // Any result but 0 ends the loop, so a failing read looks like the end here and shows up in
    // the caller as a list that is too short.
    while ((forwards ? Cursor->GetNextRecord(Record.data()) : Cursor->GetPriorRecord(Record.data())) == 0) {
      numbers.push_back(NumberOf(Record));
    }
    return numbers;
  }

  // Live records ordered by (code, RecordID): RecordID equals the record
  // number here, since no slot was taken again.
  std::vector<std::int32_t> ByCode(std::int32_t low = INT32_MIN, std::int32_t high = INT32_MAX) const {
    // Pairs compare by code first and by record number second, which is the index order with its
    // tie-break. Both bounds are inclusive.
    std::vector<std::pair<std::int32_t, std::int32_t>> keyed;
    for (const auto& [number, code] : Live) {
      if (code >= low && code <= high) keyed.emplace_back(code, number);
    }
    std::sort(keyed.begin(), keyed.end());
    std::vector<std::int32_t> numbers;
    for (const auto& entry : keyed) numbers.push_back(entry.second);
    return numbers;
  }

  // A record buffer whose Code is code, for range bounds.
  std::vector<std::uint8_t> WithCode(std::int32_t code) const {
    std::vector<std::uint8_t> record(Cursor->GetRecordSize(), 0);
    // Without the flag the code would count as null, and the bound would not stand for the number
    // written behind it.
    record[kCode] = 1;
    WriteI32LE(record.data() + kCode + 1, code);
    return record;
  }

  // The order of these members matters: they are built from top to bottom, the shop in the folder,
  // the table by the shop, the writer on the table. They go in reverse, so the cursor is destroyed
  // while its folder and table still exist.
  TempDir Dir;
  TCursorShop Shop;
  TDataTable& Table;
  TCursorTableWriter Writer;
  std::unique_ptr<TDataCursor> Cursor;
  std::vector<std::uint8_t> Record;
  std::map<std::int32_t, std::int32_t> Live;
};

TEST_F(DataCursorTest, EmptyTableHasNoRecordAndNamesItself) {
  TDataCursor& cursor = Open();
  cursor.SetToBegin();
  EXPECT_TRUE(cursor.AtBOF());
  EXPECT_TRUE(cursor.AtEOF());
  EXPECT_EQ(cursor.GetPosition(), 0);
  EXPECT_EQ(cursor.GetRecordCount(), 0);
  EXPECT_EQ(cursor.GetRecNo(), 0);

  // The fill pattern makes it visible that a read without a record clears the whole buffer instead
  // of leaving old bytes in it.
  std::fill(Record.begin(), Record.end(), 0xAA);
  EXPECT_EQ(cursor.GetNextRecord(Record.data()), 8706);
  EXPECT_TRUE(std::all_of(Record.begin(), Record.end(), [](std::uint8_t b) { return b == 0; }));
  std::fill(Record.begin(), Record.end(), 0xAA);
  EXPECT_EQ(cursor.GetPriorRecord(Record.data()), 8705);
  // The standing read has its own result, 8709, apart from 8706 for running off the end and 8705
  // for running off the beginning.
  EXPECT_EQ(cursor.GetCurrentRecord(Record.data()), 8709);
  EXPECT_TRUE(std::all_of(Record.begin(), Record.end(), [](std::uint8_t b) { return b == 0; }));
  // RaiseReadResult turns a result number into the matching exception, and the cursor adds its
  // table name to the text.
  EXPECT_EQ(MessageOf([&] { cursor.RaiseReadResult(8706); }),
            "Tarn Engine Error # 8706 End of table 'T' unexpectedly encountered");

  cursor.SetToEnd();
  EXPECT_TRUE(cursor.AtBOF() && cursor.AtEOF());

  EXPECT_EQ(MessageOf([&] { cursor.SetIndexName("x"); }),
            "Tarn Engine Error # 10022 Invalid secondary index name 'x' specified for the table 'T'");
  EXPECT_EQ(cursor.GetIndexNumber(), 0) << "a refused name changes nothing";
  cursor.SetIndexName("bycode");
  EXPECT_EQ(cursor.GetIndexNumber(), 1) << "index names compare without case";
  // A null buffer is accepted: the read still moves and reports, it just copies nothing.
  EXPECT_EQ(cursor.GetNextRecord(nullptr), 8706);
}

// Checks that a path is reduced to its bare name, that a refused name leaves the former one in
// place, and that the name can change again once the cursor is closed.
TEST_F(DataCursorTest, TableNamesAreBareFileNamesAndFixedWhileOpen) {
  TDataCursor cursor(*Shop.folder);
  cursor.SetTableName("/some/folder/Customer.dat");
  EXPECT_EQ(cursor.GetTableName(), "Customer");
  // A name is refused, not cut, when it is longer than 60 characters
  // without folder and extension: cut, it would name another table.
  EXPECT_EQ(MessageOf([&] { cursor.SetTableName("/f/" + std::string(61, 'a') + ".dat"); }),
            "Tarn Engine Error # 12036 The table or backup file '/f/" + std::string(61, 'a') + ".dat' is not valid");
  EXPECT_EQ(cursor.GetTableName(), "Customer");
  // The folder alone has 70 characters here, yet the name is accepted: the limit of 60 counts the
  // bare name, and this one just meets it.
  cursor.SetTableName("/" + std::string(70, 'f') + "/" + std::string(60, 'a') + ".dat");
  EXPECT_EQ(cursor.GetTableName(), std::string(60, 'a'));
  cursor.SetTableName("T");
  cursor.Open();
  cursor.Open();  // nothing when open
  EXPECT_EQ(MessageOf([&] { cursor.SetTableName("Other"); }),
            "Tarn Engine Error # 10031 The table 'T' is already in use");
  cursor.Close();
  cursor.Close();  // nothing when closed
  EXPECT_FALSE(cursor.IsOpen());
  // Moving needs an open table, and a closed cursor raises 11014.
  EXPECT_EQ(ErrorCodeOf([&] { cursor.SetToBegin(); }), 11014);
  cursor.SetTableName("Other");
  EXPECT_EQ(cursor.GetTableName(), "Other");
}

TEST_F(DataCursorTest, MovingPastEitherEndStopsOnTheLastRecordReached) {
  // Codes 10 to 100 in steps of ten make record n carry code 10 * n, so position and code check
  // each other.
  for (int i = 1; i <= 10; ++i) Writer.Append("N", i * 10);
  TDataCursor& cursor = Open();
  cursor.SetIndexName("ByCode");
  cursor.SetToBegin();
  cursor.MoveBy(6);  // from the first record, where SetToBegin stands
  ASSERT_EQ(cursor.GetCurrentRecord(Record.data()), 0);
  EXPECT_EQ(CodeOf(Record), 70);
  EXPECT_EQ(cursor.GetRecNo(), 7);

  // From record 7 a move by 5 would reach 12. It stops on record 10 and sets the end flag, and the
  // cursor keeps a current record there.
  cursor.MoveBy(5);  // only 3 left
  EXPECT_TRUE(cursor.AtEOF());
  EXPECT_FALSE(cursor.AtBOF());
  EXPECT_EQ(cursor.GetRecNo(), 10);
  EXPECT_EQ(CodeOf(std::vector<std::uint8_t>(cursor.CurrentRecord().begin(), cursor.CurrentRecord().end())), 100);

  cursor.SetToBegin();
  cursor.MoveBy(2);
  // From record 3 a move by -5 stops on record 1 with the beginning flag set. The read after it
  // returns record 1 and not record 2, because that flag means the first record has still to be
  // given.
  cursor.MoveBy(-5);
  EXPECT_TRUE(cursor.AtBOF());
  EXPECT_FALSE(cursor.AtEOF());
  EXPECT_EQ(cursor.GetRecNo(), 1);
  EXPECT_EQ(cursor.GetNextRecord(Record.data()), 0) << "from BOF the next record is the first";
  EXPECT_EQ(CodeOf(Record), 10);
}

TEST_F(DataCursorTest, WalksNaturalAndIndexOrderBothWaysOverDeletedSlots) {
  Fill(kRecords);
  std::vector<std::int32_t> natural;
  // The map iterates by record number, which is slot order, so its keys can be taken as the
  // expected natural order without sorting.
  for (const auto& entry : Live) natural.push_back(entry.first);
  std::vector<std::int32_t> naturalBack(natural.rbegin(), natural.rend());
  const std::vector<std::int32_t> byCode = ByCode();
  const std::vector<std::int32_t> byCodeBack(byCode.rbegin(), byCode.rend());

  TDataCursor& cursor = Open({.NaturalOrderOnOpen = true});
  EXPECT_TRUE(cursor.IsNaturalOrder());
  EXPECT_EQ(cursor.GetRecordCount(), static_cast<std::int32_t>(Live.size()));
  EXPECT_EQ(Walk(true), natural) << "deleted slots are no records";
  EXPECT_EQ(Walk(false), naturalBack);

  // The walk hid the deleted slots 7, 14, ...: reading ahead from record 1
  // runs over 2-6, across the gap at 7, on over 8-13 ...
  cursor.SetToBegin();
  EXPECT_EQ(cursor.GetRecordNumber(), 1);
  EXPECT_EQ(cursor.GetKeyLength(), 4);
  // The second argument picks the direction, 1 for ahead and 2 for back. Ahead, the full number
  // asked for is granted even across deleted slots.
  EXPECT_EQ(cursor.GetReadAheadCount(4, 1), 4);
  EXPECT_EQ(cursor.GetReadAheadCount(8, 1), 8);
  EXPECT_EQ(cursor.GetReadAheadCount(20, 1), 20);
  EXPECT_EQ(cursor.GetReadAheadCount(8, 2), 1) << "nothing before the first";

  cursor.SetIndexName("ByCode");
  EXPECT_EQ(cursor.GetRecordCount(), static_cast<std::int32_t>(Live.size()));
  EXPECT_EQ(Walk(true), byCode);
  EXPECT_EQ(Walk(false), byCodeBack);

  cursor.SetToBegin();
  // The moves count from the first record: 49 steps lead to the 50th, which is byCode[49], and 20
  // steps back lead to the 30th, byCode[29].
  cursor.MoveBy(49);
  EXPECT_EQ(cursor.GetRecNo(), 50);
  EXPECT_EQ(cursor.GetRecordNumber(), byCode[49]);
  cursor.MoveBy(-20);
  EXPECT_EQ(cursor.GetRecordNumber(), byCode[29]);

  // The order changes under the cursor while the record it stands on stays the same, so a caller
  // can switch indexes without losing its place.
  cursor.SetIndexNumber(NaturalOrderIndex);
  EXPECT_EQ(cursor.GetRecordNumber(), byCode[29]) << "changing the index keeps the current record";
  cursor.SetIndexName("");
  EXPECT_EQ(cursor.GetRecordNumber(), byCode[29]);
  EXPECT_EQ(Walk(true), natural) << "the primary index on RecordID runs in slot order here";
}

TEST_F(DataCursorTest, ACursorOverOnlyDeletedSlotsSeesARecordWrittenIntoOneOfThemLater) {
  for (int i = 1; i <= 3; ++i) Writer.Append("N" + std::to_string(i), i);
  for (int i = 1; i <= 3; ++i) Writer.Delete(i);
  TDataCursor& cursor = Open({.NaturalOrderOnOpen = true});
  // This walk does more than check for emptiness: it makes the cursor learn that the slots are
  // deleted and leaves it without a position, which is the state the rest of the test starts from.
  EXPECT_TRUE(Walk(true).empty());
  EXPECT_EQ(cursor.GetRecordCount(), 0);

  // Another writer takes a slot behind the first: the cursor, left with no
  // position by its empty walk, must find its way over slot 1 to it.
  const std::int32_t number = Writer.Append("Late", 9);
  // If the append took slot 1, no deleted slot would lie before the record and the test would
  // prove nothing.
  ASSERT_GT(number, 1) << "the record is to land behind a deleted slot";
  EXPECT_EQ(Walk(true), std::vector<std::int32_t>{number});
  EXPECT_EQ(cursor.GetRecordCount(), 1);
  EXPECT_EQ(Walk(false), std::vector<std::int32_t>{number});
  cursor.SetToBegin();
  ASSERT_EQ(cursor.GetNextRecord(Record.data()), 0);
  EXPECT_EQ(CodeOf(Record), 9);
}

TEST_F(DataCursorTest, RangesCountAndWalkOnlyTheirKeysAndMissingBoundsAreOpen) {
  Fill(kRecords);
  TDataCursor& cursor = Open();
  cursor.SetIndexName("ByCode");
  const auto low = WithCode(10);
  const auto high = WithCode(20);
  // The cases hold raw pointers into low and high, and a null pointer leaves that side of the
  // range open. Low and High repeat the bounds as numbers for ByCode.
  struct TCase {
    const char* Name;
    const std::uint8_t* Start;
    const std::uint8_t* End;
    std::int32_t Low;
    std::int32_t High;
  };
  const TCase cases[] = {
      {"both bounds", low.data(), high.data(), 10, 20},
      {"start only", low.data(), nullptr, 10, INT32_MAX},
      {"end only", nullptr, high.data(), INT32_MIN, 20},
      {"neither", nullptr, nullptr, INT32_MIN, INT32_MAX},
      {"one key", low.data(), low.data(), 10, 10},
  };
  // With 400 records the one-key case holds records 3, 104, 205 and 306, all with code 10, so even
  // a range whose two bounds are equal has several records to walk.
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    cursor.SetRange({.Start = {.Record = c.Start}, .End = {.Record = c.End}});
    const std::vector<std::int32_t> expected = ByCode(c.Low, c.High);
    // An empty expectation would let the comparisons pass without a record and make the call to
    // front() below undefined.
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(cursor.GetRecordCount(), static_cast<std::int32_t>(expected.size()));
    EXPECT_EQ(Walk(true), expected);
    const std::vector<std::int32_t> back(expected.rbegin(), expected.rend());
    EXPECT_EQ(Walk(false), back);
    cursor.SetToBegin();
    EXPECT_EQ(cursor.GetRecNo(), 1) << "numbered within the range";
    EXPECT_EQ(cursor.GetRecordNumber(), expected.front());
    // The step is far larger than the table, so the cursor has to stop at the last record of the
    // range and not run on to the last record of the index.
    cursor.MoveBy(100000);
    EXPECT_EQ(cursor.GetRecNo(), static_cast<std::int32_t>(expected.size()));
    EXPECT_TRUE(cursor.AtEOF());
  }

  // The bounds are swapped on purpose: the range starts at code 20 and ends at code 10.
  cursor.SetRange({.Start = {.Record = high.data()}, .End = {.Record = low.data()}});
  EXPECT_EQ(cursor.GetRecordCount(), 0) << "a start above the end holds nothing, never a negative count";
  EXPECT_EQ(cursor.GetRecNo(), 0);
  cursor.SetToBegin();
  EXPECT_TRUE(cursor.AtBOF() && cursor.AtEOF());
  EXPECT_EQ(cursor.GetNextRecord(Record.data()), 8706);

  cursor.ResetRange();
  EXPECT_EQ(cursor.GetRecordCount(), static_cast<std::int32_t>(Live.size()));
  EXPECT_EQ(Walk(true), ByCode());
}

// Covers bookmarks in index order, including one whose record has been deleted, and then the plain
// form they have in natural order.
TEST_F(DataCursorTest, BookmarksFindTheirRecordAgainAndOrderLikeTheIndex) {
  Fill(60);
  TDataCursor& cursor = Open();
  cursor.SetIndexName("ByCode");
  const std::vector<std::int32_t> order = ByCode();
  cursor.SetToBegin();
  // Fill(60) leaves 52 records. The tenth by code is record 36 with code 19, and the eleventh is
  // record 6 with code 20.
  cursor.MoveBy(9);
  const std::vector<std::uint8_t> tenth = cursor.GetBookmark();
  cursor.MoveBy(15);
  const std::vector<std::uint8_t> later = cursor.GetBookmark();
  EXPECT_EQ(cursor.CompareBookmarks(tenth, later), -1);
  EXPECT_EQ(cursor.CompareBookmarks(later, tenth), 1);
  EXPECT_EQ(cursor.CompareBookmarks(tenth, tenth), 0);

  EXPECT_TRUE(cursor.SetToBookmark(tenth, false));
  EXPECT_EQ(cursor.GetRecordNumber(), order[9]);
  EXPECT_EQ(cursor.GetRecNo(), 10);

  // With record 36 gone the exact search answers false, yet the cursor has moved to record 6. With
  // true as second argument landing on a neighbour counts as success.
  Writer.Delete(order[9]);
  EXPECT_FALSE(cursor.SetToBookmark(tenth, false)) << "the record is gone";
  EXPECT_EQ(cursor.GetRecordNumber(), order[10]) << "the cursor stands on the next record";
  EXPECT_TRUE(cursor.SetToBookmark(tenth, true));

  cursor.SetIndexNumber(NaturalOrderIndex);
  // In natural order a bookmark is just the record number in four little-endian bytes, so it can
  // be built by hand.
  std::vector<std::uint8_t> seven(4), three(4);
  WriteI32LE(seven.data(), 7);
  WriteI32LE(three.data(), 3);
  EXPECT_EQ(cursor.CompareBookmarks(seven, three), 1);
  EXPECT_TRUE(cursor.SetToBookmark(three, false));
  EXPECT_EQ(cursor.GetRecordNumber(), 3);
  EXPECT_FALSE(cursor.SetToBookmark(seven, false)) << "slot 7 was deleted";
  EXPECT_EQ(cursor.GetRecordNumber(), 8);
}

// Uses both field interfaces of the cursor, the one by cursor field and the one by table field,
// which number the fields alike here. Names are found without regard to case.
TEST_F(DataCursorTest, FieldValuesAndDescriptorsPassThrough) {
  Writer.Append("Smith", 42);
  TDataCursor& cursor = Open();
  EXPECT_TRUE(cursor.IndexExists("byname"));
  EXPECT_FALSE(cursor.IndexExists("x"));
  EXPECT_TRUE(cursor.HasRecordIDPrimaryIndex());
  EXPECT_EQ(cursor.GetSecondaryIndexCount(), 2);
  EXPECT_EQ(cursor.GetIndexDesc(2).Name, "ByName");
  ASSERT_EQ(cursor.GetNextRecord(Record.data()), 0);
  EXPECT_EQ(cursor.GetFieldCount(), 2);
  EXPECT_EQ(cursor.GetFieldDescByName("code").FieldNumber, 2);
  EXPECT_EQ(cursor.GetTableFieldNumber("RECORDHASH"), -2);
  EXPECT_EQ(ErrorCodeOf([&] { cursor.GetFieldDescByName("Missing"); }), 9985);
  std::uint8_t value[21] = {};
  // The result tells whether the field is null, so false means that a value was copied.
  EXPECT_FALSE(cursor.GetFieldValue(1, Record, value));
  EXPECT_STREQ(reinterpret_cast<const char*>(value), "Smith");
  // A null value pointer stores null even though the null argument is false.
  cursor.SetFieldValue(2, Record, false, false, nullptr);
  EXPECT_TRUE(cursor.GetFieldValue(2, Record));
  std::uint8_t code[4];
  WriteI32LE(code, 43);
  cursor.SetTableFieldValue(2, Record, false, code);
  std::uint8_t stored[4] = {};
  EXPECT_FALSE(cursor.GetTableFieldValue(2, Record, stored));
  EXPECT_EQ(ReadI32LE(stored), 43);
  EXPECT_EQ(ErrorCodeOf([&] { cursor.GetTableFieldValue(9, Record); }), 9985);

  EXPECT_EQ(cursor.GetFieldDesc(1).OriginName, "T.Name");
  EXPECT_EQ(cursor.GetFieldDesc(2).OriginFieldNumber, 2);
  EXPECT_FALSE(cursor.HasAutoInc());
  EXPECT_FALSE(cursor.HasValidation());
  EXPECT_FALSE(cursor.HasDefaults());
}

TEST_F(DataCursorTest, ChangesOfAnotherCursorAreSeenAtTheNextRead) {
  Writer.Append("A", 1);
  TDataCursor& cursor = Open();
  ASSERT_EQ(cursor.GetNextRecord(Record.data()), 0);
  // Reaching the end is not final: the same cursor returns the appended record below without being
  // repositioned.
  EXPECT_EQ(cursor.GetNextRecord(Record.data()), 8706);
  Writer.Append("B", 2);
  EXPECT_EQ(cursor.GetRecordCount(), 1) << "nothing is read between operations";
  EXPECT_EQ(cursor.GetNextRecord(Record.data()), 0);
  EXPECT_EQ(CodeOf(Record), 2);
  EXPECT_EQ(cursor.GetRecordCount(), 2);
}

TEST_F(DataCursorTest, TableChangedFollowsTheCountersUntilARefresh) {
  Writer.Append("A", 1);
  TDataCursor& cursor = Open({.Exclusive = false});
  EXPECT_FALSE(cursor.IsExclusive());
  EXPECT_FALSE(cursor.TableChanged());
  Writer.Append("B", 2);
  EXPECT_TRUE(cursor.TableChanged());
  // Asking does not reset the answer. Refresh takes over the present counters, and the next
  // comparison starts from them.
  cursor.Refresh();
  EXPECT_FALSE(cursor.TableChanged());
}

using belvane::testing::InEngineChild;

// Base for tests in which a second process opens the same folder. The table is made by CreateTable
// and not in a constructor, so that a test can choose its size.
class TwoProcesses : public ::testing::Test {
 protected:
  void CreateTable(int records) {
    // Shop and writer are destroyed on return, so the table is closed before the test or a child
    // process opens it.
    TCursorShop shop(Dir.Path().string());
    TCursorTableWriter writer(shop.Create());
    for (int i = 1; i <= records; ++i) writer.Append("R", i);
  }
  // The child builds a shop of its own, since an engine session must not be shared across
  // processes. Its exit status comes back, 0 when the append went through.
  int AppendInChild(std::int32_t code) {
    return InEngineChild([&] {
      TCursorShop shop(Dir.Path().string());
      TCursorTableWriter(shop.OpenTable()).Append("Other", code);
      return 0;
    });
  }
  TempDir Dir;
};

TEST_F(TwoProcesses, StrictDetectionSeesTheOthersAppendAtTheNextRead) {
  CreateTable(3);
  TCursorShop shop(Dir.Path().string());
  shop.session->SetStrictChangeDetection(true);
  TDataCursor cursor(*shop.folder);
  cursor.SetTableName("T");
  cursor.Open();
  cursor.SetIndexName("ByCode");
  std::vector<std::uint8_t> record(cursor.GetRecordSize());
  int read = 0;
  while (cursor.GetNextRecord(record.data()) == 0) ++read;
  // The cursor now stands at the end of the three records, so the next read can succeed only if it
  // notices the append from outside.
  EXPECT_EQ(read, 3);
  ASSERT_EQ(AppendInChild(4), 0);
  ASSERT_EQ(cursor.GetNextRecord(record.data()), 0);
  EXPECT_EQ(CodeOf(record), 4);
  EXPECT_EQ(cursor.GetRecordCount(), 4);
  // Code 0 sorts before the codes already there, so the cursor must also look at the beginning of
  // the index afresh.
  ASSERT_EQ(AppendInChild(0), 0);
  cursor.SetToBegin();
  ASSERT_EQ(cursor.GetNextRecord(record.data()), 0);
  EXPECT_EQ(CodeOf(record), 0) << "the new first key";
}

TEST_F(TwoProcesses, ExclusiveCursorWritesItsTableOnlyWhenForcedOrClosed) {
  CreateTable(0);
  const std::filesystem::path data = Dir.Path() / "t.dat";
  // The size is taken before a cursor opens the table and serves as the mark for whether anything
  // reached the disk.
  const auto emptySize = std::filesystem::file_size(data);
  TCursorShop shop(Dir.Path().string());
  TDataCursor cursor(*shop.folder);
  cursor.SetTableName("T");
  cursor.Open({.Exclusive = true});
  TCursorTableWriter(cursor.GetTable(), false).Append("A", 1);
  EXPECT_FALSE(cursor.TableChanged()) << "an exclusive cursor never sees a change";
  cursor.FlushBuffers({.DataHeaderChanged = true});
  EXPECT_EQ(std::filesystem::file_size(data), emptySize) << "only marked";
  EXPECT_EQ(InEngineChild([&] {
              TCursorShop other(Dir.Path().string());
              // The child turns the expected error 11013 into status 0 and any other outcome into
              // 1.
              return ErrorCodeOf([&] { other.OpenTable(); }) == 11013 ? 0 : 1;
            }),
            0)
      << "no other process opens it meanwhile";
  cursor.FlushBuffers({.Force = true, .DataHeaderChanged = true});
  EXPECT_GT(std::filesystem::file_size(data), emptySize);
  TCursorTableWriter(cursor.GetTable(), false).Append("B", 2);
  cursor.Close();
  TCursorShop reader(Dir.Path().string());
  TDataCursor again(*reader.folder);
  again.SetTableName("T");
  again.Open();
  EXPECT_EQ(again.GetRecordCount(), 2) << "closing wrote the rest";
}

class EditStart : public TwoProcesses, public ::testing::WithParamInterface<TLockProtocol> {
 protected:
  // Opens the table in this process with the protocol under test, on the
  // first record.
  void OpenOnFirst(TCursorShop& shop, TDataCursor& cursor, std::vector<std::uint8_t>& record) {
    // Protocol and lock waiting are set before the table is opened. One retry and the shortest
    // wait let a refused lock fail at once instead of slowing the test.
    shop.session->SetLockProtocol(GetParam());
    shop.session->SetLockRetryCount(1);
    shop.session->SetLockWaitTime(1);
    cursor.SetTableName("T");
    cursor.Open();
    record.assign(cursor.GetRecordSize(), 0);
    // A fatal assertion leaves only this helper, not the test that called it.
    ASSERT_EQ(cursor.GetNextRecord(record.data()), 0);
  }
  // Whether another process can lock record number now.
  int OtherLocks(std::int32_t number) {
    // A refused lock raises in the child and comes back as status 100 plus the last two digits of
    // the error number. For 10258 that is 158.
    return InEngineChild([&] {
      TCursorShop other(Dir.Path().string());
      other.session->SetLockRetryCount(1);
      other.session->SetLockWaitTime(1);
      TDataTable& table = other.OpenTable();
      table.LockRecord(number);
      table.UnlockRecord(number);
      return 0;
    });
  }
};

// Starting an edit compares the record the cursor read with the one now in the table. The test
// follows the refusal, the fresh read and the second, successful attempt, and then looks at which
// locks are held.
TEST_P(EditStart, FailsWithRecordChangedWhenAnotherProcessChangedTheRecord) {
  CreateTable(2);
  TCursorShop shop(Dir.Path().string());
  TDataCursor cursor(*shop.folder);
  std::vector<std::uint8_t> record;
  OpenOnFirst(shop, cursor, record);
  // The child gives record 1, on which the cursor stands, a new hash, which makes the copy read
  // before it stale.
  ASSERT_EQ(InEngineChild([&] {
              TCursorShop other(Dir.Path().string());
              TCursorTableWriter(other.OpenTable()).Rehash(1, 0x5A);
              return 0;
            }),
            0);
  EXPECT_EQ(ErrorCodeOf([&] { cursor.GetCurrentRecord(record.data(), true); }), 8708);
  EXPECT_EQ(OtherLocks(1), 0) << "no lock is left behind";
  ASSERT_EQ(cursor.GetCurrentRecord(record.data()), 0) << "reading again gives the new version";
  EXPECT_EQ(record[RecordHashOffset], 0x5A);
  EXPECT_EQ(cursor.GetCurrentRecord(record.data(), true), 0);
  EXPECT_EQ(cursor.EditRecord()[RecordHashOffset], 0x5A);
  EXPECT_EQ(InEngineChild([&] {
              TCursorShop other(Dir.Path().string(), false, true);
              TCursorTableWriter(other.OpenTable()).Rehash(2, 1);
              return 0;
            }),
            0)
      << "an edit holds no table lock";
  const int locked = OtherLocks(1);
  if (GetParam() == TLockProtocol::lpPessimistic) {
    EXPECT_EQ(locked, 100 + 10258 % 100) << "the edit holds the record lock";
    // Nothing here posts or cancels the edit, so the test gives the lock back itself.
    cursor.UnlockRecord(1);
  } else {
    EXPECT_EQ(locked, 0) << "an optimistic edit locks nothing";
  }
}

INSTANTIATE_TEST_SUITE_P(BothProtocols, EditStart,
                         ::testing::Values(TLockProtocol::lpPessimistic, TLockProtocol::lpOptimistic));

class RefusedFetches : public TwoProcesses, public ::testing::WithParamInterface<bool> {};

// The parameter chooses natural order or the index on the code. Codes rise with the record
// numbers, so both orders expect the same list.
TEST_P(RefusedFetches, AreRetriedAfterTheCursorFoundItsPlaceAgain) {
  CreateTable(40);
  // Nearly every step misses the cache and asks whether another process
  // changed the table.
  TCursorShop shop(Dir.Path().string(), true);
  TDataCursor cursor(*shop.folder);
  cursor.SetTableName("T");
  cursor.Open({.NaturalOrderOnOpen = GetParam()});
  if (!GetParam()) cursor.SetIndexName("ByCode");
  std::vector<std::uint8_t> record(cursor.GetRecordSize());
  std::vector<std::int32_t> codes;
  while (cursor.GetNextRecord(record.data()) == 0) {
    codes.push_back(CodeOf(record));
    // Appends come after 10, 20, 30 and 40 records, with codes 110 to 140. The last one lands
    // before the loop asks for a 41st record, so the walk goes on to 44 and ends before another
    // append is due.
    if (codes.size() % 10 == 0) {
      ASSERT_EQ(AppendInChild(100 + static_cast<std::int32_t>(codes.size())), 0);
    }
  }
  std::vector<std::int32_t> expected;
  for (int i = 1; i <= 40; ++i) expected.push_back(i);
  for (int i : {110, 120, 130, 140}) expected.push_back(i);
  EXPECT_EQ(codes, expected);
}

INSTANTIATE_TEST_SUITE_P(NaturalAndIndexOrder, RefusedFetches, ::testing::Bool());

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn

// The engine dataset over a cursor: opening and field definitions, reading
// records into the framework's window, navigation, record numbers,
// bookmarks, field values, and the changes posted through the cursor.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "dataset/DatabaseError.h"
#include "dataset/Field.h"
#include "dataset/IntegerFields.h"
#include "dataset/StringField.h"
#include "engine/base/Abort.h"
#include "engine/base/EngineError.h"
#include "engine/base/LittleEndian.h"
#include "engine/components/TarnEngine.h"
#include "engine/cursor/DataCursor.h"
#include "engine/storage/BaseFile.h"
#include "support/EngineErrorCode.h"
#include "tests/engine/base/ChildProcess.h"
#include "tests/engine/components/ComponentErrors.h"
#include "tests/engine/components/EngineDataSetFixture.h"

namespace tarn {
namespace {
namespace BELVANE_UNITY_ID {

using testing::ErrorCodeOf;
using testing::MakeField;
using testing::MakeIndex;
using testing::Message;
using testing::TTestDataSet;

// Name String(20), Qty Integer, Id auto-increment, Notes memo; the index
// ByName over Name.
std::vector<TFieldDescriptor> CustomerFields() {
  // Id is marked Required here as Name is, yet the dataset is expected to report it as not
  // required, because the engine numbers it. Qty and Notes may stay empty, so a row with nothing
  // but a name can be posted.
  TFieldDescriptor name = MakeField(0, "Name", dt::String, 20, 0);
  name.Description = "Customer name";
  name.Required = true;
  TFieldDescriptor id = MakeField(0, "Id", dt::Integer, 0, 0, st::AutoInc);
  id.Required = true;
  return {name, MakeField(0, "Qty", dt::Integer, 0, 0), id, MakeField(0, "Notes", dt::Blob, 0, 0, st::Memo)};
}

// Tests of one customer table. StartWith covers the common case; a test that needs the table in
// place before anything else happens, such as one that forks or swaps the file class, calls
// CreateTable and AddCustomers itself and starts the engine later.
class DataSetTest : public testing::EngineDataSetFixture {
 protected:
  // The customer table with rows named by names (quantities 10, 20, ...),
  // then the engine started and a folder opened on it.
  TDataDirectory& StartWith(const std::vector<std::string>& names) {
    // The order matters: the table and its rows are written first, then the engine starts, and the
    // folder is opened last, on the running engine. The index key {1} is the number of the Name
    // field, counted from 1.
    CreateTable("customer", CustomerFields(), {MakeIndex("ByName", {1}, false)});
    AddCustomers(names);
    StartEngine();
    return OpenFolder();
  }

  // Rows named by names, quantities 10, 20, ..., before the engine starts.
  void AddCustomers(const std::vector<std::string>& names) {
    // Rows go in through a bare cursor and not through a dataset, so the starting data does not
    // depend on the class under test.
    WithDirectory([&](TDataDirectory& directory) {
      TDataCursor cursor(directory);
      cursor.SetTableName("customer");
      cursor.Open();
      // Quantities follow the order of entry, not the order of names. With {"Cy", "Ada", "Bo"} Bo
      // gets 30, which lets a test tell which row it stands on whatever index is in use.
      std::int32_t qty = 10;
      for (const std::string& name : names) {
        std::vector<std::uint8_t> record(cursor.GetRecordSize());
        cursor.InitRecord(record);
        // Twenty characters of Name and a closing zero. A name passed in must have at most 20
        // characters: with 21 the zero would be lost, and a longer one would write past the
        // buffer.
        std::vector<std::uint8_t> text(21, 0);
        std::copy(name.begin(), name.end(), text.begin());
        // Fields are numbered from 1 in table order, so 1 is Name and 2 is Qty. Id and Notes keep
        // what InitRecord gave them, and the engine numbers Id when the record is appended.
        cursor.SetFieldValue(1, record, false, false, text.data());
        std::uint8_t value[4];
        // Integers lie in the record in little-endian order, so the value is laid out byte by byte
        // and does not depend on the machine.
        WriteI32LE(value, qty);
        cursor.SetFieldValue(2, record, false, false, value);
        qty += 10;
        cursor.AppendRecord(record.data());
      }
    });
  }

  // Collects the names in the order the dataset walks them, which shows its index and its filter
  // at once. It moves the dataset and leaves it at the end, so a caller that goes on working with
  // a given record has to find it again.
  static std::vector<std::string> Names(TTestDataSet& dataSet) {
    std::vector<std::string> names;
    dataSet.First();
    while (!dataSet.GetEof()) {
      names.push_back(dataSet.FieldByName("Name")->GetAsString());
      dataSet.Next();
    }
    return names;
  }
};

// ---- Opening, field definitions -------------------------------------------------------------

TEST_F(DataSetTest, OpensWithTheTablesFields) {
  TTestDataSet& customers = NewDataSet(StartWith({"Ada"}), "customer");
  // Set before Open, since the fields are made during the open and take their labels then. A field
  // with a description shows it; Qty has none and falls back on its name.
  customers.SetAutoDisplayLabels(true);
  customers.Open();
  ASSERT_EQ(customers.GetFieldCount(), 4u);
  const dataset::TFieldDefs& defs = customers.GetFieldDefs();
  struct TExpected {
    const char* Name;
    dataset::TFieldType Type;
    int Size;
    bool Required;
  };
  // One row per table column, in table order. Size is the character count for the string and 0 for
  // the types whose width is fixed or held elsewhere.
  const TExpected expected[] = {{"Name", dataset::TFieldType::String, 20, true},
                                {"Qty", dataset::TFieldType::Integer, 0, false},
                                {"Id", dataset::TFieldType::AutoInc, 0, false},  // the engine fills it
                                {"Notes", dataset::TFieldType::Memo, 0, false}};
  // The definitions are indexed from 0 but their field numbers start at 1, so item 0 has field
  // number 1. The origin joins the table name and the field name with a dot.
  for (std::size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(expected[i].Name);
    EXPECT_EQ(defs.GetItem(i).GetName(), expected[i].Name);
    EXPECT_EQ(defs.GetItem(i).GetFieldNo(), static_cast<int>(i + 1));
    EXPECT_EQ(defs.GetItem(i).GetDataType(), expected[i].Type);
    EXPECT_EQ(defs.GetItem(i).GetSize(), expected[i].Size);
    EXPECT_EQ(defs.GetItem(i).GetRequired(), expected[i].Required);
    EXPECT_EQ(customers.GetField(i)->GetOrigin(), std::string("customer.") + expected[i].Name);
  }
  EXPECT_EQ(customers.FieldByName("Name")->GetDisplayLabel(), "Customer name");
  EXPECT_EQ(customers.FieldByName("Qty")->GetDisplayLabel(), "Qty");
  EXPECT_EQ(customers.GetRecordSize(), customers.GetCursor()->GetRecordSize());
  EXPECT_TRUE(customers.GetCanModify());

  customers.Close();
  // Closing lets go of the cursor as well, so a pointer taken from GetCursor must not be kept
  // across a Close.
  EXPECT_EQ(customers.GetCursor(), nullptr);
  EXPECT_EQ(customers.GetFieldCount(), 0u) << "default fields go with the cursor";
}

TEST_F(DataSetTest, NoCursorRefusesToOpen) {
  TTestDataSet& customers = NewDataSet(StartWith({"Ada"}), "customer");
  // With this flag the dataset gets no cursor. The open must then fail as a whole and leave the
  // dataset inactive, so that the same object opens normally once the flag is off.
  customers.FailCursor = true;
  EXPECT_EQ(Message([&] { customers.Open(); }), "Error creating table handle");
  EXPECT_FALSE(customers.GetActive());
  customers.FailCursor = false;
  customers.Open();
  EXPECT_EQ(customers.FieldByName("Name")->GetAsString(), "Ada");
}

TEST_F(DataSetTest, EmptyTableHasNoRecords) {
  TTestDataSet& customers = NewDataSet(StartWith({}), "customer");
  customers.Open();
  EXPECT_TRUE(customers.IsEmpty());
  EXPECT_EQ(customers.GetRecordCount(), 0);
  // Record numbers start at 1, which leaves 0 to mean that there is no current record.
  EXPECT_EQ(customers.GetRecNo(), 0);
  // Bof and Eof hold together only because nothing lies between them; a loop that runs until Eof
  // therefore does not enter its body.
  EXPECT_TRUE(customers.GetBof());
  EXPECT_TRUE(customers.GetEof());
  EXPECT_TRUE(customers.FieldByName("Name")->GetIsNull());
  std::vector<std::uint8_t> record;
  EXPECT_FALSE(customers.CopyCurrentRecord(record));
  // Moving in an empty dataset is allowed and changes nothing: no exception, still at the end, and
  // still no bookmark to take.
  customers.Next();
  customers.Last();
  EXPECT_TRUE(customers.GetEof());
  EXPECT_TRUE(customers.GetBookmark().empty());
}

// ---- Navigation, record numbers ----------------------------------------------------------------

TEST_F(DataSetTest, WalksTheCursorsOrder) {
  // The names are entered out of alphabetical order on purpose, so that the order of entry and the
  // order of ByName give different lists.
  TDataDirectory& folder = StartWith({"Cy", "Ada", "Bo", "Di"});
  // Without an index name the dataset walks the rows in the order they were entered.
  TTestDataSet& byEntry = NewDataSet(folder, "customer");
  TTestDataSet& byName = NewDataSet(folder, "customer", "ByName");
  byEntry.Open();
  byName.Open();
  EXPECT_EQ(Names(byEntry), (std::vector<std::string>{"Cy", "Ada", "Bo", "Di"}));
  EXPECT_EQ(Names(byName), (std::vector<std::string>{"Ada", "Bo", "Cy", "Di"}));
  EXPECT_EQ(byName.GetRecordCount(), 4);

  byName.Last();
  EXPECT_EQ(byName.FieldByName("Name")->GetAsString(), "Di");
  EXPECT_EQ(byName.GetRecNo(), 4);
  byName.Prior();
  byName.Prior();
  EXPECT_EQ(byName.FieldByName("Name")->GetAsString(), "Bo");
  EXPECT_EQ(byName.GetRecNo(), 2);
  // Bo is second by name but was entered third, so it carries quantity 30 and Id 3. The record
  // number follows the index, while the stored values follow the entry.
  EXPECT_EQ(byName.FieldByName("Qty")->GetAsInteger(), 30);
  EXPECT_EQ(byName.FieldByName("Id")->GetAsInteger(), 3);
  // MoveBy returns the distance really covered. From record 2 only one step back is possible, so
  // -5 gives -1 and sets Bof; from record 1 of 4, a move of 10 gives 3 and sets Eof.
  EXPECT_EQ(byName.MoveBy(-5), -1);
  EXPECT_TRUE(byName.GetBof());
  EXPECT_EQ(byName.FieldByName("Name")->GetAsString(), "Ada");
  EXPECT_EQ(byName.MoveBy(10), 3);
  EXPECT_TRUE(byName.GetEof());

  // The current record as the cursor has it now; none for a new record.
  std::vector<std::uint8_t> record;
  byName.First();
  ASSERT_TRUE(byName.CopyCurrentRecord(record));
  // The name's text starts at byte 26: 25 bytes come before the fields, and byte 25 is the flag of
  // Name. The closing zero ends the string.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(record.data() + 26)), "Ada");
  EXPECT_EQ(byName.FieldByName("Name")->GetAsString(), "Ada") << "the window is not moved";
  // A record being inserted exists only in the dataset's buffer. The cursor has nothing to copy
  // for it, so the call answers false.
  byName.Insert();
  EXPECT_FALSE(byName.CopyCurrentRecord(record));
  byName.Cancel();
}

TEST_F(DataSetTest, RecNoCountsWithinAFilterOfTheCursor) {
  TTestDataSet& customers = NewDataSet(StartWith({"Ada", "Bo", "Cy", "Di", "Ed"}), "customer", "ByName");
  customers.Open();
  // Every second quantity (20, 40): Bo and Di.
  TDataCursor& cursor = *customers.GetCursor();
  // The callback gets the raw record and answers whether it belongs to the view. Name takes 22
  // bytes, a flag and 21 of text, so Qty's flag is at 47 and its value at 48.
  TFilter& filter = cursor.AddFilter({.Callback = [](void*, std::uint16_t, const std::uint8_t* record, std::int32_t) {
    return ReadI32LE(record + 48) % 20 == 0;  // Qty's value follows Name (25 + 22) and its flag
  }});
  cursor.ActivateFilter(&filter);
  // The filter was switched on at the cursor, behind the dataset's back. First moves to the start
  // of the filtered view and reads the window again, so that no record from before the filter is
  // still shown.
  customers.First();
  EXPECT_EQ(Names(customers), (std::vector<std::string>{"Bo", "Di"}));
  customers.Last();
  // Di is the fourth name in the table and the second that passes the filter.
  EXPECT_EQ(customers.GetRecNo(), 2) << "numbered within the filter, not the table";
  EXPECT_EQ(customers.GetRecordCount(), 2);
}

TEST_F(DataSetTest, FilterRecordCountsOffGivesTheTableTotal) {
  TTestDataSet& customers = NewDataSet(StartWith({"Ada", "Bo", "Cy", "Di", "Ed"}), "customer", "ByName");
  customers.Open();
  TDataCursor& cursor = *customers.GetCursor();
  // Passes quantities 10 and 20, so Ada and Bo out of five.
  TFilter& filter = cursor.AddFilter({.Callback = [](void*, std::uint16_t, const std::uint8_t* record, std::int32_t) {
    return ReadI32LE(record + 48) <= 20;
  }});
  EXPECT_EQ(customers.GetRecordCount(), 5);
  EXPECT_TRUE(customers.IsSequenced());
  cursor.ActivateFilter(&filter);
  customers.First();
  EXPECT_EQ(customers.GetRecordCount(), 2);
  EXPECT_TRUE(customers.IsSequenced());

  // With this setting off, a count under a filter is the table's total of 5, and only
  // GetExactRecordCount gives the 2 that pass. Since the count no longer matches what the view
  // holds, the dataset also stops calling itself sequenced.
  GetEngineComponent().SetFilterRecordCounts(false);
  EXPECT_EQ(customers.GetRecordCount(), 5) << "the table's total under a filter";
  EXPECT_EQ(customers.GetExactRecordCount(), 2);
  EXPECT_FALSE(customers.IsSequenced());
  // The setting stays off here. Removing the filter is enough to make the dataset sequenced again,
  // so it takes both, the setting off and an active filter, to lose that.
  cursor.DeactivateFilter(&filter);
  customers.First();
  EXPECT_EQ(customers.GetRecordCount(), 5);
  EXPECT_TRUE(customers.IsSequenced());
}

TEST_F(DataSetTest, SetRecNoMovesOnlyToARecordItHas) {
  TTestDataSet& customers = NewDataSet(StartWith({"Ada", "Bo", "Cy", "Di"}), "customer", "ByName");
  int before = 0;
  int after = 0;
  customers.SetBeforeScroll([&](dataset::TDataSet&) { ++before; });
  customers.SetAfterScroll([&](dataset::TDataSet&) { ++after; });
  customers.Open();
  // Cleared after the open so that the checks below count only the scroll events SetRecNo raises.
  before = after = 0;

  customers.SetRecNo(3);
  EXPECT_EQ(customers.FieldByName("Name")->GetAsString(), "Cy");
  EXPECT_EQ(customers.GetRecNo(), 3);
  EXPECT_EQ(before, 1);
  EXPECT_EQ(after, 1);

  // Zero, a negative number and one past the four records. Each is ignored without an exception:
  // the record, its number and the event counts all stay as they were.
  for (int missing : {0, -2, 5}) {
    SCOPED_TRACE(missing);
    customers.SetRecNo(missing);
    EXPECT_EQ(customers.FieldByName("Name")->GetAsString(), "Cy");
    EXPECT_EQ(customers.GetRecNo(), 3);
    EXPECT_EQ(before, 1) << "no scroll for a number the view does not hold";
    EXPECT_EQ(after, 1);
  }
  customers.SetRecNo(3);
  EXPECT_EQ(before, 1) << "the record it stands on already";
  // Going on to Di shows that the cursor is still on record 3 too, and not only the window, after
  // the refused moves.
  customers.Next();
  EXPECT_EQ(customers.FieldByName("Name")->GetAsString(), "Di");
}

// ---- Bookmarks ----------------------------------------------------------------------------------

TEST_F(DataSetTest, BookmarksFindTheirRecords) {
  TDataDirectory& folder = StartWith({"Ada", "Bo", "Cy", "Di"});
  TTestDataSet& customers = NewDataSet(folder, "customer", "ByName");
  customers.Open();
  customers.Next();
  // Taken on record 2 and, further down, on record 4, so the two bookmarks have a known order
  // under ByName.
  const dataset::TBookmark bo = customers.GetBookmark();
  customers.Last();
  const dataset::TBookmark di = customers.GetBookmark();
  ASSERT_FALSE(bo.empty());

  customers.GotoBookmark(bo);
  EXPECT_EQ(customers.FieldByName("Name")->GetAsString(), "Bo");
  EXPECT_EQ(customers.GetRecNo(), 2);
  // Next starts from the bookmarked record, so reaching Cy shows that the cursor was moved
  // together with the window.
  customers.Next();
  EXPECT_EQ(customers.FieldByName("Name")->GetAsString(), "Cy");

  struct TCase {
    dataset::TBookmark A, B;
    int Expected;
  };
  // The sign tells which bookmark comes first in the dataset's order. An empty bookmark sorts
  // after any real one and equals another empty one, so {bo, {}} gives -1 and {{}, bo} gives 1.
  const TCase cases[] = {{{}, {}, 0}, {bo, {}, -1}, {{}, bo, 1}, {bo, di, -1}, {di, bo, 1}, {bo, bo, 0}};
  for (const TCase& c : cases) EXPECT_EQ(customers.CompareBookmarks(c.A, c.B), c.Expected);
  EXPECT_TRUE(customers.BookmarkValid(bo));
  EXPECT_FALSE(customers.BookmarkValid({}));
}

// A bookmarked record another dataset deleted is not found: the dataset
// neither lands on the record after it nor leaves the one it shows.
TEST_F(DataSetTest, BookmarkOfADeletedRecordIsNotFound) {
  TDataDirectory& folder = StartWith({"Ada", "Bo", "Cy"});
  TTestDataSet& customers = NewDataSet(folder, "customer", "ByName");
  TTestDataSet& other = NewDataSet(folder, "customer", "ByName");
  customers.Open();
  customers.Next();
  const dataset::TBookmark bo = customers.GetBookmark();
  // Moves off Bo before it is deleted, so that the failed jump has a different record, Ada, to
  // stay on.
  customers.First();

  other.Open();
  other.Next();
  ASSERT_EQ(other.FieldByName("Name")->GetAsString(), "Bo");
  // Deleted through a second dataset, so the first one is not told and still holds a bookmark to a
  // record that is gone.
  other.Delete();

  EXPECT_FALSE(customers.BookmarkValid(bo));
  EXPECT_EQ(Message([&] { customers.GotoBookmark(bo); }), "Record not found");
  EXPECT_EQ(customers.FieldByName("Name")->GetAsString(), "Ada");
  customers.Next();
  EXPECT_EQ(customers.FieldByName("Name")->GetAsString(), "Cy") << "the cursor went back to the record shown";
}

// ---- Reading failures ------------------------------------------------------------------------

// A data file whose reads fail once armed: with a plain exception, or with
// the short count of an operating-system failure.
class TFailingReadFile : public TPhysicalFile {
 public:
  // Armed, reads fail: Reads of them (then the arm is off), or all of them
  // when Reads is negative.
  struct TArm {
    // Armed switches the failures on. Plain chooses the kind: true throws an ordinary exception,
    // which the tests expect to see as error 11047, and false returns a count of -1, which they
    // expect as 9217.
    bool Armed = false;
    bool Plain = true;
    int Reads = -1;
  };
  // The arm is kept by reference, so a test can switch the failures on and off long after the
  // engine has opened the file. The arm must outlive the file.
  TFailingReadFile(TDataEngine& engine, const std::string& name, TArm& arm) : TPhysicalFile(engine, name), FArm(arm) {}
  std::int64_t Read(std::int32_t handle, void* buffer, std::int64_t count) override {
    if (FArm.Armed) {
      // Counts down before failing, because the throw below leaves the method. With Reads at 1
      // this read brings it to 0, turns the arm off and still fails, and the next one succeeds. A
      // negative count skips this step, so reads fail until the test disarms.
      if (FArm.Reads > 0 && --FArm.Reads == 0) FArm.Armed = false;
      if (FArm.Plain) throw std::runtime_error("disk gone");
      return -1;
    }
    return TPhysicalFile::Read(handle, buffer, count);
  }

 private:
  TArm& FArm;
};

// A dataset whose framework reads a test can make itself.
class TReadProbe : public TTestDataSet {
 public:
  using TTestDataSet::TTestDataSet;
  using TTestDataSet::GetRecord;
  using TTestDataSet::TempBuffer;
};

// The reading-failure tests' table: Count customers ("C0", "C1", ...) whose
// data file's reads fail while the arm it gives says so, the engine started
// with a small cache so that reads reach the file.
class DataSetReadFailureTest : public DataSetTest {
 protected:
  TFailingReadFile::TArm& StartWithFailingReads(int count) {
    // No index is made, so records come in the order of entry: C0, C1 and so on, with C20 twenty
    // records after the first.
    CreateTable("customer", CustomerFields());
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) names.push_back("C" + std::to_string(i));
    AddCustomers(names);
    // Set only after the rows are written, so filling the table does not go through the failing
    // class. The engine started below makes its files through this factory.
    SetPhysicalFileFactory([this](TDataEngine& engine, const std::string& name) -> std::unique_ptr<TBaseFile> {
      // Only names ending in .dat get the failing file; the other files of the table read
      // normally. The length test comes first so that the start position of the comparison cannot
      // go below zero.
      if (name.size() > 4 && name.compare(name.size() - 4, 4, ".dat") == 0) {
        return std::make_unique<TFailingReadFile>(engine, name, FArm);
      }
      return std::make_unique<TPhysicalFile>(engine, name);
    });
    UseSmallDataCache();
    StartEngine();
    // The same arm each failing file refers to. It starts unarmed, so the opening reads succeed
    // until the test arms it.
    return FArm;
  }

 private:
  TFailingReadFile::TArm FArm;
};

// The framework's reads: a read asked to check raises the failure, one
// that is not answers an error; the refill of the window around the cursor
// (after every post, cancel, delete and refresh) raises a read failure and
// keeps showing the records it had, never an empty list.
TEST_F(DataSetReadFailureTest, AReadFailureRaisesWhenCheckedAndFromEveryRefill) {
  TFailingReadFile::TArm& arm = StartWithFailingReads(40);
  // The probe is a class of its own, so it is put straight into the fixture's list, which owns it
  // like the other datasets. The cast below is sound because the element was just added with that
  // type.
  DataSets.push_back(std::make_unique<TReadProbe>(OpenFolder(), "customer"));
  auto& customers = static_cast<TReadProbe&>(*DataSets.back());
  customers.Open();

  struct TCase {
    bool Plain;
    int Code;
  };
  for (const TCase c : {TCase{true, 11047}, TCase{false, 9217}}) {
    SCOPED_TRACE(c.Code);
    customers.First();
    // Reads is left out and so goes back to -1: each read of the data file fails until the test
    // disarms.
    arm = {true, c.Plain};
    // Thirty records on is far outside what the window already holds, so the move has to go to the
    // file.
    EXPECT_EQ(ErrorCodeOf([&] { customers.MoveBy(30); }), c.Code);
    dataset::TGetResult unchecked = dataset::TGetResult::OK;
    // The last argument is the check. With false the failure comes back as the result Error and
    // nothing is thrown; with true the same failure is raised with its code.
    EXPECT_NO_THROW(unchecked = customers.GetRecord(customers.TempBuffer(), dataset::TGetMode::Next, false));
    EXPECT_EQ(unchecked, dataset::TGetResult::Error);
    EXPECT_EQ(ErrorCodeOf([&] { customers.GetRecord(customers.TempBuffer(), dataset::TGetMode::Next, true); }),
              c.Code);

    EXPECT_EQ(ErrorCodeOf([&] { customers.Resync({}); }), c.Code);
    EXPECT_FALSE(customers.IsEmpty()) << "records that could not be read are not shown as none";
    // Only the fact that Refresh raises is tested here, not which code it gives. The records
    // already shown have to survive that as well.
    EXPECT_ANY_THROW(customers.Refresh());
    EXPECT_FALSE(customers.IsEmpty());
    arm.Armed = false;
    // With the file readable again, a plain refill is enough to recover. Walking all 40 names
    // shows that no record was dropped by the failed reads.
    customers.Resync({});
    EXPECT_FALSE(customers.IsEmpty());
    EXPECT_EQ(Names(customers).size(), 40u);
  }
}

// The refill reads the record the cursor stands on first: when that one
// cannot be read, the refill raises, and the window neither moves on to
// the record after it nor shows the others as if it were gone.
TEST_F(DataSetReadFailureTest, ARefillThatCannotReadTheCursorsOwnRecordRaises) {
  // Four hundred rows, so that the small cache cannot keep both the part around C20 and the end of
  // the table.
  TFailingReadFile::TArm& arm = StartWithFailingReads(400);
  TDataDirectory& folder = OpenFolder();
  TTestDataSet& customers = NewDataSet(folder, "customer");
  TTestDataSet& other = NewDataSet(folder, "customer");
  customers.Open();
  other.Open();
  dataset::TField* name = customers.FieldByName("Name");

  // Prepare brings the dataset into the state the refill starts from, and Run is the call that
  // must fail. Cancel needs an edit to end, whereas Resync needs nothing.
  struct TCase {
    const char* Refill;
    std::function<void()> Prepare;
    std::function<void()> Run;
  };
  const TCase cases[] = {
      {"Resync", [] {}, [&] { customers.Resync({}); }},
      {"Cancel", [&] { customers.Edit(); }, [&] { customers.Cancel(); }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Refill);
    customers.First();
    customers.MoveBy(20);
    ASSERT_EQ(name->GetAsString(), "C20");
    // Runs before the cache is turned over, so that what the edit itself reads is pushed out again
    // as well.
    c.Prepare();
    // The cache fills with the table's end, so that the refill reads the
    // cursor's record from the file.
    other.Last();
    other.MoveBy(-40);
    // A single failing read, so the reads after it would succeed. A refill that merely skipped the
    // unreadable record could then fill the window with its neighbours and look healthy; the
    // checks below would notice that C20 is gone.
    arm = {true, true, 1};
    EXPECT_EQ(ErrorCodeOf(c.Run), 11047);
    // The countdown turns the arm off after one read; this makes sure of it before the recovery is
    // tried.
    arm.Armed = false;
    EXPECT_FALSE(customers.IsEmpty());
    EXPECT_EQ(name->GetAsString(), "C20") << "the window stays on the record it could not read again";
    customers.Resync({});
    EXPECT_EQ(name->GetAsString(), "C20");
  }
}

// ---- Changes ----------------------------------------------------------------------------------

TEST_F(DataSetTest, EditPostCancelInsertDelete) {
  TDataDirectory& folder = StartWith({"Ada", "Bo", "Cy"});
  TTestDataSet& customers = NewDataSet(folder, "customer", "ByName");
  TTestDataSet& reader = NewDataSet(folder, "customer", "ByName");
  customers.Open();
  customers.Next();
  dataset::TField* qty = customers.FieldByName("Qty");

  customers.Edit();
  // Bo was entered with 20. While 25 is being typed, the old value still gives 20, and it cannot
  // be written, not even through the state call.
  qty->SetAsInteger(25);
  EXPECT_EQ(qty->GetOldValue().AsInteger(), 20) << "the record as the edit found it";
  EXPECT_EQ(Message([&] { customers.SetStateFieldValue(dataset::TDataSetState::OldValue, qty, dataset::TVariant(1)); }),
            "Field 'Qty' cannot be modified");
  customers.Post();
  // The reader opens only after the post, so the 25 it finds comes from the table and not from the
  // first dataset's buffer.
  reader.Open();
  reader.Next();
  EXPECT_EQ(reader.FieldByName("Qty")->GetAsInteger(), 25);

  customers.Edit();
  qty->SetAsInteger(99);
  // Cancel goes back to the last posted value, 25, not to the 20 the row started with.
  customers.Cancel();
  EXPECT_EQ(qty->GetAsInteger(), 25);

  customers.Insert();
  // The refused post leaves the dataset inserting, so the missing name can be filled in and the
  // same record posted again.
  EXPECT_EQ(Message([&] { customers.Post(); }), "Field 'Name' must have a value");
  customers.FieldByName("Name")->SetAsString("Bea");
  customers.Post();
  EXPECT_EQ(customers.FieldByName("Name")->GetAsString(), "Bea") << "the posted record is current";
  // The three starting rows took Ids 1 to 3. The record number is 2 for another reason: Bea sorts
  // between Ada and Bo in ByName.
  EXPECT_EQ(customers.FieldByName("Id")->GetAsInteger(), 4) << "numbered by the engine";
  EXPECT_EQ(customers.GetRecNo(), 2);
  EXPECT_EQ(customers.GetRecordCount(), 4);

  // Values are matched to the fields in order, so these are Name and Qty. Id and Notes get none:
  // the engine numbers the first, and the second stays empty.
  customers.AppendRecord({dataset::TVariant("Zed"), dataset::TVariant(7)});
  EXPECT_EQ(Names(customers), (std::vector<std::string>{"Ada", "Bea", "Bo", "Cy", "Zed"}));

  customers.First();
  customers.Next();
  // The second record by name is Bea, so the table loses the row inserted above and keeps Bo.
  customers.Delete();
  EXPECT_EQ(customers.FieldByName("Name")->GetAsString(), "Bo") << "on the record after the deleted one";
  reader.Refresh();
  EXPECT_EQ(Names(reader), (std::vector<std::string>{"Ada", "Bo", "Cy", "Zed"}));
}

TEST_F(DataSetTest, CopyOnAppendStartsFromTheCurrentRecord) {
  TDataDirectory& folder = StartWith({"Ada", "Bo", "Cy"});
  TTestDataSet& customers = NewDataSet(folder, "customer");
  customers.Open();
  customers.Next();
  customers.Edit();
  customers.FieldByName("Notes")->SetAsString("likes tea");
  customers.Post();

  // From here on a new record starts with the values of the one it was called on, memo included.
  // Id is left out, so two rows cannot end up with the same number.
  customers.SetCopyOnAppend(true);
  for (bool append : {true, false}) {
    SCOPED_TRACE(append ? "Append" : "Insert");
    // Each round goes back to Bo, since the post leaves the dataset on the copy it has just made.
    customers.First();
    customers.Next();
    ASSERT_EQ(customers.FieldByName("Name")->GetAsString(), "Bo");
    if (append) customers.Append(); else customers.Insert();
    EXPECT_EQ(customers.FieldByName("Name")->GetAsString(), "Bo");
    EXPECT_EQ(customers.FieldByName("Qty")->GetAsInteger(), 20);
    EXPECT_TRUE(customers.FieldByName("Id")->GetIsNull()) << "numbered anew when posted";
    EXPECT_EQ(customers.FieldByName("Notes")->GetAsString(), "likes tea");
    customers.FieldByName("Name")->SetAsString(append ? "Bo2" : "Bo3");
    customers.Post();
    EXPECT_FALSE(customers.FieldByName("Id")->GetIsNull());
  }
  // The copies own their notes: changing the original leaves them.
  customers.First();
  customers.Next();
  customers.Edit();
  customers.FieldByName("Notes")->SetAsString("coffee now");
  customers.Post();
  std::vector<std::string> notes;
  for (customers.First(); !customers.GetEof(); customers.Next()) {
    notes.push_back(customers.FieldByName("Name")->GetAsString() + ":" + customers.FieldByName("Notes")->GetAsString());
  }
  // Both copies stand at the end, because without an index Insert adds its row there just as
  // Append does. They still read "likes tea" after the original was changed, so the memo was
  // copied and not shared.
  EXPECT_EQ(notes, (std::vector<std::string>{"Ada:", "Bo:coffee now", "Cy:", "Bo2:likes tea", "Bo3:likes tea"}));
  EXPECT_EQ(customers.GetCursor()->OpenBlobCount(), 0u) << "no BLOB value stays open after the posts";

  customers.SetCopyOnAppend(false);
  customers.Append();
  EXPECT_TRUE(customers.FieldByName("Name")->GetIsNull());
  EXPECT_TRUE(customers.FieldByName("Notes")->GetIsNull());
  customers.Cancel();
  // Three starting rows and the two copies; the cancelled append left nothing behind.
  EXPECT_EQ(customers.GetRecordCount(), 5);
}

// Calculated fields: their values live in the buffer of the record they
// were calculated for, and only the calculation writes them.
TEST_F(DataSetTest, CalculatedFields) {
  TTestDataSet& customers = NewDataSet(StartWith({"Ada", "Bo"}), "customer");
  // Fields made by hand before the open take the place of the default ones, so this dataset has
  // just these three and not Id or Notes.
  auto* name = new dataset::TStringField(&customers);
  name->SetFieldName("Name");
  name->SetDataSet(&customers);
  auto* qty = new dataset::TIntegerField(&customers);
  qty->SetFieldName("Qty");
  qty->SetDataSet(&customers);
  auto* twice = new dataset::TIntegerField(&customers);
  twice->SetFieldName("Twice");
  // The kind is set before the field joins the dataset. A calculated field has no column in the
  // table, so it must not be looked up there.
  twice->SetFieldKind(dataset::TFieldKind::Calculated);
  twice->SetDataSet(&customers);
  customers.SetOnCalcFields([&](dataset::TDataSet&) {
    // A quantity may be empty, as in a new record; the result is then left empty too. For Ada it
    // is 10 * 2 = 20.
    if (!qty->GetIsNull()) twice->SetAsInteger(qty->GetAsInteger() * 2);
  });
  customers.Open();

  EXPECT_EQ(twice->GetAsInteger(), 20);
  customers.Next();
  EXPECT_EQ(twice->GetAsInteger(), 40);
  // The calculation may write the field while the dataset is browsing, but an assignment from
  // outside is refused just like one to a data field.
  EXPECT_EQ(Message([&] { twice->SetAsInteger(1); }), "Table is not in edit or insert mode");
  EXPECT_EQ(Message([&] { qty->SetAsInteger(1); }), "Table is not in edit or insert mode");

  customers.Edit();
  qty->SetAsInteger(50);
  EXPECT_EQ(twice->GetAsInteger(), 100) << "recalculated when a data field changes";
  EXPECT_TRUE(twice->GetOldValue().IsNull()) << "the record before the edit was never calculated";
  EXPECT_EQ(qty->GetOldValue().AsInteger(), 20);
  customers.Post();
  EXPECT_EQ(twice->GetAsInteger(), 100);
}

// The pessimistic edit holds the record until it ends; another session
// waits its short retries and gives up.
TEST_F(DataSetTest, EditLocksTheRecordUntilCancel) {
  TDataDirectory& first = StartWith({"Ada", "Bo"});
  // A second folder opened on the same table stands for another session. Two datasets on one
  // folder would not compete for the lock.
  TDataDirectory& second = OpenFolder();
  TTestDataSet& mine = NewDataSet(first, "customer");
  TTestDataSet& theirs = NewDataSet(second, "customer");
  mine.Open();
  theirs.Open();
  mine.Edit();
  EXPECT_EQ(ErrorCodeOf([&] { theirs.Edit(); }), 10258);
  // The failed edit must not leave the dataset half in edit: it is still browsing and can move on
  // to the next record.
  EXPECT_EQ(theirs.GetState(), dataset::TDataSetState::Browse);
  theirs.Next();
  EXPECT_NO_THROW(theirs.Edit()) << "another record is free";
  theirs.Cancel();
  // Goes back to Ada while the lock is still held, so the next edit tries the very record that was
  // refused.
  theirs.First();

  mine.Cancel();
  EXPECT_NO_THROW(theirs.Edit());
  theirs.FieldByName("Qty")->SetAsInteger(11);
  theirs.Post();
  EXPECT_EQ(theirs.FieldByName("Qty")->GetAsInteger(), 11);
  // The other dataset still shows the 10 it read earlier; a post elsewhere does not reach its
  // window until it refreshes.
  EXPECT_EQ(mine.FieldByName("Qty")->GetAsInteger(), 10);
  mine.Refresh();
  EXPECT_EQ(mine.FieldByName("Qty")->GetAsInteger(), 11) << "a refresh shows another session's change";
}

TEST_F(DataSetTest, EditOfARecordAnotherProcessHoldsFails) {
  // The table is written before the fork, but no engine is running yet. Each process starts its
  // own afterwards, so neither inherits the other's open files or locks.
  CreateTable("customer", CustomerFields());
  AddCustomers({"Ada", "Bo"});
  // The child starts its own engine after the fork, edits Ada and holds it.
  belvane::testing::THoldingChild child([this] {
    StartEngine();
    // Kept, with its lock, until the child exits.
    auto* holder = new TTestDataSet(OpenFolder(), "customer");
    holder->Open();
    holder->Edit();
    return 0;
  });
  // The child must have finished its setup, and so hold the lock on Ada, before this process tries
  // to edit it.
  ASSERT_EQ(child.SetupResult(), 0);
  StartEngine();
  TTestDataSet& mine = NewDataSet(OpenFolder(), "customer");
  mine.Open();
  EXPECT_EQ(ErrorCodeOf([&] { mine.Edit(); }), 10258);
  mine.Next();
  EXPECT_NO_THROW(mine.Edit());
  mine.Cancel();
  // Nothing in the child cancels the edit. The lock disappears because the process ends, which is
  // what the next edit of Ada relies on.
  child.Release();
  mine.First();
  EXPECT_NO_THROW(mine.Edit()) << "the lock went with the process";
  mine.Cancel();
}

// A delete that fails during an edit leaves the edit as it was: its record
// stays locked against another session, and what it typed (a memo written
// through a stream too) is what the later post stores. So when the
// before-delete trigger refuses, when the engine's delete-error handler
// answers Abort, and when the dataset's own handler does.
TEST_F(DataSetTest, AFailedDeleteKeepsTheEditItsValuesAndItsLock) {
  TDataDirectory& first = StartWith({"Ada", "Bo"});
  TDataDirectory& second = OpenFolder();
  TTestDataSet& a = NewDataSet(first, "customer");
  TTestDataSet& b = NewDataSet(second, "customer");
  a.Open();
  b.Open();
  TTarnEngine& engine = GetEngineComponent();
  // This trigger stays set through all three cases, so each delete fails for the same reason and
  // only the answer to the failure differs.
  engine.SetBeforeDeleteTrigger([](dataset::TComponent&, TTarnSession&, TTarnDatabase&, const std::string&,
                                   TTarnRecord&) { throw std::runtime_error("kept for the books"); });
  const auto abort = [](dataset::TDataAction& action) { action = dataset::TDataAction::Abort; };
  // Not an error code: it marks the cases where Delete is expected to throw EAbort instead of an
  // engine error.
  constexpr int kSilent = -1;
  const struct {
    const char* Name;
    std::function<void()> Arm;
    int Code;
  } cases[] = {
      {"trigger", [] {}, 11314},
      {"engine handler aborts",
       [&] {
         engine.SetOnDeleteError([&](dataset::TComponent&, TTarnSession&, TTarnDatabase&, const std::string&,
                                     TTarnRecord&, const std::exception&, dataset::TDataAction& action) {
           abort(action);
         });
       },
       kSilent},
      {"dataset handler aborts",
       [&] {
         // Takes away the engine's handler from the case before, so that the dataset's own handler
         // is the one that answers. The cases build on each other and have to run in this order.
         engine.SetOnDeleteError({});
         a.SetOnDeleteError([&](dataset::TDataSet&, const std::exception&, dataset::TDataAction& action) {
           abort(action);
         });
       },
       kSilent},
  };
  int typed = 100;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // Each case types its own value, 101, 102 and 103 with a memo to match, so a value left from
    // an earlier case cannot pass for the one expected now.
    ++typed;
    const std::string memo = "memo " + std::to_string(typed);
    c.Arm();
    a.First();
    a.Edit();
    a.FieldByName("Qty")->SetAsInteger(typed);
    // The stream is a temporary and is destroyed at the end of this statement, so the memo is
    // complete before the delete is tried.
    a.CreateBlobStream(a.FieldByName("Notes"), dataset::TBlobStreamMode::Write)->WriteText(memo);
    if (c.Code == kSilent) {
      EXPECT_THROW(a.Delete(), EAbort);
    } else {
      EXPECT_EQ(ErrorCodeOf([&] { a.Delete(); }), c.Code);
    }
    EXPECT_EQ(a.GetState(), dataset::TDataSetState::Edit);
    EXPECT_EQ(a.FieldByName("Qty")->GetAsInteger(), typed);
    EXPECT_EQ(a.FieldByName("Notes")->GetAsString(), memo);

    b.First();
    // The lock is tested from the second session, because the edit state of the first would look
    // the same even if the lock had been lost.
    EXPECT_EQ(ErrorCodeOf([&] { b.Edit(); }), 10258) << "the edit still holds its record";
    a.Post();
    b.Refresh();
    EXPECT_EQ(b.FieldByName("Qty")->GetAsInteger(), typed);
    EXPECT_EQ(b.FieldByName("Notes")->GetAsString(), memo);
  }

  // Once the delete goes through, the edit ends with it, its memo given back.
  engine.SetBeforeDeleteTrigger({});
  // The engine's handler was already taken off in the last case, so with these two gone nothing
  // stands in the way of the delete.
  a.SetOnDeleteError({});
  // Counted before the edit, so that the comparison after the delete shows whether the BLOB value
  // opened for "doomed" was closed again.
  const std::size_t open = a.GetCursor()->OpenBlobCount();
  a.First();
  a.Edit();
  a.CreateBlobStream(a.FieldByName("Notes"), dataset::TBlobStreamMode::Write)->WriteText("doomed");
  a.Delete();
  EXPECT_EQ(a.GetState(), dataset::TDataSetState::Browse);
  EXPECT_EQ(a.GetCursor()->OpenBlobCount(), open);
  EXPECT_EQ(Names(a), (std::vector<std::string>{"Bo"}));
  b.Refresh();
  b.First();
  // After the refresh the first record is Bo. That the edit succeeds shows that the finished
  // delete left no lock on it.
  EXPECT_NO_THROW(b.Edit());
  b.Cancel();
}

// A dataset on a cursor lent to it, which stays open after the dataset has
// closed: what the dataset left open on it can be counted.
class TBlobLentCursorDataSet : public TTestDataSet {
 public:
  // The lent cursor is held by reference and must outlive the dataset.
  TBlobLentCursorDataSet(TDataDirectory& folder, TDataCursor& lent) : TTestDataSet(folder, "customer"), FLent(lent) {}
  ~TBlobLentCursorDataSet() override {
    // Closed here and not left to the base class: once this destructor has ended, the class's
    // overrides are no longer reached and its reference to the cursor is gone.
    Destroying();
    Close();
  }

 protected:
  // The dataset gets the cursor without owning it, so closing the dataset leaves it open and its
  // BLOB count can still be read.
  TCursorPtr CreateCursor() override { return LendCursor(&FLent); }

 private:
  TDataCursor& FLent;
};

// Each BLOB value an edit holds goes back once, whatever order its failures
// come in: a refused delete or post keeps the typed memo for the next post
// or cancel, a copied memo goes back with an insert that never started, and
// a stream that outlives the dataset's close touches nothing. Afterwards
// the cursor holds nothing open and the stored memo is what was posted.
TEST_F(DataSetTest, TheEditsBlobValuesGoBackOnceWhateverFails) {
  TDataDirectory& folder = StartWith({"Ada", "Bo"});
  TTestDataSet& reader = NewDataSet(folder, "customer");
  reader.Open();
  reader.Edit();
  reader.FieldByName("Notes")->SetAsString("stored");
  reader.Post();
  // Declared outside the cases and used by one dataset after another, so a value left open by one
  // case would show up in the count.
  TDataCursor lent(folder);
  lent.SetTableName("customer");
  lent.Open();
  TTarnEngine& engine = GetEngineComponent();
  bool refuseUpdate = false;
  // Posts are refused only while the flag is up, so a case can fail one post and let a later one
  // through. Deletes are refused throughout.
  engine.SetBeforeUpdateTrigger([&](dataset::TComponent&, TTarnSession&, TTarnDatabase&, const std::string&,
                                    TTarnRecord&) {
    if (refuseUpdate) throw std::runtime_error("not now");
  });
  engine.SetBeforeDeleteTrigger([](dataset::TComponent&, TTarnSession&, TTarnDatabase&, const std::string&,
                                   TTarnRecord&) { throw std::runtime_error("kept for the books"); });
  // Starts an edit and writes the memo through a stream that is gone by the end of the line, so
  // the typed value belongs to the edit alone.
  const auto typeMemo = [](TTestDataSet& d, const std::string& text) {
    d.Edit();
    d.CreateBlobStream(d.FieldByName("Notes"), dataset::TBlobStreamMode::Write)->WriteText(text);
  };

  const struct {
    const char* Name;
    std::function<void(TTestDataSet&)> Run;
    const char* Stored;
  } cases[] = {
      {"delete refused, then cancel",
       [&](TTestDataSet& d) {
         typeMemo(d, "typed");
         EXPECT_EQ(ErrorCodeOf([&] { d.Delete(); }), 11314);
         EXPECT_EQ(d.FieldByName("Notes")->GetAsString(), "typed");
         // The delete was refused but the typed memo survived it; only the cancel gives it up, so
         // the table still has the stored one.
         d.Cancel();
       },
       "stored"},
      {"post refused, then close",
       [&](TTestDataSet& d) {
         typeMemo(d, "typed");
         refuseUpdate = true;
         EXPECT_EQ(ErrorCodeOf([&] { d.Post(); }), 11314);
         // Lowered before the close, so the stored memo stays untouched because closing discards
         // the edit, not because the trigger refused it.
         refuseUpdate = false;
         d.Close();
       },
       "stored"},
      {"post refused, delete refused, then post",
       [&](TTestDataSet& d) {
         typeMemo(d, "typed");
         refuseUpdate = true;
         EXPECT_EQ(ErrorCodeOf([&] { d.Post(); }), 11314);
         refuseUpdate = false;
         EXPECT_EQ(ErrorCodeOf([&] { d.Delete(); }), 11314);
         // The same edit, after two refusals, is posted without typing the memo again, so the
         // value must have been kept through both.
         d.Post();
       },
       "typed"},
      {"copied memo, the new record's event fails",
       [&](TTestDataSet& d) {
         d.SetCopyOnAppend(true);
         // The event fires after the current memo has been copied and before the insert has begun.
         // Its exception has to reach the caller, leave the dataset browsing and still release the
         // copy.
         d.SetOnNewRecord([](dataset::TDataSet&) { throw std::runtime_error("no new records today"); });
         EXPECT_THROW(d.Append(), std::runtime_error);
         EXPECT_EQ(d.GetState(), dataset::TDataSetState::Browse);
       },
       "stored"},
      {"a stream outlives the close",
       [&](TTestDataSet& d) {
         d.Edit();
         std::unique_ptr<dataset::TStream> stream =
             d.CreateBlobStream(d.FieldByName("Notes"), dataset::TBlobStreamMode::Write);
         stream->WriteText("typed");
         d.Close();
         // The edit this stream wrote to has ended. The write is ignored without an exception, and
         // the stream reports itself as empty.
         stream->WriteText(" and more");
         EXPECT_EQ(stream->GetSize(), 0);
       },
       "stored"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    {
      TBlobLentCursorDataSet dataSet(folder, lent);
      dataSet.Open();
      ASSERT_EQ(dataSet.FieldByName("Name")->GetAsString(), "Ada");
      c.Run(dataSet);
      // Some cases have closed the dataset already, so a second Close has to do nothing.
      dataSet.Close();
    }
    // Read after the dataset is destroyed, so whatever its close or destructor should have
    // released must be back by now.
    EXPECT_EQ(lent.OpenBlobCount(), 0u);
    reader.Refresh();
    reader.First();
    EXPECT_EQ(reader.FieldByName("Notes")->GetAsString(), c.Stored);
    // The next case starts from the stored memo again.
    if (std::string(c.Stored) != "stored") {
      reader.Edit();
      reader.FieldByName("Notes")->SetAsString("stored");
      reader.Post();
    }
  }
  // This trigger refers to a local flag of the test, so it is taken off before the flag goes out
  // of scope, while the engine is still there to call it.
  engine.SetBeforeUpdateTrigger({});
  engine.SetBeforeDeleteTrigger({});
}

// The largest record an engine table holds, with its info area and
// bookmark, passes 65,535 bytes: the buffer offsets must not wrap.
TEST_F(DataSetTest, LargestRecordOpensReadsAndPosts) {
  std::vector<TFieldDescriptor> fields;
  // Each of these fields takes 514 bytes, a flag, 512 characters and a closing zero, and the last
  // one takes 225. With the 25 bytes ahead of the fields that makes 25 + 127 * 514 + 225 = 65,528,
  // only 7 below 65,535.
  for (int i = 1; i <= 127; ++i) fields.push_back(MakeField(0, "S" + std::to_string(i), dt::String, 512, 0));
  fields.push_back(MakeField(0, "Last", dt::String, 223, 0));
  CreateTable("wide", fields);
  StartEngine();
  TTestDataSet& wide = NewDataSet(OpenFolder(), "wide");
  wide.Open();
  ASSERT_EQ(wide.GetRecordSize(), 65528u);
  for (const char* text : {"first", "second", "third"}) {
    wide.Append();
    wide.FieldByName("S1")->SetAsString(text);
    // Filled to its full width, near the end of the record: its flag is at 25 + 126 * 514 =
    // 64,789. The letter differs for each row, f, s or t, so mixed-up rows would be noticed.
    wide.FieldByName("S127")->SetAsString(std::string(512, text[0]));
    wide.FieldByName("Last")->SetAsString(std::string("end of ") + text);
    wide.Post();
  }
  wide.First();
  wide.Next();
  // The middle row is marked, changed and found again from another row, which uses the bookmark
  // and the record data together. Text from the start, the far end and the last field is then
  // compared, so an offset that wrapped would show as damage in one of them.
  const dataset::TBookmark second = wide.GetBookmark();
  wide.Edit();
  wide.FieldByName("Last")->SetAsString("changed");
  wide.Post();
  wide.Last();
  wide.GotoBookmark(second);
  EXPECT_EQ(wide.FieldByName("S1")->GetAsString(), "second");
  EXPECT_EQ(wide.FieldByName("S127")->GetAsString(), std::string(512, 's'));
  EXPECT_EQ(wide.FieldByName("Last")->GetAsString(), "changed");
  EXPECT_EQ(wide.GetRecNo(), 2);
  // Opened anew so that the last row is read back from the table and not from a buffer of the
  // earlier session.
  wide.Close();
  wide.Open();
  wide.Last();
  EXPECT_EQ(wide.FieldByName("Last")->GetAsString(), "end of third");
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn

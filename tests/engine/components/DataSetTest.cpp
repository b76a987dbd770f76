// The engine dataset over a cursor: opening and field definitions, reading
// records into the framework's window, navigation, record numbers,
// bookmarks, field values, and the changes posted through the cursor.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "dataset/DatabaseError.h"
#include "dataset/Field.h"
#include "dataset/IntegerFields.h"
#include "dataset/StringField.h"
#include "engine/base/EngineError.h"
#include "engine/base/LittleEndian.h"
#include "engine/cursor/DataCursor.h"
#include "engine/storage/BaseFile.h"
#include "tests/engine/components/EngineDataSetFixture.h"

namespace tarn {
namespace {

using testing::MakeField;
using testing::MakeIndex;
using testing::TTestDataSet;

// Name String(20), Qty Integer, Id auto-increment, Notes memo; the index
// ByName over Name.
std::vector<TFieldDescriptor> CustomerFields() {
  TFieldDescriptor name = MakeField(0, "Name", dt::String, 20, 0);
  name.Description = "Customer name";
  name.Required = true;
  TFieldDescriptor id = MakeField(0, "Id", dt::Integer, 0, 0, st::AutoInc);
  id.Required = true;
  return {name, MakeField(0, "Qty", dt::Integer, 0, 0), id, MakeField(0, "Notes", dt::Blob, 0, 0, st::Memo)};
}

std::string Message(const std::function<void()>& action) {
  try {
    action();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "(nothing raised)";
}

int EngineCode(const std::function<void()>& action) {
  try {
    action();
  } catch (const ETarnEngineError& e) {
    return e.ErrorCode;
  }
  return 0;
}

class DataSetTest : public testing::EngineDataSetFixture {
 protected:
  // The customer table with rows named by names (quantities 10, 20, ...),
  // then the engine started and a folder opened on it.
  TDataDirectory& StartWith(const std::vector<std::string>& names) {
    CreateTable("customer", CustomerFields(), {MakeIndex("ByName", {1}, false)});
    AddCustomers(names);
    StartEngine();
    return OpenFolder();
  }

  // Rows named by names, quantities 10, 20, ..., before the engine starts.
  void AddCustomers(const std::vector<std::string>& names) {
    WithDirectory([&](TDataDirectory& directory) {
      TDataCursor cursor(directory);
      cursor.SetTableName("customer");
      cursor.Open();
      std::int32_t qty = 10;
      for (const std::string& name : names) {
        std::vector<std::uint8_t> record(cursor.GetRecordSize());
        cursor.InitRecord(record);
        std::vector<std::uint8_t> text(21, 0);
        std::copy(name.begin(), name.end(), text.begin());
        cursor.SetFieldValue(1, record, false, false, text.data());
        std::uint8_t value[4];
        WriteI32LE(value, qty);
        cursor.SetFieldValue(2, record, false, false, value);
        qty += 10;
        cursor.AppendRecord(record.data());
      }
    });
  }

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
  const TExpected expected[] = {{"Name", dataset::TFieldType::String, 20, true},
                                {"Qty", dataset::TFieldType::Integer, 0, false},
                                {"Id", dataset::TFieldType::AutoInc, 0, false},  // the engine fills it
                                {"Notes", dataset::TFieldType::Memo, 0, false}};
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
  EXPECT_EQ(customers.GetCursor(), nullptr);
  EXPECT_EQ(customers.GetFieldCount(), 0u) << "default fields go with the cursor";
}

TEST_F(DataSetTest, NoCursorRefusesToOpen) {
  TTestDataSet& customers = NewDataSet(StartWith({"Ada"}), "customer");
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
  EXPECT_EQ(customers.GetRecNo(), 0);
  EXPECT_TRUE(customers.GetBof());
  EXPECT_TRUE(customers.GetEof());
  EXPECT_TRUE(customers.FieldByName("Name")->GetIsNull());
  customers.Next();
  customers.Last();
  EXPECT_TRUE(customers.GetEof());
  EXPECT_TRUE(customers.GetBookmark().empty());
}

// ---- Navigation, record numbers ----------------------------------------------------------------

TEST_F(DataSetTest, WalksTheCursorsOrder) {
  TDataDirectory& folder = StartWith({"Cy", "Ada", "Bo", "Di"});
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
  EXPECT_EQ(byName.FieldByName("Qty")->GetAsInteger(), 30);
  EXPECT_EQ(byName.FieldByName("Id")->GetAsInteger(), 3);
  EXPECT_EQ(byName.MoveBy(-5), -1);
  EXPECT_TRUE(byName.GetBof());
  EXPECT_EQ(byName.FieldByName("Name")->GetAsString(), "Ada");
  EXPECT_EQ(byName.MoveBy(10), 3);
  EXPECT_TRUE(byName.GetEof());
}

TEST_F(DataSetTest, RecNoCountsWithinAFilterOfTheCursor) {
  TTestDataSet& customers = NewDataSet(StartWith({"Ada", "Bo", "Cy", "Di", "Ed"}), "customer", "ByName");
  customers.Open();
  // Every second quantity (20, 40): Bo and Di.
  TDataCursor& cursor = *customers.GetCursor();
  TFilter& filter = cursor.AddFilter({.Callback = [](void*, std::uint16_t, const std::uint8_t* record, std::int32_t) {
    return ReadI32LE(record + 48) % 20 == 0;  // Qty's value follows Name (25 + 22) and its flag
  }});
  cursor.ActivateFilter(&filter);
  customers.First();
  EXPECT_EQ(Names(customers), (std::vector<std::string>{"Bo", "Di"}));
  customers.Last();
  EXPECT_EQ(customers.GetRecNo(), 2) << "numbered within the filter, not the table";
  EXPECT_EQ(customers.GetRecordCount(), 2);
}

TEST_F(DataSetTest, SetRecNoMovesOnlyToARecordItHas) {
  TTestDataSet& customers = NewDataSet(StartWith({"Ada", "Bo", "Cy", "Di"}), "customer", "ByName");
  int before = 0;
  int after = 0;
  customers.SetBeforeScroll([&](dataset::TDataSet&) { ++before; });
  customers.SetAfterScroll([&](dataset::TDataSet&) { ++after; });
  customers.Open();
  before = after = 0;

  customers.SetRecNo(3);
  EXPECT_EQ(customers.FieldByName("Name")->GetAsString(), "Cy");
  EXPECT_EQ(customers.GetRecNo(), 3);
  EXPECT_EQ(before, 1);
  EXPECT_EQ(after, 1);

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
  customers.Next();
  EXPECT_EQ(customers.FieldByName("Name")->GetAsString(), "Di");
}

// ---- Bookmarks ----------------------------------------------------------------------------------

TEST_F(DataSetTest, BookmarksFindTheirRecords) {
  TDataDirectory& folder = StartWith({"Ada", "Bo", "Cy", "Di"});
  TTestDataSet& customers = NewDataSet(folder, "customer", "ByName");
  customers.Open();
  customers.Next();
  const dataset::TBookmark bo = customers.GetBookmark();
  customers.Last();
  const dataset::TBookmark di = customers.GetBookmark();
  ASSERT_FALSE(bo.empty());

  customers.GotoBookmark(bo);
  EXPECT_EQ(customers.FieldByName("Name")->GetAsString(), "Bo");
  EXPECT_EQ(customers.GetRecNo(), 2);
  customers.Next();
  EXPECT_EQ(customers.FieldByName("Name")->GetAsString(), "Cy");

  struct TCase {
    dataset::TBookmark A, B;
    int Expected;
  };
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
  customers.First();

  other.Open();
  other.Next();
  ASSERT_EQ(other.FieldByName("Name")->GetAsString(), "Bo");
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
  struct TArm {
    bool Armed = false;
    bool Plain = true;
  };
  TFailingReadFile(TDataEngine& engine, const std::string& name, TArm& arm) : TPhysicalFile(engine, name), FArm(arm) {}
  std::int64_t Read(std::int32_t handle, void* buffer, std::int64_t count) override {
    if (FArm.Armed) {
      if (FArm.Plain) throw std::runtime_error("disk gone");
      return -1;
    }
    return TPhysicalFile::Read(handle, buffer, count);
  }

 private:
  TArm& FArm;
};

TEST_F(DataSetTest, ReadFailureRaisesOnlyWhenChecked) {
  CreateTable("customer", CustomerFields());
  std::vector<std::string> names;
  for (int i = 0; i < 40; ++i) names.push_back("C" + std::to_string(i));
  AddCustomers(names);
  TFailingReadFile::TArm arm;
  SetPhysicalFileFactory([&arm](TDataEngine& engine, const std::string& name) -> std::unique_ptr<TBaseFile> {
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".dat") == 0) {
      return std::make_unique<TFailingReadFile>(engine, name, arm);
    }
    return std::make_unique<TPhysicalFile>(engine, name);
  });
  UseSmallDataCache();
  StartEngine();
  TTestDataSet& customers = NewDataSet(OpenFolder(), "customer");
  customers.Open();

  struct TCase {
    bool Plain;
    int Code;
  };
  for (const TCase c : {TCase{true, 11047}, TCase{false, 9217}}) {
    SCOPED_TRACE(c.Code);
    customers.First();
    arm = {true, c.Plain};
    // The framework's check-requested read of the next record raises ...
    EXPECT_EQ(EngineCode([&] { customers.MoveBy(30); }), c.Code);
    // ... its refill around the cursor reads without a check: no record.
    EXPECT_NO_THROW(customers.Resync({}));
    EXPECT_TRUE(customers.IsEmpty());
    arm.Armed = false;
  }
}

}  // namespace
}  // namespace tarn

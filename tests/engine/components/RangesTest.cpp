// The engine dataset's keys: the fields of the active index, key edits in
// the set-key state, ranges put on the cursor from the edited keys or from
// a master's fields, and the switch to another index.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "dataset/Field.h"
#include "engine/base/EngineError.h"
#include "engine/base/LittleEndian.h"
#include "engine/cursor/DataCursor.h"
#include "tests/engine/components/ComponentErrors.h"
#include "tests/engine/components/EngineDataSetFixture.h"

namespace tarn {
namespace {
namespace BELVANE_UNITY_ID {

using testing::MakeField;
using testing::MakeIndex;
using testing::Message;
using testing::TTestDataSet;

using TIds = std::vector<std::int32_t>;

// The key operations the table component builds on, opened up for tests.
class TKeyedDataSet : public TTestDataSet {
 public:
  using TTestDataSet::TTestDataSet;
  using TTarnDataSet::ApplyKeyRange;
  using TTarnDataSet::BeginKeyEdit;
  using TTarnDataSet::ResetKeyRange;
  using TTarnDataSet::SetLinkRanges;
  using TTarnDataSet::SwitchToIndex;
};

class RangesTest : public testing::EngineDataSetFixture {
 protected:
  // invoice (InvoiceID, CustomerID, Total) with the index CustomerID (not
  // unique), and customer (CustomerID, Name); then the engine.
  void SetUp() override {
    CreateTable("invoice",
                {MakeField(0, "InvoiceID", dt::Integer, 0, 0), MakeField(0, "CustomerID", dt::Integer, 0, 0),
                 MakeField(0, "Total", dt::Integer, 0, 0)},
                {MakeIndex("CustomerID", {2}, false)});
    CreateTable("customer", {MakeField(0, "CustomerID", dt::Integer, 0, 0)});
    WithDirectory([&](TDataDirectory& directory) {
      AddRows(directory, "invoice", {{1, 1, 10}, {2, 2, 20}, {3, 1, 30}, {4, 3, 40}, {5, 2, 50}});
      AddRows(directory, "customer", {{1}, {2}, {3}});
    });
    StartEngine();
    Folder = &OpenFolder();
  }

  static void AddRows(TDataDirectory& directory, const std::string& table,
                      const std::vector<std::vector<std::int32_t>>& rows) {
    TDataCursor cursor(directory);
    cursor.SetTableName(table);
    cursor.Open();
    for (const std::vector<std::int32_t>& row : rows) {
      std::vector<std::uint8_t> record(cursor.GetRecordSize());
      cursor.InitRecord(record);
      for (std::size_t i = 0; i < row.size(); ++i) {
        std::uint8_t value[4];
        WriteI32LE(value, row[i]);
        cursor.SetTableFieldValue(static_cast<std::int16_t>(i + 1), record, false, value);
      }
      cursor.AppendRecord(record.data());
    }
  }

  TKeyedDataSet& OpenInvoices(const std::string& index = {}) {
    DataSets.push_back(std::make_unique<TKeyedDataSet>(*Folder, "invoice", index));
    auto& invoices = static_cast<TKeyedDataSet&>(*DataSets.back());
    invoices.Open();
    return invoices;
  }

  static std::int32_t Id(TTestDataSet& invoices) { return invoices.FieldByName("InvoiceID")->GetAsInteger(); }

  static TIds Ids(TTestDataSet& invoices) {
    TIds ids;
    invoices.First();
    while (!invoices.GetEof()) {
      ids.push_back(Id(invoices));
      invoices.Next();
    }
    return ids;
  }

  // Edits key buffer Index to hold CustomerID (nothing: no value assigned).
  static void EditKey(TKeyedDataSet& invoices, TKeyIndex index, const std::vector<std::int32_t>& customer) {
    invoices.BeginKeyEdit(index, true);
    ASSERT_EQ(invoices.GetState(), dataset::TDataSetState::SetKey);
    for (std::int32_t id : customer) invoices.FieldByName("CustomerID")->SetAsInteger(id);
    invoices.Post();
    ASSERT_EQ(invoices.GetState(), dataset::TDataSetState::Browse);
  }

  static void EditRange(TKeyedDataSet& invoices, std::int32_t from, std::int32_t to) {
    EditKey(invoices, TKeyIndex::kiRangeStart, {from});
    EditKey(invoices, TKeyIndex::kiRangeEnd, {to});
  }

  TDataDirectory* Folder = nullptr;
};

TEST_F(RangesTest, IndexFieldsAreThoseOfTheActiveIndex) {
  TKeyedDataSet& invoices = OpenInvoices();
  // The RecordID primary index: its field is no field of the dataset.
  ASSERT_EQ(invoices.GetIndexFieldCount(), 1);
  EXPECT_EQ(Message([&] { invoices.GetIndexField(0); }), "Cannot access index field 'RecordID'");
  EXPECT_FALSE(invoices.GetIsIndexField(invoices.FieldByName("CustomerID")));

  invoices.SwitchToIndex("CustomerID");
  ASSERT_EQ(invoices.GetIndexFieldCount(), 1);
  EXPECT_EQ(invoices.GetIndexField(0), invoices.FieldByName("CustomerID"));
  EXPECT_TRUE(invoices.GetIsIndexField(invoices.FieldByName("CustomerID")));
  EXPECT_FALSE(invoices.GetIsIndexField(invoices.FieldByName("InvoiceID")));
  for (int outside : {-1, 1}) {
    EXPECT_EQ(Message([&] { invoices.GetIndexField(outside); }), "Field index out of range") << outside;
  }
}

// Bookmarks are keys of the active index: a switch lays every buffer out
// again for the new index's, and the dataset stays on its record.
TEST_F(RangesTest, AnIndexSwitchRebuildsTheBuffers) {
  TKeyedDataSet& invoices = OpenInvoices();
  invoices.First();
  invoices.Next();
  invoices.Next();
  ASSERT_EQ(Id(invoices), 3);
  const dataset::TBookmark before = invoices.GetBookmark();

  invoices.SwitchToIndex("CustomerID");
  invoices.Resync({});
  EXPECT_EQ(Id(invoices), 3);
  const dataset::TBookmark atThree = invoices.GetBookmark();
  EXPECT_EQ(atThree.size(), invoices.GetCursor()->GetKeyLength());
  EXPECT_NE(atThree.size(), before.size());
  EXPECT_EQ(Ids(invoices), (TIds{1, 3, 2, 5, 4}));
  invoices.GotoBookmark(atThree);
  EXPECT_EQ(Id(invoices), 3);
  invoices.Next();
  EXPECT_EQ(Id(invoices), 2);

  // An index the table does not have changes nothing.
  try {
    invoices.SwitchToIndex("Nowhere");
    ADD_FAILURE() << "switched to a missing index";
  } catch (const ETarnEngineError& e) {
    EXPECT_EQ(e.ErrorCode, err::InvalidIndexName);
  }
  EXPECT_TRUE(invoices.GetActive());
  EXPECT_EQ(Ids(invoices), (TIds{1, 3, 2, 5, 4}));

  // Back to the primary index: record order again, the range gone.
  EditRange(invoices, 2, 2);
  ASSERT_TRUE(invoices.ApplyKeyRange());
  invoices.SwitchToIndex("");
  invoices.Resync({});
  EXPECT_EQ(invoices.GetBookmark().size(), before.size());
  EXPECT_EQ(Ids(invoices), (TIds{1, 2, 3, 4, 5}));
}

TEST_F(RangesTest, EditedKeysBecomeTheRangeOnce) {
  TKeyedDataSet& invoices = OpenInvoices("CustomerID");
  EXPECT_FALSE(invoices.ApplyKeyRange()) << "no key edited: the range in force";
  EditRange(invoices, 2, 2);
  EXPECT_TRUE(invoices.ApplyKeyRange());
  EXPECT_EQ(Ids(invoices), (TIds{2, 5}));
  EXPECT_EQ(invoices.GetRecordCount(), 2);

  // The same range again does not stand the cursor before the range.
  invoices.First();
  invoices.Next();
  ASSERT_EQ(Id(invoices), 5);
  const TDataCursor& cursor = *invoices.GetCursor();
  ASSERT_EQ(cursor.GetRecNo(), 2);
  EditRange(invoices, 2, 2);
  EXPECT_FALSE(invoices.ApplyKeyRange());
  EXPECT_EQ(cursor.GetRecNo(), 2);
  EXPECT_FALSE(cursor.AtBOF());
  EXPECT_EQ(Id(invoices), 5);

  // A cancelled edit puts the key back.
  invoices.BeginKeyEdit(TKeyIndex::kiRangeStart, false);
  invoices.FieldByName("CustomerID")->SetAsInteger(1);
  invoices.Cancel();
  EXPECT_EQ(invoices.GetState(), dataset::TDataSetState::Browse);
  EXPECT_FALSE(invoices.ApplyKeyRange());

  struct TCase {
    std::vector<std::int32_t> Start, End;  // empty: no value, an open bound
    TIds Expected;
  };
  const TCase cases[] = {
      {{2}, {3}, {2, 5, 4}},
      {{1}, {1}, {1, 3}},
      {{2}, {}, {2, 5, 4}},
      {{}, {1}, {1, 3}},
      {{3}, {1}, {}},
  };
  for (const TCase& c : cases) {
    EditKey(invoices, TKeyIndex::kiRangeStart, c.Start);
    EditKey(invoices, TKeyIndex::kiRangeEnd, c.End);
    EXPECT_TRUE(invoices.ApplyKeyRange());
    EXPECT_EQ(Ids(invoices), c.Expected);
  }

  EXPECT_TRUE(invoices.ResetKeyRange());
  EXPECT_FALSE(invoices.ResetKeyRange());
  EXPECT_EQ(Ids(invoices), (TIds{1, 3, 2, 5, 4}));
  // The range in force was forgotten with it: the last one applies again.
  EXPECT_TRUE(invoices.ApplyKeyRange());
  EXPECT_EQ(Ids(invoices), TIds{});
}

TEST_F(RangesTest, LinkRangesFollowTheMastersFields) {
  TKeyedDataSet& invoices = OpenInvoices("CustomerID");
  DataSets.push_back(std::make_unique<TTestDataSet>(*Folder, "customer"));
  TTestDataSet& customers = *DataSets.back();
  customers.Open();
  const std::vector<dataset::TField*> link = {customers.FieldByName("CustomerID")};

  struct TStep {
    int MasterMoves;
    bool Applied;
    TIds Expected;
  };
  const TStep steps[] = {{0, true, {1, 3}}, {0, false, {1, 3}}, {1, true, {2, 5}}, {1, true, {4}}};
  for (const TStep& step : steps) {
    for (int i = 0; i < step.MasterMoves; ++i) customers.Next();
    invoices.SetLinkRanges(link);
    EXPECT_EQ(invoices.GetState(), dataset::TDataSetState::Browse);
    EXPECT_EQ(invoices.ApplyKeyRange(), step.Applied);
    EXPECT_EQ(Ids(invoices), step.Expected);
  }
  EXPECT_EQ(Message([&] { invoices.SetLinkRanges({link[0], link[0]}); }), "Field index out of range");
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn

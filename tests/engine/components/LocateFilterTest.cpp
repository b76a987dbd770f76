// The engine dataset's filters (Filter, FilterOptions, Filtered,
// OnFilterRecord), FindRecord, Locate and Lookup over a small customer
// table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "dataset/BlobField.h"
#include "dataset/DatabaseError.h"
#include "dataset/Field.h"
#include "dataset/IntegerFields.h"
#include "dataset/StringField.h"
#include "engine/base/EngineError.h"
#include "engine/base/LittleEndian.h"
#include "engine/cursor/DataCursor.h"
#include "support/EngineErrorCode.h"
#include "tests/engine/components/ComponentErrors.h"
#include "tests/engine/components/EngineDataSetFixture.h"

namespace tarn {
namespace {
namespace BELVANE_UNITY_ID {

using testing::ErrorCodeOf;
using testing::Message;
using dataset::TFilterOption;
using dataset::TLocateOption;
using dataset::TVariant;
using testing::MakeField;
using testing::MakeIndex;
using testing::TTestDataSet;

using TIds = std::vector<std::int32_t>;

// The values that differ from row to row. Notes has no member here because the rows leave it
// without a value.
struct TCustomer {
  std::int32_t Id;
  std::string Name;
  std::string City;
  std::int64_t Big;
};

// Chosen so that searches can tell results apart: Leeds and York appear twice, and Smith is a
// prefix of Smithers. The first Big does not fit in 32 bits, so code that narrows it would lose
// the match. Many expected results below are spelled out from these rows.
const TCustomer kCustomers[] = {
    {1, "Smith", "Leeds", 10'000'000'001}, {2, "Jones", "York", 20},   {3, "Brown", "Leeds", 30},
    {4, "Smithers", "Hull", 40},           {5, "Adams", "York", 50},
};

// Field numbers count from 1 in the order of the table definition below. Notes is number 4 and has
// no constant; a column added or moved there has to be followed here.
constexpr std::int16_t kId = 1;
constexpr std::int16_t kName = 2;
constexpr std::int16_t kCity = 3;
constexpr std::int16_t kBig = 5;

// Builds the table, fills it through a bare cursor and then hands the tests a dataset on it. The
// static helpers read the dataset through its public methods, and Ids and GoTo move it, so a test
// that cares about its position has to set it again afterwards.
class LocateFilterTest : public testing::EngineDataSetFixture {
 protected:
  // CustomerID, Name String(20), City String(20), Notes memo, Big large
  // integer; the index ByName over Name (not unique). Opened in natural
  // order of the RecordID primary index, so records come in Id order.
  TTestDataSet& NewCustomers() {
    CreateTable("customer",
                {MakeField(0, "CustomerID", dt::Integer, 0, 0), MakeField(0, "Name", dt::String, 20, 0),
                 MakeField(0, "City", dt::String, 20, 0), MakeField(0, "Notes", dt::Blob, 0, 0, st::Memo),
                 MakeField(0, "Big", dt::LargeInt, 0, 0)},
                {MakeIndex("ByName", {kName}, false)});
    // The rows are written through a directory of their own before the engine starts, so the
    // dataset opens on a finished table.
    WithDirectory([&](TDataDirectory& directory) {
      TDataCursor cursor(directory);
      cursor.SetTableName("customer");
      cursor.Open();
      for (const TCustomer& customer : kCustomers) {
        // A new buffer for each row, initialised before any field is set, so no value is carried
        // over from the row before.
        std::vector<std::uint8_t> record(cursor.GetRecordSize());
        cursor.InitRecord(record);
        // Large enough for both numeric columns: the Integer uses the first four bytes and the
        // large integer all eight.
        std::uint8_t value[8];
        WriteI32LE(value, customer.Id);
        cursor.SetTableFieldValue(kId, record, false, value);
        PutText(cursor, record, kName, customer.Name);
        PutText(cursor, record, kCity, customer.City);
        WriteI64LE(value, customer.Big);
        cursor.SetTableFieldValue(kBig, record, false, value);
        cursor.AppendRecord(record.data());
      }
    });
    StartEngine();
    // The dataset comes back closed, so a test can still add persistent fields or handlers before
    // opening it.
    return NewDataSet(OpenFolder(), "customer");
  }

  // For tests that need no persistent fields of their own.
  TTestDataSet& OpenCustomers() {
    TTestDataSet& customers = NewCustomers();
    customers.Open();
    return customers;
  }

  // A persistent field of the dataset (before it opens).
  template <typename TFieldClass>
  static TFieldClass* AddField(TTestDataSet& customers, const std::string& name, int size = 0,
                               dataset::TFieldKind kind = dataset::TFieldKind::Data) {
    // The tests use the returned pointer to read or set the field and do not delete it.
    auto* field = new TFieldClass(&customers);
    field->SetFieldName(name);
    // A size of 0 leaves the class's own default in place; the integer and memo fields below
    // depend on that.
    if (size > 0) field->SetSize(size);
    field->SetFieldKind(kind);
    // Attached last, when name, size and kind are already known.
    field->SetDataSet(&customers);
    return field;
  }

  // Writes the text as the table stores it: 21 bytes, made of up to 20 characters and zeros to the
  // end. The copy does not check the length, so names and cities in the rows above must stay
  // within 20 characters.
  static void PutText(TDataCursor& cursor, std::vector<std::uint8_t>& record, std::int16_t field,
                      const std::string& text) {
    std::vector<std::uint8_t> value(21, 0);
    std::copy(text.begin(), text.end(), value.begin());
    cursor.SetTableFieldValue(field, record, false, value.data());
  }

  static std::int32_t Id(TTestDataSet& customers) { return customers.FieldByName("CustomerID")->GetAsInteger(); }

  // The Ids the dataset shows from its first record on; it ends on EOF.
  static TIds Ids(TTestDataSet& customers) {
    TIds ids;
    // When a filter leaves no records, First already ends on EOF and the list stays empty.
    customers.First();
    while (!customers.GetEof()) {
      ids.push_back(Id(customers));
      customers.Next();
    }
    return ids;
  }

  // Walks to the record of Id from the first one.
  static void GoTo(TTestDataSet& customers, std::int32_t id) {
    customers.First();
    while (!customers.GetEof() && Id(customers) != id) customers.Next();
    // Catches an Id that the dataset does not show, since the walk then stops at the end on
    // another record. A failed ASSERT returns from this helper only, so the calling test goes on.
    ASSERT_EQ(Id(customers), id);
  }
};

// ---- Filters -------------------------------------------------------------------------------

TEST_F(LocateFilterTest, FilterTextAndOptionsChooseTheRecords) {
  // Each case sets text and options together and expects the Ids in table order.
  struct TCase {
    std::string Text;
    dataset::TFilterOptions Options;
    TIds Expected;
  };
  // Comparison respects case unless told otherwise. A star at the end matches any continuation, so
  // 'Smith*' finds Smith and Smithers; with NoPartialCompare the star is an ordinary character and
  // nothing matches.
  const TCase cases[] = {
      {"", {}, {1, 2, 3, 4, 5}},
      {"City = 'Leeds'", {}, {1, 3}},
      {"City = 'leeds'", {}, {}},
      {"City = 'leeds'", {TFilterOption::CaseInsensitive}, {1, 3}},
      {"Name = 'Smith*'", {}, {1, 4}},
      {"Name = 'Smith*'", {TFilterOption::NoPartialCompare}, {}},
      {"Name = 'smith*'", {TFilterOption::CaseInsensitive}, {1, 4}},
  };
  TTestDataSet& customers = OpenCustomers();
  for (const TCase& c : cases) {
    customers.SetFilterText(c.Text);
    customers.SetFilterOptions(c.Options);
    // Text and options were set while the dataset was unfiltered, so this is where they take
    // effect together.
    customers.SetFiltered(true);
    EXPECT_EQ(Ids(customers), c.Expected) << c.Text;
    // The record count follows the filter and is not the size of the table.
    EXPECT_EQ(customers.GetRecordCount(), static_cast<int>(c.Expected.size())) << c.Text;
    // Switching the filter off must bring back every record, and it also gives the next case a
    // neutral start.
    customers.SetFiltered(false);
    EXPECT_EQ(Ids(customers), (TIds{1, 2, 3, 4, 5})) << c.Text;
  }
  // Set before opening, the filter is in force from the first record on.
  customers.Close();
  customers.SetFilterText("City = 'York'");
  customers.SetFiltered(true);
  customers.Open();
  // Checked before anything moves the dataset: opening alone has to skip record 1.
  EXPECT_EQ(Id(customers), 2);
  EXPECT_EQ(Ids(customers), (TIds{2, 5}));
}

TEST_F(LocateFilterTest, ANewFilterMovesAFilteredDatasetToItsFirstMatch) {
  TTestDataSet& customers = OpenCustomers();
  customers.SetFilterText("City = 'Leeds'");
  customers.SetFiltered(true);
  // Moves to the second match, so that ending on record 2 below can only be the work of the new
  // filter.
  customers.Next();
  ASSERT_EQ(Id(customers), 3);
  customers.SetFilterText("City = 'York'");
  EXPECT_EQ(Id(customers), 2);
  EXPECT_EQ(customers.GetRecordCount(), 2);
  // Options alone build the filter again too.
  customers.SetFilterText("City = 'york'");
  // The lower-case text matches nothing, and an empty dataset is at its beginning and its end at
  // once.
  EXPECT_TRUE(customers.GetEof() && customers.GetBof());
  customers.SetFilterOptions({TFilterOption::CaseInsensitive});
  EXPECT_EQ(Id(customers), 2);
  EXPECT_EQ(Ids(customers), (TIds{2, 5}));

  // Unfiltered, a new text is only kept.
  customers.SetFiltered(false);
  // Record 3 is in Leeds and fails the text set next, so staying on it shows that the text was not
  // applied.
  GoTo(customers, 3);
  customers.SetFilterText("City = 'Hull'");
  EXPECT_EQ(Id(customers), 3);
  EXPECT_EQ(customers.GetRecordCount(), 5);
  EXPECT_EQ(customers.GetFilter(), "City = 'Hull'");
}

// A text the cursor refuses changes nothing: the filter in force stays,
// and a dataset that could not be filtered does not claim to be.
TEST_F(LocateFilterTest, ARefusedFilterTextLeavesTheFilterInForce) {
  TTestDataSet& customers = OpenCustomers();
  customers.SetFilterText("City = 'York'");
  customers.SetFiltered(true);
  // The dataset is filtered, so the new text is tried at once and the error comes from the setter
  // itself.
  EXPECT_EQ(ErrorCodeOf([&] { customers.SetFilterText("City = = 'Leeds'"); }), err::FilterError);
  EXPECT_EQ(customers.GetFilter(), "City = 'York'");
  EXPECT_EQ(Ids(customers), (TIds{2, 5}));

  customers.SetFiltered(false);
  // Accepted without an error because the dataset is unfiltered; the unknown field is noticed when
  // the filter is switched on.
  customers.SetFilterText("Nowhere = 1");
  EXPECT_EQ(ErrorCodeOf([&] { customers.SetFiltered(true); }), err::FilterError);
  EXPECT_FALSE(customers.GetFiltered());
  EXPECT_EQ(Ids(customers), (TIds{1, 2, 3, 4, 5}));
}

// Two filters work together here: the text decides first and the handler is asked about what is
// left. The handler reads its values through the dataset, which has to show the record being
// tested and not the active one.
TEST_F(LocateFilterTest, OnFilterRecordSeesTheRecordsTheTextLetThrough) {
  TTestDataSet& customers = OpenCustomers();
  RecordHandledExceptions();
  // The Ids the handler was asked about, in whatever number and order the dataset tests them.
  std::vector<std::int32_t> tested;
  customers.SetOnFilterRecord([&](dataset::TDataSet& dataSet, bool& accept) {
    const std::int32_t id = dataSet.FieldByName("CustomerID")->GetAsInteger();
    tested.push_back(id);
    // Big is read as a large integer because record 1 holds 10,000,000,001. Records 1 and 3 pass,
    // and 4 is refused by its Id.
    accept = dataSet.FieldByName("Big")->GetAsLargeInt() >= 20 && id != 4;
  });
  customers.SetFilterText("City <> 'York'");
  customers.SetFiltered(true);
  EXPECT_EQ(Ids(customers), (TIds{1, 3}));
  // Only a record the handler was asked about appears in the list, so the missing 2 proves the
  // order of the two filters.
  for (std::int32_t id : tested) EXPECT_NE(id, 2) << "York was filtered out before the handler";

  // A locate over a field no index serves searches through a filter of
  // its own, which has the handler run again in the middle of the search.
  tested.clear();
  EXPECT_TRUE(customers.Locate("City", "Leeds", {}));
  // The list was emptied just before, so an entry means that the handler ran during the search.
  EXPECT_FALSE(tested.empty());
  EXPECT_EQ(Id(customers), 1);
  EXPECT_EQ(customers.Lookup("City", "Leeds", "Name"), TVariant("Smith"));
  // Testing records in the middle of a search must not leave the dataset in another state.
  EXPECT_EQ(customers.GetState(), dataset::TDataSetState::Browse);

  // A handler that fails: its failure goes to the exception handler and
  // the record keeps the answer the handler had given.
  customers.SetOnFilterRecord([](dataset::TDataSet& dataSet, bool& accept) {
    const std::int32_t id = dataSet.FieldByName("CustomerID")->GetAsInteger();
    // Leaves accept as it came in. Record 1 is kept in the result, so the starting value is true.
    if (id == 1) return;
    accept = false;
    // Thrown after accept was set to false, so record 3 stays out just like 4, which is refused
    // without an error.
    if (id == 3) throw std::runtime_error("handler failed on 3");
  });
  EXPECT_EQ(Ids(customers), (TIds{1}));
  ASSERT_FALSE(HandledMessages.empty());
  // Looks at the first message only, since the handler may be asked about a record more than once.
  EXPECT_EQ(HandledMessages.front(), "handler failed on 3");

  // No handler: the text alone.
  customers.SetOnFilterRecord(nullptr);
  EXPECT_EQ(Ids(customers), (TIds{1, 3, 4}));
}

// Each filter build takes a quarter of a second on this clock.
TEST_F(LocateFilterTest, FilterTimeIsTheBuildOfTheFiltersLastActivated) {
  TTestDataSet& customers = OpenCustomers();
  std::uint32_t ticks = 0;
  // Each reading moves the clock on by 250 milliseconds, so a build that reads it at its start and
  // its end measures 0.25 seconds, whatever the real time was.
  customers.GetCursor()->SetTickSource([&] { return ticks += 250; });
  // Accepts every record. It is there so that a second filter, the one for the handler, has to be
  // built beside the one for the text.
  customers.SetOnFilterRecord([](dataset::TDataSet&, bool&) {});
  customers.SetFilterText("City = 'York'");
  EXPECT_EQ(customers.GetFilterTime(), 0);
  customers.SetFiltered(true);
  // Two builds of 0.25 seconds each add up to 0.5.
  EXPECT_DOUBLE_EQ(customers.GetFilterTime(), 0.5) << "both filters, activated together";
  customers.SetFilterText("City = 'Leeds'");
  EXPECT_DOUBLE_EQ(customers.GetFilterTime(), 0.25) << "the new text's filter alone";
  customers.SetOnFilterRecord(nullptr);
  EXPECT_DOUBLE_EQ(customers.GetFilterTime(), 0) << "no callback filter built";
}

TEST_F(LocateFilterTest, RecNoCountsWithinTheFilter) {
  TTestDataSet& customers = OpenCustomers();
  customers.SetFilterText("City = 'Leeds' OR City = 'Hull'");
  customers.SetFiltered(true);
  // The matches in table order. Record 4 is the third match, so its number must be 3 and not its
  // place in the table.
  const TIds expected = {1, 3, 4};
  customers.First();
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(Id(customers), expected[i]);
    EXPECT_EQ(customers.GetRecNo(), static_cast<int>(i + 1)) << expected[i];
    customers.Next();
  }
  customers.SetRecNo(2);
  // The number is read within the filter as well: the second match is record 3, while the second
  // record of the table is 2.
  EXPECT_EQ(Id(customers), 3);
}

// ---- FindRecord -------------------------------------------------------------------------------

// Unfiltered, the find methods search with the filter text and leave the
// dataset showing every record; each goes on from the active record, which
// need not match itself.
TEST_F(LocateFilterTest, FindSearchesWithTheFilterWhileUnfiltered) {
  TTestDataSet& customers = OpenCustomers();
  customers.SetFilterText("City = 'Leeds' OR City = 'Hull'");
  // Counts how often the dataset reports a new active record.
  int afterScroll = 0;
  customers.SetAfterScroll([&](dataset::TDataSet&) { ++afterScroll; });

  EXPECT_TRUE(customers.FindFirst());
  EXPECT_EQ(Id(customers), 1);
  GoTo(customers, 2);
  // GoTo scrolls too, so the count starts again here and covers the searches alone.
  afterScroll = 0;
  EXPECT_TRUE(customers.FindNext()) << "from a record that fails the filter";
  EXPECT_EQ(Id(customers), 3);
  EXPECT_EQ(afterScroll, 1);
  EXPECT_TRUE(customers.FindNext());
  EXPECT_EQ(Id(customers), 4);
  EXPECT_FALSE(customers.FindNext());
  EXPECT_FALSE(customers.GetFound());
  EXPECT_EQ(Id(customers), 4) << "a search that finds nothing keeps the record";
  // One event for record 3 and one for record 4; the search that failed in between added none.
  EXPECT_EQ(afterScroll, 2) << "after-scroll only for what was found";
  EXPECT_TRUE(customers.FindPrior());
  EXPECT_EQ(Id(customers), 3);
  EXPECT_TRUE(customers.FindLast());
  EXPECT_EQ(Id(customers), 4);

  EXPECT_FALSE(customers.GetFiltered());
  EXPECT_EQ(customers.GetRecordCount(), 5);
  customers.Next();
  // Record 5 is in York and fails the filter text, so reaching it shows that no filter was left
  // on.
  EXPECT_EQ(Id(customers), 5) << "the whole table around the found record";
  customers.Prior();
  customers.Prior();
  // Two steps back from 5 pass 4 and reach 3, so the records before the found one are in place as
  // well.
  EXPECT_EQ(Id(customers), 3);
  EXPECT_EQ(Ids(customers), (TIds{1, 2, 3, 4, 5}));

  // A text the cursor refuses fails the search and leaves no filter behind.
  customers.SetFilterText("Nowhere = 1");
  GoTo(customers, 2);
  // The text was only kept when it was set, because the dataset is unfiltered, so the error
  // appears with the search that first needs it.
  EXPECT_EQ(ErrorCodeOf([&] { customers.FindNext(); }), err::FilterError);
  EXPECT_EQ(Id(customers), 2);
  EXPECT_EQ(Ids(customers), (TIds{1, 2, 3, 4, 5}));
}

TEST_F(LocateFilterTest, FindGoesOnWithinAFilteredDataset) {
  TTestDataSet& customers = OpenCustomers();
  customers.SetFilterText("City = 'York'");
  customers.SetFiltered(true);
  // Switching the filter on had put the dataset on record 2, so the next match is 5, the last one.
  EXPECT_TRUE(customers.FindNext());
  EXPECT_EQ(Id(customers), 5);
  EXPECT_FALSE(customers.FindNext());
  EXPECT_EQ(Id(customers), 5);
  EXPECT_TRUE(customers.FindFirst());
  EXPECT_EQ(Id(customers), 2);
  // Searching leaves the filter in force, and the count stays at the two matches.
  EXPECT_EQ(customers.GetRecordCount(), 2);
}

// ---- Locate ----------------------------------------------------------------------------------

TEST_F(LocateFilterTest, LocateFindsByNamesValuesAndOptions) {
  struct TCase {
    std::string Fields;
    TVariant Values;
    dataset::TLocateOptions Options;
    std::int32_t Found;  // 0: not found
  };
  // Several fields are separated by semicolons and take an array with one value for each, in the
  // same order. Field names ignore case, as "city" shows. A partial "Smi" fits both Smith and
  // Smithers, and the first of them is found.
  const TCase cases[] = {
      // Through the ByName index.
      {"Name", "Brown", {}, 3},
      {"Name", "Smi", {TLocateOption::PartialKey}, 1},
      {"Name", "Smi", {}, 0},
      {"Name", "smithers", {}, 0},
      // No index ignores case: through a filter.
      {"Name", "smithers", {TLocateOption::CaseInsensitive}, 4},
      {"Name", "SMITHE", {TLocateOption::CaseInsensitive, TLocateOption::PartialKey}, 4},
      {"City;Name", TVariant(std::vector<TVariant>{"York", "Adams"}), {}, 5},
      {"City;Name", TVariant(std::vector<TVariant>{"York", "Brown"}), {}, 0},
      {"CustomerID", 4, {}, 4},
      // The last field is no string: the option has no effect.
      {"CustomerID", 4, {TLocateOption::PartialKey}, 4},
      {"Big", std::int64_t{10'000'000'001}, {}, 1},
      {"city", "Hull", {}, 4},
  };
  TTestDataSet& customers = OpenCustomers();
  for (const TCase& c : cases) {
    // No case expects record 2, so a search that succeeds has to move, and one that fails has to
    // leave the dataset here.
    GoTo(customers, 2);
    int scrolled = 0;
    // Set after GoTo and removed right after the search, so only the search's own scrolling is
    // counted.
    customers.SetAfterScroll([&](dataset::TDataSet&) { ++scrolled; });
    const bool found = customers.Locate(c.Fields, c.Values, c.Options);
    customers.SetAfterScroll(nullptr);
    EXPECT_EQ(found, c.Found != 0) << c.Fields << " " << c.Values.AsString();
    EXPECT_EQ(Id(customers), c.Found != 0 ? c.Found : 2) << c.Fields;
    EXPECT_EQ(scrolled, c.Found != 0 ? 1 : 0) << c.Fields;
    // The window agrees with the cursor after a search.
    customers.Next();
    // The step leads to the record after the one found, or to 3 when nothing was found. From
    // record 5 there is no next one, so min keeps the expected Id at 5.
    EXPECT_EQ(Id(customers), std::min(c.Found != 0 ? c.Found + 1 : 3, 5)) << c.Fields;
  }
}

TEST_F(LocateFilterTest, LocateRefusesWhatItCannotSearch) {
  // Persistent fields have to be added before the dataset opens, hence the closed dataset here.
  TTestDataSet& customers = NewCustomers();
  AddField<dataset::TIntegerField>(customers, "CustomerID");
  AddField<dataset::TStringField>(customers, "Name", 20);
  AddField<dataset::TStringField>(customers, "City", 20);
  AddField<dataset::TMemoField>(customers, "Notes");
  // A calculated field has no stored value to search. The refusal reads the same as for a field
  // that does not exist.
  AddField<dataset::TIntegerField>(customers, "Twice", 0, dataset::TFieldKind::Calculated);
  customers.Open();
  GoTo(customers, 3);

  std::string tooMany = "Name";
  // One name and 128 more make 129, one above the limit.
  for (int i = 1; i < 129; ++i) tooMany += ";Name";
  // As many values as names, so the number of values gives no second reason to refuse.
  std::vector<TVariant> manyValues(129, TVariant("Brown"));
  struct TCase {
    std::string Fields;
    TVariant Values;
    std::string Message;
  };
  // The number of values has to match in both directions: one value for two fields and two values
  // for one field are refused alike.
  const TCase cases[] = {
      {"", "x", "No fields specified for locate"},
      {tooMany, TVariant(manyValues), "Too many fields for locate"},
      {"Notes", "x", "Blob field 'Notes' not allowed in locate or lookup"},
      {"Nope", "x", "Field 'Nope' not found"},
      {"Twice", 6, "Field 'Twice' not found"},
      {"City;Name", "York", "Wrong number of values for locate"},
      {"Name", TVariant(std::vector<TVariant>{"York", "Adams"}), "Wrong number of values for locate"},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(Message([&] { customers.Locate(c.Fields, c.Values, {}); }), c.Message);
    // Locate and Lookup must refuse with the same message. The result field "Name" is valid, so
    // the refusal concerns the search fields.
    EXPECT_EQ(Message([&] { customers.Lookup(c.Fields, c.Values, "Name"); }), c.Message);
    // A refusal must leave the dataset in its normal state and on its record, even when it comes
    // out of a lookup.
    EXPECT_EQ(customers.GetState(), dataset::TDataSetState::Browse);
    EXPECT_EQ(Id(customers), 3);
  }
  // 128 fields are searched.
  std::string most = "Name";
  // One name and 127 more make exactly 128. Repeating a field with the same value adds no new
  // condition, so Jones is still found.
  for (int i = 1; i < 128; ++i) most += ";Name";
  EXPECT_TRUE(customers.Locate(most, TVariant(std::vector<TVariant>(128, TVariant("Jones"))), {}));
  EXPECT_EQ(Id(customers), 2);
}

// ---- Lookup ---------------------------------------------------------------------------------

TEST_F(LocateFilterTest, LookupAnswersValuesAndKeepsTheRecord) {
  TTestDataSet& customers = OpenCustomers();
  GoTo(customers, 2);
  int scrolled = 0;
  // Both events feed one counter, so a lookup that scrolls away and back again would be noticed
  // too.
  customers.SetBeforeScroll([&](dataset::TDataSet&) { ++scrolled; });
  customers.SetAfterScroll([&](dataset::TDataSet&) { ++scrolled; });

  // A single result field gives a plain value; several give an array in the order of the names, as
  // the next lookup shows.
  EXPECT_EQ(customers.Lookup("Name", "Brown", "City"), TVariant("Leeds"));
  EXPECT_EQ(Id(customers), 2);
  const TVariant both = customers.Lookup("City;Name", TVariant(std::vector<TVariant>{"Hull", "Smithers"}),
                                         "CustomerID;Big");
  // Stops the test before the items are read from something that is not an array of two.
  ASSERT_TRUE(both.IsArray());
  ASSERT_EQ(both.GetItems().size(), 2u);
  EXPECT_EQ(both.GetItems()[0].AsInteger(), 4);
  EXPECT_EQ(both.GetItems()[1].AsLargeInt(), 40);
  // A record that is not found gives null, not an error.
  EXPECT_TRUE(customers.Lookup("Name", "Zed", "City").IsNull());
  EXPECT_TRUE(customers.Lookup("Name", "Smi", "City").IsNull()) << "a lookup is never partial";

  EXPECT_EQ(scrolled, 0);
  EXPECT_EQ(Id(customers), 2);
  customers.Next();
  EXPECT_EQ(Id(customers), 3) << "the cursor went back to the active record";
}

// The record found gets its calculated fields as the window's records do;
// the active record keeps its own.
TEST_F(LocateFilterTest, LookupComputesTheCalculatedFieldsOfTheRecordFound) {
  TTestDataSet& customers = NewCustomers();
  auto* name = AddField<dataset::TStringField>(customers, "Name", 20);
  auto* city = AddField<dataset::TStringField>(customers, "City", 20);
  // Size 50 holds the longest label the handler can build: 20 characters, " of " and another 20
  // make 44.
  auto* label = AddField<dataset::TStringField>(customers, "Label", 50, dataset::TFieldKind::Calculated);
  // Reads and writes through the same field objects for each record, so the values they show must
  // be those of the record being computed. Set before opening, so the records read then already
  // get their label.
  customers.SetOnCalcFields([&](dataset::TDataSet&) {
    label->SetAsString(name->GetAsString() + " of " + city->GetAsString());
  });
  customers.Open();
  customers.Next();
  // Confirms the active record's label first; the check after the lookup compares with this value.
  ASSERT_EQ(label->GetAsString(), "Jones of York");
  // The label is not stored in the table, so it has to be computed for the record found before the
  // values are taken from it.
  EXPECT_EQ(customers.Lookup("Name", "Brown", "Label;City"),
            TVariant(std::vector<TVariant>{"Brown of Leeds", "Leeds"}));
  // The lookup ran the handler, which assigned to this same field; the active record must still
  // show its own label.
  EXPECT_EQ(label->GetAsString(), "Jones of York");
  EXPECT_EQ(name->GetAsString(), "Jones");
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn

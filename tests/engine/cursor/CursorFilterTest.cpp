// Filters of the record cursor: the records they let through in every
// order, with and without the sorted key list, their bitmaps under record
// writes of this cursor and changes of others, the filter list's limits,
// key ranges, and the progress of the scans.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/ChildProcess.h"
#include "engine/cursor/DataCursor.h"
#include "engine/expr/TokenValues.h"
#include "engine/storage/RecordImage.h"
#include "support/EngineErrorCode.h"
#include "support/Sanitizer.h"
#include "support/TempDir.h"
#include "tests/engine/cursor/CursorTestTable.h"

namespace tarn {
namespace {
namespace BELVANE_UNITY_ID {

using belvane::testing::InEngineChild;
using belvane::testing::TempDir;
using testing::ErrorCodeOf;
using testing::kCode;
using testing::kName;
using testing::MessageOf;
using testing::TCursorTableWriter;

// These are table field numbers, used to bind column tokens and index keys. The similarly named
// kCode and kName from the test support are byte offsets into a record image, so the two kinds
// must not be swapped.
constexpr std::int16_t kNameField = 1;
constexpr std::int16_t kCodeField = 2;

#if BELVANE_ADDRESS_SANITIZER
constexpr int kRecords = 120;  // the sanitizer build walks a shorter table
#else
constexpr int kRecords = 400;
#endif

// kCode is the offset of the column's leading flag byte, so the value starts one byte later, as
// four little-endian bytes.
std::int32_t CodeOf(const std::vector<std::uint8_t>& record) { return ReadI32LE(record.data() + kCode + 1); }
// The four bytes after the image's first byte are compared with the record numbers that Append
// returns, which is what lets the tests match a record read back against the Live map.
std::int32_t NumberOf(const std::vector<std::uint8_t>& record) { return ReadI32LE(record.data() + 1); }

// ---- Condition trees as the SQL engine hands them over ----

TExpTokenPtr CodeColumn() {
  auto token = std::make_unique<TExpToken>();
  token->Kind = tk::ColumnName;
  token->Name = "Code";
  token->FieldNumber = kCodeField;
  token->DataType = dt::Integer;
  token->SetDataSize(4);
  return token;
}

TExpTokenPtr IntConstant(std::int32_t value) {
  auto token = std::make_unique<TExpToken>();
  token->Kind = tk::ConstantValue;
  token->DataType = dt::Integer;
  WriteTokenInt32(*token, value);
  return token;
}

// Takes over both operands, so a caller must not keep using a pointer it passed in. The Boolean
// data type marks the result as a condition.
TExpTokenPtr Comparison(TOpcode opcode, TExpTokenPtr left, TExpTokenPtr right) {
  auto token = std::make_unique<TExpToken>();
  token->Kind = tk::BinaryOperator;
  token->Opcode = opcode;
  token->DataType = dt::Boolean;
  token->SetLeft(std::move(left));
  token->SetRight(std::move(right));
  return token;
}

// Code < limit.
TExpToken* CodeBelow(std::int32_t limit) {
  // release() gives up ownership and leaves a raw pointer. The callers pass it to AddFilter with
  // OwnsExpression set, which makes the cursor responsible for freeing the tree, even when it
  // refuses the filter.
  return Comparison(op::Less, CodeColumn(), IntConstant(limit)).release();
}

// An engine with its own filter key-list threshold (percent of the slots).
struct TFilterShop {
  TFilterShop(const std::string& path, std::int32_t threshold) {
    // The threshold is set before the engine starts and before the session opens the directory, so
    // every table and cursor of this shop is opened with it already in place.
    engine.SetTableFilterIndexThreshhold(threshold);
    engine.Start("tarn.lck");
    session = &engine.CreateSession();
    folder = &session->OpenDataDirectory("Shop", path, false, false);
  }
  // Creates the table, closes it and opens it again by name. The reference from CreateTable is not
  // used after CloseTable; callers get the one from OpenTable.
  TDataTable& Create() {
    TDataTable& created = folder->CreateTable("t", MakeTableWriter(testing::CursorTable()), false);
    folder->CloseTable(created, false, false, false, false);
    return folder->OpenTable("t", "", true, false, false, false, false, false);
  }

  TDataEngine engine;
  // Both pointers are taken from references the engine and the session hand out. They own nothing
  // here and are valid only as long as engine lives.
  TDataSession* session = nullptr;
  TDataDirectory* folder = nullptr;
};

// The table of the cursor tests with records "N<i>" of codes spread over
// 0 .. 100, every seventh deleted again. Parameter: the key-list threshold,
// 0 (index order walks the index) or 100 (every filtered set in index
// order is navigated through its sorted keys).
class CursorFilterTest : public ::testing::TestWithParam<std::int32_t> {
 protected:
  CursorFilterTest() : Shop(Dir.Path().string(), GetParam()), Table(Shop.Create()), Writer(Table) {}

  // Replaces the fixture's cursor, so references to the previous cursor and to its filters are
  // invalid after a second call. The order "natural" is chosen when opening and names no index;
  // any other value goes to SetIndexName. The table was created as "t" and is found here as "T".
  TDataCursor& Open(const std::string& index = {}) {
    Cursor = std::make_unique<TDataCursor>(*Shop.folder);
    Cursor->SetTableName("T");
    Cursor->Open({.NaturalOrderOnOpen = index == "natural"});
    if (index != "natural") Cursor->SetIndexName(index);
    // The buffer is sized from the opened cursor, so Record is usable only after Open.
    Record.assign(Cursor->GetRecordSize(), 0);
    return *Cursor;
  }

  // Appends records 1 to count and deletes every seventh, keeping Live in step. The deletions use
  // the loop counter as record number, so the table must be empty beforehand. Of 60 records the 8
  // multiples of 7 go and 52 stay.
  void Fill(int count) {
    for (int i = 1; i <= count; ++i) {
      // 37 and 101 have no common factor, so 101 records in a row get 101 different codes in
      // scattered order: record 1 gets 37, record 2 gets 74, record 3 gets 111 % 101 = 10. From
      // record 102 on the codes repeat, which gives ByCode equal codes to order by RecordID.
      const std::int32_t code = (i * 37) % 101;
      Live[Writer.Append("N" + std::to_string(i), code)] = code;
    }
    for (int i = 7; i <= count; i += 7) {
      Writer.Delete(i);
      Live.erase(i);
    }
  }

  // Collects the record numbers in cursor order from one end to the other. It moves the cursor, so
  // a test that depends on a position must set it again afterwards. Any result other than 0 ends
  // the loop, so a read error shows up as a list that is too short.
  std::vector<std::int32_t> Walk(TDataCursor& cursor, bool forwards) {
    if (forwards) cursor.SetToBegin(); else cursor.SetToEnd();
    std::vector<std::int32_t> numbers;
    std::vector<std::uint8_t> record(cursor.GetRecordSize());
    while ((forwards ? cursor.GetNextRecord(record.data()) : cursor.GetPriorRecord(record.data())) == 0) {
      numbers.push_back(NumberOf(record));
    }
    return numbers;
  }

  // The live records that pass, in the order of index ("" the primary
  // index by RecordID, which is the record number here; "natural" by
  // record number; ByCode by code, then RecordID).
  std::vector<std::int32_t> Expected(const std::string& index,
                                     const std::function<bool(std::int32_t, std::int32_t)>& passes) const {
    // Sorting pairs orders by the first part and then by the number. For ByCode the first part is
    // the code: records 3 and 104 both have code 10 and come out as 3, 104. For the other orders
    // it is 0 throughout, so the number alone decides.
    std::vector<std::pair<std::int32_t, std::int32_t>> keyed;
    for (const auto& [number, code] : Live) {
      if (passes(number, code)) keyed.emplace_back(index == "ByCode" ? code : 0, number);
    }
    std::sort(keyed.begin(), keyed.end());
    std::vector<std::int32_t> numbers;
    for (const auto& entry : keyed) numbers.push_back(entry.second);
    return numbers;
  }

  static std::vector<std::int32_t> Reversed(std::vector<std::int32_t> numbers) {
    std::reverse(numbers.begin(), numbers.end());
    return numbers;
  }

  // A record image with the name and the code.
  std::vector<std::uint8_t> Image(const std::string& name, std::int32_t code) const {
    // The size comes from the current cursor, so Open must have run. Each column is a flag byte of
    // 1 followed by its value; a name is cut at 20 bytes and a shorter one stays zero-filled. The
    // RecordID bytes stay zero.
    std::vector<std::uint8_t> image(Cursor->GetRecordSize(), 0);
    image[kName] = 1;
    std::memcpy(image.data() + kName + 1, name.data(), std::min<std::size_t>(name.size(), 20));
    image[kCode] = 1;
    WriteI32LE(image.data() + kCode + 1, code);
    return image;
  }

  // Members are constructed in this order and destroyed in reverse. Shop needs the directory's
  // path, Table comes from Shop and Writer works on Table, while the cursor goes away before the
  // table and engine it uses. Reordering the declarations would break the constructor.
  TempDir Dir;
  TFilterShop Shop;
  TDataTable& Table;
  TCursorTableWriter Writer;
  std::unique_ptr<TDataCursor> Cursor;
  std::vector<std::uint8_t> Record;
  // The tests' own model of the table: record number to code of each live record. Fill keeps it up
  // to date, and a test that writes through Writer must do so itself; writes through the cursor do
  // not reach it.
  std::map<std::int32_t, std::int32_t> Live;
};

// Each TEST_P body runs once per threshold, so its expectations must hold for both values or
// branch on GetParam(). The plain TEST cases build their own shop and are not affected.
INSTANTIATE_TEST_SUITE_P(KeyListThresholds, CursorFilterTest, ::testing::Values(0, 100));

TEST_P(CursorFilterTest, FiltersShowOnlyTheRecordsThatPassInEveryOrder) {
  Fill(kRecords);
  auto odd = [](void*, std::uint16_t, const std::uint8_t*, std::int32_t number) { return number % 2 == 1; };
  for (const std::string index : {"natural", "", "ByCode"}) {
    SCOPED_TRACE("order " + index);
    TDataCursor& cursor = Open(index);
    TFilter& below = cursor.AddFilter({.Expression = CodeBelow(40), .OwnsExpression = true});
    // This filter is added second and also runs second. Once both are active a record must pass
    // the two of them, so the expected set narrows from code < 40 to the odd numbers among those.
    TFilter& oddOnes = cursor.AddFilter({.Callback = odd, .RunsAfterOthers = true});
    EXPECT_EQ(cursor.GetRecordCount(), static_cast<std::int32_t>(Live.size())) << "an added filter is inactive";

    cursor.ActivateFilter(&below);
    auto expected = Expected(index, [](std::int32_t, std::int32_t code) { return code < 40; });
    EXPECT_EQ(Walk(cursor, true), expected);
    EXPECT_EQ(Walk(cursor, false), Reversed(expected));
    EXPECT_EQ(cursor.GetRecordCount(), static_cast<std::int32_t>(expected.size()));

    cursor.ActivateFilter(&oddOnes);
    expected = Expected(index, [](std::int32_t number, std::int32_t code) { return code < 40 && number % 2 == 1; });
    EXPECT_EQ(Walk(cursor, true), expected);
    EXPECT_EQ(Walk(cursor, false), Reversed(expected));
    EXPECT_EQ(cursor.GetRecordCount(), static_cast<std::int32_t>(expected.size()));
    // The key list is expected only for index orders under the threshold of 100, with one key per
    // passing record. Natural order keeps none at either threshold.
    if (GetParam() == 100 && index != "natural") {
      EXPECT_EQ(cursor.GetFilterKeyCount(), expected.size());
    } else {
      EXPECT_EQ(cursor.GetFilterKeyCount(), 0u);
    }

    // Moving by several records counts only the records that pass.
    cursor.SetToBegin();
    // After SetToBegin, MoveBy counts from the first record, although GetNextRecord would still
    // return that one: 5 steps reach expected[5], and 3 back reach expected[2]. The end works the
    // same way, so 4 steps back from the last record reach expected[size - 5].
    cursor.MoveBy(5);
    ASSERT_EQ(cursor.GetCurrentRecord(Record.data()), 0);
    EXPECT_EQ(NumberOf(Record), expected[5]);
    cursor.MoveBy(-3);
    ASSERT_EQ(cursor.GetCurrentRecord(Record.data()), 0);
    EXPECT_EQ(NumberOf(Record), expected[2]);
    cursor.SetToEnd();
    cursor.MoveBy(-4);
    ASSERT_EQ(cursor.GetCurrentRecord(Record.data()), 0);
    EXPECT_EQ(NumberOf(Record), expected[expected.size() - 5]);

    // A null filter means all filters. Afterwards an index order is no longer in filtered mode,
    // but natural order still reports it with no filter left.
    cursor.DropFilter(nullptr);
    EXPECT_EQ(cursor.GetFilterCount(), 0u);
    EXPECT_EQ(cursor.IsFilteredMode(), index == "natural");
    EXPECT_EQ(Walk(cursor, true), Expected(index, [](std::int32_t, std::int32_t) { return true; }));
  }
}

TEST_P(CursorFilterTest, AFilterHidingEveryRecordLeavesNoCurrentRecord) {
  Fill(40);
  for (const std::string index : {"natural", "ByCode"}) {
    SCOPED_TRACE("order " + index);
    TDataCursor& cursor = Open(index);
    TFilter& none = cursor.AddFilter(
        {.Callback = [](void*, std::uint16_t, const std::uint8_t*, std::int32_t) { return false; }});
    cursor.ActivateFilter(&none);
    EXPECT_EQ(cursor.GetRecordCount(), 0);
    // The reads report an empty record set through their result codes and do not throw. Each
    // direction has its own code, and RaiseReadResult is what turns such a code into an exception.
    EXPECT_EQ(cursor.GetCurrentRecord(Record.data()), err::NoCurrentRecord);
    EXPECT_EQ(cursor.GetNextRecord(Record.data()), err::EndOfTable);
    EXPECT_EQ(cursor.GetPriorRecord(Record.data()), err::BeginningOfTable);
    EXPECT_EQ(MessageOf([&] { cursor.RaiseReadResult(err::NoCurrentRecord); }).find("8709") != std::string::npos,
              true);
  }
}

// A condition that reads no column is decided once for the whole table.
TEST_P(CursorFilterTest, ConditionsWithoutColumnsTakeAllOrNothing) {
  Fill(40);
  TDataCursor& cursor = Open("ByCode");
  int reads = 0;
  TFilter& counting = cursor.AddFilter({.Callback = [&reads](void*, std::uint16_t, const std::uint8_t*, std::int32_t) {
                                          ++reads;
                                          return true;
                                        },
                                        .RunsAfterOthers = true});
  // 2 < 1 compares two constants, so no record can change its result. The filter is added after
  // the counting one but still runs before it, because only the counting one asks to run after the
  // others.
  TFilter& never = cursor.AddFilter({.Expression = Comparison(op::Less, IntConstant(2), IntConstant(1)).release(),
                                     .OwnsExpression = true});
  cursor.ActivateFilter(&never);
  cursor.ActivateFilter(&counting);
  EXPECT_EQ(cursor.GetRecordCount(), 0);
  EXPECT_EQ(reads, 0) << "the callback runs only on the records the filters before it let through";
  // The counting filter stays active. Its record set was built over the empty set of the dropped
  // filter, so the full count below is reached only if it is built again.
  cursor.DropFilter(&never);
  TFilter& always = cursor.AddFilter({.Expression = Comparison(op::Less, IntConstant(1), IntConstant(2)).release(),
                                      .OwnsExpression = true});
  cursor.ActivateFilter(&always);
  EXPECT_EQ(cursor.GetRecordCount(), static_cast<std::int32_t>(Live.size()));
  EXPECT_EQ(Walk(*Cursor, true), Expected("ByCode", [](std::int32_t, std::int32_t) { return true; }));
}

// Columns reach the evaluator by table field number: the RecordID system
// field, and strings as their text up to the terminating zero.
TEST_P(CursorFilterTest, ExpressionsReadSystemAndStringColumns) {
  Fill(60);
  TDataCursor& cursor = Open("ByCode");
  auto recordID = std::make_unique<TExpToken>();
  recordID->Kind = tk::ColumnName;
  // The token gets no name, so the field number alone has to lead the evaluator to the column.
  recordID->FieldNumber = RecordIDFieldNumber;
  recordID->DataType = dt::Integer;
  TExpTokenPtr atMost20 = Comparison(op::LessOrEqual, std::move(recordID), IntConstant(20));
  TFilter& low = cursor.AddFilter({.Expression = atMost20.release(), .OwnsExpression = true});
  cursor.ActivateFilter(&low);
  EXPECT_EQ(Walk(cursor, true), Expected("ByCode", [](std::int32_t n, std::int32_t) { return n <= 20; }));

  auto name = std::make_unique<TExpToken>();
  name->Kind = tk::ColumnName;
  name->FieldNumber = kNameField;
  name->DataType = dt::String;
  auto text = std::make_unique<TExpToken>();
  text->Kind = tk::ConstantValue;
  text->DataType = dt::String;
  // Record 12 is not a multiple of 7, so it survives Fill, and it also passes the RecordID
  // condition. The count therefore stays 1 when that filter is switched off.
  SetTokenText(*text, "N12");
  TFilter& named = cursor.AddFilter(
      {.Expression = Comparison(op::Equal, std::move(name), std::move(text)).release(), .OwnsExpression = true});
  cursor.ActivateFilter(&named);
  EXPECT_EQ(Walk(cursor, true), std::vector<std::int32_t>{12});
  cursor.DeactivateFilter(&low);
  EXPECT_EQ(cursor.GetRecordCount(), 1);
}

// Dropping or deactivating a filter rebuilds the filters after it that
// were built over its records only.
TEST_P(CursorFilterTest, FiltersBuiltOverAnotherAreRebuiltWhenItGoes) {
  Fill(kRecords);
  for (const bool drop : {false, true}) {
    SCOPED_TRACE(drop ? "drop" : "deactivate");
    TDataCursor& cursor = Open("ByCode");
    // Counts the tests per record number. Only the number of distinct records is checked, so
    // testing a record twice would not fail the test, but testing one with a code of 50 or more
    // would.
    std::map<std::int32_t, int> tested;
    TFilter& even = cursor.AddFilter(
        {.Callback = [&tested](void*, std::uint16_t, const std::uint8_t*, std::int32_t number) {
           ++tested[number];
           return number % 2 == 0;
         },
         .RunsAfterOthers = true});
    // Added later, placed first: it does not run after the others.
    TFilter& below = cursor.AddFilter({.Expression = CodeBelow(50), .OwnsExpression = true});
    // A null filter activates all of them. The code condition is applied first, so the even filter
    // is only asked about records with codes below 50.
    cursor.ActivateFilter(nullptr);
    const auto both = Expected("ByCode", [](std::int32_t n, std::int32_t code) { return code < 50 && n % 2 == 0; });
    EXPECT_EQ(Walk(cursor, true), both);
    EXPECT_EQ(tested.size(), Expected("", [](std::int32_t, std::int32_t code) { return code < 50; }).size());

    // Once the code condition is gone, the even filter must also decide the records with codes of
    // 50 and up, which it has never seen. Reusing its old set would leave them out.
    if (drop) cursor.DropFilter(&below); else cursor.DeactivateFilter(&below);
    const auto evenOnly = Expected("ByCode", [](std::int32_t n, std::int32_t) { return n % 2 == 0; });
    EXPECT_EQ(Walk(cursor, true), evenOnly);
    EXPECT_EQ(cursor.GetRecordCount(), static_cast<std::int32_t>(evenOnly.size()));
    cursor.DeactivateFilter(&even);
    EXPECT_EQ(cursor.GetRecordCount(), static_cast<std::int32_t>(Live.size()));
  }
}

// This cursor's writes move records into and out of its record set and
// key list without reading the table again; the set then equals that of
// a cursor that builds it afresh.
TEST_P(CursorFilterTest, WritesThroughTheCursorKeepTheRecordSet) {
  Fill(60);
  TDataCursor& cursor = Open("ByCode");
  int tests = 0;
  TFilter& below = cursor.AddFilter({.Expression = CodeBelow(50), .OwnsExpression = true});
  TFilter& counting = cursor.AddFilter({.Callback = [&tests](void*, std::uint16_t, const std::uint8_t*, std::int32_t) {
                                          ++tests;
                                          return true;
                                        },
                                        .RunsAfterOthers = true});
  cursor.ActivateFilter(nullptr);
  // Builds the reference set with a new cursor, since Live does not follow writes made through a
  // cursor. The counting filter is left out: it passes every record, and running it here would
  // disturb the tally.
  auto fresh = [&] {
    TDataCursor other(*Shop.folder);
    other.SetTableName("T");
    other.Open();
    other.SetIndexName("ByCode");
    other.ActivateFilter(&other.AddFilter({.Expression = CodeBelow(50), .OwnsExpression = true}));
    return Walk(other, true);
  };
  // The tally is checked after the walk and the count, so a hidden rebuild in either would show:
  // it would test every passing record again and push tests beyond expectedTests.
  auto check = [&](const std::string& step, int expectedTests) {
    SCOPED_TRACE(step);
    const auto expected = fresh();
    EXPECT_EQ(Walk(cursor, true), expected);
    EXPECT_EQ(cursor.GetRecordCount(), static_cast<std::int32_t>(expected.size()));
    EXPECT_EQ(tests, expectedTests) << "a write tests only its own record";
    if (GetParam() == 100) {
      EXPECT_EQ(cursor.GetFilterKeyCount(), expected.size());
    }
  };
  // The number of tests the first build took. Later steps are measured from here, so the check
  // does not depend on how many records Fill left.
  const int built = tests;
  std::vector<std::uint8_t> image = Image("In", 10);
  cursor.AppendRecord(image.data());
  check("append passing", built + 1);
  image = Image("Out", 90);
  cursor.AppendRecord(image.data());
  // The tally rises by one although code 90 already fails the code condition. A written record is
  // put to this filter too, unlike in a build, where only records that passed the earlier filter
  // reach it.
  check("append failing", built + 2);

  // The first record of the view changed so that it no longer passes.
  cursor.SetToBegin();
  ASSERT_EQ(cursor.GetNextRecord(Record.data()), 0);
  ASSERT_EQ(cursor.GetCurrentRecord(Record.data(), true), 0);
  const std::int32_t changed = NumberOf(Record);
  // 77 is outside code < 50, so the record has to leave the set and the key list. The change costs
  // one test, hence built + 3 in the next check.
  WriteI32LE(Record.data() + kCode + 1, 77);
  cursor.ModifyRecord(Record.data());
  check("modify out", built + 3);
  const auto modified = Walk(cursor, true);
  EXPECT_EQ(std::count(modified.begin(), modified.end(), changed), 0);

  cursor.SetToBegin();
  ASSERT_EQ(cursor.GetNextRecord(Record.data()), 0);
  ASSERT_EQ(cursor.GetNextRecord(Record.data()), 0);
  const std::int32_t deleted = NumberOf(Record);
  cursor.DeleteRecord(Record.data());
  // The expected tally is unchanged: a deleted record is removed from the set without being
  // tested.
  check("delete", built + 3);
  const auto after = Walk(cursor, true);
  EXPECT_EQ(std::count(after.begin(), after.end(), deleted), 0);
  // The counting callback refers to the local variable tests, while the cursor is a fixture member
  // that outlives this body. Both filters are switched off while that variable still exists.
  cursor.DeactivateFilter(&below);
  cursor.DeactivateFilter(&counting);
}

TEST_P(CursorFilterTest, ChangesOfAnotherCursorRebuildTheRecordSet) {
  Fill(40);
  TDataCursor& cursor = Open("ByCode");
  cursor.ActivateFilter(&cursor.AddFilter({.Expression = CodeBelow(50), .OwnsExpression = true}));
  const auto below50 = [](std::int32_t, std::int32_t code) { return code < 50; };
  EXPECT_EQ(Walk(cursor, true), Expected("ByCode", below50));
  // These writes do not go through the cursor, and no refresh is called before the next walk, so
  // its reads have to notice the change. Code 5 must join the set and 95 must stay out.
  Live[Writer.Append("Other", 5)] = 5;
  Live[Writer.Append("Other", 95)] = 95;
  const auto expected = Expected("ByCode", below50);
  EXPECT_EQ(Walk(cursor, true), expected);
  EXPECT_EQ(cursor.GetRecordCount(), static_cast<std::int32_t>(expected.size()));
}

TEST_P(CursorFilterTest, ARangeAndFiltersMakeOneRecordSet) {
  Fill(kRecords);
  TDataCursor& cursor = Open("ByCode");
  std::vector<std::uint8_t> low(cursor.GetRecordSize(), 0);
  std::vector<std::uint8_t> high(cursor.GetRecordSize(), 0);
  // A range bound is given as a record image. The flag byte must be set for the code to count as
  // present; the rest of the image stays zero. Both ends are inclusive, so codes 20 and 60 belong
  // to the range.
  low[kCode] = high[kCode] = 1;
  WriteI32LE(low.data() + kCode + 1, 20);
  WriteI32LE(high.data() + kCode + 1, 60);
  cursor.SetRange({.Start = {.Record = low.data()}, .End = {.Record = high.data()}});
  TFilter& odd = cursor.AddFilter(
      {.Callback = [](void*, std::uint16_t, const std::uint8_t*, std::int32_t number) { return number % 2 == 1; }});
  cursor.ActivateFilter(&odd);
  const auto expected =
      Expected("ByCode", [](std::int32_t n, std::int32_t code) { return code >= 20 && code <= 60 && n % 2 == 1; });
  EXPECT_EQ(Walk(cursor, true), expected);
  EXPECT_EQ(Walk(cursor, false), Reversed(expected));
  EXPECT_EQ(cursor.GetRecordCount(), static_cast<std::int32_t>(expected.size()));
  EXPECT_EQ(cursor.GetFilterKeyCount(), 0u) << "a range keeps no key list";
  // Only the range is lifted and the filter stays active, so odd records with codes below 20 and
  // above 60 must now appear, although the set built under the range did not hold them.
  cursor.ResetRange();
  EXPECT_EQ(Walk(cursor, true), Expected("ByCode", [](std::int32_t n, std::int32_t) { return n % 2 == 1; }));
}

// The condition is answered through ByCode while the primary index with its
// range stays the cursor's view.
TEST_P(CursorFilterTest, AFilterBuiltThroughAnotherIndexKeepsTheRange) {
  Fill(kRecords);
  TDataCursor& cursor = Open("");
  std::vector<std::uint8_t> low(cursor.GetRecordSize(), 0);
  std::vector<std::uint8_t> high(cursor.GetRecordSize(), 0);
  WriteI32LE(low.data() + RecordIDOffset, 20);
  WriteI32LE(high.data() + RecordIDOffset, 60);
  cursor.SetRange({.Start = {.Record = low.data()}, .End = {.Record = high.data()}});
  // Checks the range alone first, so that a failure after the filter is activated points to the
  // filter and not to the range.
  ASSERT_EQ(Walk(cursor, true), Expected("", [](std::int32_t n, std::int32_t) { return n >= 20 && n <= 60; }));
  cursor.ActivateFilter(&cursor.AddFilter({.Expression = CodeBelow(50), .OwnsExpression = true}));
  const auto expected = Expected("", [](std::int32_t n, std::int32_t code) { return n >= 20 && n <= 60 && code < 50; });
  // Without this check, two empty lists would compare equal and the walks below would prove
  // nothing.
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(Walk(cursor, true), expected);
  EXPECT_EQ(Walk(cursor, false), Reversed(expected));
  EXPECT_EQ(cursor.GetRecordCount(), static_cast<std::int32_t>(expected.size()));
  cursor.ResetRange();
  EXPECT_EQ(Walk(cursor, true), Expected("", [](std::int32_t, std::int32_t code) { return code < 50; }));
}

// The default threshold of 1 percent: 100 of 10,000 records get a sorted
// key list, 101 do not.
TEST(CursorFilterKeyList, HoldsTheKeysOfAtMostThresholdPercentOfTheSlots) {
  TempDir dir;
  testing::TCursorShop shop(dir.Path().string());
  TDataTable& table = shop.Create();
  TCursorTableWriter writer(table);
  // 7919 and 10,000 have no common factor, so the codes are 1 to 10,000, each once and in
  // scattered order: record 1 gets 7920, record 2 gets 5839. A limit on the code is therefore also
  // an exact record count.
  for (int i = 1; i <= 10000; ++i) writer.Append("K", (i * 7919) % 10000 + 1);
  TDataCursor cursor(*shop.folder);
  cursor.SetTableName("T");
  cursor.Open();
  cursor.SetIndexName("ByCode");
  for (const std::int32_t limit : {100, 101}) {
    SCOPED_TRACE(limit);
    // The condition is a strict less-than, so limit + 1 lets through the codes 1 to limit: code <
    // 101 passes 100 records and code < 102 passes 101, one on each side of the threshold.
    TFilter& filter = cursor.AddFilter({.Expression = CodeBelow(limit + 1), .OwnsExpression = true});
    cursor.ActivateFilter(&filter);
    EXPECT_EQ(cursor.GetRecordCount(), limit);
    EXPECT_EQ(cursor.GetFilterKeyCount(), limit == 100 ? 100u : 0u);
    std::vector<std::uint8_t> record(cursor.GetRecordSize());
    // No SetToBegin comes before the loop. The expected list starts at code 1, so the cursor must
    // stand before the first record after activation, also in the second round, when the previous
    // loop had left it at the end.
    std::vector<std::int32_t> codes;
    while (cursor.GetNextRecord(record.data()) == 0) codes.push_back(CodeOf(record));
    std::vector<std::int32_t> expected(static_cast<std::size_t>(limit));
    for (std::int32_t i = 0; i < limit; ++i) expected[static_cast<std::size_t>(i)] = i + 1;
    EXPECT_EQ(codes, expected);
    cursor.DropFilter(&filter);
    EXPECT_EQ(cursor.GetFilterKeyCount(), 0u);
  }
}

TEST_P(CursorFilterTest, KeyRangesCountAndCollectTheirEntries) {
  Fill(kRecords);
  TDataCursor& cursor = Open("ByCode");
  // The bitmap is sized by physical records, which include the deleted slots, because its bits are
  // record numbers and not positions among the live records.
  const auto slots = static_cast<std::int32_t>(Table.GetPhysicalRecordCount());
  // Keys of ByCode: the code, then the RecordID; the low key takes every
  // RecordID from 0, the high key up to the highest.
  auto key = [&](std::int32_t code, bool high) {
    std::vector<std::uint8_t> record(cursor.GetRecordSize(), 0);
    record[kCode] = 1;
    WriteI32LE(record.data() + kCode + 1, code);
    TKeyBuffer buffer;
    cursor.BuildKey(record, buffer.data());
    // The code takes the first five bytes of the key, a flag and four value bytes, and the
    // RecordID the next four. Filling those with 0xFF places the key after every entry of the same
    // code.
    if (high) std::fill(buffer.begin() + 5, buffer.begin() + 9, 0xFF);
    return buffer;
  };
  // The cases cover all codes, one code shared by several records (20 belongs to 6 and 107, among
  // others), a normal span, a reversed range and one above the highest code, both empty, and a
  // negative start, which must sort below 0 and so find just the records of code 0.
  const std::pair<std::int32_t, std::int32_t> ranges[] = {{0, 100}, {20, 20}, {21, 60}, {60, 20}, {101, 200}, {-5, 0}};
  for (const auto& [from, to] : ranges) {
    SCOPED_TRACE(std::to_string(from) + ".." + std::to_string(to));
    const auto expected =
        Expected("", [from = from, to = to](std::int32_t, std::int32_t code) { return code >= from && code <= to; });
    const TKeyBuffer low = key(from, false);
    const TKeyBuffer high = key(to, true);
    EXPECT_EQ(cursor.CountKeyRange(low.data(), high.data()), static_cast<std::int32_t>(expected.size()));
    TRecordsBitmap bitmap;
    bitmap.SetSize(slots);
    // Every bit is set beforehand, so the test fails if collecting the range only adds bits and
    // does not clear those outside it.
    bitmap.SetAll();
    cursor.BitmapFromKeyRange(low.data(), high.data(), bitmap);
    std::vector<std::int32_t> collected;
    // Starting from 0, each call moves n to the next set bit and returns false when there is none.
    // The numbers come out ascending, the same order Expected gives for the primary index.
    for (std::int32_t n = 0; bitmap.StepForward(n, 1);) collected.push_back(n);
    EXPECT_EQ(collected, expected);
  }
}

TEST_P(CursorFilterTest, TheFilterListHasLimitsAndKnowsItsFilters) {
  Fill(20);
  TDataCursor& cursor = Open("ByCode");
  // 64 is the limit. The filters stay inactive, as inactive ones count towards it too.
  for (int i = 0; i < 64; ++i) cursor.AddFilter({.Expression = CodeBelow(i), .OwnsExpression = true});
  // The refused tree is freed all the same.
  EXPECT_EQ(MessageOf([&] { cursor.AddFilter({.Expression = CodeBelow(0), .OwnsExpression = true}); }),
            "Tarn Engine Error # 9482 Too many filters defined for the table 'T'");
  EXPECT_EQ(cursor.GetFilterCount(), 64u);
  cursor.DropFilter(nullptr);
  // Options with neither a condition nor a callback describe no filter. The refusal must leave the
  // list empty.
  EXPECT_EQ(MessageOf([&] { cursor.AddFilter({}); }),
            "Tarn Engine Error # 10051 Filter error for the table 'T' - invalid filter specified at line 0, column 0");
  EXPECT_EQ(cursor.GetFilterCount(), 0u);

  TDataCursor other(*Shop.folder);
  other.SetTableName("T");
  other.Open();
  TFilter& foreign = other.AddFilter({.Expression = CodeBelow(5), .OwnsExpression = true});
  TFilter& own = cursor.AddFilter({.Expression = CodeBelow(50), .OwnsExpression = true});
  cursor.ActivateFilter(&own);
  const std::int32_t count = cursor.GetRecordCount();
  // A filter belongs to the cursor that added it. Each of the three calls must refuse a foreign
  // one with the same error, and the checks below confirm that neither cursor's filters nor this
  // cursor's record set changed.
  for (const auto& action : std::vector<std::function<void()>>{[&] { cursor.DropFilter(&foreign); },
                                                                [&] { cursor.ActivateFilter(&foreign); },
                                                                [&] { cursor.DeactivateFilter(&foreign); }}) {
    EXPECT_EQ(ErrorCodeOf(action), err::InvalidFilterHandle);
  }
  EXPECT_EQ(cursor.GetFilterCount(), 1u);
  EXPECT_FALSE(foreign.IsActive());
  EXPECT_EQ(cursor.GetRecordCount(), count);

  // Closing ends the cursor's filters, so the references own and the earlier ones must not be used
  // from here on.
  cursor.Close();
  cursor.Open();
  EXPECT_EQ(cursor.GetFilterCount(), 0u) << "closing drops the filters";
  EXPECT_FALSE(cursor.IsFilteredMode());
}

// A record another writer changed while it was tested is left out; any
// other failure of a test ends the build and reaches the caller.
TEST_P(CursorFilterTest, FailingTestsLeaveOutTheirRecordOrEndTheBuild) {
  Fill(20);
  TDataCursor& cursor = Open();
  TFilter& filter = cursor.AddFilter({.Callback = [](void*, std::uint16_t, const std::uint8_t*, std::int32_t number) {
    // RecordChanged is the one error a test may raise without ending the build. Record 3 is live
    // after Fill, so the callback is sure to meet it.
    if (number == 3) RaiseError(err::RecordChanged);
    return true;
  }});
  cursor.ActivateFilter(&filter);
  EXPECT_EQ(Walk(cursor, true), Expected("", [](std::int32_t n, std::int32_t) { return n != 3; }));

  TFilter& broken = cursor.AddFilter({.Callback = [](void*, std::uint16_t, const std::uint8_t*, std::int32_t number) {
    // Record 5 is live and passes the first filter, so the build is certain to reach this error.
    if (number == 5) RaiseError(err::DataBuffersCorrupt);
    return true;
  }});
  EXPECT_EQ(ErrorCodeOf([&] { cursor.ActivateFilter(&broken); }), err::DataBuffersCorrupt);
  EXPECT_FALSE(broken.IsActive());
  // The failed activation must leave the earlier record set in force: the walk still gives every
  // live record except 3, including 5.
  EXPECT_EQ(Walk(cursor, true), Expected("", [](std::int32_t n, std::int32_t) { return n != 3; }));
  // Activating all filters runs into the same error. It must not leave the broken filter active,
  // nor switch off the one that already was.
  EXPECT_EQ(ErrorCodeOf([&] { cursor.ActivateFilter(nullptr); }), err::DataBuffersCorrupt);
  EXPECT_FALSE(broken.IsActive());
  EXPECT_TRUE(filter.IsActive()) << "it was active before";
}

// Scans report their progress in the session's steps, and 100 at the end.
TEST_P(CursorFilterTest, ScansReportProgressInSteps) {
  Fill(200);
  TDataCursor& cursor = Open();
  std::vector<int> reports;
  int data = 0;
  // The pointer given at registration comes back unchanged as the first argument, so a caller can
  // use it to reach its own data.
  cursor.SetProgressCallback(&data, [&reports, &data](void* object, std::uint16_t percent) {
    EXPECT_EQ(object, &data);
    reports.push_back(percent);
  });
  struct TCase {
    std::uint16_t Steps;
    std::vector<int> Reports;
  };
  // 20 steps report every 5 percent. With 3 steps the distance is 100 / 3 = 33 in whole numbers,
  // which gives 33, 66 and 99, and the closing 100 comes as an extra report. With 0 steps only
  // that closing report remains.
  const TCase cases[] = {{20, {5, 10, 15, 20, 25, 30, 35, 40, 45, 50, 55, 60, 65, 70, 75, 80, 85, 90, 95, 100}},
                         {0, {100}},
                         {3, {33, 66, 99, 100}}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Steps);
    Shop.session->SetProgressSteps(c.Steps);
    reports.clear();
    TFilter& filter = cursor.AddFilter(
        {.Callback = [](void*, std::uint16_t, const std::uint8_t*, std::int32_t) { return true; }});
    cursor.ActivateFilter(&filter);
    EXPECT_EQ(reports, c.Reports);
    // Dropping the filter leaves the next case with a single build of its own, so the reports of
    // two filters do not mix.
    cursor.DropFilter(&filter);
  }
}

// Another process's append reaches a filtered cursor's record set at its
// next read.
TEST(CursorFilterProcesses, AnotherProcessesAppendJoinsTheRecordSet) {
  TempDir dir;
  {
    // The inner block closes this engine before the next one opens the same directory, so the
    // cursor below starts from what is stored in the table files.
    testing::TCursorShop shop(dir.Path().string());
    TCursorTableWriter writer(shop.Create());
    for (int i = 1; i <= 10; ++i) writer.Append("R", i * 10);
  }
  testing::TCursorShop shop(dir.Path().string());
  // The cursor is expected to see the other process's appends without a refresh call or a new
  // activation; this setting is turned on before the cursor opens.
  shop.session->SetStrictChangeDetection(true);
  TDataCursor cursor(*shop.folder);
  cursor.SetTableName("T");
  cursor.Open();
  cursor.SetIndexName("ByCode");
  cursor.ActivateFilter(&cursor.AddFilter({.Expression = CodeBelow(35), .OwnsExpression = true}));
  EXPECT_EQ(cursor.GetRecordCount(), 3);
  auto append = [&](std::int32_t code) {
    // The append runs in a separate process with an engine of its own on the same directory. The
    // child returns 0 when it gets through, and the caller asserts that, so a failed append is not
    // mistaken for a missed change.
    return InEngineChild([&] {
      testing::TCursorShop other(dir.Path().string());
      TCursorTableWriter(other.OpenTable()).Append("Other", code);
      return 0;
    });
  };
  // Of the codes 10 to 100 three are below 35. Code 15 joins them between 10 and 20, while 99
  // fails the condition, so the count goes from 3 to 4.
  ASSERT_EQ(append(15), 0);
  ASSERT_EQ(append(99), 0);
  std::vector<std::uint8_t> record(cursor.GetRecordSize());
  cursor.SetToBegin();
  std::vector<std::int32_t> codes;
  while (cursor.GetNextRecord(record.data()) == 0) codes.push_back(CodeOf(record));
  EXPECT_EQ(codes, (std::vector<std::int32_t>{10, 15, 20, 30}));
  EXPECT_EQ(cursor.GetRecordCount(), 4);
}

// A walk of a key range that meets another process's change on a leaf it
// has not read yet starts again from a cleared bitmap: the records the
// first leaves named before the change leave no bits behind.
TEST(CursorFilterProcesses, ARestartedKeyRangeWalkStartsFromACleanBitmap) {
  TempDir dir;
  constexpr std::int32_t kCount = 2000;
  {
    testing::TCursorShop shop(dir.Path().string());
    TCursorTableWriter writer(shop.Create());
    // Codes rise with the record numbers, so code n is in record n and the first leaf of ByCode
    // holds the lowest record numbers.
    for (std::int32_t code = 1; code <= kCount; ++code) writer.Append("R", code);
  }
  // A fresh engine caches only the pages this cursor reads: the root and
  // the first leaf of ByCode.
  testing::TCursorShop shop(dir.Path().string());
  TDataCursor cursor(*shop.folder);
  cursor.SetTableName("T");
  cursor.Open();
  cursor.SetIndexName("ByCode");
  auto key = [&](std::int32_t code, bool high) {
    std::vector<std::uint8_t> record(cursor.GetRecordSize(), 0);
    record[kCode] = 1;
    WriteI32LE(record.data() + kCode + 1, code);
    TKeyBuffer buffer;
    cursor.BuildKey(record, buffer.data());
    if (high) std::fill(buffer.begin() + 5, buffer.begin() + 9, 0xFF);
    return buffer;
  };
  const TKeyBuffer low = key(1, false);
  const TKeyBuffer high = key(kCount, true);
  // The low key has RecordID 0, which no entry carries, so the count is 0. The call is made for
  // its side effect: it brings the root and the first leaf into this engine's cache before the
  // other process changes them.
  ASSERT_EQ(cursor.CountKeyRange(low.data(), low.data()), 0);
  ASSERT_EQ(InEngineChild([&] {
              testing::TCursorShop other(dir.Path().string());
              TCursorTableWriter writer(other.OpenTable());
              // Records 1 to 20 are the first entries of the leaf cached above, so a walk that
              // begins on the cached copy still finds them there.
              for (std::int32_t number = 1; number <= 20; ++number) writer.Delete(number);
              return 0;
            }),
            0);
  TRecordsBitmap bitmap;
  bitmap.SetSize(kCount);
  cursor.BitmapFromKeyRange(low.data(), high.data(), bitmap);
  // Bits left over from the first attempt would make this 2000 instead of 1980, and the first set
  // bit would be 1 instead of 21.
  EXPECT_EQ(bitmap.CountSetBits(), static_cast<std::uint32_t>(kCount - 20));
  std::int32_t first = 0;
  ASSERT_TRUE(bitmap.StepForward(first, 1));
  EXPECT_EQ(first, 21);
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn

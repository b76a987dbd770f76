// Query parameters: values shared by name, what a value write does to the
// type and the flags, typed access, copying between collections and to and
// from fields and streams, and the native form of every type.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dataset/BlobField.h"
#include "dataset/DataSet.h"
#include "dataset/DatabaseError.h"
#include "dataset/IntegerFields.h"
#include "dataset/Stream.h"
#include "dataset/StringField.h"
#include "engine/base/Bcd.h"
#include "engine/base/ConvertError.h"
#include "engine/base/LittleEndian.h"
#include "engine/components/TarnParams.h"

namespace tarn::testing {
namespace {
namespace BELVANE_UNITY_ID {

using dataset::TFieldType;
using dataset::TVariant;
using dataset::TVarType;
using TBytes = std::vector<std::uint8_t>;

// A stream over a text held elsewhere.
class TTextStream : public dataset::TStream {
 public:
  // The stream keeps a reference and no copy, so the text must outlive it, and a write shows in
  // the caller's string at once.
  explicit TTextStream(std::string& text) : FText(text) {}

  std::size_t Read(void* buffer, std::size_t count) override {
    // Clamps the position to the length before subtracting, because the sizes are unsigned and a
    // position past the end would wrap to a huge count. With 13 bytes of text and the position at
    // 10, a request for 8 gives 3; at position 15 it gives 0.
    const std::size_t n = std::min(count, FText.size() - std::min(FPosition, FText.size()));
    if (n > 0) std::memcpy(buffer, FText.data() + FPosition, n);
    FPosition += n;
    return n;
  }
  std::size_t Write(const void* buffer, std::size_t count) override {
    // The text grows to fit the write but is never cut: 3 bytes written at position 0 of an 8-byte
    // text leave its last 5 bytes as they were. A gap left by seeking past the end is filled with
    // zero characters.
    if (FPosition + count > FText.size()) FText.resize(FPosition + count);
    if (count > 0) std::memcpy(FText.data() + FPosition, buffer, count);
    FPosition += count;
    return count;
  }
  std::int64_t Seek(std::int64_t offset, dataset::TSeekOrigin origin) override {
    // The offset is added to the chosen base, so a seek from the end needs a negative offset to
    // move back into the text. The result is not limited to the length; Read gives 0 bytes from
    // beyond it and Write extends the text up to it.
    const std::int64_t base = origin == dataset::TSeekOrigin::Beginning ? 0
                              : origin == dataset::TSeekOrigin::Current ? static_cast<std::int64_t>(FPosition)
                                                                         : GetSize();
    FPosition = static_cast<std::size_t>(base + offset);
    return static_cast<std::int64_t>(FPosition);
  }
  std::int64_t GetSize() override { return static_cast<std::int64_t>(FText.size()); }
  // Leaves the position alone, so after a cut it may lie past the end, which Read and Write both
  // cope with.
  void SetSize(std::int64_t size) override { FText.resize(static_cast<std::size_t>(size)); }

 private:
  std::string& FText;
  std::size_t FPosition = 0;
};

// A dataset that is never opened: its fields read and write the native
// values a test keeps per field, BLOB values as texts.
class TValueDataSet : public dataset::TDataSet {
 public:
  // Closing has to happen here, while this class's overrides still answer virtual calls. Once the
  // base destructor runs, this part of the object and its two maps are gone.
  ~TValueDataSet() override {
    Destroying();
    Close();
  }

  // A field that is missing or holds nullopt reads as null. The bytes are the native form, so
  // their number must fit what the field expects, including a terminator for strings.
  std::map<const dataset::TField*, std::optional<TBytes>> Values;
  // BLOB values live apart from the native ones because they are reached through streams and have
  // no fixed size.
  std::map<const dataset::TField*, std::string> Texts;

  bool GetFieldData(const dataset::TField* field, void* buffer) override {
    // For a BLOB the answer is just whether there is text, and the buffer stays untouched. An
    // empty text therefore counts as null.
    if (field->IsBlob()) return !Texts[field].empty();
    const std::optional<TBytes>& value = Values[field];
    if (!value) return false;
    // A null buffer asks only whether a value exists. Otherwise the stored length decides how much
    // is copied, so the buffer must have room for all of it.
    if (buffer != nullptr) std::memcpy(buffer, value->data(), value->size());
    return true;
  }
  void SetFieldData(dataset::TField* field, const void* buffer) override {
    // A null buffer is the request to make the field null; it must be told apart before the bytes
    // are copied.
    if (buffer == nullptr) {
      Values[field].reset();
      return;
    }
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    // The buffer carries no length of its own, so the field's data size tells how many bytes
    // belong to the value.
    Values[field] = TBytes(bytes, bytes + field->GetDataSize());
  }
  std::unique_ptr<dataset::TStream> CreateBlobStream(dataset::TField* field, dataset::TBlobStreamMode mode) override {
    // Write mode replaces the whole value, so the old text goes first; otherwise a shorter new
    // text would keep the tail of the longer old one. Other modes find the text as it stands.
    if (mode == dataset::TBlobStreamMode::Write) Texts[field].clear();
    // The stream refers to the map's own string. References into a std::map survive later
    // insertions, so text added for another field does not disturb an open stream.
    return std::make_unique<TTextStream>(Texts[field]);
  }

 protected:
  void InternalOpen() override {}
  void InternalClose() override {}
  // There is never a cursor, and the record, bookmark and navigation overrides around this one are
  // empty or give fixed answers. They exist so that the class can be instantiated.
  bool IsCursorOpen() const override { return false; }
  void InternalInitFieldDefs() override {}
  dataset::TRecordBuffer AllocRecordBuffer() override { return nullptr; }
  void FreeRecordBuffer(dataset::TRecordBuffer&) override {}
  dataset::TGetResult GetRecord(dataset::TRecordBuffer, dataset::TGetMode, bool) override {
    return dataset::TGetResult::Eof;
  }
  void InternalFirst() override {}
  void InternalLast() override {}
  void InternalInitRecord(dataset::TRecordBuffer) override {}
  dataset::TBookmarkFlag GetBookmarkFlag(dataset::TRecordBuffer) override { return dataset::TBookmarkFlag::Current; }
  void SetBookmarkFlag(dataset::TRecordBuffer, dataset::TBookmarkFlag) override {}
  void GetBookmarkData(dataset::TRecordBuffer, void*) override {}
  void SetBookmarkData(dataset::TRecordBuffer, const void*) override {}
  void InternalGotoBookmark(const void*) override {}
  void InternalSetToRecord(dataset::TRecordBuffer) override {}
  void InternalDelete() override {}
  void InternalAddRecord(dataset::TRecordBuffer, bool) override {}
};

// Gives back the message so that a test can compare the full wording. An action that does not
// throw yields a text no expected message equals, so a missing exception fails the comparison too.
// Exceptions not derived from std::exception pass through.
std::string ErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "(no error)";
}

// Builds the expected eight bytes in little-endian order whatever the byte order of the machine
// running the test.
TBytes F64(double value) {
  TBytes bytes(8);
  WriteF64LE(bytes.data(), value);
  return bytes;
}

// ---- Values shared by name ----

TEST(ParamsTest, NamesThatDifferOnlyInCaseShareTheFirstOnesValue) {
  TTarnParams params;
  params.Add("a");
  params.Add("B");
  params.Add("A");
  // GetItem resolves a name to its first holder, while GetRawItem gives the item at that very
  // index. Comparing addresses shows which object really holds the value: index 2, "A", leads to
  // index 0, "a", and "B" stands for itself.
  EXPECT_EQ(&params.GetItem(2), &params.GetRawItem(0));
  EXPECT_EQ(&params.GetItem(1), &params.GetRawItem(1));

  // Written through the third item but read from the first, so setters forward to the holder, and
  // the data type travels with the value. "B" stays null because it shares its name with nobody.
  params.GetRawItem(2).SetAsInteger(5);
  EXPECT_EQ(params.GetRawItem(0).GetAsInteger(), 5);
  EXPECT_EQ(params.GetRawItem(0).GetDataType(), TFieldType::Integer);
  EXPECT_TRUE(params.GetRawItem(1).GetIsNull());
  params.GetRawItem(0).SetAsString("both");
  EXPECT_EQ(params.GetRawItem(2).GetAsString(), "both");

  // A rename changes who holds the value: the third now holds its own,
  // which it never got.
  params.GetRawItem(0).SetName("c");
  EXPECT_EQ(&params.GetItem(2), &params.GetRawItem(2));
  EXPECT_TRUE(params.GetRawItem(2).GetIsNull());
  // Giving the name back restores the sharing, and the first item still has the text it held
  // throughout the rename.
  params.GetRawItem(0).SetName("a");
  EXPECT_EQ(params.GetRawItem(2).GetAsString(), "both");
  // Once the first is gone, the other of the name holds the value itself.
  params.Delete(0);
  EXPECT_EQ(&params.GetItem(1), &params.GetRawItem(1));
  EXPECT_TRUE(params.GetItem(1).GetIsNull());

  // A parameter outside any collection has no others to look through and holds its own value.
  TTarnParam alone;
  alone.SetName("a");
  alone.SetAsInteger(3);
  EXPECT_EQ(alone.GetAsInteger(), 3);
}

// ---- Value, type and flags ----

TEST(ParamsTest, AValueWriteTypesAnUntypedParameterAndSetsTheFlags) {
  struct TCase {
    const char* Name;
    TVariant Value;
    TFieldType Type;
    bool Bound;
    bool IsNull;
  };
  // Bound and null are separate: Null binds the parameter, an unassigned variant does not, and
  // both read as null. The type derived from a variant need not match the typed setter's: a
  // currency value gives BCD here while SetAsCurrency gives Currency, and a date gives DateTime.
  // Null and byte values leave the type Unknown.
  const std::vector<TCase> cases = {
      {"Null", TVariant::Null(), TFieldType::Unknown, true, true},
      {"Unassigned", TVariant(), TFieldType::Unknown, false, true},
      {"SmallInt", TVariant::FromSmallInt(1), TFieldType::Smallint, true, false},
      {"Integer", std::int32_t{1}, TFieldType::Integer, true, false},
      {"Word", TVariant::FromWord(1), TFieldType::Word, true, false},
      {"LargeInt", std::int64_t{1}, TFieldType::Largeint, true, false},
      {"Double", 1.5, TFieldType::Float, true, false},
      {"Currency", TVariant::FromCurrency(15000), TFieldType::BCD, true, false},
      {"Date", TVariant::FromDate(2), TFieldType::DateTime, true, false},
      {"String", "x", TFieldType::String, true, false},
      {"Boolean", true, TFieldType::Boolean, true, false},
      {"Bytes", TVariant::FromBytes({1}), TFieldType::Unknown, true, false},
  };
  for (const TCase& c : cases) {
    TTarnParam param;
    param.SetValue(c.Value);
    EXPECT_EQ(param.GetDataType(), c.Type) << c.Name;
    EXPECT_EQ(param.GetBound(), c.Bound) << c.Name;
    EXPECT_EQ(param.GetIsNull(), c.IsNull) << c.Name;
    EXPECT_TRUE(param.GetValue() == c.Value) << c.Name;
  }

  // A typed parameter keeps its type whatever value it is given; Null
  // leaves it bound, Unassigned unbound.
  TTarnParam typed;
  typed.SetAsInteger(1);
  // The text is kept as given and converted on reading, so the Integer parameter yields 12.
  typed.SetValue("12");
  EXPECT_EQ(typed.GetDataType(), TFieldType::Integer);
  EXPECT_EQ(typed.GetAsInteger(), 12);
  typed.SetValue(TVariant::Null());
  EXPECT_TRUE(typed.GetBound());
  EXPECT_TRUE(typed.GetIsNull());
  typed.SetValue(TVariant());
  EXPECT_FALSE(typed.GetBound());
}

TEST(ParamsTest, TypedSettersSetTheirTypeAndAVariantOfTheValue) {
  struct TCase {
    const char* Name;
    std::function<void(TTarnParam&)> Set;
    TFieldType Type;
    TVariant Value;
  };
  // Currency amounts are integers scaled by 10000, so 25000 stands for 2.5. The small integer and
  // word setters are expected to store a 32-bit integer variant; only the parameter's data type
  // keeps them apart.
  const std::vector<TCase> cases = {
      {"AsBoolean", [](TTarnParam& p) { p.SetAsBoolean(true); }, TFieldType::Boolean, true},
      {"AsFloat", [](TTarnParam& p) { p.SetAsFloat(2.5); }, TFieldType::Float, 2.5},
      {"AsCurrency", [](TTarnParam& p) { p.SetAsCurrency(25000); }, TFieldType::Currency,
       TVariant::FromCurrency(25000)},
      {"AsBCD", [](TTarnParam& p) { p.SetAsBCD(25000); }, TFieldType::BCD, TVariant::FromCurrency(25000)},
      {"AsInteger", [](TTarnParam& p) { p.SetAsInteger(5); }, TFieldType::Integer, std::int32_t{5}},
      {"AsSmallInt", [](TTarnParam& p) { p.SetAsSmallInt(5); }, TFieldType::Smallint, std::int32_t{5}},
      {"AsWord", [](TTarnParam& p) { p.SetAsWord(5); }, TFieldType::Word, std::int32_t{5}},
      {"AsLargeInt", [](TTarnParam& p) { p.SetAsLargeInt(5); }, TFieldType::Largeint, std::int64_t{5}},
      {"AsString", [](TTarnParam& p) { p.SetAsString("s"); }, TFieldType::String, "s"},
      {"AsMemo", [](TTarnParam& p) { p.SetAsMemo("s"); }, TFieldType::Memo, "s"},
      {"AsBlob", [](TTarnParam& p) { p.SetAsBlob("s"); }, TFieldType::Blob, "s"},
      {"AsDate", [](TTarnParam& p) { p.SetAsDate(3); }, TFieldType::Date, TVariant::FromDate(3)},
      {"AsTime", [](TTarnParam& p) { p.SetAsTime(0.5); }, TFieldType::Time, TVariant::FromDate(0.5)},
      {"AsDateTime", [](TTarnParam& p) { p.SetAsDateTime(3.5); }, TFieldType::DateTime, TVariant::FromDate(3.5)},
  };
  for (const TCase& c : cases) {
    TTarnParam param;
    // Starts from a String parameter to show that a typed setter replaces an existing type, unlike
    // SetValue, which keeps it.
    param.SetAsString("earlier");
    c.Set(param);
    EXPECT_EQ(param.GetDataType(), c.Type) << c.Name;
    // The variant's own type is checked as well as its value, so that an integer stored in the
    // wrong width does not slip through as an equal number.
    EXPECT_EQ(param.GetValue().GetType(), c.Value.GetType()) << c.Name;
    EXPECT_TRUE(param.GetValue() == c.Value) << c.Name;
    EXPECT_TRUE(param.GetBound()) << c.Name;
  }
}

TEST(ParamsTest, ReadingANullParameterGivesTheDefaultWhateverItsType) {
  for (TFieldType type : {TFieldType::Integer, TFieldType::Boolean, TFieldType::String, TFieldType::DateTime}) {
    TTarnParam param;
    // Setting a type without a value leaves the parameter null, so each getter below has to give
    // its default without converting anything.
    param.SetDataType(type);
    EXPECT_TRUE(param.GetIsNull());
    EXPECT_FALSE(param.GetAsBoolean());
    EXPECT_EQ(param.GetAsFloat(), 0);
    EXPECT_EQ(param.GetAsCurrency(), 0);
    EXPECT_EQ(param.GetAsInteger(), 0);
    EXPECT_EQ(param.GetAsLargeInt(), 0);
    EXPECT_EQ(param.GetAsDateTime(), 0);
    EXPECT_EQ(param.GetAsString(), "");
  }
  TTarnParam flag;
  flag.SetAsBoolean(true);
  EXPECT_EQ(flag.GetAsString(), "True");
  flag.SetAsBoolean(false);
  EXPECT_EQ(flag.GetAsString(), "False");
  // The parameter is still Boolean, yet its text is empty and not "False": null is checked before
  // the type decides how the value is written.
  flag.SetValue(TVariant::Null());
  EXPECT_EQ(flag.GetAsString(), "");
  // A text that is no number is not read as 0.
  TTarnParam text;
  text.SetAsString("abc");
  EXPECT_THROW(text.GetAsInteger(), EConvertError);
}

TEST(ParamsTest, SettingTheTypeDropsTheValue) {
  TTarnParam param;
  param.SetAsString("12");
  // The text "12" would convert to an integer, but it is dropped all the same. A caller must
  // therefore set the type first and the value after it.
  param.SetDataType(TFieldType::Integer);
  EXPECT_TRUE(param.GetIsNull());
  EXPECT_TRUE(param.GetValue().IsUnassigned());
  EXPECT_EQ(param.GetDataType(), TFieldType::Integer);
  param.SetAsInteger(4);
  // Clear removes the value alone; the type set before it survives.
  param.Clear();
  EXPECT_TRUE(param.GetIsNull());
  EXPECT_EQ(param.GetDataType(), TFieldType::Integer);
}

// ---- The collection ----

TEST(ParamsTest, LookupByNameIgnoresCaseAndNamesTheOwnerWhenItFails) {
  dataset::TComponent query;
  query.SetName("Query1");
  // The owner's name becomes the prefix of error messages, so "Query1" has to be set before the
  // failing lookup below.
  TTarnParams params(&query);
  TTarnParam& id = params.Add("CustomerID");
  EXPECT_EQ(params.FindParam("customerid"), &id);
  EXPECT_EQ(&params.ParamByName("CUSTOMERID"), &id);
  // A name must match in full; the beginning of "CustomerID" is not enough. FindParam reports a
  // miss with null, where ParamByName raises.
  EXPECT_EQ(params.FindParam("Customer"), nullptr);
  EXPECT_EQ(ErrorOf([&] { params.ParamByName("Missing"); }), "Query1: Parameter 'Missing' not found");
  EXPECT_EQ(id.GetDisplayName(), "CustomerID");
  // An item without a name shows its class name instead.
  EXPECT_EQ(params.Add().GetDisplayName(), "TTarnParam");
}

TEST(ParamsTest, CollectionsCopyAndCompareItemByItem) {
  TTarnParams source;
  source.Add("x").SetAsInteger(1);
  source.Add("y");
  source.Add("X");
  TTarnParams copy;
  // An item already in the target proves that Assign replaces the contents: the count afterwards
  // is 3, not 4.
  copy.Add("stale").SetAsString("gone");
  copy.Assign(source);
  ASSERT_EQ(copy.GetCount(), 3u);
  EXPECT_TRUE(copy.IsEqual(source));
  EXPECT_EQ(copy.GetItem(2).GetAsInteger(), 1);
  // The copy resolves its shared name within itself. "X" at index 2 leads to the copy's own "x",
  // not to the source's item, so the two collections stay independent.
  EXPECT_EQ(&copy.GetItem(2), &copy.GetRawItem(0));
  EXPECT_FALSE(copy.GetRawItem(1).GetBound());

  struct TCase {
    const char* Name;
    std::function<void(TTarnParams&)> Change;
  };
  // Each change alone must break equality. The second keeps the number 1 and the Integer type but
  // stores it as a 64-bit variant, and the third changes only the case of a name, though lookup
  // ignores case.
  const std::vector<TCase> differences = {
      {"value", [](TTarnParams& p) { p.GetRawItem(0).SetAsInteger(2); }},
      {"variant type", [](TTarnParams& p) { p.GetRawItem(0).SetValue(std::int64_t{1}); }},
      {"name case", [](TTarnParams& p) { p.GetRawItem(1).SetName("Y"); }},
      {"type", [](TTarnParams& p) { p.GetRawItem(1).SetDataType(TFieldType::String); }},
      {"bound", [](TTarnParams& p) { p.GetRawItem(0).SetBound(false); }},
      {"count", [](TTarnParams& p) { p.Add("z"); }},
  };
  for (const TCase& c : differences) {
    TTarnParams changed;
    // Every case begins from a fresh copy, so one difference cannot hide another that goes
    // unnoticed.
    changed.Assign(source);
    c.Change(changed);
    EXPECT_FALSE(changed.IsEqual(source)) << c.Name;
  }

  // By name, and only where the name exists.
  TTarnParams target;
  target.Add("Y").SetAsString("kept name");
  target.Add("w").SetAsString("untouched");
  TTarnParams values;
  values.Add("y").SetAsFloat(1.5);
  values.Add("v").SetAsFloat(9);
  // "Y" matches "y" without regard to case and takes over its spelling, type and value. "w" has no
  // counterpart and keeps its text, and "v" is not added, so the count remains 2.
  target.AssignValues(values);
  EXPECT_EQ(target.GetRawItem(0).GetName(), "y");
  EXPECT_EQ(target.GetRawItem(0).GetDataType(), TFieldType::Float);
  EXPECT_EQ(target.GetRawItem(0).GetAsFloat(), 1.5);
  EXPECT_EQ(target.GetRawItem(1).GetAsString(), "untouched");
  EXPECT_EQ(target.GetCount(), 2u);
}

// ---- Fields and streams ----

TEST(ParamsTest, AFieldGivesItsValueTypeAndName) {
  TValueDataSet values;
  auto* longMemo = new dataset::TMemoField(&values);
  longMemo->SetFieldName("Notes");
  longMemo->SetSize(1000);
  longMemo->SetDataSet(&values);
  auto* shortMemo = new dataset::TMemoField(&values);
  shortMemo->SetFieldName("Remark");
  shortMemo->SetSize(200);
  shortMemo->SetDataSet(&values);
  auto* code = new dataset::TStringField(&values, TFieldType::FixedChar, 3);
  code->SetFieldName("Code");
  code->SetDataSet(&values);
  auto* count = new dataset::TIntegerField(&values);
  count->SetFieldName("Count");
  count->SetDataSet(&values);
  values.Texts[longMemo] = "long";
  values.Texts[shortMemo] = "short";
  // A fixed text of 3 characters is stored in 4 bytes, the last being the terminator. The trailing
  // space belongs to the value and is expected back as "AB ".
  values.Values[code] = TBytes{'A', 'B', ' ', 0};
  values.Values[count] = std::nullopt;

  struct TCase {
    dataset::TField* Field;
    TFieldType Type;
    TVariant Value;
  };
  const std::vector<TCase> cases = {
      // The engine takes no string above 512 characters; a memo that may
      // hold more stays a string parameter, passed as a memo when longer.
      {longMemo, TFieldType::String, "long"},
      {shortMemo, TFieldType::Memo, "short"},
      {code, TFieldType::FixedChar, "AB "},
      {count, TFieldType::Integer, TVariant()},
  };
  for (const TCase& c : cases) {
    for (bool markBound : {true, false}) {
      TTarnParam param;
      // An earlier value of another type shows that name, type and value are all replaced. For the
      // null field the old text must not remain: the parameter ends up unassigned.
      param.SetAsString("earlier");
      param.AssignField(*c.Field, markBound);
      SCOPED_TRACE(c.Field->GetFieldName());
      EXPECT_EQ(param.GetName(), c.Field->GetFieldName());
      EXPECT_EQ(param.GetDataType(), c.Type);
      EXPECT_TRUE(param.GetValue() == c.Value);
      // Being null depends on the field's value and not on the bound mark, so it is the same for
      // both rounds.
      EXPECT_EQ(param.GetIsNull(), c.Value.IsUnassigned());
      // A query's master values are not the program's: they leave the
      // parameter unbound, so the next refresh takes them again.
      EXPECT_EQ(param.GetBound(), markBound);
    }
  }

  TTarnParam number;
  number.SetAsInteger(77);
  // The value goes through SetFieldData into the dataset's map as native bytes, and the field then
  // reads it back from there.
  number.AssignTo(*count);
  EXPECT_EQ(count->GetAsInteger(), 77);
  TTarnParam memo;
  memo.SetAsMemo("new text");
  // A memo field is written through its BLOB stream, so the new text is found in Texts and has
  // replaced "short" entirely.
  memo.AssignTo(*shortMemo);
  EXPECT_EQ(values.Texts[shortMemo], "new text");
  TTarnParam none;
  // A parameter that was never given a value clears the field, which held 77 just before.
  none.AssignTo(*count);
  EXPECT_TRUE(count->GetIsNull());
}

TEST(ParamsTest, StreamsLoadAndSaveTheWholeValueFromTheStart) {
  std::string content = "picture bytes";
  TTextStream stream(content);
  // Leaves the position at the end, where a plain read would find nothing. Loading must go back to
  // the start to get all 13 bytes.
  stream.Seek(0, dataset::TSeekOrigin::End);
  TTarnParam param;
  param.SetAsInteger(1);
  param.LoadFromStream(stream, TFieldType::Graphic);
  EXPECT_EQ(param.GetDataType(), TFieldType::Graphic);
  EXPECT_EQ(param.GetAsBlob(), "picture bytes");

  std::string saved = "xxxxxxxx";
  TTextStream target(saved);
  target.Seek(0, dataset::TSeekOrigin::End);
  TTarnParam number;
  number.SetAsInteger(123);
  // An integer is saved as its text. Saving begins at the start of the stream and does not shorten
  // it, so the 3 digits cover the first 3 of 8 characters and the rest remain.
  number.SaveToStream(target);
  EXPECT_EQ(saved, "123xxxxx");
}

// ---- Native form ----

TEST(ParamsTest, EveryTypeHasItsNativeForm) {
  // The expected form of 12.3456, which as a currency amount is 123456. Each byte holds two
  // decimal digits, aligned to the right, so the last three bytes are 12, 34 and 56 in hexadecimal
  // and those between the header and them stay zero.
  TBytes bcd(StoredBCDSize, 0);
  bcd[0] = 32;  // precision
  bcd[1] = 4;   // places
  bcd[15] = 0x12;
  bcd[16] = 0x34;
  bcd[17] = 0x56;
  struct TCase {
    const char* Name;
    std::function<void(TTarnParam&)> Set;
    TBytes Native;
    // The type a native value sets it back as; Unknown: SetData refuses it.
    TFieldType ReadBackAs;
  };
  // Numbers are little-endian: -2 is FFFE, stored as FE FF. Time counts milliseconds, so 0.25 is
  // 21600000, or 01499700 in hexadecimal. In the negative DateTime the fraction still counts
  // forward within the day: day 1 gives 86400000 and a quarter day 21600000, together 108000000.
  // Strings end in a zero byte, so a null one takes the same single byte as an empty one.
  const std::vector<TCase> cases = {
      {"Smallint", [](TTarnParam& p) { p.SetAsSmallInt(-2); }, {0xFE, 0xFF}, TFieldType::Smallint},
      {"Word", [](TTarnParam& p) { p.SetAsWord(65535); }, {0xFF, 0xFF}, TFieldType::Word},
      {"Boolean", [](TTarnParam& p) { p.SetAsBoolean(true); }, {1, 0}, TFieldType::Boolean},
      {"Integer", [](TTarnParam& p) { p.SetAsInteger(0x01020304); }, {4, 3, 2, 1}, TFieldType::Integer},
      {"AutoInc",
       [](TTarnParam& p) {
         // The type comes first, because setting it afterwards would drop the value. Reading back
         // turns AutoInc into Integer, as the integer setter would.
         p.SetDataType(TFieldType::AutoInc);
         p.SetValue(std::int32_t{9});
       },
       {9, 0, 0, 0},
       TFieldType::Integer},
      // 0001-01-01 is day 1.
      {"Date", [](TTarnParam& p) { p.SetAsDate(-693593); }, {1, 0, 0, 0}, TFieldType::Date},
      {"Time", [](TTarnParam& p) { p.SetAsTime(0.25); }, {0x00, 0x97, 0x49, 0x01}, TFieldType::Time},
      {"DateTime", [](TTarnParam& p) { p.SetAsDateTime(-693593.25); }, F64(108000000.0), TFieldType::DateTime},
      {"Float", [](TTarnParam& p) { p.SetAsFloat(2.5); }, F64(2.5), TFieldType::Float},
      {"Currency", [](TTarnParam& p) { p.SetAsCurrency(15000); }, F64(1.5), TFieldType::Currency},
      {"Largeint", [](TTarnParam& p) { p.SetAsLargeInt(-1); }, TBytes(8, 0xFF), TFieldType::Largeint},
      {"BCD", [](TTarnParam& p) { p.SetAsBCD(123456); }, bcd, TFieldType::BCD},
      {"String", [](TTarnParam& p) { p.SetAsString("ab"); }, {'a', 'b', 0}, TFieldType::String},
      {"empty String", [](TTarnParam& p) { p.SetAsString(""); }, {0}, TFieldType::String},
      {"null String", [](TTarnParam& p) { p.SetDataType(TFieldType::String); }, {0}, TFieldType::String},
      {"Memo", [](TTarnParam& p) { p.SetAsMemo("ab"); }, {'a', 'b', 0}, TFieldType::Memo},
      {"FixedChar",
       [](TTarnParam& p) {
         // FixedChar has the same native form as String and comes back as String.
         p.SetDataType(TFieldType::FixedChar);
         p.SetValue("ab");
       },
       {'a', 'b', 0},
       TFieldType::String},
      {"Blob", [](TTarnParam& p) { p.SetAsBlob(std::string("a\0b", 3)); }, {'a', 0, 'b'}, TFieldType::Unknown},
      {"Bytes",
       [](TTarnParam& p) {
         p.SetDataType(TFieldType::Bytes);
         p.SetValue(TVariant::FromBytes({1, 2}));
       },
       {1, 2},
       TFieldType::Unknown},
      {"Bytes holding text",
       [](TTarnParam& p) {
         // Text in a byte parameter has no native bytes: the size is 0 and GetData must write
         // nothing.
         p.SetDataType(TFieldType::VarBytes);
         p.SetValue("12");
       },
       {},
       TFieldType::Unknown},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TTarnParam param;
    c.Set(param);
    ASSERT_EQ(param.GetDataSize(), c.Native.size());
    // One extra byte guards the end. It must still be EE afterwards, which shows that GetData
    // writes no more than GetDataSize announced, even when that is 0.
    TBytes native(c.Native.size() + 1, 0xEE);
    param.GetData(native.data());
    EXPECT_EQ(TBytes(native.begin(), native.end() - 1), c.Native);
    EXPECT_EQ(native.back(), 0xEE);
    if (c.ReadBackAs == TFieldType::Unknown) continue;

    TTarnParam back;
    // The type has to be set before SetData, because the bytes do not say what they are. The
    // result is compared as text, so a null string may come back as an empty one.
    back.SetDataType(param.GetDataType());
    back.SetData(c.Native.data());
    EXPECT_EQ(back.GetDataType(), c.ReadBackAs);
    EXPECT_EQ(back.GetAsString(), param.GetAsString());
  }

  // BLOB types take their length apart.
  TTarnParam blob;
  // The length is passed explicitly, since BLOB data may contain zero bytes and has no terminator
  // to stop at.
  blob.SetBlobData("xyz", 3);
  EXPECT_EQ(blob.GetDataType(), TFieldType::Blob);
  EXPECT_EQ(blob.GetAsBlob(), "xyz");
}

TEST(ParamsTest, TypesWithoutANativeFormAreRefusedByName) {
  dataset::TComponent query;
  query.SetName("Query1");
  TTarnParams params(&query);
  TTarnParam& param = params.Add("p");
  const std::string unknown = "Query1: Field 'p' is of an unknown type";
  const std::string unsupported = "Query1: Field 'p' is of an unsupported type";
  // No type has been set yet, so the message speaks of an unknown type. Once a type is chosen that
  // has no native form, it speaks of an unsupported one.
  EXPECT_EQ(ErrorOf([&] { param.GetDataSize(); }), unknown);
  std::uint8_t buffer[64] = {};
  EXPECT_EQ(ErrorOf([&] { param.SetData(buffer); }), unknown);
  for (TFieldType type : {TFieldType::Cursor, TFieldType::ADT, TFieldType::Variant, TFieldType::IDispatch,
                          TFieldType::TimeStamp, TFieldType::FMTBcd}) {
    // Refusing to give a size and refusing to copy are checked separately, so neither call can
    // depend on the other having been made first.
    param.SetDataType(type);
    EXPECT_EQ(ErrorOf([&] { param.GetDataSize(); }), unsupported) << static_cast<int>(type);
    EXPECT_EQ(ErrorOf([&] { param.GetData(buffer); }), unsupported) << static_cast<int>(type);
  }
  // Their length is not in the buffer.
  for (TFieldType type : {TFieldType::Bytes, TFieldType::VarBytes, TFieldType::Blob, TFieldType::Graphic,
                          TFieldType::TypedBinary}) {
    param.SetDataType(type);
    // Unlike the types above, these do have a native form to read out; it is only setting from a
    // bare buffer that is refused.
    EXPECT_EQ(ErrorOf([&] { param.SetData(buffer); }), unsupported) << static_cast<int>(type);
  }
}

TEST(ParamsTest, ABcdThatIsNoNumberRaisesAndKeepsTheValue) {
  TTarnParam param;
  // A known amount, 5.0000, is in place first so that a partly applied SetData would show.
  param.SetAsBCD(50000);
  TStoredBCD bcd;
  CurrToStoredBCD(4, bcd, 123456);
  // The upper half of the first digit byte becomes 10, outside 0 to 9, while the header stays
  // valid.
  bcd.Bytes[2] = 0xA0;  // a digit of 10
  TBytes native(StoredBCDSize);
  bcd.StoreTo(native.data());
  EXPECT_THROW(param.SetData(native.data()), EConvertError);
  // The digits must be checked before anything is stored, because the old value has to survive the
  // exception.
  EXPECT_EQ(param.GetAsBCD(), 50000);
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn::testing

// Export of a cursor's records to delimited text and import of delimited
// text as new records.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "engine/base/Bcd.h"
#include "engine/base/DateTime.h"
#include "engine/base/LittleEndian.h"
#include "engine/cursor/DataCursor.h"
#include "engine/cursor/TableCreate.h"
#include "engine/cursor/TextLineWriter.h"
#include "engine/storage/DataDirectory.h"
#include "engine/storage/DataEngine.h"
#include "engine/storage/DataSession.h"
#include "engine/storage/EngineFile.h"
#include "support/EngineErrorCode.h"
#include "support/FileBytes.h"
#include "support/Sanitizer.h"
#include "support/TempDir.h"
#include "tests/engine/storage/FieldFixture.h"

namespace tarn {
namespace {
namespace BELVANE_UNITY_ID {

using belvane::testing::FileBytes;
using belvane::testing::TempDir;
using testing::MakeField;

// The numbers follow the order of the fields in ShopStructure and start at 1, as GetFieldDesc
// counts them. That leaves 0 free for Fields, where it stands for an empty list entry and so for a
// column without a field.
constexpr std::int16_t kID = 1;
constexpr std::int16_t kName = 2;
constexpr std::int16_t kTag = 3;
constexpr std::int16_t kPrice = 4;
constexpr std::int16_t kAmount = 5;
constexpr std::int16_t kDay = 6;
constexpr std::int16_t kAt = 7;
constexpr std::int16_t kStamp = 8;
constexpr std::int16_t kPaid = 9;
constexpr std::int16_t kNotes = 10;
constexpr std::int16_t kRemark = 11;

#if BELVANE_ADDRESS_SANITIZER
// Chooses the shorter list of damaging bytes in DamagedFilesEndInRecordsOrAnEngineError, which
// runs one import per byte and position.
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// ID Integer (unique index ByID), Name String(20) with the default "anon",
// Tag Char(8) (keeps trailing blanks), Price Float, Amount BCD with 2
// decimals, Day Date, At Time, Stamp Timestamp, Paid Boolean, Notes memo,
// Remark String(512).
TTableStructure ShopStructure(bool uniqueID = true) {
  TFieldDescriptor name = MakeField(kName, "Name", dt::String, 20, 0);
  // The default shows up wherever an import gets no value for Name, so expected rows after such an
  // import carry "anon" and not null.
  name.DefaultValue = "anon";
  TFieldDescriptor amount = MakeField(kAmount, "Amount", dt::BCD, 0, 0);
  amount.Scale = 2;
  SetFieldPhysicalScale(amount);
  TTableStructure structure;
  structure.Fields = {MakeField(kID, "ID", dt::Integer, 0, 0),
                      name,
                      MakeField(kTag, "Tag", dt::String, 8, 0, st::FixedChar),
                      MakeField(kPrice, "Price", dt::Float, 0, 0),
                      amount,
                      MakeField(kDay, "Day", dt::Date, 0, 0),
                      MakeField(kAt, "At", dt::Time, 0, 0),
                      MakeField(kStamp, "Stamp", dt::Timestamp, 0, 0),
                      MakeField(kPaid, "Paid", dt::Boolean, 0, 0),
                      MakeField(kNotes, "Notes", dt::Blob, 0, 0, st::Memo),
                      MakeField(kRemark, "Remark", dt::String, 512, 0)};
  TIndexDescriptor byID;
  byID.Name = "ByID";
  // Passing false lets the same ID be appended again and again. The damaged file test needs this,
  // because it imports variants of one file into one table without emptying it.
  byID.Unique = uniqueID;
  byID.KeyFieldCount = 1;
  byID.KeyFields[0] = kID;
  // A default descriptor takes slot 0 and ByID comes after it. The tables without a key of their
  // own are likewise given a single default descriptor.
  structure.Indexes = {TIndexDescriptor(), byID};
  return structure;
}

// Gives the day number that a Date field stores, by encoding the calendar date and taking the date
// half of its timestamp. A date that does not encode is reported as a test failure, but the helper
// still returns.
std::int32_t DayOf(int year, int month, int day) {
  TDateTime value = 0;
  TTimeStamp stamp;
  EXPECT_TRUE(TryEncodeDate(year, month, day, value));
  EXPECT_TRUE(TryDateTimeToTimeStamp(value, stamp));
  return stamp.Date;
}

// Milliseconds since midnight, the form of a Time field. 10:30:15.250 gives ((10 * 60 + 30) * 60 +
// 15) * 1000 + 250 = 37,815,250. The last millisecond of a day is 86,399,999, well inside 32 bits.
std::int32_t MsOf(int hour, int minute, int second, int ms) {
  return ((hour * 60 + minute) * 60 + second) * 1000 + ms;
}

// A Timestamp value is one count of milliseconds: days times 86,400,000 plus the time of day. The
// day is widened to double before the multiplication, since the product is far beyond 32 bits; a
// double still holds such whole numbers exactly.
double StampOf(std::int32_t day, std::int32_t ms) { return static_cast<double>(day) * 86400000.0 + ms; }

// One record as the tests see it; Amount is currency (4 decimals).
struct TRow {
  // An empty optional stands for a null field, in Append as well as in Rows, so a null and an
  // empty or zero value stay distinct when rows are compared.
  std::optional<std::int32_t> ID;
  std::optional<std::string> Name;
  std::optional<std::string> Tag;
  std::optional<double> Price;
  std::optional<std::int64_t> Amount;
  std::optional<std::int32_t> Day;
  std::optional<std::int32_t> At;
  std::optional<double> Stamp;
  std::optional<bool> Paid;
  std::optional<std::string> Notes;
  std::optional<std::string> Remark;
  // Compares member by member, which lets whole vectors of rows go into EXPECT_EQ. Doubles compare
  // by value here, so -0.0 equals 0.0; FloatsComeBackBitForBit therefore compares the bytes
  // instead.
  bool operator==(const TRow&) const = default;
};

// Writes "name=value " or "name=null ", so a failed comparison shows which fields are null.
template <typename T>
void PrintField(std::ostream* os, const char* name, const std::optional<T>& value) {
  *os << name << "=";
  if (value) {
    *os << *value;
  } else {
    *os << "null";
  }
  *os << " ";
}

// GoogleTest finds this function by argument-dependent lookup when it prints a row, so it has to
// stay in the namespace of TRow. Without it a mismatch would be shown as raw bytes.
void PrintTo(const TRow& row, std::ostream* os) {
  PrintField(os, "ID", row.ID);
  PrintField(os, "Name", row.Name);
  PrintField(os, "Tag", row.Tag);
  PrintField(os, "Price", row.Price);
  PrintField(os, "Amount", row.Amount);
  PrintField(os, "Day", row.Day);
  PrintField(os, "At", row.At);
  PrintField(os, "Stamp", row.Stamp);
  PrintField(os, "Paid", row.Paid);
  PrintField(os, "Notes", row.Notes);
  PrintField(os, "Remark", row.Remark);
}

// A full row whose texts hold quotes, blanks, the usual delimiters and
// bytes 0x80-0xFF.
TRow FullRow(std::int32_t id) {
  // Notes stays null on purpose: an export leaves a memo's column empty, so a row with a memo
  // could not equal what comes back from a round trip.
  TRow row;
  row.ID = id;
  row.Name = "a\"b,'c' " + std::to_string(id);
  // The leading blanks come back only if the export quotes the text, because the import skips
  // blanks in front of an unquoted value.
  row.Tag = "  t;/  ";
  row.Price = 2.5 + id;
  // Steps of 100 leave the third and fourth decimals zero, so the field's two decimals lose
  // nothing. For id 1 the value is 123,500, which is 12.35.
  row.Amount = 123400 + id * 100;
  row.Day = DayOf(2026, 12, 12) + id;
  // One millisecond per id keeps the times of different rows apart: id 1 is 10:30:15.251.
  row.At = MsOf(10, 30, 15, 250) + id;
  row.Stamp = StampOf(DayOf(1999, 1, 31), MsOf(23, 59, 58, 7));
  row.Paid = id % 2 == 0;
  row.Remark = "\xE9t\xE9 \x80\xFF" + std::string(30, 'r');
  return row;
}

// Each test gets its own engine, session and temporary directory, with empty tables t and u in it.
// By convention t is the table exported from and u the one imported into, and the two message
// prefixes below rely on those names.
class CursorTextTransferTest : public ::testing::Test {
 protected:
  CursorTextTransferTest() {
    // The engine has to run before a session is made, the session opens the directory, and the
    // tables are created in that directory, so this order is fixed.
    Engine.Start("tarn.lck");
    Session = &Engine.CreateSession();
    Folder = &Session->OpenDataDirectory("Shop", Dir.Path().string(), false, false);
    Create(*Folder, "t");
    Create(*Folder, "u");
  }

  // Replace makes the call double as a reset: tests with a list of cases call it at the start of
  // each case to get an empty table. The cursors on the old table are gone by then, either through
  // the end of the loop body or through an explicit reset.
  static void Create(TDataDirectory& folder, const std::string& name, bool uniqueID = true) {
    TTableStructure structure = ShopStructure(uniqueID);
    CreateTableFiles(folder, name, {.BlobBlockSize = 64}, structure, {}, {.Replace = true});
  }

  // A null folder means the fixture's own directory. The name has to be set before Open, which
  // takes no argument. The caller owns the cursor and, as a local of the test, it goes away before
  // the engine in the fixture does.
  std::unique_ptr<TDataCursor> Open(const std::string& name, TDataDirectory* folder = nullptr) {
    auto cursor = std::make_unique<TDataCursor>(folder == nullptr ? *Folder : *folder);
    cursor->SetTableName(name);
    cursor->Open();
    return cursor;
  }

  // A null pointer stores a null in the field. Otherwise value points to the field's bytes in
  // storage form: little-endian numbers or zero-terminated text. No length goes along, so the
  // buffer must hold what the field's type needs.
  static void Put(TDataCursor& cursor, std::vector<std::uint8_t>& image, std::int16_t field, const void* value) {
    cursor.SetFieldValue(field, image, value == nullptr, false, static_cast<const std::uint8_t*>(value));
  }

  // Builds a whole record image field by field and then appends it. One scratch buffer serves the
  // numeric fields in turn, which works because Put moves each value into the image before the
  // next one is written.
  static void Append(TDataCursor& cursor, const TRow& row) {
    std::vector<std::uint8_t> image(cursor.GetRecordSize(), 0);
    // The largest value that passes through here is the stored BCD, for which the damaged value
    // test uses 34 bytes.
    std::uint8_t value[40] = {};
    // For a null the 0 written here is never used: the pointer handed to Put decides whether the
    // field is null. The same pattern repeats for the other numeric fields.
    WriteI32LE(value, row.ID.value_or(0));
    Put(cursor, image, kID, row.ID ? value : nullptr);
    Put(cursor, image, kName, row.Name ? row.Name->c_str() : nullptr);
    Put(cursor, image, kTag, row.Tag ? row.Tag->c_str() : nullptr);
    WriteF64LE(value, row.Price.value_or(0));
    Put(cursor, image, kPrice, row.Price ? value : nullptr);
    TStoredBCD bcd;
    // The 2 matches the scale of the Amount field, while the row holds four decimals: 123,500 is
    // stored as 12.35.
    CurrToStoredBCD(2, bcd, row.Amount.value_or(0));
    bcd.StoreTo(value);
    Put(cursor, image, kAmount, row.Amount ? value : nullptr);
    WriteI32LE(value, row.Day.value_or(0));
    Put(cursor, image, kDay, row.Day ? value : nullptr);
    WriteI32LE(value, row.At.value_or(0));
    Put(cursor, image, kAt, row.At ? value : nullptr);
    WriteF64LE(value, row.Stamp.value_or(0));
    Put(cursor, image, kStamp, row.Stamp ? value : nullptr);
    WriteU16LE(value, row.Paid.value_or(false) ? 1 : 0);
    Put(cursor, image, kPaid, row.Paid ? value : nullptr);
    Put(cursor, image, kRemark, row.Remark ? row.Remark->c_str() : nullptr);
    // The memo is written through the image before the append, since that image is what becomes
    // the record. Rows without Notes skip this and keep a null memo.
    if (row.Notes) {
      cursor.OpenBlob(kNotes, image, {.Mode = TBlobOpenMode::ReadWrite, .FreeAfterWrite = true});
      cursor.PutBlob(kNotes, image, 0, static_cast<std::int32_t>(row.Notes->size()),
                     reinterpret_cast<const std::uint8_t*>(row.Notes->data()));
    }
    cursor.AppendRecord(image.data());
  }

  // A record written with the raw bytes of one field: values no text form
  // holds.
  static void AppendRaw(TDataCursor& cursor, std::int32_t id, std::int16_t field, const std::uint8_t* value) {
    // Apart from ID and the one field, no field is set in the zeroed image. The value goes in as
    // it is, without a conversion that could reject it, and must be as long as the field's type
    // requires.
    std::vector<std::uint8_t> image(cursor.GetRecordSize(), 0);
    std::uint8_t key[4];
    WriteI32LE(key, id);
    Put(cursor, image, kID, key);
    Put(cursor, image, field, value);
    cursor.AppendRecord(image.data());
  }

  // Reads the records back in the cursor's current order and under its active filter. It moves the
  // cursor to the end, and the loop stops at the first result other than ReadOK.
  static std::vector<TRow> Rows(TDataCursor& cursor) {
    std::vector<TRow> rows;
    std::vector<std::uint8_t> record(cursor.GetRecordSize(), 0);
    // Holds the widest text field, 512 characters, with its terminating zero and some room to
    // spare.
    std::vector<std::uint8_t> value(600, 0);
    // GetFieldValue returns true for a null, so the lambda returns true when there is a value.
    // Clearing the buffer first keeps bytes of an earlier, longer field out of the next one.
    const auto read = [&](std::int16_t field) {
      std::fill(value.begin(), value.end(), 0);
      return !cursor.GetFieldValue(field, record, value.data());
    };
    // Must follow a successful read, because it takes whatever is in the shared buffer up to the
    // first zero byte.
    const auto text = [&] { return std::string(reinterpret_cast<const char*>(value.data())); };
    cursor.SetToBegin();
    while (cursor.GetNextRecord(record.data()) == ReadOK) {
      TRow row;
      if (read(kID)) row.ID = ReadI32LE(value.data());
      if (read(kName)) row.Name = text();
      if (read(kTag)) row.Tag = text();
      if (read(kPrice)) row.Price = ReadF64LE(value.data());
      // The stored BCD is turned back into currency with four decimals, the inverse of the
      // conversion in Append, so the two sides compare as integers.
      if (read(kAmount)) {
        TStoredBCD bcd;
        bcd.LoadFrom(value.data());
        row.Amount = StoredBCDToCurr(bcd);
      }
      if (read(kDay)) row.Day = ReadI32LE(value.data());
      if (read(kAt)) row.At = ReadI32LE(value.data());
      if (read(kStamp)) row.Stamp = ReadF64LE(value.data());
      if (read(kPaid)) row.Paid = ReadU16LE(value.data()) != 0;
      std::vector<std::uint8_t> memo;
      // A memo does not go through GetFieldValue. The result of ReadStoredBlob says whether there
      // is one, which keeps a null memo apart from an empty one.
      if (cursor.ReadStoredBlob(cursor.GetFieldDesc(kNotes), record, memo)) row.Notes = std::string(memo.begin(), memo.end());
      if (read(kRemark)) row.Remark = text();
      rows.push_back(row);
    }
    return rows;
  }

  // Lists the fields in table order, numbered from 1. The pointers refer to the descriptors the
  // cursor hands out, so the list must not outlive the cursor.
  static std::vector<const TFieldDescriptor*> AllFields(const TDataCursor& cursor) {
    std::vector<const TFieldDescriptor*> fields;
    for (std::int32_t i = 1; i <= cursor.GetFieldCount(); ++i) fields.push_back(&cursor.GetFieldDesc(i));
    return fields;
  }

  // Builds a column list in the order given, which need not be table order. A 0 becomes a null
  // entry: an empty column on export, a skipped one on import.
  static std::vector<const TFieldDescriptor*> Fields(const TDataCursor& cursor, const std::vector<std::int16_t>& numbers) {
    std::vector<const TFieldDescriptor*> fields;
    for (std::int16_t n : numbers) fields.push_back(n == 0 ? nullptr : &cursor.GetFieldDesc(n));
    return fields;
  }

  std::string File(const std::string& name = "data.txt") const { return Dir.File(name); }

  // Binary mode keeps CR, LF and zero bytes exactly as the test wrote them, and trunc removes the
  // result of an earlier case. The stream closes at the end of the function, so the bytes are on
  // file before an import opens it.
  void WriteFile(const std::string& bytes, const std::string& name = "data.txt") const {
    std::ofstream out(File(name), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }

  // Imports text into table u through the listed fields (all when empty).
  std::int32_t ImportText(TDataCursor& cursor, const std::string& text, const TTextTransferOptions& options = {},
                          std::vector<std::int16_t> numbers = {}) {
    WriteFile(text);
    // With a header line the list goes in empty and the import fills it from the names it reads,
    // so numbers has no effect then. The list is a local variable because ImportTable writes to
    // it.
    std::vector<const TFieldDescriptor*> fields =
        options.Headers ? std::vector<const TFieldDescriptor*>{}
                        : (numbers.empty() ? AllFields(cursor) : Fields(cursor, numbers));
    return cursor.ImportTable(File(), options, fields);
  }

  // Declared before the engine so that it is destroyed after it: the engine lets go of its files
  // before the directory is removed.
  TempDir Dir;
  TDataEngine Engine;
  TDataSession* Session = nullptr;
  TDataDirectory* Folder = nullptr;
};

// The engine error an action raises.
struct TRaised {
  // A Code of 0 means that nothing was raised, so comparing it with an expected error also catches
  // an action that succeeds. Line and Column keep 0 when the action raises nothing.
  int Code = 0;
  std::string Message;
  std::string Field;
  int Line = 0;
  int Column = 0;
};

// Catches engine errors alone; any other exception passes through and fails the test. The texts
// are copied into the result, so they outlive the exception.
template <typename TAction>
TRaised RaisedBy(TAction&& action) {
  try {
    action();
  } catch (const ETarnEngineError& e) {
    return {e.ErrorCode, e.what(), e.ErrorFieldName, e.ErrorLine, e.ErrorColumn};
  }
  return {};
}

// The fixed start of the message, to which a test adds the detail it expects. The table name is
// part of it, so tests on other tables spell out the whole message.
constexpr const char* kImportError = "Tarn Engine Error # 11309 An error occurred during the import into the table 'u' - ";
constexpr const char* kExportError = "Tarn Engine Error # 11310 An error occurred during the export from the table 't' - ";


// Pins the exact bytes. Texts are quoted with inner quotes doubled, header names and other values
// are not quoted, and a null leaves nothing between its delimiters. The returned count covers
// records, not the header line.
TEST_F(CursorTextTransferTest, ExportWritesEveryTypeInItsTextForm) {
  auto source = Open("t");
  TRow full = FullRow(1);
  full.Tag = "  t;/   ";
  // The memo has a value, yet its column in the expected line is empty.
  full.Notes = "memo text";
  Append(*source, full);
  // Only ID is set, so the line is "2" followed by ten delimiters for eleven columns. Name is
  // empty too: a default is not filled in when a record is appended directly.
  TRow empty;
  empty.ID = 2;
  Append(*source, empty);
  // In the date format "mm" is the month, while the minutes of the time format are written "nn". A
  // timestamp joins both formats with a blank.
  const TTextTransferOptions options{.Headers = true, .DateFormat = "dd.mm.yyyy", .TimeFormat = "hh:nn:ss.zzz"};
  EXPECT_EQ(source->ExportTable(File(), options, AllFields(*source)), 2);
  const std::string remark = "\xE9t\xE9 \x80\xFF" + std::string(30, 'r');
  EXPECT_EQ(FileBytes(File()),
            "ID,Name,Tag,Price,Amount,Day,At,Stamp,Paid,Notes,Remark\r\n"
            "1,\"a\"\"b,'c' 1\",\"  t;/   \",3.5,12.35,13.12.2026,10:30:15.251,31.01.1999 23:59:58.007,False,,\"" +
                remark +
                "\"\r\n"
                "2,,,,,,,,,,\r\n");
}

TEST_F(CursorTextTransferTest, ExportOfAnEmptyTableWritesOnlyTheHeaderLine) {
  auto source = Open("t");
  const std::vector<const TFieldDescriptor*> fields = Fields(*source, {kID, kName});
  // Longer than the header line that replaces it, so leftover bytes would show if the export did
  // not cut the file first.
  WriteFile("old content that is replaced");
  EXPECT_EQ(source->ExportTable(File(), {.Delimiter = ';', .Headers = true}, fields), 0);
  EXPECT_EQ(FileBytes(File()), "ID;Name\r\n");
  // Without headers and records the export still succeeds and leaves an empty file, not the one
  // from the call before.
  EXPECT_EQ(source->ExportTable(File(), {}, fields), 0);
  EXPECT_EQ(FileBytes(File()), "");
}

// Each case imports one line into a fresh table and compares the whole record, so a value that
// lands in the wrong field fails as well as a wrong value.
TEST_F(CursorTextTransferTest, ImportReadsEachFormOfValue) {
  struct TCase {
    const char* Name;
    std::string Text;
    std::vector<std::int16_t> Fields;
    TRow Expected;
  };
  // The record expected when the line gives an ID and nothing else: Name takes its default and the
  // other fields are null.
  const auto row = [](std::int32_t id) {
    TRow r;
    r.ID = id;
    r.Name = "anon";
    return r;
  };
  TRow doubled = row(1);
  doubled.Name = "a\"b";
  TRow apostrophes = row(2);
  apostrophes.Name = "it's";
  // Both values have trailing blanks in the text. The Name field drops them and gives "x", while
  // the fixed-length Tag keeps them and gives "yy" with three blanks.
  TRow blanks = row(3);
  blanks.Name = "x";
  blanks.Tag = "yy   ";
  TRow undoubled = row(4);
  undoubled.Name = "o'k\"";
  TRow middleDefault = row(5);
  middleDefault.Price = 1.25;
  // The second column holds "skipped", but its entry in the list is null. The text goes nowhere
  // and Name still gets its default.
  TRow skipped = row(6);
  skipped.Price = 7;
  TRow memo = row(7);
  TRow lastLine = row(8);
  lastLine.Paid = true;
  TRow cut = row(9);
  cut.Remark = std::string(512, 'k');
  // These values use the default formats: 1234.56 becomes 12,345,600 with four decimals, 01:05 PM
  // becomes 13:05, and 12:00:01.500 AM is the first hour of the day, so its hour is 0. February 29
  // exists because 2024 is a leap year.
  TRow typed = row(10);
  typed.Amount = 12345600;
  typed.Day = DayOf(2024, 2, 29);
  typed.At = MsOf(13, 5, 0, 0);
  typed.Stamp = StampOf(DayOf(2000, 1, 1), MsOf(0, 0, 1, 500));
  const std::vector<TCase> cases = {
      {"double quotes, doubled inside", "1,\"a\"\"b\"\r\n", {kID, kName}, doubled},
      {"apostrophes, doubled inside", "2,'it''s'\r\n", {kID, kName}, apostrophes},
      {"blanks before are skipped, blanks after kept", "3,   x  ,   yy   \r\n", {kID, kName, kTag}, blanks},
      {"unquoted values undouble both quotes", "4,o''k\"\"\r\n", {kID, kName}, undoubled},
      {"an empty value keeps the default", "5,,1.25\r\n", {kID, kName, kPrice}, middleDefault},
      {"an empty entry skips its column", "6,skipped,7\r\n", {kID, 0, kPrice}, skipped},
      {"a memo value is read as null", "7,memo text\r\n", {kID, kNotes}, memo},
      {"the last line needs no line end", "8,true", {kID, kPaid}, lastLine},
      {"a value is cut to 512 characters", "9," + std::string(600, 'k') + "\r\n", {kID, kRemark}, cut},
      {"numbers, dates and times", "10,1234.56,2024-02-29,01:05:00.000 PM,2000-01-01 12:00:01.500 AM\r\n",
       {kID, kAmount, kDay, kAt, kStamp}, typed},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Create(*Folder, "u");
    auto target = Open("u");
    EXPECT_EQ(ImportText(*target, c.Text, {}, c.Fields), 1);
    EXPECT_EQ(Rows(*target), std::vector<TRow>{c.Expected});
  }
}

TEST_F(CursorTextTransferTest, ImportNamesTheFieldsFromTheHeaderLine) {
  auto target = Open("u");
  // The list starts with one entry to show that the header line replaces it instead of adding to
  // it.
  std::vector<const TFieldDescriptor*> fields = Fields(*target, {kPrice});
  // Names match without regard to case, and the empty second name gives a null entry, so "ignored"
  // is dropped. The empty line and the line of blanks hold no record. The last line ends with LF
  // alone, which counts as a line end too.
  WriteFile("price,,id\r\n1.5,ignored,1\r\n\r\n   \r\n2.5,,2\n");
  EXPECT_EQ(target->ImportTable(File(), {.Headers = true}, fields), 2);
  ASSERT_EQ(fields.size(), 3u);
  EXPECT_EQ(fields[0], &target->GetFieldDesc(kPrice));
  EXPECT_EQ(fields[1], nullptr);
  EXPECT_EQ(fields[2], &target->GetFieldDesc(kID));
  const std::vector<TRow> rows = Rows(*target);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].Price, 1.5);
  EXPECT_EQ(rows[0].ID, 1);
  EXPECT_EQ(rows[1].Price, 2.5);
  EXPECT_EQ(rows[1].ID, 2);
}

TEST_F(CursorTextTransferTest, ImportErrorsNameTheLineAndKeepTheRecordsBefore) {
  // An empty Message or a Line of 0 turns that check off; a Line of 0 also turns off the Column
  // check. Kept is the number of records that must remain after the error.
  struct TCase {
    const char* Name;
    std::string Text;
    bool Headers;
    std::vector<std::int16_t> Fields;
    int Code;
    std::string Message;
    int Line;
    int Column;
    std::size_t Kept;
  };
  const std::string ok = "1,a\r\n";
  const std::vector<TCase> cases = {
      {"more values than fields", ok + "2,b,c\r\n", false, {kID, kName}, err::ImportError,
       std::string(kImportError) + "Invalid number of fields in import data", 2, 5, 1},
      {"a header names a field the table lacks", "ID,x\r\n1,a\r\n", true, {}, err::InvalidFieldName,
       "Tarn Engine Error # 9985 Invalid field number or name 'x' specified for the table 'u'", 0, 0, 0},
      {"a header line without names", "\r\n1\r\n", true, {}, err::ImportError,
       std::string(kImportError) + "No fields specified in import data", 1, 2, 0},
      {"no fields listed", ok, false, {0}, err::ImportError,
       std::string(kImportError) + "No fields specified in import data", 1, 1, 0},
      {"a value that does not convert", ok + "2z,b\r\n", false, {kID, kName}, err::ImportError,
       std::string(kImportError) + "Invalid expression 2z found  in import data", 2, 1, 1},
      {"a duplicate key", ok + "1,b\r\n", false, {kID, kName}, err::DuplicateKey, "", 0, 0, 1},
      {"a CR without LF", ok + "2,b\r3,c\r\n", false, {kID, kName}, err::ImportError,
       std::string(kImportError) + "Expected \n but instead found 3 in import data", 2, 5, 1},
      {"a value right after a quoted value", ok + "2,\"b\"c\r\n", false, {kID, kName}, err::ImportError,
       std::string(kImportError) + "Expected , but instead found c in import data", 2, 6, 1},
      {"an open quote", ok + "2,\"b\r\n", false, {kID, kName}, err::ImportError,
       std::string(kImportError) + "Expected \" but instead found \"b in import data", 2, 3, 1},
      // A field named twice would take the later of its values.
      {"a header names a field twice", "ID,Name,id\r\n1,a,2\r\n", true, {}, err::ImportError,
       std::string(kImportError) + "Duplicate ID column not allowed in import data", 1, 9, 0},
      {"a field listed twice", "1,a,2\r\n", false, {kID, kName, kID}, err::ImportError,
       std::string(kImportError) + "Duplicate ID column not allowed in import data", 0, 0, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Create(*Folder, "u");
    auto target = Open("u");
    // In the case without usable fields the list holds a single null entry. It is not empty, yet
    // it names no field, and the import refuses it just the same.
    const TRaised raised = RaisedBy([&] { ImportText(*target, c.Text, {.Headers = c.Headers}, c.Fields); });
    EXPECT_EQ(raised.Code, c.Code);
    if (!c.Message.empty()) {
      EXPECT_EQ(raised.Message, c.Message);
    }
    if (c.Line != 0) {
      EXPECT_EQ(raised.Line, c.Line);
      EXPECT_EQ(raised.Column, c.Column);
    }
    // The import does not undo what it appended before the error, so a caller who wants all or
    // nothing must see to that.
    EXPECT_EQ(Rows(*target).size(), c.Kept);
  }
}

// A number a SmallInt or Word field cannot hold whole is an invalid value,
// not its low bits; the ends of each range import.
TEST_F(CursorTextTransferTest, ImportRefusesNumbersOutsideANarrowIntegerField) {
  TTableStructure structure;
  structure.Fields = {MakeField(1, "S", dt::SmallInt, 0, 0), MakeField(2, "W", dt::Word, 0, 0)};
  // Replaces the fixture's u with a table of two narrow integer fields, before a cursor on it is
  // opened.
  CreateTableFiles(*Folder, "u", {}, structure, {}, {.Replace = true});
  auto target = Open("u");
  // The four ends of the two ranges. They must import first, because the rejections below are
  // checked against exactly these two records.
  ASSERT_EQ(ImportText(*target, "-32768,0\r\n32767,65535\r\n"), 2);
  // Reads S as signed and W as unsigned, each into 32 bits, so 65535 cannot be mistaken for -1.
  const auto values = [&] {
    std::vector<std::int32_t> read;
    std::vector<std::uint8_t> record(target->GetRecordSize(), 0);
    std::uint8_t value[8] = {};
    target->SetToBegin();
    while (target->GetNextRecord(record.data()) == ReadOK) {
      target->GetFieldValue(1, record, value);
      read.push_back(ReadI16LE(value));
      target->GetFieldValue(2, record, value);
      read.push_back(ReadU16LE(value));
    }
    return read;
  };
  ASSERT_EQ(values(), (std::vector<std::int32_t>{-32768, 0, 32767, 65535}));
  struct TCase {
    const char* Text;
    const char* Value;
    int Column;
  };
  // Each value is one step or more outside its range. Reduced to 16 bits, 70000 would give 4464
  // and 65536 would give 0, both of which look plausible. Column 3 is where the second value
  // starts, after "1,".
  const TCase cases[] = {{"70000,1\r\n", "70000", 1},
                         {"-32769,1\r\n", "-32769", 1},
                         {"1,-1\r\n", "-1", 3},
                         {"1,65536\r\n", "65536", 3}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    const TRaised raised = RaisedBy([&] { ImportText(*target, c.Text); });
    EXPECT_EQ(raised.Code, err::ImportError);
    EXPECT_EQ(raised.Message, std::string(kImportError) + "Invalid expression " + c.Value + " found  in import data");
    EXPECT_EQ(raised.Line, 1);
    EXPECT_EQ(raised.Column, c.Column);
    // No record was added, not even one with the valid value of the other column.
    EXPECT_EQ(values(), (std::vector<std::int32_t>{-32768, 0, 32767, 65535}));
  }
}

TEST_F(CursorTextTransferTest, EmptyFieldListsAreRefused) {
  auto source = Open("t");
  Append(*source, FullRow(1));
  EXPECT_EQ(RaisedBy([&] { source->ExportTable(File(), {}, {}); }).Message,
            std::string(kExportError) + "No fields specified for export data");
  // The directory is new for each test, so the missing file shows that the list is checked before
  // the file is created.
  EXPECT_FALSE(std::filesystem::exists(File()));
  auto target = Open("u");
  std::vector<const TFieldDescriptor*> none;
  WriteFile("1\r\n");
  EXPECT_EQ(RaisedBy([&] { target->ImportTable(File(), {}, none); }).Message,
            std::string(kImportError) + "No fields specified in import data");
}


// One set of source rows is exported and imported under each set of options. The source never
// changes, so the same expected rows serve the whole list.
TEST_F(CursorTextTransferTest, RoundTripsGiveTheRecordsBack) {
  struct TCase {
    const char* Name;
    TTextTransferOptions Options;
    bool LineFeedsOnly;
  };
  const std::vector<TCase> cases = {
      {"defaults", {}, false},
      {"headers", {.Headers = true}, false},
      {"decimal separator equal to the delimiter", {.Delimiter = ',', .DecimalSeparator = ','}, false},
      {"dates and times in other formats with '/' as delimiter",
       {.Delimiter = '/', .DateFormat = "mm/dd/yyyy", .TimeFormat = "h:mm:ss.zzz am/pm"}, false},
      {"a delimiter that booleans hold", {.Delimiter = 'e'}, false},
      {"a delimiter above 0x7F", {.Delimiter = '\xA7', .Headers = true}, false},
      {"lines ended by LF alone", {.Delimiter = '\t', .Headers = true}, true},
  };
  auto source = Open("t");
  std::vector<TRow> expected;
  for (std::int32_t id = 1; id <= 6; ++id) {
    TRow row = FullRow(id);
    // These rows hold the awkward values: a text that starts with an apostrophe, a text that is a
    // single quote, a small negative number and a null. The null is in Remark, which has no
    // default; a null Name would come back as "anon".
    if (id == 2) row.Tag = "'q";
    if (id == 3) row.Name = "\"";
    if (id == 4) row.Price = -0.001;
    if (id == 5) row.Remark = std::nullopt;
    Append(*source, row);
    expected.push_back(row);
  }
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // The 'e' case has no header line, since "Name" and "Price" contain that letter and such names
    // are refused. Its booleans, True and False, both hold the delimiter and still have to come
    // back.
    ASSERT_EQ(source->ExportTable(File(), c.Options, AllFields(*source)), 6);
    if (c.LineFeedsOnly) {
      std::string text = FileBytes(File());
      // After each erase, at stands on the LF that remains, so the search goes on from there and
      // does not scan the text before it again.
      std::string::size_type at = 0;
      while ((at = text.find("\r\n", at)) != std::string::npos) text.erase(at, 1);
      WriteFile(text);
    }
    Create(*Folder, "u");
    auto target = Open("u");
    // An empty list with headers leaves the naming of the columns to the file. Without a header
    // line the list is the sole link between columns and fields.
    std::vector<const TFieldDescriptor*> fields = c.Options.Headers ? std::vector<const TFieldDescriptor*>{}
                                                                    : AllFields(*target);
    EXPECT_EQ(target->ImportTable(File(), c.Options, fields), 6);
    EXPECT_EQ(Rows(*target), expected);
  }
}

// The file has one form for a null and for "no value given", so a null does not survive in a field
// with a default: Name goes out empty and comes back as "anon". The memo is lost as well, because
// its column is written empty.
TEST_F(CursorTextTransferTest, ANullExportsEmptyAndImportsAsTheDefault) {
  auto source = Open("t");
  TRow nulls;
  nulls.ID = 1;
  nulls.Notes = "not exported";
  Append(*source, nulls);
  ASSERT_EQ(source->ExportTable(File(), {}, AllFields(*source)), 1);
  EXPECT_EQ(FileBytes(File()), "1,,,,,,,,,,\r\n");
  auto target = Open("u");
  std::vector<const TFieldDescriptor*> fields = AllFields(*target);
  EXPECT_EQ(target->ImportTable(File(), {}, fields), 1);
  TRow expected;
  expected.ID = 1;
  expected.Name = "anon";
  EXPECT_EQ(Rows(*target), std::vector<TRow>{expected});
}

TEST_F(CursorTextTransferTest, AnEmptyEntryExportsAnEmptyColumn) {
  auto source = Open("t");
  Append(*source, FullRow(4));
  // The null entry keeps its place in the header line and in each record, so the columns after it
  // do not shift.
  const std::vector<const TFieldDescriptor*> fields = Fields(*source, {kID, 0, kPrice});
  EXPECT_EQ(source->ExportTable(File(), {.Headers = true}, fields), 1);
  EXPECT_EQ(FileBytes(File()), "ID,,Price\r\n4,,6.5\r\n");
}

// A refused value stops the export at that record. The valid record behind it shows that the
// export does not skip the bad one and go on.
TEST_F(CursorTextTransferTest, ExportRefusesValuesThatCannotBeReadBack) {
  struct TCase {
    const char* Name;
    std::int16_t Field;
    std::vector<std::uint8_t> Value;
    const char* FieldName;
  };
  // The two texts carry their own terminating zero, since AppendRaw passes just a pointer.
  std::vector<std::uint8_t> day(4), time(4), bcd(34, 0xEE), carriage = {'a', '\r', 'b', 0}, feed = {'\n', 0};
  std::vector<std::uint8_t> notANumber(8), infinite(8), between(8);
  WriteI32LE(day.data(), 0x7FFFFFF0);
  WriteI32LE(time.data(), -1);
  WriteF64LE(notANumber.data(), std::numeric_limits<double>::quiet_NaN());
  WriteF64LE(infinite.data(), -std::numeric_limits<double>::infinity());
  // The time is 5.5 milliseconds after midnight. The text has three decimals of a second, so the
  // half millisecond could not be read back.
  WriteF64LE(between.data(), StampOf(DayOf(2026, 1, 2), 5) + 0.5);
  const std::vector<TCase> cases = {
      {"a date outside the calendar", kDay, day, "Day"},
      {"a time outside the day", kAt, time, "At"},
      {"a damaged BCD value", kAmount, bcd, "Amount"},
      {"a string holding CR", kName, carriage, "Name"},
      {"a string holding LF", kRemark, feed, "Remark"},
      {"a float that is not a number", kPrice, notANumber, "Price"},
      {"an infinite float", kPrice, infinite, "Price"},
      {"a timestamp between two milliseconds", kStamp, between, "Stamp"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Create(*Folder, "t");
    auto source = Open("t");
    Append(*source, FullRow(1));
    AppendRaw(*source, 2, c.Field, c.Value.data());
    Append(*source, FullRow(3));
    const TRaised raised = RaisedBy([&] { source->ExportTable(File(), {}, Fields(*source, {kID, c.Field})); });
    EXPECT_EQ(raised.Message, std::string(kExportError) + "Error exporting data value");
    EXPECT_EQ(raised.Field, c.FieldName);
    EXPECT_EQ(raised.Line, 2);
    // The line before stays, nothing of the refused one is written.
    const std::string text = FileBytes(File());
    EXPECT_EQ(text.substr(0, 2), "1,");
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1);
    EXPECT_EQ(text.back(), '\n');
  }
}

// Header names are written without quotes, so a name with the delimiter in it would read as two
// columns. With 'e' as the delimiter "ID" passes and "Name" is refused.
TEST_F(CursorTextTransferTest, ExportRefusesHeaderNamesHoldingTheDelimiter) {
  auto source = Open("t");
  Append(*source, FullRow(1));
  const TRaised raised =
      RaisedBy([&] { source->ExportTable(File(), {.Delimiter = 'e', .Headers = true}, Fields(*source, {kID, kName})); });
  EXPECT_EQ(raised.Message, std::string(kExportError) + "Error exporting data value");
  EXPECT_EQ(raised.Field, "Name");
}

TEST_F(CursorTextTransferTest, DelimitersTheImportCannotReadAreRefusedBeforeTheFileIsMade) {
  auto source = Open("t");
  Append(*source, FullRow(1));
  // A blank, a quote and a line end already have a meaning to the import: it skips blanks before
  // values, opens values at either quote, and ends lines at CR LF or LF.
  for (const char delimiter : {' ', '"', '\'', '\r', '\n', '\0', '\x01', '\x03', '\x04'}) {
    SCOPED_TRACE(static_cast<int>(delimiter));
    const TRaised raised =
        RaisedBy([&] { source->ExportTable(File(), {.Delimiter = delimiter}, AllFields(*source)); });
    EXPECT_EQ(raised.Code, err::ExportError);
    EXPECT_NE(raised.Message.find("Invalid delimiter"), std::string::npos) << raised.Message;
    EXPECT_FALSE(std::filesystem::exists(File()));
    auto target = Open("u");
    std::vector<const TFieldDescriptor*> fields = AllFields(*target);
    // The import reads another file name, because the next pass of the loop again requires that
    // data.txt does not exist.
    WriteFile("1\r\n", "in.txt");
    EXPECT_EQ(RaisedBy([&] { target->ImportTable(File("in.txt"), {.Delimiter = delimiter}, fields); }).Code,
              err::ImportError);
  }
}


// Lines of blanks only: they fill the file but hold no record.
std::string BlankLines(int count) {
  // Each line takes 98 blanks plus CR LF, 100 bytes. 700 of them are 70,000 bytes, more than the
  // 65,528 of one buffer, so whatever follows lies in a later chunk.
  std::string text;
  for (int i = 0; i < count; ++i) text += std::string(98, ' ') + "\r\n";
  return text;
}

// A line of exactly length bytes before its line end: blanks, then values.
std::string PaddedLine(std::size_t length, const std::string& values) {
  // length must be at least the size of values, since the subtraction is unsigned. The padding
  // goes in front, where the import skips it, so the record read is the same as from the bare
  // values.
  return std::string(length - values.size(), ' ') + values;
}

// A zero byte inside the text must not pass for the end of the data, wherever it falls relative to
// the buffer. It is reported at its own position: in "2,b" followed by the zero that is column 4.
TEST_F(CursorTextTransferTest, AZeroByteBeforeTheEndOfTheFileIsAnInvalidValue) {
  struct TCase {
    const char* Name;
    std::string Text;
    int Line;
    int Column;
  };
  // Built by count and character, because a literal "\0" would convert to a string without any
  // characters.
  const std::string zero(1, '\0');
  const std::vector<TCase> cases = {
      {"in the last chunk", "1,a\r\n2,b" + zero + "x\r\n3,c\r\n", 2, 4},
      {"in the last line, without a line end", "1,a\r\n2,b" + zero, 2, 4},
      {"in an earlier chunk", "1,a\r\n2,b" + zero + "\r\n" + BlankLines(700) + "3,c\r\n", 2, 4},
      {"in a later chunk", BlankLines(700) + "1,a\r\n2,b" + zero + "\r\n3,c\r\n", 702, 4},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Create(*Folder, "u");
    auto target = Open("u");
    const TRaised raised = RaisedBy([&] { ImportText(*target, c.Text, {}, {kID, kName}); });
    EXPECT_EQ(raised.Message, std::string(kImportError) + "Invalid expression  found  in import data");
    EXPECT_EQ(raised.Line, c.Line);
    EXPECT_EQ(raised.Column, c.Column);
    // The record on the line before the zero byte stays, and the line after it is not reached.
    ASSERT_EQ(Rows(*target).size(), 1u);
    EXPECT_EQ(Rows(*target)[0].ID, 1);
  }
}

TEST_F(CursorTextTransferTest, ALineMustFitTheBufferWithItsLineEnd) {
  // ErrorLine 0 means that the import succeeds and returns Imported. Otherwise Imported is the
  // number of records appended before the line that is too long.
  struct TCase {
    const char* Name;
    std::string Text;
    std::int32_t Imported;
    int ErrorLine;
  };
  // These five bytes shift the next line within the buffer. Followed by 65,522 bytes they put the
  // CR at byte 65,528, the last of the first buffer, and the LF at the start of the next read.
  const std::string first = "1,a\r\n";
  // A line may take 65,528 bytes with its line end: 65,526 plus CR LF just fits and 65,527 is one
  // byte too many. A last line without a line end may use the full 65,528 bytes itself.
  const std::vector<TCase> cases = {
      {"65,526 bytes before CR LF", first + PaddedLine(65526, "2,b") + "\r\n3,c\r\n", 3, 0},
      {"65,527 bytes before CR LF", first + PaddedLine(65527, "2,b") + "\r\n3,c\r\n", 1, 2},
      {"a line ending at the buffer's end", PaddedLine(65526, "1,a") + "\r\n2,b\r\n3,c", 3, 0},
      {"CR LF split across two refills", first + PaddedLine(65522, "2,b") + "\r\n3,c\r\n", 3, 0},
      {"a last line filling the buffer without a line end", PaddedLine(65528, "1,a"), 1, 0},
      {"a 70,000-byte line", first + PaddedLine(70000, "2,b") + "\r\n3,c\r\n", 1, 2},
      {"a long line in a later chunk", BlankLines(700) + first + PaddedLine(70000, "2,b") + "\r\n", 1, 702},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Create(*Folder, "u");
    auto target = Open("u");
    if (c.ErrorLine == 0) {
      EXPECT_EQ(ImportText(*target, c.Text, {}, {kID, kName}), c.Imported);
    } else {
      const TRaised raised = RaisedBy([&] { ImportText(*target, c.Text, {}, {kID, kName}); });
      EXPECT_EQ(raised.Message,
                std::string(kImportError) + "Line longer than 65528 bytes with its line end in import data");
      EXPECT_EQ(raised.Line, c.ErrorLine);
    }
    const std::vector<TRow> rows = Rows(*target);
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(c.Imported));
    // The records run 1,a then 2,b then 3,c, so the position alone gives the expected values. A
    // line that was split, repeated or joined at a buffer edge would break the sequence.
    for (std::size_t i = 0; i < rows.size(); ++i) {
      EXPECT_EQ(rows[i].ID, static_cast<std::int32_t>(i + 1));
      EXPECT_EQ(rows[i].Name, std::string(1, static_cast<char>('a' + i)));
    }
  }
}

TEST_F(CursorTextTransferTest, AnErrorLaterInTheFileNamesItsLineInTheFile) {
  auto target = Open("u");
  const TRaised raised =
      RaisedBy([&] { ImportText(*target, BlankLines(1000) + "1,1.5\r\n\r\n   2,2z\r\n", {}, {kID, kPrice}); });
  EXPECT_EQ(raised.Message, std::string(kImportError) + "Invalid expression 2z found  in import data");
  EXPECT_EQ(raised.Line, 1003);
  EXPECT_EQ(raised.Column, 6);
}

// Collects the percentages a cursor reports. The cursor is given the log's address, so the log
// must stay alive and in place for as long as the cursor may report.
class TProgressLog {
 public:
  explicit TProgressLog(TDataCursor& cursor) {
    // The lambda captures nothing, which allows it to serve as a plain function pointer; the log
    // itself travels as the data argument and is cast back.
    cursor.SetProgressCallback(this, [](void* data, std::uint16_t percent) {
      static_cast<TProgressLog*>(data)->Reports.push_back(percent);
    });
  }
  std::vector<std::uint16_t> Reports;
};

std::vector<std::uint16_t> EveryFifth() {
  std::vector<std::uint16_t> reports;
  for (std::uint16_t p = 5; p <= 100; p += 5) reports.push_back(p);
  return reports;
}

TEST_F(CursorTextTransferTest, ExportReportsProgressByRecords) {
  struct TCase {
    std::uint16_t Steps;
    std::vector<std::uint16_t> Expected;
  };
  // With 40 records each one is 2.5 percent. Twenty steps report at every second record, and three
  // steps at 14 records (35 percent), 28 records (70 percent) and the end. With no steps the
  // closing 100 remains.
  const std::vector<TCase> cases = {{20, EveryFifth()}, {3, {35, 70, 100}}, {0, {100}}};
  auto source = Open("t");
  for (std::int32_t id = 1; id <= 40; ++id) Append(*source, FullRow(id));
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Steps);
    // The number of steps belongs to the session, not to the cursor, so it is set anew for each
    // case before the export starts.
    Session->SetProgressSteps(c.Steps);
    TProgressLog log(*source);
    EXPECT_EQ(source->ExportTable(File(), {}, Fields(*source, {kID})), 40);
    EXPECT_EQ(log.Reports, c.Expected);
  }
}

TEST_F(CursorTextTransferTest, ImportReportsProgressOncePerRefill) {
  // Twenty lines that each fill the buffer: twenty refills.
  std::string twenty;
  // Each line takes 65,526 bytes plus CR LF, exactly one buffer, so each refill is one twentieth
  // of the file, or 5 percent. The empty file needs no record to report its closing 100.
  for (int id = 1; id <= 20; ++id) twenty += PaddedLine(65526, std::to_string(id)) + "\r\n";
  struct TCase {
    const char* Name;
    std::string Text;
    std::uint16_t Steps;
    std::vector<std::uint16_t> Expected;
    std::int32_t Imported;
  };
  const std::vector<TCase> cases = {
      {"twenty refills", twenty, 20, EveryFifth(), 20},
      {"twenty refills, no steps", twenty, 0, {100}, 20},
      {"an empty file", "", 20, {100}, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Create(*Folder, "u");
    auto target = Open("u");
    Session->SetProgressSteps(c.Steps);
    TProgressLog log(*target);
    EXPECT_EQ(ImportText(*target, c.Text, {}, {kID}), c.Imported);
    EXPECT_EQ(log.Reports, c.Expected);
  }
}

TEST_F(CursorTextTransferTest, ImportProgressRisesToOneClosingHundred) {
  auto target = Open("u");
  Session->SetProgressSteps(100);
  TProgressLog log(*target);
  std::string text;
  // About 144,000 bytes in total, which takes three buffers, hence at least three reports below.
  // With 100 steps allowed, the refills limit the number of reports.
  for (int id = 1; id <= 1500; ++id) text += std::to_string(id) + "," + std::string(90, 'n') + "\r\n";
  EXPECT_EQ(ImportText(*target, text, {}, {kID, kName}), 1500);
  ASSERT_GE(log.Reports.size(), 3u);
  EXPECT_TRUE(std::is_sorted(log.Reports.begin(), log.Reports.end(), std::less_equal<>()));
  // Reaching the end of the data and finishing the import must not both report 100.
  EXPECT_EQ(std::count(log.Reports.begin(), log.Reports.end(), 100), 1);
  EXPECT_EQ(log.Reports.back(), 100);
}

// Every cut of a valid file, and a few bytes put at every position of it,
// end in records appended or an engine error: never a crash, an overrun or
// a hang. The table lives in the in-memory database.
TEST_F(CursorTextTransferTest, DamagedFilesEndInRecordsOrAnEngineError) {
  TDataDirectory& memory = Session->OpenDataDirectory("Memory", "", false, false);
  // Without a unique index, since ID 1 arrives once per variant; a duplicate key error would
  // otherwise hide how the damaged parts are handled.
  Create(memory, "damaged", false);
  // Mixes the forms the reader has to tell apart: both kinds of quotes, a CR LF and a bare LF,
  // empty values, blanks around text, a memo, and a last line with no line end.
  const std::string valid =
      "ID,Name,Tag,Price,Amount,Day,Stamp,Paid,Notes\r\n"
      "1,\"a\"\"b\",'t''q',1.5,2.25,2024-01-02,2024-01-02 10:00:00.000 AM,true,memo\r\n"
      "2,  c d  ,,,,,,false,\n"
      "3,\"\",x,-7,,1999-12-31,,,";
  const std::vector<char> values = kSanitized ? std::vector<char>{'\0', '\n', '"', ','}
                                              : std::vector<char>{'\0', '\r', '\n', '"', '\'', ',', ' ', 'x', '\xFF'};
  std::vector<std::string> texts;
  // The cuts run from the empty file up to and including the undamaged one.
  for (std::size_t cut = 0; cut <= valid.size(); ++cut) texts.push_back(valid.substr(0, cut));
  for (std::size_t at = 0; at < valid.size(); ++at) {
    for (char value : values) {
      std::string text = valid;
      text[at] = value;
      texts.push_back(text);
    }
  }
  {
    auto cursor = Open("damaged", &memory);
    std::int32_t imported = 0;
    for (const std::string& text : texts) {
      WriteFile(text);
      std::vector<const TFieldDescriptor*> fields;
      // The table keeps the records of earlier variants, so each import is judged by how much the
      // count grows.
      const std::int32_t before = cursor->GetTableRecordCount();
      try {
        const std::int32_t count = cursor->ImportTable(File(), {.Headers = true}, fields);
        // When the import returns normally, its result must agree with the records actually added.
        EXPECT_EQ(cursor->GetTableRecordCount() - before, count);
        imported += count;
      } catch (const ETarnEngineError&) {
        // The lines before the damage may have been appended.
      }
      // One byte can add one line end at most to the three data lines.
      EXPECT_LE(cursor->GetTableRecordCount() - before, 4);
    }
    // The valid file itself, and its cuts after the last line, import.
    EXPECT_GE(imported, 3);
  }
  // What was appended is sound.
  TDataCursor check(memory);
  // The block above has closed its cursor by now. This one is given the table name but is not
  // opened before the repair runs.
  check.SetTableName("damaged");
  EXPECT_TRUE(check.RepairTable(true, false));
}


TEST_F(CursorTextTransferTest, ExportWritesTheRecordsTheCursorSeesInItsOrder) {
  auto source = Open("t");
  // Appended out of order, so the sorted output can only come from the index.
  for (std::int32_t id : {5, 3, 1, 4, 2}) Append(*source, FullRow(id));
  source->SetIndexName("ByID");
  // Adding a filter and activating it are separate steps. The export then returns 3, the number of
  // records that pass, not the five in the table.
  TFilter& filter = source->AddFilter({.FilterText = "ID > 2"});
  source->ActivateFilter(&filter);
  EXPECT_EQ(source->ExportTable(File(), {}, Fields(*source, {kID})), 3);
  EXPECT_EQ(FileBytes(File()), "3\r\n4\r\n5\r\n");
}

TEST_F(CursorTextTransferTest, ExportWritesFilesLargerThanItsBuffer) {
  auto source = Open("t");
  std::string expected;
  for (std::int32_t id = 1; id <= 350; ++id) {
    TRow row;
    row.ID = id;
    // The fill letter changes with the id, so buffers written twice, left out or swapped would
    // change the text.
    row.Remark = std::string(400, static_cast<char>('a' + id % 26));
    Append(*source, row);
    expected += std::to_string(id) + ",\"" + *row.Remark + "\"\r\n";
  }
  // Guards the premise of the test: the text, about 142,000 bytes, has to be more than two buffers
  // long.
  ASSERT_GT(expected.size(), 65528u * 2);
  EXPECT_EQ(source->ExportTable(File(), {}, Fields(*source, {kID, kRemark})), 350);
  EXPECT_EQ(FileBytes(File()), expected);
}

TEST_F(CursorTextTransferTest, TheLineWriterKeepsWholeLinesInOrder) {
  // Longer than the buffer by itself, so it cannot be gathered with the line before it. That line
  // must still come first in the file.
  const std::string longLine(70000, 'L');
  // With CR LF this makes 65,528 bytes and fills the buffer exactly.
  const std::string fitting(65526, 'F');
  {
    // Declared before the writer, so the file is still open when the writer's destructor writes
    // the rest.
    TEngineFile file(Engine);
    file.FileName = File();
    file.CreateNew();
    TTextLineWriter writer(file);
    writer.WriteLine("a");
    writer.WriteLine(longLine);
    writer.WriteLine(fitting);
    writer.WriteLine("");
    writer.WriteLine("b");
    // Not flushed: the writer's end writes what it gathered.
  }
  EXPECT_EQ(FileBytes(File()), "a\r\n" + longLine + "\r\n" + fitting + "\r\n\r\nb\r\n");
}

TEST_F(CursorTextTransferTest, WideStringsAreWrittenInTheTableCodePage) {
  TTableStructure structure;
  structure.Fields = {MakeField(1, "ID", dt::Integer, 0, 0), MakeField(2, "Wide", dt::String, 10, 0, st::WideString)};
  structure.Indexes = {TIndexDescriptor()};
  CreateTableFiles(*Folder, "w", {}, structure, {}, {});
  CreateTableFiles(*Folder, "x", {}, structure, {}, {});
  const std::vector<std::uint8_t> units = {0xE9, 0, 't', 0, 0xAC, 0x20, 0, 0};  // é t €
  {
    auto source = Open("w");
    std::vector<std::uint8_t> image(source->GetRecordSize(), 0);
    std::uint8_t id[4];
    WriteI32LE(id, 1);
    Put(*source, image, 1, id);
    Put(*source, image, 2, units.data());
    source->AppendRecord(image.data());
    // Each character becomes a single byte of the code page: the units 00E9 and 20AC are written
    // as E9 and 80.
    ASSERT_EQ(source->ExportTable(File(), {}, AllFields(*source)), 1);
    EXPECT_EQ(FileBytes(File()), "1,\"\xE9t\x80\"\r\n");
  }
  auto target = Open("x");
  std::vector<const TFieldDescriptor*> fields = AllFields(*target);
  ASSERT_EQ(target->ImportTable(File(), {}, fields), 1);
  std::vector<std::uint8_t> record(target->GetRecordSize(), 0);
  target->SetToBegin();
  ASSERT_EQ(target->GetNextRecord(record.data()), ReadOK);
  // Filled with 0xFF so that the comparison of eight bytes also proves the terminating zero unit
  // was written by the read and was not there before.
  std::vector<std::uint8_t> value(FieldValueSize(target->GetFieldDesc(2)), 0xFF);
  EXPECT_FALSE(target->GetFieldValue(2, record, value.data()));
  EXPECT_EQ(std::vector<std::uint8_t>(value.begin(), value.begin() + 8), units);
}

// Floats are written in the fewest digits that read back to the same
// value, so an export and an import give each one back bit for bit.
TEST_F(CursorTextTransferTest, FloatsComeBackBitForBit) {
  // Holds values that break shorter output or careless parsing: a sum that needs 17 digits, a
  // whole number beyond 2^53, negative zero, and the smallest and largest magnitudes of a double.
  const double values[] = {0.1 + 0.2, 123456789.123456789, 9007199254740993.0, -0.0, 4.9406564584124654e-324,
                           1.7976931348623157e308, -2.2250738585072014e-308, 1.0 / 3};
  auto source = Open("t");
  std::int32_t id = 0;
  for (const double value : values) {
    TRow row;
    row.ID = ++id;
    row.Price = value;
    Append(*source, row);
  }
  for (const char separator : {'.', ','}) {
    SCOPED_TRACE(separator);
    // The delimiter is ';' so that neither decimal separator coincides with it.
    const TTextTransferOptions options{.Delimiter = ';', .DecimalSeparator = separator};
    ASSERT_EQ(source->ExportTable(File(), options, Fields(*source, {kID, kPrice})), id);
    const std::string text = FileBytes(File());
    EXPECT_NE(text.find(separator == '.' ? "0.30000000000000004" : "0,30000000000000004"), std::string::npos) << text;
    Create(*Folder, "u");
    auto target = Open("u");
    std::vector<const TFieldDescriptor*> fields = Fields(*target, {kID, kPrice});
    ASSERT_EQ(target->ImportTable(File(), options, fields), id);
    const std::vector<TRow> rows = Rows(*target);
    ASSERT_EQ(rows.size(), std::size(values));
    for (std::size_t i = 0; i < rows.size(); ++i) {
      ASSERT_TRUE(rows[i].Price.has_value());
      // Bytes are compared because == would accept 0.0 for -0.0.
      EXPECT_EQ(std::memcmp(&*rows[i].Price, &values[i], sizeof(double)), 0) << values[i] << " came back as "
                                                                            << *rows[i].Price;
    }
  }
}

// "nn" is the minutes in a time format, as the export writes them; text
// the format leaves unread is an invalid value, never dropped.
TEST_F(CursorTextTransferTest, TimeFormatsReadMinutesFromNnAndRefuseTextTheyLeaveUnread) {
  const TTextTransferOptions minutes{.TimeFormat = "hh:nn"};
  auto target = Open("u");
  // The timestamp takes its date in the default format and its time in "hh:nn", so the option
  // reaches both fields.
  ASSERT_EQ(ImportText(*target, "1,10:11,2020-01-02 23:59\r\n", minutes, {kID, kAt, kStamp}), 1);
  ASSERT_EQ(Rows(*target).size(), 1u);
  EXPECT_EQ(Rows(*target)[0].At, MsOf(10, 11, 0, 0));
  EXPECT_EQ(Rows(*target)[0].Stamp, StampOf(DayOf(2020, 1, 2), MsOf(23, 59, 0, 0)));
  struct TCase {
    const char* Text;
    const char* Format;
    const char* Value;
  };
  // In each case the format matches the start of the value and leaves ":12" or ".345" over. "mm"
  // behaves like "nn" here. The error names the whole value, at column 3 after "2,".
  const TCase cases[] = {{"2,10:11:12\r\n", "hh:nn", "10:11:12"},
                         {"2,10:11:12\r\n", "hh:mm", "10:11:12"},
                         {"2,10:11:12.345\r\n", "hh:nn:ss", "10:11:12.345"}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Format);
    const TRaised raised = RaisedBy([&] { ImportText(*target, c.Text, {.TimeFormat = c.Format}, {kID, kAt}); });
    EXPECT_EQ(raised.Message, std::string(kImportError) + "Invalid expression " + c.Value + " found  in import data");
    EXPECT_EQ(raised.Line, 1);
    EXPECT_EQ(raised.Column, 3);
    EXPECT_EQ(Rows(*target).size(), 1u);
  }

  // Exported with "hh:nn", times of whole minutes come back; a time with
  // seconds is refused by the export rather than written without them.
  auto source = Open("t");
  TRow row;
  row.ID = 1;
  row.At = MsOf(10, 11, 0, 0);
  Append(*source, row);
  ASSERT_EQ(source->ExportTable(File(), minutes, Fields(*source, {kID, kAt})), 1);
  EXPECT_EQ(FileBytes(File()), "1,10:11\r\n");
  // The cursor is released before the table files under it are replaced.
  target.reset();
  Create(*Folder, "u");
  target = Open("u");
  std::vector<const TFieldDescriptor*> fields = Fields(*target, {kID, kAt});
  ASSERT_EQ(target->ImportTable(File(), minutes, fields), 1);
  ASSERT_EQ(Rows(*target).size(), 1u);
  EXPECT_EQ(Rows(*target)[0].At, row.At);
  row.ID = 2;
  row.At = MsOf(10, 11, 12, 0);
  Append(*source, row);
  const TRaised raised = RaisedBy([&] { source->ExportTable(File(), minutes, Fields(*source, {kID, kAt})); });
  EXPECT_EQ(raised.Message, std::string(kExportError) + "Error exporting data value");
  EXPECT_EQ(raised.Field, "At");
  EXPECT_EQ(raised.Line, 2);
}

// A line the import could not read (longer than its buffer with CR LF) is
// refused by the export before it is written: every exported file imports.
TEST_F(CursorTextTransferTest, ExportRefusesLinesTheImportCannotRead) {
  TTableStructure structure;
  for (std::int16_t n = 1; n <= 70; ++n) {
    // Seventy wide text fields are needed, as a single field of 512 characters comes nowhere near
    // the limit, even with each quote doubled.
    structure.Fields.push_back(MakeField(n, "Q" + std::to_string(n), dt::String, 512, 0));
  }
  CreateTableFiles(*Folder, "q", {}, structure, {}, {});
  CreateTableFiles(*Folder, "r", {}, structure, {}, {});
  auto source = Open("q");
  const auto append = [&](std::size_t quotes) {
    std::vector<std::uint8_t> image(source->GetRecordSize(), 0);
    const std::string text(quotes, '"');
    for (std::int16_t n = 1; n <= 70; ++n) Put(*source, image, n, text.c_str());
    source->AppendRecord(image.data());
  };
  // 70 values of 466 quotes: 70 * (2 * 466 + 2) + 69 delimiters = 65,449
  // bytes, which fit with CR LF; 512 quotes make 71,889.
  append(466);
  append(512);
  std::vector<const TFieldDescriptor*> fields = AllFields(*source);
  const TRaised raised = RaisedBy([&] { source->ExportTable(File(), {.Headers = true}, fields); });
  EXPECT_EQ(raised.Code, err::ExportError);
  // Spelled out in full because kExportError names table t and this one is q.
  EXPECT_EQ(raised.Message, "Tarn Engine Error # 11310 An error occurred during the export from the table 'q' - "
                            "Line longer than 65528 bytes with its line end");
  EXPECT_EQ(raised.Line, 3);
  // The lines before it were written and import whole.
  auto target = Open("r");
  // Empty at the start; the import names all 70 columns from the header line that the stopped
  // export left in the file.
  std::vector<const TFieldDescriptor*> read;
  ASSERT_EQ(target->ImportTable(File(), {.Headers = true}, read), 1);
  std::vector<std::uint8_t> record(target->GetRecordSize(), 0);
  // 512 characters and the terminating zero.
  std::vector<std::uint8_t> value(513, 0);
  target->SetToBegin();
  ASSERT_EQ(target->GetNextRecord(record.data()), ReadOK);
  for (std::int16_t n = 1; n <= 70; ++n) {
    ASSERT_FALSE(target->GetFieldValue(n, record, value.data()));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(value.data())), std::string(466, '"')) << n;
  }
}

// A wide character the table's code page lacks has no text in the file:
// the export refuses it, naming the field and the line, instead of
// writing the code page's substitute.
TEST_F(CursorTextTransferTest, ExportRefusesCharactersTheCodePageLacks) {
  TTableStructure structure;
  structure.Fields = {MakeField(1, "ID", dt::Integer, 0, 0), MakeField(2, "Wide", dt::String, 10, 0, st::WideString)};
  structure.Indexes = {TIndexDescriptor()};
  CreateTableFiles(*Folder, "w", {}, structure, {}, {});
  auto source = Open("w");
  const auto append = [&](std::int32_t id, const std::u16string& text) {
    std::vector<std::uint8_t> image(source->GetRecordSize(), 0);
    // Two bytes per UTF-16 unit and two more for the terminating zero unit, which the zero fill
    // provides.
    std::vector<std::uint8_t> units(2 * text.size() + 2, 0);
    for (std::size_t i = 0; i < text.size(); ++i) WriteU16LE(units.data() + 2 * i, text[i]);
    std::uint8_t key[4];
    WriteI32LE(key, id);
    Put(*source, image, 1, key);
    Put(*source, image, 2, units.data());
    source->AppendRecord(image.data());
  };
  append(1, u"caf\u00E9 \u20AC");
  // The first two characters have no place in the code page, while the x and the euro sign do. One
  // missing character is enough to refuse the whole value.
  append(2, u"\u65E5\u672C x\u20AC");
  const TRaised raised = RaisedBy([&] { source->ExportTable(File(), {.Headers = true}, AllFields(*source)); });
  EXPECT_EQ(raised.Code, err::ExportError);
  EXPECT_EQ(raised.Message, "Tarn Engine Error # 11310 An error occurred during the export from the table 'w' - "
                            "Error exporting data value");
  EXPECT_EQ(raised.Field, "Wide");
  EXPECT_EQ(raised.Line, 3);
  // The file keeps the header and the first record, and not even the ID of the refused record is
  // written.
  EXPECT_EQ(FileBytes(File()), "ID,Wide\r\n1,\"caf\xE9 \x80\"\r\n");
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn

/*
 * Checks how TFieldAccess puts values into a record image and gets them back. Helpers build a
 * field descriptor, a record of just the right size and the expected slot bytes, and the tests
 * write through the access object, compare the raw bytes and read the value again. A field takes a
 * null flag byte at its offset and its value right behind it, and a read returns true when the
 * value is null. Text is cut, trimmed and converted, booleans are normalised, and system and
 * computed fields have write rules of their own. The last test covers slots that do not fit the
 * record.
 */
#include "engine/cursor/FieldAccess.h"

#include <cstring>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/base/LittleEndian.h"
#include "engine/storage/DataTypes.h"
#include "engine/storage/RecordImage.h"
#include "support/EngineErrorCode.h"

namespace tarn {
namespace {
namespace BELVANE_UNITY_ID {

using Bytes = std::vector<std::uint8_t>;

constexpr TLocaleId kTurkish = 0x041F;  // code page 1254: dotted capital I is 0xDD, dotless small i 0xFD

// Builds a descriptor as a table with this single field would have it. Type, subtype and size have
// to be set before the two physical calls, which derive the slot size and scale from them. It is
// returned by value, so a test can alter its copy.
TFieldDescriptor Field(TEngineDataType type, TEngineSubType subType = st::None, std::uint16_t size = 0,
                       TFieldCharCase charCase = TFieldCharCase::fcNoChange) {
  TFieldDescriptor f;
  f.FieldNumber = 1;
  f.FieldName = "Value";
  f.DataType = type;
  f.SubType = subType;
  f.Size = size;
  f.CharCase = charCase;
  SetFieldPhysicalSize(f);
  SetFieldPhysicalScale(f);
  f.Offset = RecordFieldsOffset;
  return f;
}

// A record holding one field at offset 25, sized exactly as a table of that
// field would be, every byte 0xAA so that a write that leaves stale bytes
// shows. The sanitizer build catches any access outside it.
Bytes RecordFor(const TFieldDescriptor& f) {
  const std::uint32_t size = ComputeRecordSize({f}, {});
  return Bytes(size, 0xAA);
}

// The byte at Offset is the null flag and is left out. For a text of size 10 the result is the 11
// bytes 26 to 36.
Bytes Slot(const Bytes& record, const TFieldDescriptor& f) {
  return Bytes(record.begin() + f.Offset + 1, record.begin() + f.Offset + 1 + f.PhysicalSize);
}

// The value as a caller passes it, ended by a zero byte, since WriteFieldValue gets a bare pointer
// without a length.
Bytes Text(const std::string& text) {
  Bytes bytes(text.begin(), text.end());
  bytes.push_back(0);
  return bytes;
}

// The stored form of a text in a slot of size bytes: the text, then zeros.
Bytes StoredText(const std::string& text, std::size_t size) {
  // The text must not be longer than size, because the copy is not bounded by it.
  Bytes bytes(size, 0);
  std::memcpy(bytes.data(), text.data(), text.size());
  return bytes;
}

// Puts the low byte of a unit first, so 0x0100 becomes the bytes 00 01, and ends the text with a
// zero unit.
Bytes Wide(std::initializer_list<std::uint16_t> units) {
  Bytes bytes;
  for (std::uint16_t u : units) {
    bytes.push_back(static_cast<std::uint8_t>(u & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(u >> 8));
  }
  bytes.push_back(0);
  bytes.push_back(0);
  return bytes;
}

// Resizing can also shorten: four units and their terminator take 10 bytes, while the slot of a
// four-unit field has 9, so one of the two closing zero bytes drops off.
Bytes StoredWide(std::initializer_list<std::uint16_t> units, std::size_t size) {
  Bytes bytes = Wide(units);
  bytes.resize(size, 0);
  return bytes;
}

// Every character becomes one unit with a zero high byte, which is right for ASCII text.
Bytes WideOf(const std::string& ascii) {
  Bytes bytes;
  for (char c : ascii) {
    bytes.push_back(static_cast<std::uint8_t>(c));
    bytes.push_back(0);
  }
  bytes.push_back(0);
  bytes.push_back(0);
  return bytes;
}

Bytes StoredWideOf(const std::string& ascii, std::size_t size) {
  Bytes bytes = WideOf(ascii);
  bytes.resize(size, 0);
  return bytes;
}

// The type argument fixes how many bytes result: Stored<std::int16_t>(-7) gives two and
// Stored<std::int32_t>(-7) gives four.
template <typename T>
Bytes Stored(T v) {
  Bytes bytes(sizeof v);
  std::memcpy(bytes.data(), &v, sizeof v);
  return bytes;
}

// One text conversion: value is what the caller passes, terminator included, stored is the entire
// slot expected afterwards with its zero padding, and hasValue is the expected state of the null
// flag.
struct TextCase {
  const char* name;
  TEngineSubType subType;
  std::uint16_t size;
  TFieldCharCase charCase;
  TLocaleId locale;
  Bytes value;
  Bytes stored;
  bool hasValue;
};

// Runs each case against a fresh record. Comparing the complete slot, padding included, catches
// bytes left over from the 0xAA fill behind a short text.
void ExpectStores(const std::vector<TextCase>& cases) {
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.name);
    const TFieldDescriptor f = Field(dt::String, c.subType, c.size, c.charCase);
    Bytes record = RecordFor(f);
    TFieldAccess access(c.locale, {.Table = "T"});
    access.WriteFieldValue(f, record, false, false, c.value.data());
    EXPECT_EQ(Slot(record, f), c.stored);
    EXPECT_EQ(record[f.Offset], c.hasValue ? 1 : 0);
    // The second fill value differs from the one in the record, so a byte the read fails to copy
    // shows up as 0xEE. A null text still copies its zeros.
    Bytes read(f.PhysicalSize, 0xEE);
    EXPECT_EQ(access.ReadFieldValue(f, record, read.data()), !c.hasValue);
    EXPECT_EQ(read, c.stored);
  }
}

constexpr auto NoCase = TFieldCharCase::fcNoChange;
constexpr auto Lower = TFieldCharCase::fcLowerCase;
constexpr auto Upper = TFieldCharCase::fcUpperCase;

// The order of the steps decides the result. "abcdefghi  xyz" is first cut to ten characters,
// "abcdefghi " with one blank at the end, and then trimmed to nine. Trimming first would have left
// that blank in. Null is decided on what remains, which is why blanks alone are null in a plain
// text but a value in a CHAR field, where nothing is trimmed.
TEST(FieldAccess, StringsAreCutTrimmedAndCaseConverted) {
  ExpectStores({
      {"trailing blanks go", st::None, 10, NoCase, 0, Text("abc  "), StoredText("abc", 11), true},
      {"a CHAR field keeps them", st::FixedChar, 10, NoCase, 0, Text("abc  "), StoredText("abc  ", 11), true},
      {"leading blanks stay", st::None, 10, NoCase, 0, Text("  abc"), StoredText("  abc", 11), true},
      {"cut to the declared size", st::None, 10, NoCase, 0, Text("abcdefghijkl"), StoredText("abcdefghij", 11), true},
      {"cut first, then trimmed", st::None, 10, NoCase, 0, Text("abcdefghi  xyz"), StoredText("abcdefghi", 11),
       true},
      {"a CHAR field is cut too", st::FixedChar, 4, NoCase, 0, Text("ab   cd"), StoredText("ab  ", 5), true},
      {"the empty text is null", st::None, 10, NoCase, 0, Text(""), StoredText("", 11), false},
      {"blanks only are null", st::None, 10, NoCase, 0, Text("   "), StoredText("", 11), false},
      {"blanks in a CHAR field are a value", st::FixedChar, 10, NoCase, 0, Text("   "), StoredText("   ", 11), true},
      {"the empty CHAR text is null", st::FixedChar, 10, NoCase, 0, Text(""), StoredText("", 11), false},
      {"upper case", st::None, 10, Upper, 0, Text("Smith"), StoredText("SMITH", 11), true},
      {"lower case", st::None, 10, Lower, 0, Text("Smith"), StoredText("smith", 11), true},
      {"a GUID is a string", st::Guid, 38, Upper, 0, Text("{a0b1}"), StoredText("{A0B1}", 39), true},
      // Locale 0 maps by the fixed Windows-1252 table; sharp s has no
      // one-character capital and stays.
      {"locale 0 upper-cases 1252 letters", st::None, 10, Upper, 0, Text("\xE9t\xE9 \xDF\xFF"),
       StoredText("\xC9T\xC9 \xDF\x9F", 11), true},
      {"locale 0 maps by the 1252 table", st::None, 10, Upper, 0, Text("i"), StoredText("I", 11), true},
      {"Turkish upper case dots the I", st::None, 10, Upper, kTurkish, Text("iI"), StoredText("\xDDI", 11), true},
      {"Turkish lower case drops the dot", st::None, 10, Lower, kTurkish, Text("iI"), StoredText("i\xFD", 11), true},
  });
}

// Sizes count units here, not bytes: a field of 4 units has a slot of 4 * 2 + 1 = 9 bytes, and one
// of 10 units has 21. Cutting and trimming work on whole units. The unit 0x2000 at the end of a
// text stays, although Unicode counts it as a space, while ordinary blanks are removed.
TEST(FieldAccess, WideStringsAreCutTrimmedAndCaseConvertedByUnits) {
  ExpectStores({
      {"trailing blank units go", st::WideString, 10, NoCase, 0, WideOf("abc  "), StoredWideOf("abc", 21), true},
      // A unit with a zero byte is text; only a zero unit ends it.
      {"units with zero bytes", st::WideString, 4, NoCase, 0, Wide({0x0100, 'a', 0x2000}),
       StoredWide({0x0100, 'a', 0x2000}, 9), true},
      {"cut to the declared units", st::WideString, 4, NoCase, 0, WideOf("abcdef"), StoredWideOf("abcd", 9), true},
      {"cut first, then trimmed", st::WideString, 4, NoCase, 0, WideOf("ab  cd"), StoredWideOf("ab", 9), true},
      {"the empty text is null", st::WideString, 4, NoCase, 0, WideOf(""), StoredWideOf("", 9), false},
      {"blank units only are null", st::WideString, 4, NoCase, 0, WideOf("  "), StoredWideOf("", 9), false},
      {"upper case", st::WideString, 10, Upper, 0, WideOf("Smith"), StoredWideOf("SMITH", 21), true},
      {"lower case", st::WideString, 10, Lower, 0, WideOf("Smith"), StoredWideOf("smith", 21), true},
      // Beyond any code page: a with diaeresis, omega, Cyrillic de; sharp s
      // (whose capital is two letters) stays.
      {"case beyond Latin-1", st::WideString, 4, Upper, 0, Wide({0x00E4, 0x03C9, 0x0434, 0x00DF}),
       StoredWide({0x00C4, 0x03A9, 0x0414, 0x00DF}, 9), true},
      {"locale 0 maps by the root rules", st::WideString, 4, Upper, 0, WideOf("i"), StoredWideOf("I", 9), true},
      {"Turkish upper case dots the I", st::WideString, 4, Upper, kTurkish, WideOf("iI"), StoredWide({0x0130, 'I'}, 9),
       true},
      {"Turkish lower case drops the dot", st::WideString, 4, Lower, kTurkish, WideOf("iI"),
       StoredWide({'i', 0x0131}, 9), true},
  });
}

// A boolean takes two bytes, and any value but zero becomes 1.
TEST(FieldAccess, BooleansAreStoredAsOneOrZero) {
  const TFieldDescriptor f = Field(dt::Boolean);
  TFieldAccess access(0, {.Table = "T"});
  // 0x0100 has a zero low byte, so a check of the first byte alone would wrongly store it as
  // false.
  const struct {
    std::uint16_t written;
    std::uint16_t stored;
  } cases[] = {{255, 1}, {1, 1}, {0x0100, 1}, {0xFFFF, 1}, {0, 0}};
  for (const auto& c : cases) {
    Bytes record = RecordFor(f);
    access.WriteFieldValue(f, record, false, false, Stored<std::uint16_t>(c.written).data());
    std::uint16_t read = 0xEEEE;
    // FALSE is a value, not null.
    EXPECT_FALSE(access.ReadFieldValue(f, record, reinterpret_cast<std::uint8_t*>(&read))) << c.written;
    EXPECT_EQ(read, c.stored) << c.written;
    EXPECT_EQ(record[f.Offset], 1);
  }
}

TEST(FieldAccess, OtherTypesStoreTheirBytesAsGiven) {
  // 1999-12-31 is day 730119; 13:45:30.250 is 49530250 ms.
  Bytes bcd(34, 0);
  bcd[0] = 4;
  bcd[1] = 2;
  bcd[2] = 0x12;
  bcd[3] = 0x34;
  // The timestamp combines the other two values: 730119 days of 86400000 ms plus 49530250 ms is
  // 63082331130250, which a double holds exactly. The byte fields contain zeros in the middle and
  // at the end, because for them a zero does not end the value as it does in text.
  const struct {
    const char* name;
    TFieldDescriptor field;
    Bytes value;
  } cases[] = {
      {"date", Field(dt::Date), Stored<std::int32_t>(730119)},
      {"time", Field(dt::Time), Stored<std::int32_t>(49530250)},
      {"timestamp", Field(dt::Timestamp), Stored<double>(730119.0 * 86400000.0 + 49530250.0)},
      {"small integer", Field(dt::SmallInt), Stored<std::int16_t>(-32768)},
      {"integer", Field(dt::Integer), Stored<std::int32_t>(-7)},
      {"word", Field(dt::Word), Stored<std::uint16_t>(65535)},
      {"large integer", Field(dt::LargeInt), Stored<std::int64_t>(-5000000000)},
      {"float", Field(dt::Float), Stored<double>(-0.125)},
      {"money", Field(dt::Float, st::Money), Stored<double>(19.99)},
      {"BCD", Field(dt::BCD), bcd},
      {"bytes", Field(dt::Bytes, st::None, 5), Bytes{0, 0xFF, 0, 7, 0}},
      {"variable bytes", Field(dt::VarBytes, st::None, 6), Bytes{3, 0, 'a', 0, 'c', 0}},
      {"zero bytes are a value", Field(dt::Bytes, st::None, 3), Bytes{0, 0, 0}},
  };
  TFieldAccess access(0, {.Table = "T"});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The write takes as many bytes as the field has and gets no length, so a shorter value in the
    // table above would be read past its end.
    ASSERT_EQ(c.value.size(), c.field.PhysicalSize);
    Bytes record = RecordFor(c.field);
    const Bytes before = record;
    access.WriteFieldValue(c.field, record, false, false, c.value.data());
    EXPECT_EQ(record[c.field.Offset], 1);
    EXPECT_EQ(Slot(record, c.field), c.value);
    // Nothing outside the slot changes.
    const std::size_t end = c.field.Offset + 1u + c.field.PhysicalSize;
    // For the five-byte field the flag is byte 25 and the value 26 to 30, so the comparison covers
    // 0 to 24 and everything from 31 on. The flag is left out because writing changes it to 1.
    EXPECT_TRUE(std::equal(record.begin(), record.begin() + c.field.Offset, before.begin()));
    EXPECT_TRUE(std::equal(record.begin() + end, record.end(), before.begin() + end));
    Bytes read(c.field.PhysicalSize, 0xEE);
    EXPECT_FALSE(access.ReadFieldValue(c.field, record, read.data()));
    EXPECT_EQ(read, c.value);
  }
}

// The null argument is false throughout, so it is the missing value pointer that makes the field
// null.
TEST(FieldAccess, WritingNothingStoresNullAndZeroes) {
  TFieldAccess access(0, {.Table = "T"});
  for (TFieldDescriptor f : {Field(dt::String, st::None, 10), Field(dt::String, st::WideString, 4), Field(dt::Integer),
                             Field(dt::Boolean), Field(dt::BCD), Field(dt::Bytes, st::None, 7)}) {
    SCOPED_TRACE(int(f.DataType));
    Bytes record = RecordFor(f);
    access.WriteFieldValue(f, record, false, false, nullptr);
    EXPECT_EQ(record[f.Offset], 0);
    // The slot is cleared along with the flag, so no old value stays behind in the record under a
    // null field.
    EXPECT_EQ(Slot(record, f), Bytes(f.PhysicalSize, 0));
    Bytes read(f.PhysicalSize, 0xEE);
    EXPECT_TRUE(access.ReadFieldValue(f, record, read.data()));
    EXPECT_EQ(read, Bytes(f.PhysicalSize, 0));
    // Only the flag is asked for.
    EXPECT_TRUE(access.ReadFieldValue(f, record));
  }
}

// A BLOB slot has the flag at 25, the reference at 26 to 29 and a version stamp at 30 to 33. The
// flag follows the sign of the reference: zero is null, a positive one is a value, and for a
// negative one the caller's null argument decides.
TEST(FieldAccess, BlobReferencesAndTheirNullFlag) {
  const TFieldDescriptor f = Field(dt::Blob, st::Memo);
  // The size a caller has to provide covers the reference alone, not the stamp behind it.
  ASSERT_EQ(FieldValueSize(f), 4u);
  TFieldAccess access(0, {.Table = "T"});
  const struct {
    std::int32_t reference;
    bool isNull;
    std::uint8_t flag;
  } cases[] = {
      {0, false, 0},   // empty
      {7, false, 1},   // a stored chain, whatever the caller says
      {7, true, 1},
      {-3, false, 1},  // an open buffer: null as the caller says
      {-3, true, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reference);
    Bytes record = RecordFor(f);
    WriteI32LE(record.data() + f.Offset + 5, 0x01020304);  // version stamp
    // With reference -3 and a null argument of true the flag becomes 0, yet the reference is
    // stored as given. With 7 the same argument changes nothing.
    access.WriteFieldValue(f, record, c.isNull, false, Stored<std::int32_t>(c.reference).data());
    EXPECT_EQ(record[f.Offset], c.flag);
    EXPECT_EQ(ReadI32LE(record.data() + f.Offset + 1), c.reference);
    EXPECT_EQ(ReadI32LE(record.data() + f.Offset + 5), 0x01020304);
    // A read copies the reference alone.
    Bytes read(8, 0xEE);
    EXPECT_EQ(access.ReadFieldValue(f, record, read.data()), c.flag == 0);
    // Bytes 26 to 29 are the reference, and the four bytes behind them in the caller's buffer must
    // stay untouched.
    EXPECT_EQ(read, (Bytes{record[26], record[27], record[28], record[29], 0xEE, 0xEE, 0xEE, 0xEE}));
  }
  // Null zeroes the reference and keeps the stamp.
  Bytes record = RecordFor(f);
  WriteI32LE(record.data() + f.Offset + 5, 0x01020304);
  access.WriteFieldValue(f, record, false, false, nullptr);
  EXPECT_EQ(record[f.Offset], 0);
  EXPECT_EQ(ReadI32LE(record.data() + f.Offset + 1), 0);
  EXPECT_EQ(ReadI32LE(record.data() + f.Offset + 5), 0x01020304);
}

// RecordID and RecordHash have no null flag, so a read reports a value whatever their bytes hold,
// and a write to them is silently ignored.
TEST(FieldAccess, SystemFieldsAreReadWithoutFlagAndNeverWritten) {
  const TFieldDescriptor id = MakeRecordIDField();
  const TFieldDescriptor hash = MakeRecordHashField();
  Bytes record(32, 0);
  TRecordImage(record.data()).SetRecordID(0);
  // Sixteen different bytes, so that a shifted or shortened copy of the hash cannot pass.
  for (std::size_t i = 0; i < RecordHashSize; ++i) record[RecordHashOffset + i] = static_cast<std::uint8_t>(i + 1);
  TFieldAccess access(0, {.Table = "T"});

  // RecordID 0 is a value all the same.
  std::int32_t value = -1;
  EXPECT_FALSE(access.ReadFieldValue(id, record, reinterpret_cast<std::uint8_t*>(&value)));
  EXPECT_EQ(value, 0);
  TRecordImage(record.data()).SetRecordID(2147483647);
  EXPECT_FALSE(access.ReadFieldValue(id, record, reinterpret_cast<std::uint8_t*>(&value)));
  EXPECT_EQ(value, 2147483647);
  Bytes digest(16, 0);
  EXPECT_FALSE(access.ReadFieldValue(hash, record, digest.data()));
  // The hash occupies bytes 9 to 24 of the record.
  EXPECT_EQ(digest, Bytes(record.begin() + 9, record.begin() + 25));

  const Bytes before = record;
  // The fourth argument forces a write into computed fields, but it opens no way into system
  // fields.
  access.WriteFieldValue(id, record, false, true, Stored<std::int32_t>(5).data());
  access.WriteFieldValue(hash, record, false, true, Bytes(16, 0xFF).data());
  access.WriteFieldValue(id, record, true, true, nullptr);
  EXPECT_EQ(record, before);
}

// Writing an ordinary field runs the hook afterwards, and the hook fills the computed field in the
// same record image.
TEST(FieldAccess, ComputedFieldsAreWrittenOnlyWhenForcedAndRecomputedAfterOtherWrites) {
  TFieldDescriptor stored = Field(dt::Integer);
  TFieldDescriptor computed = Field(dt::Integer);
  computed.FieldNumber = 2;
  computed.Computed = true;
  // The first field takes five bytes, its flag and a four-byte integer, so the second one starts
  // at 25 + 5 = 30.
  computed.Offset = static_cast<std::uint16_t>(stored.Offset + 5);
  Bytes record(40, 0);
  TFieldAccess access(0, {.Table = "T"});
  int recomputed = 0;
  // The hook writes the computed field as the stored one plus 1, as the
  // cursor's expression evaluation would.
  access.SetComputeFields([&](std::span<std::uint8_t> image) {
    ++recomputed;
    std::int32_t v = 0;
    const bool isNull = access.ReadFieldValue(stored, image, reinterpret_cast<std::uint8_t*>(&v));
    const std::int32_t result = v + 1;
    // Force is needed here, as the write would otherwise be ignored. The temporary bytes live
    // until the call has returned, which is long enough for the pointer into them.
    access.WriteFieldValue(computed, image, false, true, isNull ? nullptr : Stored(result).data());
  });

  // Writing 41 makes the hook store 42 in the second field.
  access.WriteFieldValue(stored, record, false, false, Stored<std::int32_t>(41).data());
  EXPECT_EQ(recomputed, 1);
  EXPECT_EQ(ReadI32LE(record.data() + computed.Offset + 1), 42);
  EXPECT_EQ(record[computed.Offset], 1);

  // Without Force a computed field keeps what the expression gave it.
  access.WriteFieldValue(computed, record, false, false, Stored<std::int32_t>(7).data());
  EXPECT_EQ(ReadI32LE(record.data() + computed.Offset + 1), 42);
  EXPECT_EQ(recomputed, 1);

  // Null passes through: the hook finds the first field null and hands on a null pointer, so the
  // computed field becomes null as well.
  access.WriteFieldValue(stored, record, false, false, nullptr);
  EXPECT_EQ(recomputed, 2);
  EXPECT_EQ(record[computed.Offset], 0);
}

// A descriptor whose slot reaches past the record must raise before a byte
// of the record, or beyond it, is touched.
TEST(FieldAccess, DescriptorReachingPastTheRecordRaisesBuffersCorrupt) {
  TFieldAccess access(0, {.Database = "/data", .Table = "T"});
  // recordSize is too small for the field, in most cases by a single byte, which pins the check to
  // the exact border.
  struct Case {
    const char* name;
    TFieldDescriptor field;
    std::size_t recordSize;
    std::size_t fittingSize;  // the smallest record the slot fits, 0 for none
  };
  TFieldDescriptor text = Field(dt::String, st::None, 10);  // slot 25 .. 36
  TFieldDescriptor farText = text;
  // The largest offset a descriptor can hold. Adding the flag and the 11 bytes of the slot gives
  // 65547, which would wrap round to 11 in sixteen bits and seem to fit.
  farText.Offset = 65535;
  TFieldDescriptor blob = Field(dt::Blob);  // slot 25 .. 33, of which the read takes 26 .. 29
  // The slot has 256 * 2 + 1 = 513 bytes, so the record needs 25 + 1 + 513 = 539.
  TFieldDescriptor wide = Field(dt::String, st::WideString, 256);
  const Case cases[] = {
      {"one byte short", text, 36, 37},
      {"flag alone inside", text, 26, 37},
      {"offset past the end", farText, 40, 0},
      {"a BLOB slot covers its stamp", blob, 33, 34},
      {"a wide text of 513 bytes", wide, 538, 539},
      {"RecordHash in a short record", MakeRecordHashField(), 24, 25},
      {"RecordID in a short record", MakeRecordIDField(), 8, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes record(c.recordSize, 0xAA);
    const Bytes before = record;
    // Longer than the largest slot and ended by a zero, so the source can be read in full
    // whichever field is written.
    Bytes value(600, 'x');
    value.back() = 0;
    Bytes read(600, 0xEE);
    // Caught by hand because message and database name are checked as well as the code. Reaching
    // the line after the read means that nothing was raised.
    try {
      access.ReadFieldValue(c.field, record, read.data());
      ADD_FAILURE() << "read";
    } catch (const ETarnEngineError& e) {
      EXPECT_EQ(e.ErrorCode, err::DataBuffersCorrupt);
      EXPECT_STREQ(e.what(), "Tarn Engine Error # 8962 Data record buffers corrupt in the table 'T'");
      EXPECT_EQ(e.ErrorDatabaseName, "/data");
    }
    // The caller's buffer must be as untouched as the record, so the check has to come before the
    // first byte is copied.
    EXPECT_EQ(read, Bytes(600, 0xEE));
    if (IsSystemField(c.field)) continue;  // never written, so never checked
    EXPECT_EQ(testing::ErrorCodeOf([&] { access.WriteFieldValue(c.field, record, false, false, value.data()); }),
              err::DataBuffersCorrupt);
    // Storing null needs no value but would still clear the slot, so it has to pass the same
    // check.
    EXPECT_EQ(testing::ErrorCodeOf([&] { access.WriteFieldValue(c.field, record, false, false, nullptr); }),
              err::DataBuffersCorrupt);
    EXPECT_EQ(record, before);
  }
  // The record that just holds the slot is read and written.
  for (const Case& c : cases) {
    // The far offset has no fitting size within this table and is left out.
    if (c.fittingSize == 0) continue;
    SCOPED_TRACE(c.name);
    Bytes record(c.fittingSize, 0);
    Bytes value(600, 0);
    value[0] = 'a';
    // ErrorCodeOf gives 0 when nothing is raised. For the two system fields the write below also
    // gives 0, because it is ignored and not refused.
    EXPECT_EQ(testing::ErrorCodeOf([&] { access.ReadFieldValue(c.field, record, value.data()); }), 0);
    EXPECT_EQ(testing::ErrorCodeOf([&] { access.WriteFieldValue(c.field, record, false, false, value.data()); }), 0);
  }
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn

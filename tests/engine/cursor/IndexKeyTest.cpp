/*
 * Checks how index keys are compared, using keys built by hand to a known byte layout. The
 * fixture's field descriptors feed both sides: Comparer derives the key length and per-field
 * settings from them, and Key writes matching bytes, so the two must agree on every offset. The
 * tests then compare pairs of keys, whole or up to a given length, and expect -1, 0 or 1. Null
 * flags, descending fields, locale collation, the RecordID suffix and the text-index layout are
 * covered in turn. The last tests cover definitions whose lengths do not match their fields, and
 * the integer comparison.
 */
#include "engine/cursor/IndexKey.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "engine/base/KeyEncoders.h"
#include "engine/storage/DataTypes.h"
#include "engine/storage/FieldKey.h"
#include "support/EngineErrorCode.h"

namespace tarn {
namespace {
namespace BELVANE_UNITY_ID {

using testing::ErrorCodeOf;

constexpr TLocaleId kGerman = 0x0407;

TFieldDescriptor MakeField(std::int16_t number, TEngineDataType type, std::uint16_t size = 0,
                           TEngineSubType subType = st::None) {
  TFieldDescriptor field;
  field.FieldNumber = number;
  field.DataType = type;
  field.SubType = subType;
  field.Size = size;
  // Comes last because the physical size depends on the type, subtype and size set above.
  SetFieldPhysicalSize(field);
  return field;
}

// Name String(10) (key 12), Code Integer (key 5), Wide WIDECHAR(4) (key 10).
class IndexKeyTest : public ::testing::Test {
 protected:
  IndexKeyTest() {
    Fields[1] = MakeField(1, dt::String, 10);
    Fields[2] = MakeField(2, dt::Integer);
    Fields[3] = MakeField(3, dt::String, 4, st::WideString);
  }

  // The lambda holds this and hands out pointers into Fields, so a finder must not outlive the
  // fixture. An unknown number gives null, which the test of refused definitions relies on.
  TFieldByNumber Finder() {
    return [this](std::int16_t number) -> const TFieldDescriptor* {
      auto it = Fields.find(number);
      return it == Fields.end() ? nullptr : &it->second;
    };
  }

  // Builds the definition and its key length together, so that ForIndex finds them consistent. For
  // fields {1, 2} of a non-unique index the length is 4 + 12 + 5 = 21; a unique index has no
  // 4-byte RecordID suffix.
  TIndexKeyComparer Comparer(std::vector<std::int16_t> keyFields, bool unique, TLocaleId locale,
                             std::vector<bool> descending = {}) {
    TIndexDescriptor index;
    index.Name = "ByName";
    index.Unique = unique;
    index.KeyFieldCount = static_cast<std::uint8_t>(keyFields.size());
    std::uint32_t length = unique ? 0 : 4;
    for (std::size_t k = 0; k < keyFields.size(); ++k) {
      index.KeyFields[k] = keyFields[k];
      // A descending list shorter than keyFields leaves the remaining fields as the descriptor has
      // them by default.
      if (k < descending.size()) index.FieldDescending[k] = descending[k] ? 1 : 0;
      // RecordID is no entry of Fields, so its 5 bytes are given here instead of being looked up
      // with at(), which would throw. The + 1 is the null flag.
      length += keyFields[k] == RecordIDFieldNumber ? 5 : GetFieldKeySize(Fields.at(keyFields[k])) + 1;
    }
    index.KeyLength = static_cast<std::uint16_t>(length);
    return TIndexKeyComparer::ForIndex(1, index, Finder(), locale);
  }

  // Key of (Name, Code) with the RecordID suffix; a null pointer is NULL.
  std::vector<std::uint8_t> Key(const char* name, const std::int32_t* code, std::int32_t recordID) {
    // Name takes bytes 0 to 11, Code 12 to 16 and the RecordID 17 to 20. A null field keeps flag 0
    // and zero value bytes.
    std::vector<std::uint8_t> key(12 + 5 + 4, 0);
    if (name != nullptr) {
      key[0] = 1;
      std::vector<std::uint8_t> value(11, 0);
      std::memcpy(value.data(), name, std::strlen(name));
      // This call gets the address of the null flag, while EncodeIntegerKey below gets the address
      // just after it.
      BuildFieldKey(Fields[1], value.data(), key.data(), 0, false);
    }
    if (code != nullptr) {
      key[12] = 1;
      EncodeIntegerKey(*code, key.data() + 13);
    }
    // The suffix has no null flag, so its four bytes start right after Code.
    EncodeIntegerKey(recordID, key.data() + 17);
    return key;
  }

  std::map<std::int16_t, TFieldDescriptor> Fields;
};

int Cmp(const TIndexKeyComparer& keys, const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b,
        std::uint32_t length) {
  return keys.Compare(a.data(), b.data(), length);
}

TEST_F(IndexKeyTest, NullSortsFirstAscendingAndLastDescending) {
  const std::int32_t seven = 7;
  const std::int32_t minus = -2000000000;
  for (TLocaleId locale : {TLocaleId{0}, kGerman}) {
    SCOPED_TRACE(locale);
    TIndexKeyComparer up = Comparer({1, 2}, false, locale);
    TIndexKeyComparer down = Comparer({1, 2}, false, locale, {true, true});
    // A null name against the lowest text, a null code against the lowest number.
    EXPECT_EQ(Cmp(up, Key(nullptr, &seven, 1), Key("", &seven, 1), 21), -1);
    // The flag at byte 12 decides here: 0 for null against 1 for a value, before any byte of the
    // number is looked at.
    EXPECT_EQ(Cmp(up, Key("A", nullptr, 1), Key("A", &minus, 1), 21), -1);
    EXPECT_EQ(Cmp(down, Key(nullptr, &seven, 1), Key("", &seven, 1), 21), 1);
    EXPECT_EQ(Cmp(down, Key("A", nullptr, 1), Key("A", &minus, 1), 21), 1);
    // Descending turns value order round too, but never the RecordID suffix.
    EXPECT_EQ(Cmp(down, Key("B", &seven, 1), Key("A", &seven, 1), 21), -1);
    EXPECT_EQ(Cmp(down, Key("A", &minus, 1), Key("A", &seven, 1), 21), 1);
    // Name and Code are equal, so only the suffix differs; 1 against 2 gives -1 even though both
    // fields are descending.
    EXPECT_EQ(Cmp(down, Key("A", &seven, 1), Key("A", &seven, 2), 21), -1);
  }
}

TEST_F(IndexKeyTest, PartialLengthsCompareOnlyTheirBytes) {
  const std::int32_t one = 1;
  const std::int32_t two = 2;
  for (TLocaleId locale : {TLocaleId{0}, kGerman}) {
    SCOPED_TRACE(locale);
    TIndexKeyComparer keys = Comparer({1, 2}, false, locale);
    // The names differ at the third letter, and the codes run the other way (2 against 1), so a
    // result shows which field decided it.
    const auto smith = Key("SMITH", &two, 9);
    const auto smyth = Key("SMYTH", &one, 3);
    struct Case {
      std::uint32_t Length;
      int Expected;
    };
    // Flag + "SM" equal; the third character decides; past the name the code.
    for (const Case& c : {Case{0, 0}, Case{1, 0}, Case{3, 0}, Case{4, -1}, Case{21, -1}}) {
      // Length 4 takes in the flag and "SMI" against "SMY", giving -1. At 21 the code 2 > 1 is in
      // reach too, but the name has already decided.
      EXPECT_EQ(Cmp(keys, smith, smyth, c.Length), c.Expected) << c.Length;
    }
    const auto smith5 = Key("SMITH", &one, 5);
    // Twelve bytes end exactly at the name, so the different codes do not count.
    EXPECT_EQ(Cmp(keys, smith, smith5, 12), 0);
    EXPECT_EQ(Cmp(keys, smith, smith5, 17), 1);   // codes 2 > 1
    const auto sameCode = Key("SMITH", &two, 5);
    EXPECT_EQ(Cmp(keys, smith, sameCode, 17), 0);  // the suffix is outside
    EXPECT_EQ(Cmp(keys, smith, sameCode, 21), 1);  // RecordID 9 > 5
    EXPECT_EQ(Cmp(keys, smith, sameCode, 1000), 1);  // never past the key
  }
}

TEST_F(IndexKeyTest, LocaleCollatesTextButNotOtherFields) {
  // The two codes are the letters 'A' and 'a' as numbers. Collating the Integer field as text
  // could order them differently from their bytes, which the last check would show.
  const std::int32_t a = 0x41;
  const std::int32_t lowerA = 0x61;
  TIndexKeyComparer bytes = Comparer({1, 2}, false, 0);
  TIndexKeyComparer german = Comparer({1, 2}, false, kGerman);
  // 'a' (0x61) sorts after 'B' (0x42) by bytes, before it by collation.
  EXPECT_EQ(Cmp(bytes, Key("a", &a, 1), Key("B", &a, 1), 21), 1);
  EXPECT_EQ(Cmp(german, Key("a", &a, 1), Key("B", &a, 1), 21), -1);
  // Case-sensitive: abc and ABC differ under the locale ...
  EXPECT_NE(Cmp(german, Key("abc", &a, 1), Key("ABC", &a, 1), 12), 0);
  // ... while the Integer field stays in byte order under it.
  EXPECT_EQ(Cmp(german, Key("x", &lowerA, 1), Key("x", &a, 1), 17), 1);
}

TEST_F(IndexKeyTest, CaseInsensitiveKeysOfAbcAndABCAreEqual) {
  // The comparer is given no case setting, and this locale tells abc from ABC. Equality must
  // therefore come from the keys themselves, built below with the case-insensitive argument set.
  TIndexKeyComparer keys = Comparer({1}, true, kGerman);
  std::vector<std::uint8_t> lower(12, 0), upper(12, 0);
  std::vector<std::uint8_t> value(11, 0);
  std::memcpy(value.data(), "abc", 3);
  lower[0] = 1;
  BuildFieldKey(Fields[1], value.data(), lower.data(), kGerman, true);
  // Both words have three letters, so overwriting the buffer leaves no characters of the first
  // word behind.
  std::memcpy(value.data(), "ABC", 3);
  upper[0] = 1;
  BuildFieldKey(Fields[1], value.data(), upper.data(), kGerman, true);
  EXPECT_EQ(keys.Compare(lower.data(), upper.data()), 0);
}

TEST_F(IndexKeyTest, WideStringsOrderByTheirBytesUnderALocale) {
  TIndexKeyComparer keys = Comparer({3}, true, kGerman);
  // UTF-16LE "a" (61 00) and "B" (42 00): the bytes put B first.
  std::vector<std::uint8_t> a(10, 0), b(10, 0);
  a[0] = b[0] = 1;
  a[1] = 0x61;
  b[1] = 0x42;
  // 0x61 against 0x42 gives 1, whereas collating the letters would put "a" first and give -1.
  EXPECT_EQ(keys.Compare(a.data(), b.data()), 1);
}

TEST_F(IndexKeyTest, TextIndexComparesPrefixWordThenRecordID) {
  TIndexKeyComparer keys = TIndexKeyComparer::ForTextIndex(kGerman);
  EXPECT_TRUE(keys.IsTextIndex());
  EXPECT_EQ(keys.GetKeyLength(), 68);
  auto word = [](std::uint16_t field, const std::string& text, std::int32_t recordID) {
    // 68 bytes: the null flag, a two-byte field number, 61 bytes of word and the 4-byte RecordID
    // at 64.
    std::vector<std::uint8_t> key(68, 0);
    key[0] = 1;
    // The high byte goes first, so comparing bytes orders field numbers by value.
    key[1] = static_cast<std::uint8_t>(field >> 8);
    key[2] = static_cast<std::uint8_t>(field);
    std::memcpy(key.data() + 3, text.data(), std::min<std::size_t>(text.size(), 61));
    EncodeIntegerKey(recordID, key.data() + 64);
    return key;
  };
  // The field number comes before the word: 1 < 2 wins although "zebra" sorts after "apple".
  EXPECT_EQ(keys.Compare(word(1, "zebra", 1).data(), word(2, "apple", 1).data()), -1);
  EXPECT_EQ(keys.Compare(word(1, "apple", 9).data(), word(1, "Banana", 1).data(), 0), -1);  // collation, length ignored
  // A length of 3 would end before the word, yet the RecordIDs 9 and 1 still decide.
  EXPECT_EQ(keys.Compare(word(1, "apple", 9).data(), word(1, "apple", 1).data(), 3), 1);
  // A word filling all 61 bytes has no terminating zero: the suffix follows.
  const std::string full(61, 'q');
  EXPECT_EQ(keys.Compare(word(1, full, 1).data(), word(1, full, 2).data()), -1);
}

TEST_F(IndexKeyTest, DefinitionsThatDoNotAddUpAreRefused) {
  TIndexDescriptor index;
  index.KeyFieldCount = 1;
  index.KeyFields[0] = 2;
  index.Unique = true;
  // One null flag and a four-byte Integer, with no suffix because the index is unique.
  index.KeyLength = 5;
  EXPECT_EQ(ErrorCodeOf([&] { TIndexKeyComparer::ForIndex(1, index, Finder(), 0); }), 0);
  index.KeyLength = 9;  // a suffix the unique index does not have
  EXPECT_EQ(ErrorCodeOf([&] { TIndexKeyComparer::ForIndex(1, index, Finder(), 0); }), err::HeaderCorrupt);
  index.KeyLength = 5;
  index.KeyFields[0] = 7;  // no such field
  EXPECT_EQ(ErrorCodeOf([&] { TIndexKeyComparer::ForIndex(1, index, Finder(), 0); }), err::HeaderCorrupt);
  // The largest fields of a non-unique index still fit a key buffer.
  EXPECT_EQ(ErrorCodeOf([] { TIndexKeyComparer({{4105, false, false}}, 4110, false, 0); }), 0);
  EXPECT_EQ(ErrorCodeOf([] { TIndexKeyComparer({{4106, false, false}}, 4111, false, 0); }), err::HeaderCorrupt);
  // RecordID keys take 5 bytes.
  index.KeyFields[0] = RecordIDFieldNumber;
  EXPECT_EQ(TIndexKeyComparer::ForIndex(0, index, Finder(), 0).GetKeyLength(), 5);
}

TEST(CompareIntegers, AnswersTheSign) {
  EXPECT_EQ(CompareIntegers(-5, 3), -1);
  EXPECT_EQ(CompareIntegers(3, 3), 0);
  // The difference of these two does not fit in 64 bits, so the sign cannot be taken from a
  // subtraction.
  EXPECT_EQ(CompareIntegers(INT64_MAX, INT64_MIN), 1);
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn

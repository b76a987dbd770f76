/*
 * Checks the translation between the engine's field types, a type number with a subtype number,
 * and the dataset's TFieldType, in both directions. It also covers the size rules: defaults,
 * accepted ranges and the size a definition takes from an engine descriptor. Most tests walk a
 * table of cases with EXPECT checks, so a failing row reports itself and the later rows still run.
 * The two directions are not inverses: FmtMemo goes to {3, 22}, which comes back as Memo, and
 * ParadoxOle goes to {3, 0}, which comes back as Blob. The tests share no state.
 */
#include <gtest/gtest.h>

#include <string>

#include "dataset/DatabaseError.h"
#include "engine/components/FieldTypeMapping.h"

namespace tarn {
namespace {
namespace BELVANE_UNITY_ID {

using dataset::TFieldType;

// Type and SubType take plain numbers as well as the dt and st constants, so a row can hold values
// such as 13 or 255.
struct TEngineToFieldCase {
  TEngineDataType Type;
  TEngineSubType SubType;
  TFieldType Expected;
};

// The subtype counts only in combination with certain types. FixedChar or Guid decides the result
// for the byte types too, so Bytes with FixedChar gives FixedChar, but under Blob the same subtype
// changes nothing. An unknown type stays Unknown whatever its subtype, as 255 with Memo shows.
TEST(FieldTypeMappingTest, EngineTypeAndSubTypeGiveTheFieldType) {
  const TEngineToFieldCase cases[] = {
      {dt::String, st::None, TFieldType::String},
      {dt::String, st::FixedChar, TFieldType::FixedChar},
      {dt::String, st::WideString, TFieldType::WideString},
      {dt::String, st::Guid, TFieldType::Guid},
      {dt::Bytes, st::FixedChar, TFieldType::FixedChar},
      {dt::VarBytes, st::Guid, TFieldType::Guid},
      {dt::VarBytes, st::None, TFieldType::VarBytes},
      {dt::Date, st::None, TFieldType::Date},
      {dt::Boolean, st::None, TFieldType::Boolean},
      {dt::SmallInt, st::None, TFieldType::Smallint},
      {dt::Integer, st::None, TFieldType::Integer},
      {dt::Integer, st::AutoInc, TFieldType::AutoInc},
      // Only the integer type takes the auto-increment subtype.
      {13, st::AutoInc, TFieldType::Integer},
      {13, st::None, TFieldType::Integer},
      {dt::Float, st::None, TFieldType::Float},
      {dt::Float, st::Money, TFieldType::Currency},
      {dt::BCD, st::None, TFieldType::BCD},
      {dt::Time, st::None, TFieldType::Time},
      {dt::Timestamp, st::None, TFieldType::DateTime},
      {dt::Word, st::None, TFieldType::Word},
      {dt::LargeInt, st::None, TFieldType::Largeint},
      {19, st::None, TFieldType::Largeint},
      {20, st::None, TFieldType::ADT},
      {23, st::None, TFieldType::DataSet},
      {0, st::None, TFieldType::Unknown},
      {14, st::None, TFieldType::Unknown},
      {17, st::None, TFieldType::Unknown},
      {24, st::None, TFieldType::Unknown},
      {255, st::Memo, TFieldType::Unknown},
      // BLOB subtypes 22 .. 36; others keep Blob.
      {dt::Blob, st::None, TFieldType::Blob},
      {dt::Blob, 21, TFieldType::Blob},
      {dt::Blob, st::Memo, TFieldType::Memo},
      {dt::Blob, 23, TFieldType::Blob},
      {dt::Blob, 24, TFieldType::Memo},
      {dt::Blob, st::Graphic, TFieldType::Graphic},
      {dt::Blob, 33, TFieldType::Memo},
      {dt::Blob, 36, TFieldType::Blob},
      {dt::Blob, 37, TFieldType::Blob},
      {dt::Blob, st::FixedChar, TFieldType::Blob},
  };
  for (const TEngineToFieldCase& c : cases) {
    // The casts make the message show numbers, since a stream writes a char-sized integer as a
    // character.
    EXPECT_EQ(EngineToFieldType(c.Type, c.SubType), c.Expected)
        << "type " << int(c.Type) << " subtype " << int(c.SubType);
  }
}

// Expected is the type and subtype together, compared as one value.
struct TFieldToEngineCase {
  TFieldType Type;
  TEngineFieldType Expected;
};

// Field types without an engine counterpart, such as Variant and TimeStamp, must give {0, 0}, the
// same pair as Unknown; the custom function tests rely on this kind of result to refuse a
// declaration. Cursor does get a type, 17, although 17 translates back to Unknown. The pairs are
// written as numbers, so a changed dt or st constant shows up here.
TEST(FieldTypeMappingTest, FieldTypeGivesTheEngineTypeAndSubType) {
  const TFieldToEngineCase cases[] = {
      {TFieldType::Unknown, {0, 0}},        {TFieldType::String, {1, 0}},      {TFieldType::Smallint, {5, 0}},
      {TFieldType::Integer, {6, 0}},        {TFieldType::Word, {12, 0}},       {TFieldType::Boolean, {4, 0}},
      {TFieldType::Float, {7, 0}},          {TFieldType::Currency, {7, 21}},   {TFieldType::BCD, {8, 0}},
      {TFieldType::Date, {2, 0}},           {TFieldType::Time, {10, 0}},       {TFieldType::DateTime, {11, 0}},
      {TFieldType::Bytes, {9, 0}},          {TFieldType::VarBytes, {15, 0}},   {TFieldType::AutoInc, {6, 29}},
      {TFieldType::Blob, {3, 0}},           {TFieldType::Memo, {3, 22}},       {TFieldType::Graphic, {3, 26}},
      {TFieldType::FmtMemo, {3, 22}},       {TFieldType::ParadoxOle, {3, 0}},  {TFieldType::TypedBinary, {3, 0}},
      {TFieldType::Cursor, {17, 0}},        {TFieldType::FixedChar, {1, 31}},  {TFieldType::WideString, {1, 32}},
      {TFieldType::Largeint, {18, 0}},      {TFieldType::ADT, {20, 0}},        {TFieldType::Array, {21, 0}},
      {TFieldType::Reference, {22, 0}},     {TFieldType::DataSet, {23, 0}},    {TFieldType::OraClob, {3, 0}},
      {TFieldType::Variant, {0, 0}},        {TFieldType::IDispatch, {0, 0}},   {TFieldType::Guid, {1, 50}},
      {TFieldType::TimeStamp, {0, 0}},      {TFieldType::FMTBcd, {0, 0}},
  };
  for (const TFieldToEngineCase& c : cases) {
    const TEngineFieldType engine = FieldTypeToEngine(c.Type);
    // The message spells out both numbers because the test framework may have no readable form for
    // the struct.
    EXPECT_EQ(engine, c.Expected) << dataset::FieldTypeName(c.Type) << " gave " << int(engine.DataType) << ", "
                                  << int(engine.SubType);
  }
}

// Types whose length is not chosen by the user, such as Integer and Memo, default to 0, which is
// also the one size CheckFieldSize accepts for them in the table below.
TEST(FieldTypeMappingTest, DefaultSizesOfNewDefinitions) {
  EXPECT_EQ(DefaultFieldSize(TFieldType::String), 20);
  EXPECT_EQ(DefaultFieldSize(TFieldType::FixedChar), 20);
  EXPECT_EQ(DefaultFieldSize(TFieldType::WideString), 20);
  EXPECT_EQ(DefaultFieldSize(TFieldType::BCD), 4);
  EXPECT_EQ(DefaultFieldSize(TFieldType::Bytes), 16);
  EXPECT_EQ(DefaultFieldSize(TFieldType::VarBytes), 16);
  EXPECT_EQ(DefaultFieldSize(TFieldType::Array), 10);
  EXPECT_EQ(DefaultFieldSize(TFieldType::Guid), 38);
  EXPECT_EQ(DefaultFieldSize(TFieldType::Integer), 0);
  EXPECT_EQ(DefaultFieldSize(TFieldType::Memo), 0);
}

// Fits being false means that an EDatabaseError with one exact message is expected.
struct TSizeCase {
  TFieldType Type;
  int Size;
  bool Fits;
};

// Rows sit on both sides of each limit: string and byte types take 1 to 512, BCD takes 0 to 32,
// and Integer, Memo and Blob take 0 alone. So 512 passes and 513 fails for String, while 0 passes
// for BCD and fails for String.
TEST(FieldTypeMappingTest, CheckFieldSizeRefusesSizesOutsideTheTypesRange) {
  const TSizeCase cases[] = {
      {TFieldType::String, 0, false},   {TFieldType::String, 1, true},     {TFieldType::String, 512, true},
      {TFieldType::String, 513, false}, {TFieldType::FixedChar, 513, false}, {TFieldType::Guid, 38, true},
      {TFieldType::WideString, 0, false}, {TFieldType::Bytes, 512, true},  {TFieldType::VarBytes, 0, false},
      {TFieldType::BCD, 0, true},       {TFieldType::BCD, 32, true},       {TFieldType::BCD, 33, false},
      {TFieldType::BCD, -1, false},     {TFieldType::Integer, 0, true},    {TFieldType::Integer, 4, false},
      {TFieldType::Memo, 0, true},      {TFieldType::Memo, 1000, false},   {TFieldType::Blob, 1, false},
  };
  for (const TSizeCase& c : cases) {
    // Names the row in whatever fails until the end of this pass; the checks below carry no label
    // of their own.
    SCOPED_TRACE(std::string(dataset::FieldTypeName(c.Type)) + " size " + std::to_string(c.Size));
    if (c.Fits) {
      EXPECT_NO_THROW(CheckFieldSize(c.Type, c.Size));
    } else {
      // A try block instead of EXPECT_THROW, because the message is compared as well. ADD_FAILURE
      // is reached only when the call returns normally, and an exception of another type leaves
      // the loop and fails the test.
      try {
        CheckFieldSize(c.Type, c.Size);
        ADD_FAILURE() << "accepted";
      } catch (const dataset::EDatabaseError& e) {
        EXPECT_STREQ(e.what(), "Invalid field size");
      }
    }
  }
}

TEST(FieldTypeMappingTest, CheckFieldSizeReadsTheTypeModulo128) {
  // 128 plus String's number leaves String's number after the modulo, so the limits 1 to 512 must
  // apply.
  const auto flaggedString = static_cast<TFieldType>(128 + static_cast<int>(TFieldType::String));
  EXPECT_NO_THROW(CheckFieldSize(flaggedString, 10));
  // The refusal of 0 proves that String's limits were used; a check that let unknown types pass
  // would satisfy the line above alone.
  EXPECT_THROW(CheckFieldSize(flaggedString, 0), dataset::EDatabaseError);
}

// Builds a descriptor from the four values that decide type and size. The number 3 and the name
// are fillers that the size test does not look at.
TFieldDescriptor Descriptor(TEngineDataType type, TEngineSubType subType, std::uint16_t size, std::uint8_t scale) {
  TFieldDescriptor field;
  field.FieldNumber = 3;
  field.FieldName = "Total";
  field.DataType = type;
  field.SubType = subType;
  field.Size = size;
  field.Scale = scale;
  return field;
}

// Three sources for one size: string and byte types take Size, BCD takes Scale (size 0 and scale 2
// give 2), and the rest give 0 even when the descriptor carries a size, as Integer with 4 does.
TEST(FieldTypeMappingTest, DefinitionSizeIsTheDeclaredSizeOrTheScaleOrZero) {
  struct TCase {
    TFieldDescriptor Field;
    TFieldType Type;
    int Size;
  };
  const TCase cases[] = {
      {Descriptor(dt::String, st::FixedChar, 10, 0), TFieldType::FixedChar, 10},
      {Descriptor(dt::String, st::None, 30, 0), TFieldType::String, 30},
      {Descriptor(dt::Bytes, st::None, 16, 0), TFieldType::Bytes, 16},
      {Descriptor(dt::VarBytes, st::None, 200, 0), TFieldType::VarBytes, 200},
      {Descriptor(dt::BCD, st::None, 0, 2), TFieldType::BCD, 2},
      {Descriptor(dt::Blob, st::Graphic, 0, 0), TFieldType::Graphic, 0},
      {Descriptor(dt::Blob, 33, 0, 0), TFieldType::Memo, 0},
      // A size a descriptor carries for another type is not the definition's.
      {Descriptor(dt::Integer, st::None, 4, 0), TFieldType::Integer, 0},
      {Descriptor(13, st::None, 0, 0), TFieldType::Integer, 0},
      {Descriptor(19, st::None, 0, 0), TFieldType::Largeint, 0},
      {Descriptor(24, st::None, 8, 0), TFieldType::Unknown, 0},
  };
  for (const TCase& c : cases) {
    const TEngineFieldDefInfo info = GetEngineFieldDefInfo(c.Field);
    EXPECT_EQ(info.DataType, c.Type) << "type " << int(c.Field.DataType);
    EXPECT_EQ(info.Size, c.Size) << "type " << int(c.Field.DataType);
  }
}

// Each text differs from the others, so two swapped attributes, such as minimum and maximum, would
// fail. Name and number replace the helper's fillers for the same reason.
TEST(FieldTypeMappingTest, DefinitionCarriesTheDescriptorsAttributes) {
  TFieldDescriptor field = Descriptor(dt::Blob, st::Memo, 0, 0);
  field.FieldName = "Notes";
  field.FieldNumber = 7;
  field.Required = true;
  field.DefaultValue = "none";
  field.MinValue = "a";
  field.MaxValue = "z";
  field.Description = "Customer notes";
  field.CharCase = TFieldCharCase::fcUpperCase;
  field.CompressionLevel = 6;

  const TEngineFieldDefInfo info = GetEngineFieldDefInfo(field);
  EXPECT_EQ(info.FieldNo, 7);
  EXPECT_EQ(info.Name, "Notes");
  EXPECT_EQ(info.DataType, TFieldType::Memo);
  EXPECT_TRUE(info.Required);
  EXPECT_EQ(info.DefaultValue, "none");
  EXPECT_EQ(info.MinValue, "a");
  EXPECT_EQ(info.MaxValue, "z");
  EXPECT_EQ(info.Description, "Customer notes");
  EXPECT_EQ(info.CharCase, TFieldCharCase::fcUpperCase);
  EXPECT_EQ(info.Compression, 6);
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn

// Checks and completion of table structures before their files are made,
// and the comparisons table alteration relies on.
#include "engine/cursor/TableValidation.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/storage/DataTypes.h"
#include "tests/engine/storage/FieldFixture.h"

namespace tarn {
namespace {
namespace BELVANE_UNITY_ID {

using tarn::testing::MakeField;
using tarn::testing::MakeIndex;

// Error messages take their table name from here, so the expected texts below all say 'T'. The
// database name appears in none of them.
const TErrorArgs kWhere{.Database = "shop", .Table = "T"};

// Name String(20), Code Integer, Notes memo BLOB, Price BCD(2).
TTableStructure Sample() {
  // Tests change fields by position but indexes name them by number, so Fields[0] is the field
  // that a key entry of 1 refers to.
  TTableStructure structure;
  structure.Fields = {MakeField(1, "Name", dt::String, 20, 0), MakeField(2, "Code", dt::Integer, 0, 0),
                      MakeField(3, "Notes", dt::Blob, 0, 0, st::Memo), MakeField(4, "Price", dt::BCD, 0, 0)};
  // Set by hand because MakeField is given no scale. It is the value the completion test expects
  // to survive on a BCD.
  structure.Fields[3].Scale = 2;
  // The primary index sits at position 0 with an empty name. Its key list is empty on purpose,
  // which validation accepts and fills in, while a secondary index without fields is refused.
  structure.Indexes = {MakeIndex("", {}), MakeIndex("X", {1, 2})};
  return structure;
}

// What ValidateTableDefinition raises, with its full message; empty when
// nothing is raised.
std::string Refusal(TTableStructure& structure, const TTableLimits& limits = {}) {
  try {
    // The structure is passed by reference and completed in place, so after an empty answer the
    // caller can go on to read the computed lengths from it.
    ValidateTableDefinition(limits, {}, structure, kWhere);
  } catch (const ETarnEngineError& e) {
    return e.what();
  }
  // No expected message is empty, so tests can compare with "" to assert that a definition was
  // accepted.
  return "";
}

// A key field takes its key size plus one byte. String(20) keys by 21 bytes and Integer by 4,
// giving 22 + 5 = 27 for the unique index. The non-unique one on the same fields gets a 4-byte
// suffix and reaches 31.
TEST(TableValidationTest, KeyLengthsSumFieldKeySizesAndNonUniqueIndexesGetTheSuffix) {
  TTableStructure structure = Sample();
  structure.Indexes.push_back(MakeIndex("Y", {1, 2}, false));
  ValidateTableDefinition({}, {}, structure, kWhere);
  EXPECT_EQ(structure.Indexes[1].KeyLength, 27);  // (21 + 1) + (4 + 1)
  EXPECT_EQ(structure.Indexes[1].KeyFieldCount, 2);
  EXPECT_EQ(structure.Indexes[2].KeyLength, 31);
  // A BCD keys by 8 bytes whatever it stores; the system fields by 5 and 17.
  structure.Indexes.push_back(MakeIndex("Z", {4, RecordIDFieldNumber, RecordHashFieldNumber}));
  // This second call runs on a structure that the first one already completed, so validation has
  // to accept its own output, including the filled-in primary index.
  ValidateTableDefinition({}, {}, structure, kWhere);
  EXPECT_EQ(structure.Indexes[3].KeyLength, 9 + 5 + 17);
  EXPECT_EQ(structure.Indexes[3].KeyFieldCount, 3);
}

// Both sides of the limit are tried on a 1024-byte page. Size 330 gives 332 + 5 = 337, which is
// accepted, and size 331 gives 338, which is refused.
TEST(TableValidationTest, APageHoldsThreeKeysAtLeast) {
  for (const auto& [size, refused] : std::vector<std::pair<std::uint16_t, bool>>{{330, false}, {331, true}}) {
    TTableStructure structure = Sample();
    structure.Fields[0].Size = size;  // key (size + 2) + (4 + 1)
    const std::string refusal = Refusal(structure, {.IndexPageSize = 1024});
    if (refused) {
      EXPECT_EQ(refusal, "Tarn Engine Error # 10026 Invalid key size specified in the index 'X' for the table 'T'");
    } else {
      EXPECT_EQ(refusal, "");
      EXPECT_EQ(structure.Indexes[1].KeyLength, 337);
    }
  }
  // Both limits equal a third of the page after 13 bytes are taken off: (1024 - 13) / 3 = 337 and
  // (16384 - 13) / 3 = 5457. Changing the page header size or the minimum of three keys would move
  // them.
  EXPECT_EQ(MaxKeyLengthForPage(1024), 337u);
  EXPECT_EQ(MaxKeyLengthForPage(16384), 5457u);
}

// A second limit applies besides the page's. A 16384-byte page would take keys of 5457 bytes, so
// with that page size it is MaxKeyBufferLength that decides here.
TEST(TableValidationTest, KeyBuffersHoldTheLongestKeyWithItsSuffix) {
  TTableStructure structure = Sample();
  structure.Fields.clear();
  // 7 x (513 + 1) + (507 + 1) = 4106.
  for (std::int16_t n = 1; n <= 8; ++n) {
    // 512 is the longest string a field may have, so one or two fields cannot reach the buffer
    // limit. Eight are needed, the last one shortened to land exactly on it.
    structure.Fields.push_back(MakeField(n, "F" + std::to_string(n), dt::String, n < 8 ? 512 : 506, 0));
  }
  // The index is non-unique so that its 4-byte suffix counts too: 4106 + 4 = 4110, the whole
  // buffer.
  structure.Indexes = {MakeIndex("", {}), MakeIndex("Long", {1, 2, 3, 4, 5, 6, 7, 8}, false)};
  EXPECT_EQ(Refusal(structure, {.IndexPageSize = 16384}), "");
  EXPECT_EQ(structure.Indexes[1].KeyLength, MaxKeyBufferLength);
  EXPECT_EQ(MaxKeyBufferLength, 4110u);

  // One more character makes the key 4107 + 4 = 4111, a single byte over the buffer, though still
  // well within what the page allows.
  structure.Fields[7].Size = 507;
  EXPECT_EQ(Refusal(structure, {.IndexPageSize = 16384}),
            "Tarn Engine Error # 10026 Invalid key size specified in the index 'Long' for the table 'T'");
}

TEST(TableValidationTest, EveryRuleRaisesItsErrorWithItsMessage) {
  using TChange = std::function<void(TTableStructure&, TTableLimits&)>;
  // Change spoils a fresh sample and default limits, Message is the exact text that must come
  // back, and Rule only labels a failure.
  struct TCase {
    const char* Rule;
    TChange Change;
    std::string Message;
  };
  const std::string limits9487 =
      "Tarn Engine Error # 9487 Maximum or minimum limits on the index page size, the number of indexes, or the "
      "number of fields in an index exceeded in the table 'T'";
  const std::string fields9492 =
      "Tarn Engine Error # 9492 Maximum or minimum limits on number of fields exceeded in the table 'T'";
  const std::string blob9498 =
      "Tarn Engine Error # 9498 Too many BLOB fields or invalid BLOB block size specified for the table 'T'";
  // Takes the name as the message prints it, which is trimmed: a name of two spaces shows as ''.
  // When two names clash, the message gives the earlier field, so "NAME " in the second field is
  // reported as 'Name'.
  auto badName = [](const std::string& name) {
    return "Tarn Engine Error # 10038 Invalid or duplicate field name '" + name + "' specified for the table 'T'";
  };
  // Two fields sharing a number are also reported under the earlier one, so giving Code the number
  // 1 names 'Name' in the message.
  auto badField = [](const std::string& name) {
    return "Tarn Engine Error # 10000 Invalid field definition specified for the field '" + name +
           "' in the table 'T'";
  };
  const std::string password10015 = "Tarn Engine Error # 10015 Password provided for the table 'T' is invalid";
  // The locale case below relies on this identifier being absent from the machine. If it were
  // installed, that case would fail for a reason unrelated to validation, so the test stops here.
  ASSERT_FALSE(IsLocaleInstalled(0x7FFF));

  // Many cases sit just past a limit whose last good value is accepted in another test: names of
  // 61 characters against 60, a wide string of 257 against 256. The primary index has an empty
  // name but is reported as 'Primary'. Its case fails because String(400) needs 402 bytes where a
  // 1024-byte page allows 337.
  const std::vector<TCase> cases = {
      {"blank password", [](auto&, auto& l) { l.Encrypted = true; l.Password = " \t "; }, password10015},
      {"129-character password", [](auto&, auto& l) { l.Encrypted = true; l.Password = std::string(129, 'p'); },
       password10015},
      {"locale not installed", [](auto&, auto& l) { l.LocaleID = 0x7FFF; },
       "Tarn Engine Error # 15878 The locale support for the table 'T' is not available or installed"},
      {"no fields", [](auto& s, auto&) { s.Fields.clear(); }, fields9492},
      {"1025 fields",
       [](auto& s, auto&) {
         // The sample already has fields 1 to 4, so adding 5 to 1025 gives 1025 fields. Numbers
         // and names stay distinct, so only the count is wrong.
         for (std::int16_t n = 5; n <= 1025; ++n) s.Fields.push_back(MakeField(n, "F" + std::to_string(n), dt::Word, 0, 0));
       },
       fields9492},
      {"page below 1024", [](auto&, auto& l) { l.IndexPageSize = 1016; }, limits9487},
      {"page above 16384", [](auto&, auto& l) { l.IndexPageSize = 16392; }, limits9487},
      {"31 secondary indexes",
       [](auto& s, auto&) {
         // Adds 30 indexes to the sample's X, which makes 31 secondary ones. Their names differ
         // and their key is a plain Integer, leaving the count as the only fault.
         for (int n = 2; n <= 31; ++n) s.Indexes.push_back(MakeIndex("I" + std::to_string(n), {2}));
       },
       limits9487},
      {"BLOB block below 64", [](auto&, auto& l) { l.BlobBlockSize = 56; }, blob9498},
      {"BLOB block above 65536", [](auto&, auto& l) { l.BlobBlockSize = 65544; }, blob9498},
      {"blank field name", [](auto& s, auto&) { s.Fields[1].FieldName = "  "; }, badName("")},
      {"RecordID in other case", [](auto& s, auto&) { s.Fields[1].FieldName = "recordid"; }, badName("recordid")},
      {"RecordHash trimmed", [](auto& s, auto&) { s.Fields[1].FieldName = " RecordHash "; }, badName("RecordHash")},
      {"digit first", [](auto& s, auto&) { s.Fields[1].FieldName = "1st"; }, badName("1st")},
      {"name twice", [](auto& s, auto&) { s.Fields[1].FieldName = "NAME "; }, badName("Name")},
      // Cut to the 60 characters a descriptor keeps, it would be another
      // name, or the one of another field.
      {"61-character field name", [](auto& s, auto&) { s.Fields[1].FieldName = std::string(61, 'F'); },
       badName(std::string(61, 'F'))},
      {"61 characters, the first 60 another field's",
       [](auto& s, auto&) {
         // This name is itself within the limit, so the refusal must come from the second field,
         // and its message carries all 61 characters rather than a cut name.
         s.Fields[0].FieldName = std::string(60, 'F');
         s.Fields[1].FieldName = std::string(60, 'F') + "G";
       },
       badName(std::string(60, 'F') + "G")},
      {"number twice", [](auto& s, auto&) { s.Fields[1].FieldNumber = 1; }, badField("Name")},
      {"type 0", [](auto& s, auto&) { s.Fields[1].DataType = dt::Unknown; }, badField("Code")},
      {"unknown type", [](auto& s, auto&) { s.Fields[1].DataType = 13; }, badField("Code")},
      {"string of size 0", [](auto& s, auto&) { s.Fields[0].Size = 0; }, badField("Name")},
      {"string of size 513", [](auto& s, auto&) { s.Fields[0].Size = 513; }, badField("Name")},
      {"bytes of size 513",
       [](auto& s, auto&) { s.Fields.push_back(MakeField(5, "Raw", dt::Bytes, 513, 0)); }, badField("Raw")},
      {"wide string of 257",
       [](auto& s, auto&) { s.Fields.push_back(MakeField(5, "Wide", dt::String, 257, 0, st::WideString)); },
       badField("Wide")},
      {"wide string of 300",
       [](auto& s, auto&) { s.Fields.push_back(MakeField(5, "Wide", dt::String, 300, 0, st::WideString)); },
       badField("Wide")},
      {"default not a number", [](auto& s, auto&) { s.Fields[1].DefaultValue = "abc"; },
       "Tarn Engine Error # 10006 Invalid default expression or min/max constraint specified for the field 'Code' "
       "in the table 'T'"},
      {"minimum not a date",
       [](auto& s, auto&) { s.Fields.push_back(MakeField(5, "Born", dt::Date, 0, 0)); s.Fields[4].MinValue = "x"; },
       "Tarn Engine Error # 10006 Invalid default expression or min/max constraint specified for the field 'Born' "
       "in the table 'T'"},
      {"compressed integer", [](auto& s, auto&) { s.Fields[1].CompressionLevel = 1; }, badField("Code")},
      {"BLOB compressed at 10", [](auto& s, auto&) { s.Fields[2].CompressionLevel = 10; }, badField("Notes")},
      {"computed field", [](auto& s, auto&) { s.Fields[1].Computed = true; }, badField("Code")},
      {"blank index name", [](auto& s, auto&) { s.Indexes[1].Name = " "; },
       "Tarn Engine Error # 10022 Invalid secondary index name '' specified for the table 'T'"},
      {"index name with a digit first", [](auto& s, auto&) { s.Indexes[1].Name = "2nd"; },
       "Tarn Engine Error # 10022 Invalid secondary index name '2nd' specified for the table 'T'"},
      {"61-character index name", [](auto& s, auto&) { s.Indexes[1].Name = std::string(61, 'x'); },
       "Tarn Engine Error # 10022 Invalid secondary index name '" + std::string(61, 'x') +
           "' specified for the table 'T'"},
      {"index names differing in case", [](auto& s, auto&) { s.Indexes.push_back(MakeIndex(" x", {2})); },
       "Tarn Engine Error # 10027 The secondary index 'x' already exists for the table 'T'"},
      {"key field no field has", [](auto& s, auto&) { s.Indexes[1].KeyFields[1] = 99; },
       "Tarn Engine Error # 10023 Invalid field number '99' specified in the index 'X' for the table 'T'"},
      {"key field after the end", [](auto& s, auto&) { s.Indexes[1] = MakeIndex("X", {1, 0, 0, 2}); },
       "Tarn Engine Error # 10023 Invalid field number '2' specified in the index 'X' for the table 'T'"},
      {"BLOB key field", [](auto& s, auto&) { s.Indexes[1].KeyFields[1] = 3; },
       "Tarn Engine Error # 12292 Invalid field 'Notes' specified for the index 'X' in the table 'T'"},
      {"secondary index without fields", [](auto& s, auto&) { s.Indexes[1] = MakeIndex("X", {}); },
       "Tarn Engine Error # 10026 Invalid key size specified in the index 'X' for the table 'T'"},
      {"primary key too long",
       [](auto& s, auto& l) { s.Indexes[0] = MakeIndex("", {1}); s.Fields[0].Size = 400; l.IndexPageSize = 1024; },
       "Tarn Engine Error # 10026 Invalid key size specified in the index 'Primary' for the table 'T'"},
      {"text index on an integer", [](auto& s, auto&) { s.TextIndex.KeyFields[0] = 2; },
       "Tarn Engine Error # 12292 Invalid field 'Code' specified for the index 'Sys Text' in the table 'T'"},
      {"text index on no field", [](auto& s, auto&) { s.TextIndex.KeyFields[0] = 99; },
       "Tarn Engine Error # 10023 Invalid field number '99' specified in the index 'Sys Text' for the table 'T'"},
      {"text index with a gap", [](auto& s, auto&) { s.TextIndex.KeyFields[1] = 1; },
       "Tarn Engine Error # 10023 Invalid field number '1' specified in the index 'Sys Text' for the table 'T'"},
  };
  for (const TCase& c : cases) {
    // Built anew for each case, because both the change and a partly run validation can alter the
    // structure.
    TTableStructure structure = Sample();
    TTableLimits limits;
    c.Change(structure, limits);
    EXPECT_EQ(Refusal(structure, limits), c.Message) << c.Rule;
  }
}

// Starts from values that are allowed but untidy or stale, and checks that validation replaces
// them instead of refusing or keeping them.
TEST(TableValidationTest, AcceptedDefinitionsAreCompletedInPlace) {
  TTableStructure structure = Sample();
  // Exactly 60 characters once trimmed.
  structure.Fields[0].FieldName = "  " + std::string(60, 'N') + " ";
  // A stale offset must not survive, since offsets are assigned afresh; the field ends up at 25.
  structure.Fields[0].Offset = 999;
  structure.Fields[1].Scale = 3;   // only a BCD keeps its scale
  structure.Fields[1].Size = 77;   // only strings and bytes keep a size
  structure.Fields.push_back(MakeField(5, "Plain", dt::String, 300, 0));
  structure.Fields.push_back(MakeField(6, "Wide", dt::String, 256, 0, st::WideString));
  // Name and uniqueness are both wrong for a primary index. Neither is an error: the name is
  // cleared, the index made unique, and the empty key list becomes the record ID.
  structure.Indexes[0] = MakeIndex("Named", {}, false);
  structure.Indexes[1].Name = "  " + std::string(60, 'x') + "  ";
  // Text indexes accept strings and memo BLOBs, so field 3 is valid here although a secondary
  // index on it is refused with error 12292.
  structure.TextIndex.KeyFields = {1, 3};
  // The name and key length of a text index are not the caller's to choose; both are overwritten,
  // with "Sys Text" and 68.
  structure.TextIndex.Name = "Mine";
  structure.TextIndex.KeyLength = 5;
  ValidateTableDefinition({}, {}, structure, kWhere);

  const auto& f = structure.Fields;
  EXPECT_EQ(f[0].FieldName, std::string(60, 'N'));
  EXPECT_EQ(f[1].Scale, 0);
  EXPECT_EQ(f[1].Size, 0);
  EXPECT_EQ(f[3].Scale, 2);
  EXPECT_EQ(f[3].PhysicalScale, 2);
  // Each stored field follows the one before and its null-flag byte.
  const std::vector<std::uint16_t> offsets = {25, 25 + 22, 47 + 5, 52 + 9, 61 + 35, 96 + 302};
  // A string stores one byte more than its size, 20 giving 21 and 300 giving 301. A wide string
  // takes two bytes per character and one more: 2 x 256 + 1 = 513. The BCD occupies 34 bytes here
  // although it keys by 8.
  const std::vector<std::uint16_t> sizes = {21, 4, 8, 34, 301, 513};
  for (std::size_t i = 0; i < f.size(); ++i) {
    EXPECT_EQ(f[i].Offset, offsets[i]) << i;
    EXPECT_EQ(f[i].PhysicalSize, sizes[i]) << i;
  }

  const TIndexDescriptor& primary = structure.Indexes[0];
  EXPECT_EQ(primary.Name, "");
  EXPECT_TRUE(primary.Unique);
  EXPECT_EQ(primary.KeyFields[0], RecordIDFieldNumber);
  EXPECT_EQ(primary.KeyFieldCount, 1);
  // Only the record ID's 5 bytes: the index was made unique, so no 4-byte suffix is added.
  EXPECT_EQ(primary.KeyLength, 5);
  EXPECT_EQ(structure.Indexes[1].Name, std::string(60, 'x'));

  const TIndexDescriptor& text = structure.TextIndex;
  EXPECT_EQ(text.Name, "Sys Text");
  EXPECT_EQ(text.KeyLength, 68);
  EXPECT_EQ(text.Compression, kc::Full);
  EXPECT_TRUE(text.NoKeyCounts);
  EXPECT_FALSE(text.Unique);
  EXPECT_EQ(text.KeyFieldCount, 2);
}

// ValidateFieldDefinitions is called directly because a table definition refuses computed fields,
// as the "computed field" case above shows.
TEST(TableValidationTest, ComputedFieldsTakeNoRoomWhenAllowed) {
  std::vector<TFieldDescriptor> fields = {MakeField(1, "A", dt::Integer, 0, 0), MakeField(2, "B", dt::Float, 0, 0),
                                          MakeField(3, "C", dt::Integer, 0, 0)};
  fields[1].Computed = true;
  ValidateFieldDefinitions({.AssignOffsets = true, .AllowComputed = true}, fields, kWhere);
  EXPECT_EQ(fields[0].Offset, 25);
  // A takes 4 bytes and its null flag from 25, so C follows at 30 as if the computed B between
  // them were not there.
  EXPECT_EQ(fields[2].Offset, 30);
  // With AssignOffsets off, existing offsets are left as they stand, even one such as 7 that
  // assignment would not give.
  fields[0].Offset = 7;
  ValidateFieldDefinitions({.AssignOffsets = false, .AllowComputed = true}, fields, kWhere);
  EXPECT_EQ(fields[0].Offset, 7);
}

// The steps lie at key lengths of 256 and 512. Size 254 makes a key of 256 and stays at 4096, 255
// makes 257 and moves to 8192, 510 makes 512 and stays there, 511 makes 513 and needs 16384. The
// non-unique case reaches 257 through its suffix: 251 + 2 + 4.
TEST(TableValidationTest, TheLongestKeyChoosesTheDefaultPageSize) {
  for (const auto& [size, unique, page] : std::vector<std::tuple<std::uint16_t, bool, std::int32_t>>{
           {254, true, 4096}, {255, true, 8192}, {251, false, 8192}, {510, true, 8192}, {511, true, 16384}}) {
    TTableStructure structure;
    structure.Fields = {MakeField(1, "Name", dt::String, size, 0)};
    structure.Fields[0].PhysicalSize = 0;  // set from the size as the key is summed
    structure.Indexes = {MakeIndex("", {}), MakeIndex("X", {1}, unique)};
    EXPECT_EQ(PrepareIndexDefinitions(structure), page) << size;
    EXPECT_EQ(structure.Indexes[1].KeyLength, size + 2 + (unique ? 0 : 4));
    // The empty primary key is completed by this call as well, without ValidateTableDefinition
    // having run.
    EXPECT_EQ(structure.Indexes[0].KeyLength, 5);
  }
}

TEST(TableValidationTest, FieldChangesThatNeedTheDataRewritten) {
  TFieldDescriptor current = MakeField(4, "Qty", dt::Integer, 0, 25);
  // Not a sensible default for an Integer, but the comparison looks only at the text. It has
  // letters so that the "TRUE" case can show that case is ignored.
  current.DefaultValue = "true";
  using TChange = std::function<void(TFieldDescriptor&)>;
  // True means that stored data must be rewritten. Name, description and offset do not count as
  // changes; the other properties tried here do, each altered alone so that one ignored property
  // cannot hide behind another.
  const std::vector<std::pair<TChange, bool>> cases = {
      {[](auto& f) { f.FieldName = "Quantity"; f.Description = "x"; f.Offset = 90; }, false},
      {[](auto& f) { f.DefaultValue = "TRUE"; }, false},
      {[](auto& f) { f.FieldNumber = 5; }, true},
      {[](auto& f) { f.DataType = dt::Word; }, true},
      {[](auto& f) { f.SubType = st::AutoInc; }, true},
      {[](auto& f) { f.PhysicalSize = 8; }, true},
      {[](auto& f) { f.PhysicalScale = 2; }, true},
      {[](auto& f) { f.Required = true; }, true},
      {[](auto& f) { f.CharCase = TFieldCharCase::fcUpperCase; }, true},
      {[](auto& f) { f.CompressionLevel = 3; }, true},
      {[](auto& f) { f.DefaultValue = "false"; }, true},
      {[](auto& f) { f.MinValue = "1"; }, true},
      {[](auto& f) { f.MaxValue = "9"; }, true},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    TFieldDescriptor next = current;
    cases[i].first(next);
    EXPECT_EQ(FieldDefinitionChanged(current, next), cases[i].second) << i;
  }
  // An auto-increment field stays one.
  TFieldDescriptor autoInc = current;
  // The subtype case above is a change because the two sides differ. With the same subtype on both
  // sides there is nothing to rewrite.
  autoInc.SubType = st::AutoInc;
  EXPECT_FALSE(FieldDefinitionChanged(autoInc, autoInc));
}

TEST(TableValidationTest, IndexChangesFollowTheirKeyFields) {
  const std::vector<TFieldDescriptor> currentFields = {MakeField(1, "Name", dt::String, 20, 25),
                                                       MakeField(2, "Code", dt::Integer, 0, 47)};
  // Answers null for a number that no current field has, which includes the record ID in the key
  // below. The first comparison must still find no change, so a system field cannot depend on this
  // lookup.
  const TFieldByNumber currentField = [&](std::int16_t number) -> const TFieldDescriptor* {
    for (const auto& f : currentFields) {
      if (f.FieldNumber == number) return &f;
    }
    return nullptr;
  };
  TIndexDescriptor current = MakeIndex("X", {1, RecordIDFieldNumber, 2});
  // Filled in by hand since no validation runs here: 22 for Name, 5 for the record ID and 5 for
  // Code make 32.
  current.KeyLength = 32;
  current.KeyFieldCount = 3;

  std::vector<TFieldDescriptor> newFields = currentFields;
  TIndexDescriptor next = current;
  // The index-wide flag alone is not a change; the direction of a single key field, set next, is.
  next.Descending = true;
  EXPECT_FALSE(IndexDefinitionChanged(current, next, currentField, newFields, kWhere));
  next.FieldDescending[2] = 1;
  EXPECT_TRUE(IndexDefinitionChanged(current, next, currentField, newFields, kWhere));
  // Starts again from the current index so that compression is the only difference.
  next = current;
  next.Compression = kc::Trailing;
  EXPECT_TRUE(IndexDefinitionChanged(current, next, currentField, newFields, kWhere));

  // The same descriptor is now passed on both sides, so the change can only come from the
  // definition of its key field Code.
  newFields[1].Required = true;
  EXPECT_TRUE(IndexDefinitionChanged(current, current, currentField, newFields, kWhere));

  // Removes Code while the index still names it. That must raise an error, not answer true or
  // false.
  newFields.pop_back();
  try {
    IndexDefinitionChanged(current, current, currentField, newFields, kWhere);
    ADD_FAILURE() << "a key field the new fields lack was accepted";
  } catch (const ETarnEngineError& e) {
    EXPECT_STREQ(e.what(), "Tarn Engine Error # 9985 Invalid field number or name '2' specified for the table 'T'");
  }
}

TEST(TableValidationTest, RenumberingGivesFieldPositionsAndKeepsTheSystemFields) {
  // Numbers are out of step with positions, so a result that kept the old numbers or followed
  // their order would show: field 7 stands first and field 3 second.
  const std::vector<TFieldDescriptor> fields = {MakeField(7, "A", dt::Integer, 0, 0),
                                                MakeField(3, "B", dt::Integer, 0, 0)};
  TIndexDescriptor index = MakeIndex("X", {3, RecordIDFieldNumber, 7, RecordHashFieldNumber});
  // Ordinary entries become 1-based positions in the list, 3 turning into 2 and 7 into 1, while
  // their order within the key stays the same. System field numbers match no entry in the list and
  // pass through unchanged.
  RenumberIndexFields(index, fields);
  EXPECT_EQ(index.KeyFields[0], 2);
  EXPECT_EQ(index.KeyFields[1], RecordIDFieldNumber);
  EXPECT_EQ(index.KeyFields[2], 1);
  EXPECT_EQ(index.KeyFields[3], RecordHashFieldNumber);
  // Zero marks the end of the key list and must stay zero, or the index would gain a key field.
  EXPECT_EQ(index.KeyFields[4], 0);
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn

// Saving tables to the engine's table stream and loading streams into
// tables: the bytes written, round trips in both modes, streams of other
// fields and of older versions, the format errors, and damaged streams of
// every shape.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "engine/base/Bcd.h"
#include "engine/base/Digest.h"
#include "engine/base/EngineError.h"
#include "engine/base/LittleEndian.h"
#include "engine/cursor/DataCursor.h"
#include "engine/cursor/TableCreate.h"
#include "engine/storage/DataDirectory.h"
#include "engine/storage/DataEngine.h"
#include "engine/storage/DataSession.h"
#include "engine/storage/DataTable.h"
#include "engine/storage/RecordImage.h"
#include "engine/storage/TableFileFormat.h"
#include "support/EngineErrorCode.h"
#include "support/FileBytes.h"
#include "support/TempDir.h"
#include "tests/engine/storage/FieldFixture.h"

namespace tarn {
namespace {
namespace BELVANE_UNITY_ID {

using belvane::testing::FileBytes;
using belvane::testing::TempDir;
using testing::ErrorCodeOf;
using testing::MakeField;
using testing::MessageOf;
using TBytes = std::vector<std::uint8_t>;
using TStreamMode = TDataCursor::TStreamMode;
// A field of a record as read back: nullopt for null, else its stored
// bytes (a BLOB field: its content).
using TValue = std::optional<TBytes>;

TBytes Int(std::int32_t value) {
  TBytes bytes(4);
  WriteI32LE(bytes.data(), value);
  return bytes;
}

// A text as a field of that stored size holds it: padded with zeros.
TBytes Text(const std::string& text, std::size_t storedSize) {
  // Pads but does not cut: a text longer than the stored size keeps its length. Text("Ann", 21)
  // gives 21 bytes, while Text("Ann", 1) gives the three letters with no terminator, and Append
  // pads those later.
  TBytes bytes(text.begin(), text.end());
  bytes.resize(std::max(storedSize, bytes.size()), 0);
  return bytes;
}

// The bytes of a BLOB, with no terminator and no padding, unlike Text.
TBytes Content(const std::string& text) { return {text.begin(), text.end()}; }

// A stream written from the layout byte by byte, so that a test can make
// streams of older versions and damaged ones that the engine never writes.
class TStreamBuilder {
 public:
  TStreamBuilder& U8(std::uint8_t value) {
    Bytes.push_back(value);
    return *this;
  }
  TStreamBuilder& U16(std::uint16_t value) { return LE(value, 2); }
  TStreamBuilder& I32(std::int32_t value) { return LE(static_cast<std::uint32_t>(value), 4); }
  TStreamBuilder& I64(std::int64_t value) { return LE(static_cast<std::uint64_t>(value), 8); }
  TStreamBuilder& Raw(std::span<const std::uint8_t> bytes) {
    Bytes.insert(Bytes.end(), bytes.begin(), bytes.end());
    return *this;
  }
  TStreamBuilder& Raw(const std::string& text) { return Raw(Content(text)); }

  TBytes Bytes;

 private:
  TStreamBuilder& LE(std::uint64_t value, int count) {
    // Writes the lowest byte first whatever the machine's own order. 42400 is 0xA5A0 and goes out
    // as A0 A5 followed by zeros. Signed values are converted to unsigned of their own width
    // first, so -1 as a 32-bit value becomes four FF bytes.
    for (int i = 0; i < count; ++i) Bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    return *this;
  }
};

struct TDef {
  TEngineDataType Type;
  // The stored size and not the declared length: a String(20) field is stored in 21 bytes, and a
  // BLOB field is entered as 8.
  std::uint16_t Size;
  std::string Name;
};

const std::vector<TDef> kPeopleDefs = {{dt::Integer, 4, "ID"}, {dt::String, 21, "Name"}};

// Signature, version, count and definitions; a stored size takes one byte
// before version 40200.
TStreamBuilder StreamHead(const TDigest& signature, std::int64_t version, const std::vector<TDef>& defs) {
  // The fixed part takes 16 bytes of signature, 8 of version and 2 of count, so the first
  // definition begins at offset 26. Each definition is a type byte, the stored size, a scale byte,
  // a name length and the name. For kPeopleDefs that gives 26 + 7 + 9 = 42 bytes, or 40 when sizes
  // take one byte.
  TStreamBuilder stream;
  stream.Raw(signature).I64(version).U16(static_cast<std::uint16_t>(defs.size()));
  for (const TDef& def : defs) {
    stream.U8(def.Type);
    if (version >= 40200) {
      stream.U16(def.Size);
    } else {
      stream.U8(static_cast<std::uint8_t>(def.Size));
    }
    stream.U8(0).U8(static_cast<std::uint8_t>(def.Name.size())).Raw(def.Name);
  }
  return stream;
}

// The entries of a People record.
void PersonEntries(TStreamBuilder& stream, std::int32_t id, const std::string& name) {
  // Each entry is a flag byte and, when the flag is 1, the value: 5 bytes for the ID and 22 for
  // the name, 27 in all. A null is a lone 0 with no value after it, which this helper does not
  // write.
  stream.U8(1).I32(id).U8(1).Raw(Text(name, 21));
}

std::vector<TFieldDescriptor> PeopleFields() {
  return {MakeField(1, "ID", dt::Integer, 0, 0), MakeField(2, "Name", dt::String, 20, 0)};
}

TFieldDescriptor WithDefault(TFieldDescriptor field, const std::string& value) {
  field.DefaultValue = value;
  return field;
}

// Every type a record can hold, a memo and a compressed BLOB among them.
std::vector<TFieldDescriptor> RichFields() {
  TFieldDescriptor amount = MakeField(4, "Amount", dt::BCD, 0, 0);
  // The BCD scale and the compression level are set on the descriptor by hand, since MakeField
  // takes neither. The picture field is the one here with compression, so that the round trip
  // covers a BLOB stored differently from its content.
  amount.Scale = 2;
  TFieldDescriptor picture = MakeField(10, "Picture", dt::Blob, 0, 0, st::Graphic);
  picture.CompressionLevel = 6;
  return {MakeField(1, "ID", dt::Integer, 0, 0),      MakeField(2, "Name", dt::String, 20, 0),
          MakeField(3, "Price", dt::Float, 0, 0),     amount,
          MakeField(5, "Born", dt::Date, 0, 0),       MakeField(6, "At", dt::Time, 0, 0),
          MakeField(7, "Stamp", dt::Timestamp, 0, 0), MakeField(8, "Active", dt::Boolean, 0, 0),
          MakeField(9, "Memo", dt::Blob, 0, 0, st::Memo), picture,
          MakeField(11, "Serial", dt::Integer, 0, 0, st::AutoInc)};
}

struct TRow {
  std::int32_t RecordNumber = 0;
  std::int32_t RecordID = 0;
  TBytes Hash;
  std::vector<TValue> Values;
};

// The records the cursor sees, in its order.
std::vector<TRow> Rows(TDataCursor& cursor) {
  // Reads all fields through the public calls and keeps null apart from a value, so that an empty
  // BLOB and a null one compare as different. The cursor is left past the last record.
  std::vector<TRow> rows;
  TBytes record(cursor.GetRecordSize(), 0);
  cursor.SetToBegin();
  while (cursor.GetNextRecord(record.data()) == ReadOK) {
    TRow row{.RecordNumber = cursor.GetRecordNumber(),
             .RecordID = ReadI32LE(record.data() + RecordIDOffset),
             .Hash = TBytes(record.begin() + RecordHashOffset, record.begin() + RecordFieldsOffset)};
    // Field positions are one-based.
    for (std::int32_t position = 1; position <= cursor.GetFieldCount(); ++position) {
      const TFieldDescriptor& field = cursor.GetFieldDesc(position);
      TBytes value;
      if (field.DataType == dt::Blob) {
        // The two readers report null in opposite ways: ReadStoredBlob returns true when there is
        // a value, while GetFieldValue below returns true when there is none.
        row.Values.push_back(cursor.ReadStoredBlob(field, record, value) ? TValue(value) : std::nullopt);
        continue;
      }
      value.resize(FieldValueSize(field));
      row.Values.push_back(cursor.GetFieldValue(position, record, value.data()) ? std::nullopt : TValue(value));
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

std::vector<std::vector<TValue>> ValuesOf(const std::vector<TRow>& rows) {
  std::vector<std::vector<TValue>> values;
  for (const TRow& row : rows) values.push_back(row.Values);
  return values;
}

std::vector<std::int32_t> RecordIDsOf(const std::vector<TRow>& rows) {
  std::vector<std::int32_t> ids;
  for (const TRow& row : rows) ids.push_back(row.RecordID);
  return ids;
}

// Appends a record of the named values (a BLOB value is its content); the
// fields not named keep their defaults.
void Append(TDataCursor& cursor, const std::vector<std::pair<std::string, TValue>>& values) {
  TBytes image(cursor.GetRecordSize(), 0);
  // Gives the fields their defaults before the named ones are set. The wider table of the
  // conversion test shows a default of the same kind coming through a load.
  cursor.InitRecord(image);
  for (const auto& [name, value] : values) {
    const TFieldDescriptor& field = cursor.GetFieldDescByName(name);
    const std::int32_t position = field.FieldNumber;
    if (!value) {
      cursor.SetFieldValue(position, image, true, true, nullptr);
    } else if (field.DataType == dt::Blob) {
      // The BLOB must be opened and written before the record is appended, because the link to it
      // is stored in the image.
      cursor.OpenBlob(position, image, {.Mode = TBlobOpenMode::ReadWrite, .FreeAfterWrite = true});
      cursor.PutBlob(position, image, 0, static_cast<std::int32_t>(value->size()), value->data());
    } else {
      TBytes bytes = *value;
      // Padded to at least one byte more than the field's value, because callers pass short texts
      // with no terminator and the engine reads through a bare pointer. For a String(20) field the
      // three letters of "Ann" grow to 22 bytes.
      bytes.resize(std::max(bytes.size(), FieldValueSize(field) + 1), 0);
      cursor.SetFieldValue(position, image, false, true, bytes.data());
    }
  }
  cursor.AppendRecord(image.data());
}

void AppendPerson(TDataCursor& cursor, std::int32_t id, const std::string& name) {
  Append(cursor, {{"ID", Int(id)}, {"Name", Text(name, 1)}});
}

// The whole message as a user would see it. Tests compare it exactly, so a change of wording in
// the engine has to be made here too.
std::string StreamError(const std::string& table, const std::string& detail) {
  return "Tarn Engine Error # 11312 An error occurred during the loading of a stream into the table '" + table +
         "' - " + detail;
}

class CursorTableStreamTest : public ::testing::Test {
 protected:
  CursorTableStreamTest() {
    Engine.Start("tarn.lck");
    Session = &Engine.CreateSession();
    Folder = &Session->OpenDataDirectory("Shop", Dir.Path().string(), false, false);
  }

  std::unique_ptr<TDataCursor> Create(const std::string& name, const std::vector<TFieldDescriptor>& fields,
                                      std::vector<TIndexDescriptor> indexes = {}, bool exclusive = false) {
    TTableStructure structure;
    structure.Fields = fields;
    // The primary index must come first; indexes a test passes in follow it as secondary ones. The
    // result is an open cursor, so a test has to let go of it before it calls Verify.
    structure.Indexes = {MakeRecordIDPrimaryIndex()};
    structure.Indexes.insert(structure.Indexes.end(), indexes.begin(), indexes.end());
    // Small blocks, so that a BLOB value of a few dozen bytes takes a chain.
    CreateTableFiles(*Folder, name, {.IndexPageSize = 1024, .BlobBlockSize = 64}, structure, {}, {});
    return Open(name, exclusive);
  }

  std::unique_ptr<TDataCursor> Open(const std::string& name, bool exclusive = false) {
    auto cursor = std::make_unique<TDataCursor>(*Folder);
    cursor->SetTableName(name);
    cursor->Open({.Exclusive = exclusive});
    return cursor;
  }

  // The table holds no damage; no cursor may have it open.
  bool Verify(const std::string& name) {
    // The first argument asks for a check without changes, and the answer is true when the table
    // is whole. Records whose digest does not fit their bytes count as damage, which is why the
    // load tests end with this call.
    TDataCursor cursor(*Folder);
    cursor.SetTableName(name);
    return cursor.RepairTable(true, false);
  }

  TDigest Signature() const { return CurrentSignatureDigest(Engine); }

  TempDir Dir;
  TDataEngine Engine;
  TDataSession* Session = nullptr;
  TDataDirectory* Folder = nullptr;
};

TEST_F(CursorTableStreamTest, AnEmptyTableSavesExactlyTheHeaderAndTheDefinitions) {
  auto people = Create("People", PeopleFields());
  const TDigest signature = Signature();
  TBytes expected(signature.begin(), signature.end());
  const TBytes rest = {
      0xA0, 0xA5, 0, 0, 0, 0, 0, 0,           // version 42400
      2,    0,                                // field count
      6,    4,    0, 0, 2, 'I', 'D',          // integer, stored size 4, scale 0
      1,    21,   0, 0, 4, 'N', 'a', 'm', 'e'  // string, stored size 21
  };
  expected.insert(expected.end(), rest.begin(), rest.end());
  ASSERT_EQ(expected.size(), 42u);
  EXPECT_EQ(people->SaveToStream(TStreamMode::Plain), expected);
  // The mode shows in the records alone. An empty table therefore saves the same bytes either way,
  // and nothing in the header tells a reader which mode to load with.
  EXPECT_EQ(people->SaveToStream(TStreamMode::RecordKeeping), expected);
}

TEST_F(CursorTableStreamTest, ARecordAddsItsEntriesAndInRecordKeepingModeItsPrefix) {
  auto people = Create("People", PeopleFields());
  AppendPerson(*people, 7, "Ann");
  const std::vector<TRow> rows = Rows(*people);
  ASSERT_EQ(rows.size(), 1u);
  TStreamBuilder entries;
  PersonEntries(entries, 7, "Ann");

  const TBytes plain = people->SaveToStream(TStreamMode::Plain);
  ASSERT_EQ(plain.size(), 42u + 27u);
  EXPECT_EQ(TBytes(plain.begin() + 42, plain.end()), entries.Bytes);

  const TBytes keeping = people->SaveToStream(TStreamMode::RecordKeeping);
  // A prefix of 25 bytes comes before the 27 bytes of entries: record number 4, RecordID 4, digest
  // 16 and state 1. Together they make 52.
  ASSERT_EQ(keeping.size(), 42u + 52u);
  TStreamBuilder prefixed;
  prefixed.I32(rows[0].RecordNumber).I32(rows[0].RecordID).Raw(rows[0].Hash).U8(0).Raw(entries.Bytes);
  EXPECT_EQ(TBytes(keeping.begin() + 42, keeping.end()), prefixed.Bytes);
  // The save read every record: the cursor stands after the last.
  EXPECT_TRUE(people->AtEOF());
}

TEST_F(CursorTableStreamTest, BothModesCarryEveryTypeAndTheRecordKeepingModeKeepsIdentity) {
  auto source = Create("Source", RichFields());
  // Builds different values for each id, so that fields or records mixed up on the way would show.
  // Date and time values are stored as integers, price and stamp as 8-byte floats.
  const auto row = [](std::int32_t id, const std::string& name, const std::string& memo, const std::string& picture) {
    TBytes price(8);
    WriteF64LE(price.data(), id + 0.25);
    TBytes stamp(8);
    WriteF64LE(stamp.data(), 63000000000000.0 + id);
    TStoredBCD bcd;
    CurrToStoredBCD(2, bcd, id * 123400);
    TBytes amount(StoredBCDSize);
    bcd.StoreTo(amount.data());
    return std::vector<std::pair<std::string, TValue>>{
        {"ID", Int(id)},          {"Name", Text(name, 1)},    {"Price", price},
        {"Amount", amount},       {"Born", Int(730000 + id)}, {"At", Int(3600000 * id)},
        {"Stamp", stamp},         {"Active", TBytes{1, 0}},   {"Memo", Content(memo)},
        {"Picture", Content(picture)}};
  };
  // Memo and picture are both longer than a 64-byte block, so reading them back follows a chain.
  // The records after it cover nulls, an empty memo, a byte above 127 in a name and zero-padded
  // short texts.
  Append(*source, row(1, "Ann", "first memo " + std::string(150, 'm'), std::string(300, '\x80')));
  Append(*source, {{"ID", Int(2)}});  // nulls everywhere else
  Append(*source, row(3, "Bo\xE9", "", "\x01\x02\x03"));
  Append(*source, row(4, "Cy", "m4", std::string(90, 'p')));
  // Slot 1 is freed and taken again by a later record: the records stand
  // out of RecordID order in natural order.
  source->SetIndexNumber(NaturalOrderIndex);
  source->SetToBegin();
  TBytes image(source->GetRecordSize(), 0);
  ASSERT_EQ(source->GetNextRecord(image.data()), ReadOK);
  source->DeleteRecord(image.data(), false);
  // The new record gets RecordID 5 but takes the freed slot 1, which gives the order 5, 2, 3, 4.
  // Slot order and RecordID order now differ, so a load that confuses them fails.
  Append(*source, row(5, "Di", "m5", "p5"));
  source->SetIndexNumber(NaturalOrderIndex);
  const std::vector<TRow> expected = Rows(*source);
  ASSERT_EQ(RecordIDsOf(expected), (std::vector<std::int32_t>{5, 2, 3, 4}));

  for (const TStreamMode mode : {TStreamMode::Plain, TStreamMode::RecordKeeping}) {
    const bool keeping = mode == TStreamMode::RecordKeeping;
    SCOPED_TRACE(keeping ? "record-keeping" : "plain");
    const std::string name = keeping ? "Kept" : "Plain";
    const TBytes stream = source->SaveToStream(mode);
    {
      auto target = Create(name, RichFields());
      // The target is new and empty, so the records take slots 1 to 4 in the order of the stream.
      // That is why the record numbers can be compared in record-keeping mode. The block ends the
      // cursor's life before Verify needs the table.
      target->LoadFromStream(stream, mode);
      target->SetIndexNumber(NaturalOrderIndex);
      const std::vector<TRow> loaded = Rows(*target);
      EXPECT_EQ(ValuesOf(loaded), ValuesOf(expected));
      if (keeping) {
        for (std::size_t i = 0; i < loaded.size(); ++i) {
          EXPECT_EQ(loaded[i].RecordNumber, expected[i].RecordNumber);
          EXPECT_EQ(loaded[i].RecordID, expected[i].RecordID);
          EXPECT_EQ(loaded[i].Hash, expected[i].Hash);
        }
      } else {
        // A plain stream carries no identities, so the RecordIDs are given out afresh in stream
        // order and the record that was 5 in the source becomes 1.
        EXPECT_EQ(RecordIDsOf(loaded), (std::vector<std::int32_t>{1, 2, 3, 4}));
      }
    }
    EXPECT_TRUE(Verify(name));
  }
}

// Loaded behind records the table already holds, a record-keeping load
// stores each record's number from the stream in its bytes 1-4, while the
// slot it takes is the table's own; readers see the slot's number.
TEST_F(CursorTableStreamTest, ARecordKeepingLoadStoresTheStreamsRecordNumbers) {
  // The source keeps records 4-6 (RecordIDs 4-6) after its first three
  // were deleted; the target holds RecordIDs 1 and 2 in slots 1 and 2.
  auto source = Create("Source", PeopleFields());
  for (std::int32_t id = 1; id <= 6; ++id) AppendPerson(*source, id, "P" + std::to_string(id));
  source->SetIndexNumber(NaturalOrderIndex);
  TBytes image(source->GetRecordSize(), 0);
  for (int i = 0; i < 3; ++i) {
    // Goes back to the beginning each time, so every pass deletes the record that is first at that
    // moment: RecordIDs 1, 2 and 3 in turn.
    source->SetToBegin();
    ASSERT_EQ(source->GetNextRecord(image.data()), ReadOK);
    source->DeleteRecord(image.data(), false);
  }
  const TBytes stream = source->SaveToStream(TStreamMode::RecordKeeping);
  const std::size_t size = source->GetRecordSize();
  source->Close();
  {
    auto target = Create("Target", PeopleFields());
    for (std::int32_t id = 11; id <= 12; ++id) AppendPerson(*target, id, "Q" + std::to_string(id));
    target->LoadFromStream(stream, TStreamMode::RecordKeeping);
    // A record-keeping load does not refresh the cursor's view of the table, so the test asks for
    // that before it reads.
    target->Resync();
    target->SetIndexNumber(NaturalOrderIndex);
    const std::vector<TRow> rows = Rows(*target);
    std::vector<std::int32_t> numbers;
    for (const TRow& row : rows) numbers.push_back(row.RecordNumber);
    EXPECT_EQ(numbers, (std::vector<std::int32_t>{1, 2, 3, 4, 5})) << "readers see the slots";
    // The target's own RecordIDs 1 and 2 do not collide with 4 to 6 from the stream. A source that
    // still held its first records would have run into duplicate keys here.
    EXPECT_EQ(RecordIDsOf(rows), (std::vector<std::int32_t>{1, 2, 4, 5, 6}));
    target->Close();
  }
  const std::string data = FileBytes(Dir.Path() / "target.dat");
  std::vector<std::int32_t> stored;
  for (std::int32_t slot = 1; slot <= 5; ++slot) {
    // The five slots are the end of the data file, so they are found by counting back: slot 1
    // begins five record sizes before the end and slot 5 one. The + 1 on the next line steps over
    // the first byte of the record to the four that hold the number.
    const std::size_t at = data.size() - static_cast<std::size_t>(5 - slot + 1) * size;
    stored.push_back(ReadI32LE(reinterpret_cast<const std::uint8_t*>(data.data()) + at + 1));
  }
  // Slots 3 to 5 hold the numbers 4 to 6 from the stream, and the check below still finds the
  // table whole: a stored number that differs from its slot is not damage.
  EXPECT_EQ(stored, (std::vector<std::int32_t>{1, 2, 4, 5, 6}));
  EXPECT_TRUE(Verify("Target"));
}

TEST_F(CursorTableStreamTest, APlainLoadGivesNewRecordIDsAndFillsNullAutoIncrementFields) {
  std::vector<TFieldDescriptor> fields = PeopleFields();
  // A plain integer in the source, because an auto-increment field would fill itself and the
  // stream would hold no null to test with. The target below has the same field as auto-increment.
  fields.push_back(MakeField(3, "Serial", dt::Integer, 0, 0));
  auto source = Create("Source", fields);
  Append(*source, {{"ID", Int(1)}, {"Name", Text("Ann", 1)}});
  Append(*source, {{"ID", Int(2)}});
  Append(*source, {{"ID", Int(3)}, {"Name", Text("Cy", 1)}, {"Serial", Int(50)}});
  const TBytes stream = source->SaveToStream(TStreamMode::Plain);

  fields[2].SubType = st::AutoInc;
  auto target = Create("Target", fields);
  AppendPerson(*target, 100, "Old");
  AppendPerson(*target, 101, "Older");
  // A caller's flag does not make a plain load keep the stream's
  // (absent) RecordIDs.
  target->SetKeepCallerRecordIDs(true);
  target->LoadFromStream(stream, TStreamMode::Plain);
  EXPECT_TRUE(target->KeepsCallerRecordIDs());

  // The two old records took serials 1 and 2. The nulls of the stream continue with 3 and 4, while
  // the 50 that the stream gives is kept as it is.
  const std::vector<TRow> rows = Rows(*target);
  EXPECT_EQ(RecordIDsOf(rows), (std::vector<std::int32_t>{1, 2, 3, 4, 5}));
  const std::vector<std::vector<TValue>> expected = {
      {Int(100), Text("Old", 21), Int(1)},
      {Int(101), Text("Older", 21), Int(2)},
      {Int(1), Text("Ann", 21), Int(3)},
      {Int(2), std::nullopt, Int(4)},
      {Int(3), Text("Cy", 21), Int(50)},
  };
  EXPECT_EQ(ValuesOf(rows), expected);
  target.reset();
  EXPECT_TRUE(Verify("Target"));
}

TEST_F(CursorTableStreamTest, DefinitionsInAnotherOrderFillTheFieldsByName) {
  auto people = Create("People", PeopleFields());
  // Both the order and the letter case of the names differ from the table's. The second record
  // below begins with a single 0 for its null name, directly followed by the ID entry.
  TStreamBuilder stream = StreamHead(Signature(), 42400, {{dt::String, 21, "NAME"}, {dt::Integer, 4, "id"}});
  stream.U8(1).Raw(Text("Ann", 21)).U8(1).I32(7);
  stream.U8(0).U8(1).I32(8);
  people->LoadFromStream(stream.Bytes, TStreamMode::Plain);
  const std::vector<std::vector<TValue>> expected = {{Int(7), Text("Ann", 21)}, {Int(8), std::nullopt}};
  EXPECT_EQ(ValuesOf(Rows(*people)), expected);
}

TEST_F(CursorTableStreamTest, AFieldNamedTwiceTakesItsLaterEntryWhole) {
  auto notes = Create("Notes", {MakeField(1, "ID", dt::Integer, 0, 0), MakeField(2, "Memo", dt::Blob, 0, 0, st::Memo)});
  TStreamBuilder stream = StreamHead(Signature(), 42400, {{dt::Blob, 8, "Memo"}, {dt::Integer, 4, "ID"},
                                                         {dt::Blob, 8, "memo"}, {dt::Integer, 4, "Id"}});
  // The later memo is shorter than the first. Writing it over the start of the first would leave
  // the tail of "longer text" behind, so the expected "ab" shows that the earlier value was
  // dropped and not overwritten in part.
  stream.U8(1).I32(11).Raw("longer text").U8(1).I32(1).U8(1).I32(2).Raw("ab").U8(1).I32(2);
  notes->LoadFromStream(stream.Bytes, TStreamMode::Plain);
  EXPECT_EQ(ValuesOf(Rows(*notes)), (std::vector<std::vector<TValue>>{{Int(2), Content("ab")}}));
  EXPECT_EQ(notes->OpenBlobCount(), 0u);
}

TEST_F(CursorTableStreamTest, ARecordKeepingLoadIntoOtherFieldsConvertsAndComputesTheDigests) {
  auto people = Create("People", PeopleFields());
  AppendPerson(*people, 7, "Ann");
  AppendPerson(*people, -12, "Bartholomew");
  const std::vector<TRow> source = Rows(*people);
  const TBytes stream = people->SaveToStream(TStreamMode::RecordKeeping);

  struct Case {
    std::string Table;
    std::vector<TFieldDescriptor> Fields;
    std::vector<std::vector<TValue>> Expected;
  };
  // The cases turn a number into text, cut a text to a shorter field, swap the fields, and widen
  // an integer beside a field the stream lacks. The negative value matters for the widening: -12
  // must become F4 followed by seven FF bytes, with its sign carried through.
  const std::vector<Case> cases = {
      {"IntoText",
       {MakeField(1, "ID", dt::String, 10, 0), MakeField(2, "Name", dt::String, 20, 0)},
       {{Text("7", 11), Text("Ann", 21)}, {Text("-12", 11), Text("Bartholomew", 21)}}},
      {"Shorter",
       {MakeField(1, "ID", dt::Integer, 0, 0), MakeField(2, "Name", dt::String, 4, 0)},
       {{Int(7), Text("Ann", 5)}, {Int(-12), Text("Bart", 5)}}},
      {"Reordered",
       {MakeField(1, "Name", dt::String, 20, 0), MakeField(2, "ID", dt::Integer, 0, 0)},
       {{Text("Ann", 21), Int(7)}, {Text("Bartholomew", 21), Int(-12)}}},
      {"Wider",
       {MakeField(1, "ID", dt::LargeInt, 0, 0), MakeField(2, "Name", dt::String, 20, 0),
        WithDefault(MakeField(3, "Town", dt::String, 8, 0), "Leeds")},
       {{TBytes{7, 0, 0, 0, 0, 0, 0, 0}, Text("Ann", 21), Text("Leeds", 9)},
        {TBytes{0xF4, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, Text("Bartholomew", 21), Text("Leeds", 9)}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Table);
    {
      auto target = Create(c.Table, c.Fields);
      target->LoadFromStream(stream, TStreamMode::RecordKeeping);
      // A record-keeping load leaves the cursor as it was.
      target->Resync();
      const std::vector<TRow> rows = Rows(*target);
      EXPECT_EQ(ValuesOf(rows), c.Expected);
      ASSERT_EQ(rows.size(), source.size());
      for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].RecordID, source[i].RecordID);
        // The RecordIDs come from the stream but its digests cannot, since they were made for
        // another record layout. A digest taken over unchanged would also fail the check below.
        EXPECT_NE(rows[i].Hash, source[i].Hash);
      }
    }
    EXPECT_TRUE(Verify(c.Table));
  }
}

TEST_F(CursorTableStreamTest, ADeletedRecordOfTheStreamIsReadPastAndNotStored) {
  auto people = Create("People", PeopleFields());
  AppendPerson(*people, 1, "Ann");
  AppendPerson(*people, 2, "Bo");
  AppendPerson(*people, 3, "Cy");
  // Names are padded to their stored size, so all three records take 52 bytes. The state byte of
  // the second is at 42 + 52 + 24 = 118. Its entries remain in the stream and must be read
  // through, or the third record would be read from the wrong place.
  TBytes stream = people->SaveToStream(TStreamMode::RecordKeeping);
  // The state byte of the second record: after its number, RecordID and
  // digest.
  stream.at(42 + 52 + 24) = RecordStateDeleted;
  auto target = Create("Target", PeopleFields());
  target->LoadFromStream(stream, TStreamMode::RecordKeeping);
  target->Resync();
  const std::vector<TRow> rows = Rows(*target);
  EXPECT_EQ(RecordIDsOf(rows), (std::vector<std::int32_t>{1, 3}));
  EXPECT_EQ(ValuesOf(rows), (std::vector<std::vector<TValue>>{{Int(1), Text("Ann", 21)}, {Int(3), Text("Cy", 21)}}));
}

TEST_F(CursorTableStreamTest, OlderStreamsAreReadByTheirOwnLayout) {
  struct Case {
    std::int64_t Version;
    TStreamMode Mode;
    std::int32_t ExpectedRecordID;
  };
  // The versions lie on either side of 40200, where stored sizes grow from one byte to two. Both
  // are too old for a digest in the prefix, so a record-keeping prefix takes 9 bytes here instead
  // of 25.
  const std::vector<Case> cases = {
      {40100, TStreamMode::RecordKeeping, 40},  // one-byte stored sizes
      {40100, TStreamMode::Plain, 1},
      {41000, TStreamMode::RecordKeeping, 40},  // no digest in the prefix
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Version);
    // The version and the mode together name the table, because 40100 appears once in each mode.
    const std::string table = "V" + std::to_string(c.Version) + "M" + std::to_string(static_cast<int>(c.Mode));
    {
      auto people = Create(table, PeopleFields());
      TStreamBuilder stream = StreamHead(Signature(), c.Version, kPeopleDefs);
      if (c.Mode == TStreamMode::RecordKeeping) stream.I32(1).I32(40).U8(0);
      PersonEntries(stream, 7, "Ann");
      people->LoadFromStream(stream.Bytes, c.Mode);
      people->Resync();
      const std::vector<TRow> rows = Rows(*people);
      ASSERT_EQ(rows.size(), 1u);
      EXPECT_EQ(rows[0].RecordID, c.ExpectedRecordID);
      EXPECT_EQ(rows[0].Values, (std::vector<TValue>{Int(7), Text("Ann", 21)}));
    }
    // The digest was computed, as the stream carried none.
    EXPECT_TRUE(Verify(table));
  }
}

TEST(CursorTableStream, AStreamSignedWithTheDefaultSignatureLoadsUnderAnotherOne) {
  TempDir dir;
  TDataEngine engine;
  // The signature is set before the engine starts, as the extensions and factories of an engine
  // are.
  engine.SetEngineSignature("Another signature");
  engine.Start("tarn.lck");
  TDataSession& session = engine.CreateSession();
  TDataDirectory& folder = session.OpenDataDirectory("Own", dir.Path().string(), false, false);
  TTableStructure structure;
  structure.Fields = PeopleFields();
  structure.Indexes = {MakeRecordIDPrimaryIndex()};
  CreateTableFiles(folder, "People", {}, structure, {}, {});
  TDataCursor people(folder);
  people.SetTableName("People");
  people.Open();

  TDigest standard{};
  ComputeStringDigest(kDefaultEngineSignature, standard);
  TDigest other{};
  ComputeStringDigest("Third signature", other);
  const TBytes own = people.SaveToStream(TStreamMode::Plain);
  // The engine signs what it saves with its own signature. The default one is accepted when
  // loading, but is not what this engine writes.
  EXPECT_TRUE(std::equal(own.begin(), own.begin() + 16, CurrentSignatureDigest(engine).begin()));
  EXPECT_FALSE(std::equal(own.begin(), own.begin() + 16, standard.begin()));

  struct Case {
    TDigest Signature;
    bool Loads;
  };
  // All three streams go into the same table. The two accepted ones add a record each, and the
  // refused one adds none, which gives the count of 2 at the end.
  for (const Case& c : {Case{standard, true}, Case{CurrentSignatureDigest(engine), true}, Case{other, false}}) {
    TStreamBuilder stream = StreamHead(c.Signature, 42400, kPeopleDefs);
    PersonEntries(stream, 7, "Ann");
    const std::string message = MessageOf([&] { people.LoadFromStream(stream.Bytes, TStreamMode::Plain); });
    EXPECT_EQ(message, c.Loads ? "" : StreamError("People", "Invalid signature in stream data"));
  }
  EXPECT_EQ(people.GetRecordCount(), 2);
}

// Streams over Folk (ID, Name String(20), Memo): each is a valid stream
// of two records, cut or changed in one place.
TEST_F(CursorTableStreamTest, AFormatErrorNamesItsFaultAndKeepsTheRecordsBeforeIt) {
  const std::vector<TDef> defs = {{dt::Integer, 4, "ID"}, {dt::String, 21, "Name"}, {dt::Blob, 8, "Memo"}};
  const auto head = [&](std::vector<TDef> changed = {}) {
    return StreamHead(Signature(), 42400, changed.empty() ? defs : changed);
  };
  const auto record = [](TStreamBuilder& stream, std::int32_t id, std::int32_t memoLength = 5) {
    PersonEntries(stream, id, "Ann");
    // The content is the five bytes of "hello" whatever length is claimed, so a caller can pass a
    // length that lies: 6 asks for one byte more than the stream has when this is its last record.
    stream.U8(1).I32(memoLength).Raw("hello");
  };
  const auto valid = [&] {
    TStreamBuilder stream = head();
    record(stream, 1);
    record(stream, 2);
    return stream.Bytes;
  };
  const std::size_t headSize = head().Bytes.size();
  // ID entry 5, name entry 22, memo flag 1, memo length 4, content 5: 37 bytes. The cuts below
  // count from these parts. At 5 bytes into the second record the name's flag is missing, at 10
  // the cut is inside the name, and at 29 one byte of the memo length is left.
  const std::size_t recordSize = 5 + 22 + 1 + 4 + 5;
  const auto cut = [&](std::size_t size) {
    TBytes bytes = valid();
    bytes.resize(size);
    return bytes;
  };
  const auto changed = [&](std::size_t offset, std::uint8_t value) {
    TBytes bytes = valid();
    // Offsets used with this: 15 is the last byte of the signature, 26 the type of the first field
    // and 27 the low byte of its stored size.
    bytes.at(offset) = value;
    return bytes;
  };
  const auto count = [&](std::int16_t n) {
    TBytes bytes = valid();
    // The count follows 16 bytes of signature and 8 of version, hence offset 24.
    WriteI16LE(bytes.data() + 24, n);
    return bytes;
  };
  const auto secondRecord = [&](std::int32_t memoLength) {
    TStreamBuilder stream = head();
    record(stream, 1);
    record(stream, 2, memoLength);
    return stream.Bytes;
  };

  struct Case {
    std::string Name;
    TBytes Stream;
    std::string Detail;  // empty: no error
    // The records expected in the table after the load. A fault in the second record leaves 1,
    // because the records before a fault are kept, while a fault in the header leaves 0.
    std::int32_t Records;
    TStreamMode Mode = TStreamMode::Plain;
  };
  const std::vector<Case> cases = {
      {"valid", valid(), "", 2},
      {"signature altered", changed(15, valid()[15] ^ 0x40), "Invalid signature in stream data", 0},
      {"shorter than a signature", cut(15), "Invalid signature in stream data", 0},
      {"fewer than 8 version bytes", cut(23), "Invalid engine version number in stream data", 0},
      {"no field count", cut(25), "Invalid field count in stream data", 0},
      {"negative field count", count(-1), "Invalid field count in stream data", 0},
      {"field count past 1024", count(1025), "Invalid field count in stream data", 0},
      {"definition cut", cut(29), "Invalid field definitions in stream data", 0},
      {"name cut", cut(headSize - 1), "Invalid field definitions in stream data", 0},
      {"unknown type", changed(26, 13), "Invalid field definitions in stream data", 0},
      {"integer stored in 5 bytes", changed(27, 5), "Invalid field definitions in stream data", 0},
      {"integer stored in 2 bytes", changed(27, 2), "Invalid field definitions in stream data", 0},
      {"string stored in 514 bytes", head({{dt::Integer, 4, "ID"}, {dt::String, 514, "Name"}}).Bytes,
       "Invalid field definitions in stream data", 0},
      {"cut after the definitions", cut(headSize), "", 0},
      {"cut in the first value", cut(headSize + 3), "Invalid data value in stream data", 0},
      {"cut before an entry", cut(headSize + recordSize + 5), "Invalid NULL byte in stream data", 1},
      {"cut inside a string", cut(headSize + recordSize + 10), "Invalid data value in stream data", 1},
      {"cut inside a BLOB length", cut(headSize + recordSize + 29), "Invalid BLOB field size in stream data", 1},
      {"negative BLOB length", secondRecord(-1), "Invalid BLOB field size in stream data", 1},
      {"BLOB length past the end", secondRecord(6), "Invalid BLOB data value in stream data", 1},
      {"BLOB entry for a string field",
       [&] {
         TStreamBuilder stream = head({{dt::Integer, 4, "ID"}, {dt::Blob, 8, "Name"}});
         stream.U8(1).I32(1).U8(1).I32(2).Raw("ab");
         return stream.Bytes;
       }(),
       "Invalid data value in stream data", 0},
      {"value entry for a BLOB field",
       [&] {
         TStreamBuilder stream = head({{dt::Integer, 4, "ID"}, {dt::String, 21, "Memo"}});
         stream.U8(1).I32(1).U8(1).Raw(Text("ab", 21));
         return stream.Bytes;
       }(),
       "Invalid data value in stream data", 0},
      {"number too large for the field",
       [&] {
         TStreamBuilder stream = head({{dt::LargeInt, 8, "ID"}});
         stream.U8(1).I64(5'000'000'000);
         return stream.Bytes;
       }(),
       "Invalid data value in stream data", 0},
      {"zero field count with bytes after it",
       [&] {
         // With no fields a record would take no bytes, so reading records until the stream ends
         // could not come to an end. The load must stop after the header, and the bytes that
         // follow are not an error.
         TStreamBuilder stream = StreamHead(Signature(), 42400, {});
         stream.U8(1).I32(7).U8(0xFF);
         return stream.Bytes;
       }(),
       "", 0},
      {"record-keeping prefix cut",
       [&] {
         // The first record is complete with an all-zero digest, and the second ends after 8 of
         // its 25 prefix bytes. The first must be stored and the second reported.
         TStreamBuilder stream = head();
         stream.I32(1).I32(1).Raw(TBytes(16, 0)).U8(0);
         record(stream, 1);
         stream.I32(2).I32(2);
         return stream.Bytes;
       }(),
       "Invalid data value in stream data", 1, TStreamMode::RecordKeeping},
  };
  auto folk = Create("Folk", {MakeField(1, "ID", dt::Integer, 0, 0), MakeField(2, "Name", dt::String, 20, 0),
                              MakeField(3, "Memo", dt::Blob, 0, 0, st::Memo)},
                     {}, true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // Emptying needs exclusive use, which is why Folk was opened that way. It gives each case an
    // empty table, so the record counts do not add up from case to case.
    folk->EmptyTable();
    const std::string message = MessageOf([&] { folk->LoadFromStream(c.Stream, c.Mode); });
    EXPECT_EQ(message, c.Detail.empty() ? "" : StreamError("Folk", c.Detail));
    EXPECT_EQ(folk->GetTableRecordCount(), c.Records);
    // A load that fails in the middle of a record may have a BLOB open for it. None may be left
    // behind, or it would stay with the cursor into the next case.
    EXPECT_EQ(folk->OpenBlobCount(), 0u);
  }
  // The records before a fault are whole, BLOB included.
  folk->EmptyTable();
  EXPECT_NE(ErrorCodeOf([&] { folk->LoadFromStream(secondRecord(-1), TStreamMode::Plain); }), 0);
  const std::vector<TRow> rows = Rows(*folk);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].Values, (std::vector<TValue>{Int(1), Text("Ann", 21), Content("hello")}));
}

TEST_F(CursorTableStreamTest, AFieldNameTheTableLacksIsRefusedBeforeAnyRecord) {
  auto people = Create("People", PeopleFields());
  for (const std::string name : {"Nope", "RecordID"}) {
    SCOPED_TRACE(name);
    // The first definition is valid and the second is not, so the names have to be resolved before
    // the record is read. "RecordID" is refused as well: the engine's own column cannot be filled
    // through a field definition.
    TStreamBuilder stream = StreamHead(Signature(), 42400, {{dt::Integer, 4, "ID"}, {dt::Integer, 4, name}});
    stream.U8(1).I32(7).U8(1).I32(8);
    EXPECT_EQ(MessageOf([&] { people->LoadFromStream(stream.Bytes, TStreamMode::Plain); }),
              "Tarn Engine Error # 9985 Invalid field number or name '" + name + "' specified for the table 'People'");
  }
  EXPECT_EQ(people->GetRecordCount(), 0);
}

TEST_F(CursorTableStreamTest, AFailedAppendPassesItsErrorAndTheFlagGetsItsOldValueBack) {
  // A unique index on the name makes the third record, a second "Ann", fail in the append itself
  // and not in the reading of the stream. The error must come through as DuplicateKey and not be
  // turned into a stream error.
  TIndexDescriptor byName;
  byName.Name = "ByName";
  byName.Unique = true;
  byName.KeyFields[0] = 2;
  auto source = Create("Source", PeopleFields());
  AppendPerson(*source, 1, "Ann");
  AppendPerson(*source, 2, "Bo");
  AppendPerson(*source, 3, "Ann");
  int table = 0;
  for (const TStreamMode mode : {TStreamMode::Plain, TStreamMode::RecordKeeping}) {
    const TBytes stream = source->SaveToStream(mode);
    for (const bool flag : {false, true}) {
      SCOPED_TRACE(::testing::Message() << "mode " << static_cast<int>(mode) << " flag " << flag);
      auto target = Create("T" + std::to_string(++table), PeopleFields(), {byName});
      target->SetKeepCallerRecordIDs(flag);
      EXPECT_EQ(ErrorCodeOf([&] { target->LoadFromStream(stream, mode); }), err::DuplicateKey);
      // A load sets this flag to suit its mode. The caller's value has to come back on the error
      // path too, and it is tried with both values so that a flag simply reset to false would not
      // pass.
      EXPECT_EQ(target->KeepsCallerRecordIDs(), flag);
      target->SetIndexNumber(NaturalOrderIndex);
      EXPECT_EQ(ValuesOf(Rows(*target)),
                (std::vector<std::vector<TValue>>{{Int(1), Text("Ann", 21)}, {Int(2), Text("Bo", 21)}}));
    }
  }
}

TEST_F(CursorTableStreamTest, WhileTheFlagIsSetAnAppendKeepsTheCallersRecordID) {
  auto people = Create("People", PeopleFields());
  TBytes image(people->GetRecordSize(), 0);
  for (const bool flag : {true, false}) {
    people->SetKeepCallerRecordIDs(flag);
    people->InitRecord(image);
    // The image asks for RecordID 77 both times. The first append keeps it; the second, with the
    // flag off, ignores it and takes the next number, 78. Had it been honoured again, the RecordID
    // index would have refused the duplicate.
    WriteI32LE(image.data() + RecordIDOffset, 77);
    people->AppendRecord(image.data());
  }
  // The table's counter follows the kept RecordID.
  EXPECT_EQ(RecordIDsOf(Rows(*people)), (std::vector<std::int32_t>{77, 78}));
}

TEST_F(CursorTableStreamTest, ProgressGoesByRecordsWhenSavingAndByBytesWhenLoading) {
  // Twenty steps mean reports at least 5 percent apart. With 20 records to save, each one is worth
  // exactly 5 percent, so every record gives a report.
  Session->SetProgressSteps(20);
  auto source = Create("Source", PeopleFields());
  for (int i = 1; i <= 20; ++i) AppendPerson(*source, i, "P" + std::to_string(i));
  std::vector<int> reports;
  const auto record = [&reports](TDataCursor& cursor) {
    cursor.SetProgressCallback(&reports, [](void* data, std::uint16_t percent) {
      static_cast<std::vector<int>*>(data)->push_back(percent);
    });
  };
  record(*source);
  const TBytes stream = source->SaveToStream(TStreamMode::Plain);
  std::vector<int> steps;
  for (int p = 5; p <= 100; p += 5) steps.push_back(p);
  EXPECT_EQ(reports, steps);

  auto target = Create("Target", PeopleFields());
  record(*target);
  reports.clear();
  target->LoadFromStream(stream, TStreamMode::Plain);
  // By bytes: the 42 bytes of the header, then 27 per record, of 582.
  EXPECT_EQ(reports, (std::vector<int>{7, 16, 21, 30, 35, 44, 53, 58, 67, 72, 81, 86, 95, 100}));

  reports.clear();
  // A stream with no bytes at all is not an error, although one cut inside its signature is. It
  // loads nothing, and its one report is the closing 100.
  target->LoadFromStream({}, TStreamMode::Plain);
  EXPECT_EQ(reports, std::vector<int>{100});
  EXPECT_EQ(target->GetRecordCount(), 20);
}

TEST_F(CursorTableStreamTest, TheCurrentRecordDataIsTheRecordLastFetched) {
  auto people = Create("People", PeopleFields());
  AppendPerson(*people, 7, "Ann");
  AppendPerson(*people, 8, "Bo");
  TBytes record(people->GetRecordSize(), 0);
  people->SetToBegin();
  ASSERT_EQ(people->GetNextRecord(record.data()), ReadOK);
  // The second fetch matters: a view that stayed on the first record would still show ID 7.
  ASSERT_EQ(people->GetNextRecord(record.data()), ReadOK);
  const std::span<const std::uint8_t> current = people->GetCurrentRecordData();
  EXPECT_EQ(TBytes(current.begin(), current.end()), record);
  // ID, the first field, after its null flag.
  EXPECT_EQ(ReadI32LE(current.data() + RecordFieldsOffset + 1), 8);
}

// Every cut and a few values at every byte of valid streams, in the
// in-memory database: each load ends in records or an engine error.
TEST_F(CursorTableStreamTest, DamagedStreamsEndInRecordsOrAnEngineError) {
  TDataDirectory& memory = Session->OpenDataDirectory("Memory", "", false, false);
  // An uncompressed memo: deflate's set-up would take most of the time.
  TTableStructure structure;
  structure.Fields = {MakeField(1, "ID", dt::Integer, 0, 0), MakeField(2, "Name", dt::String, 20, 0),
                      MakeField(3, "Memo", dt::Blob, 0, 0, st::Memo), MakeField(4, "Stamp", dt::Timestamp, 0, 0)};
  structure.Indexes = {MakeRecordIDPrimaryIndex()};
  for (const std::string name : {"Source", "Target"}) {
    TTableStructure copy = structure;
    CreateTableFiles(memory, name, {.BlobBlockSize = 64}, copy, {}, {});
  }
  TDataCursor source(memory);
  source.SetTableName("Source");
  source.Open();
  TDataCursor target(memory);
  target.SetTableName("Target");
  target.Open({.Exclusive = true});

  // Where the header and each record end in either mode: the sizes of the
  // streams saved as the records are added.
  const std::vector<TStreamMode> modes = {TStreamMode::Plain, TStreamMode::RecordKeeping};
  // For each mode the first entry is the size of the header alone, and the next three are the
  // sizes after each record. These are the places where a cut leaves a well-formed stream.
  std::vector<std::vector<std::size_t>> ends(modes.size());
  const auto noteEnds = [&] {
    for (std::size_t m = 0; m < modes.size(); ++m) ends[m].push_back(source.SaveToStream(modes[m]).size());
  };
  source.SetIndexNumber(NaturalOrderIndex);
  noteEnds();
  // The three records differ in shape: a memo of 70 bytes that needs more than one block, nulls in
  // all fields but one, and a null in the first field. Cuts and changed bytes therefore meet
  // flags, lengths and values in several positions.
  Append(source, {{"ID", Int(1)}, {"Name", Text("Ann", 1)}, {"Memo", Content(std::string(70, 'x'))}});
  noteEnds();
  Append(source, {{"ID", Int(2)}});
  noteEnds();
  Append(source, {{"Name", Text("Cy", 1)}, {"Memo", Content("short")}, {"Stamp", TBytes(8, 0x41)}});
  noteEnds();

  // Turns an engine error into its code and success into 0. An exception of another type is not
  // caught and fails the test, which is the point of trying so many damaged streams.
  const auto load = [&](std::span<const std::uint8_t> bytes, TStreamMode mode) -> TEngineErrorCode {
    target.EmptyTable();
    try {
      target.LoadFromStream(bytes, mode);
    } catch (const ETarnEngineError& error) {
      EXPECT_EQ(target.OpenBlobCount(), 0u);
      return error.ErrorCode;
    }
    return 0;
  };
  for (std::size_t m = 0; m < modes.size(); ++m) {
    SCOPED_TRACE(static_cast<int>(modes[m]));
    const TBytes stream = source.SaveToStream(modes[m]);
    ASSERT_EQ(stream.size(), ends[m].back());
    for (std::size_t size = 0; size <= stream.size(); ++size) {
      SCOPED_TRACE(size);
      const TEngineErrorCode code = load(std::span(stream).first(size), modes[m]);
      // The count begins after the header's own entry, so it gives the records that lie wholly
      // before the cut. Exactly those must be in the table.
      const auto whole = std::count_if(ends[m].begin() + 1, ends[m].end(), [&](std::size_t e) { return e <= size; });
      // A cut at the end of the header or of a record cannot be told from a shorter valid stream,
      // and an empty stream loads as nothing, so these succeed. A cut anywhere else must be
      // reported.
      const bool atEnd = size == 0 || std::find(ends[m].begin(), ends[m].end(), size) != ends[m].end();
      EXPECT_EQ(code, atEnd ? 0 : err::LoadStreamError);
      EXPECT_EQ(target.GetTableRecordCount(), size < ends[m][0] ? 0 : whole);
    }
    TBytes damaged = stream;
    for (std::size_t at = 0; at < stream.size(); ++at) {
      SCOPED_TRACE(at);
      // Three fixed values that hit flags, lengths and signs at their extremes, and the byte with
      // its lowest bit turned over. The last one differs from the original at every position, even
      // where a fixed value happens to match it.
      for (const std::uint8_t value : {std::uint8_t{0}, std::uint8_t{0x80}, std::uint8_t{0xFF},
                                       static_cast<std::uint8_t>(stream[at] ^ 1)}) {
        damaged[at] = value;
        const TEngineErrorCode code = load(damaged, modes[m]);
        // A changed byte may pass as another valid value, break the format, spell a field name the
        // table lacks or repeat a RecordID. Any other code would mean that damage got past the
        // reading of the stream into the table itself.
        EXPECT_TRUE(code == 0 || code == err::LoadStreamError || code == err::InvalidFieldName ||
                    code == err::DuplicateKey)
            << code;
      }
      // Puts the byte back, so each load sees damage in one place and a failure points at the
      // offset in the trace.
      damaged[at] = stream[at];
    }
  }
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn

/*
 * Checks the values the engine adds to or derives from a record: auto-increment numbers, the
 * RecordID and the record hash. RecordCountersTest creates a real table in a temporary folder and
 * takes records through TRecordCounters in two steps. Numbers go into the record before the write
 * and the table's counters move after it, with TAssignedSystemValues carrying what was given from
 * one step to the other. RecordHashTest keeps one record in memory and compares ComputeRecordHash
 * with a digest of bytes prepared by hand.
 */
#include "engine/cursor/RecordSystemFields.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "engine/base/LittleEndian.h"
#include "engine/storage/DataDirectory.h"
#include "engine/storage/DataEngine.h"
#include "engine/storage/DataSession.h"
#include "engine/storage/DataTable.h"
#include "engine/storage/DataTableFiles.h"
#include "engine/storage/DataTypes.h"
#include "engine/storage/IndexDescriptor.h"
#include "engine/storage/RecordImage.h"
#include "support/EngineErrorCode.h"
#include "support/TempDir.h"

namespace tarn {
namespace {
namespace BELVANE_UNITY_ID {

using belvane::testing::TempDir;
using testing::ErrorCodeOf;
using Bytes = std::vector<std::uint8_t>;

// The highest number a counter can hold. The number after it is 1, so a table set to this value
// wraps on its next append.
constexpr std::int32_t kMaxInt = std::numeric_limits<std::int32_t>::max();

TFieldDescriptor Field(const std::string& name, TEngineDataType type, TEngineSubType subType = st::None,
                       std::uint16_t size = 0) {
  TFieldDescriptor f;
  f.FieldName = name;
  f.DataType = type;
  f.SubType = subType;
  f.Size = size;
  SetFieldPhysicalSize(f);
  return f;
}

// Numbers the fields and lays them one after another from offset 25.
std::vector<TFieldDescriptor> Laid(std::vector<TFieldDescriptor> fields) {
  // A slot is one null-flag byte plus PhysicalSize value bytes, so Serial, Ticket and Name start
  // at 25, 30 and 35.
  std::uint16_t offset = RecordFieldsOffset;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    fields[i].FieldNumber = static_cast<std::int16_t>(i + 1);
    fields[i].Offset = offset;
    offset = static_cast<std::uint16_t>(offset + fields[i].PhysicalSize + 1);
  }
  return fields;
}

// Orders with two auto-increment fields (Serial, Ticket) and a name, in a
// table of its own on disk, and the record writes' counter steps over it.
class RecordCountersTest : public ::testing::Test {
 protected:
  RecordCountersTest()
      : Fields(Laid({Field("Serial", dt::Integer, st::AutoInc), Field("Ticket", dt::Integer, st::AutoInc),
                     Field("Name", dt::String, st::None, 10)})),
        Lookup(Fields, {}),
        Access(0, {.Table = "Orders"}) {
    Engine.Start("tarn.lck");
    Session = &Engine.CreateSession();
    Folder = &Session->OpenDataDirectory("Shop", Dir.Path().string(), false, false);
    TTableDefinition definition;
    definition.Fields = Fields;
    definition.Indexes = {MakeRecordIDPrimaryIndex()};
    definition.IndexPageSize = 1024;
    Table = &Folder->CreateTable("Orders", MakeTableWriter(definition), false);
  }

  Bytes NewRecord() const { return Bytes(ComputeRecordSize(Fields, {}), 0); }
  void Supply(Bytes& record, std::size_t position, std::int32_t value) const {
    std::uint8_t bytes[4];
    WriteI32LE(bytes, value);
    Access.WriteFieldValue(Fields[position - 1], record, false, false, bytes);
  }
  // Reads the four bytes behind the null flag without looking at the flag, so a null field of a
  // new record reads as 0.
  static std::int32_t Value(const Bytes& record, const TFieldDescriptor& field) {
    return ReadI32LE(record.data() + field.Offset + 1);
  }
  // The two steps around a successful append of record; what it was given.
  TAssignedSystemValues Append(Bytes& record) {
    // The write would stand between the two assignments and the two updates. All four share one
    // assigned object, because the updates must tell a number given here, which may take the
    // counter from the maximum back to 1, from one the caller supplied, which may only raise it.
    TRecordCounters counters(*Table);
    TAssignedSystemValues assigned;
    counters.AssignAutoIncValues(Lookup, record, Access, assigned);
    counters.AssignRecordID(record, assigned);
    counters.UpdateAutoIncCounter(Lookup, record, Access, assigned);
    counters.UpdateRecordIDCounter(record, assigned);
    return assigned;
  }

  // Members are destroyed in reverse order, so Engine goes before Dir, where its table files lie.
  // Fields must also stand before Lookup, which is built from it.
  TempDir Dir;
  TDataEngine Engine;
  TDataSession* Session = nullptr;
  TDataDirectory* Folder = nullptr;
  TDataTable* Table = nullptr;
  std::vector<TFieldDescriptor> Fields;
  TFieldLookup Lookup;
  TFieldAccess Access;
};

// The first append finds both counters at the maximum and gets 1, the second gets 2. Serial and
// Ticket of one record share a number, because the counter moves once per record and not once per
// field.
TEST_F(RecordCountersTest, NumberingGoesOnFromOneAfterTheCountersWrap) {
  Table->SetLastAutoIncValue(kMaxInt);
  Table->SetLastRecordID(kMaxInt);
  for (std::int32_t expected : {1, 2}) {
    SCOPED_TRACE(expected);
    Bytes record = NewRecord();
    Append(record);
    EXPECT_EQ(Value(record, Fields[0]), expected);
    EXPECT_EQ(Value(record, Fields[1]), expected);
    EXPECT_EQ(TRecordImage(record.data()).GetRecordID(), expected);
    EXPECT_EQ(Table->GetLastAutoIncValue(), expected);
    EXPECT_EQ(Table->GetLastRecordID(), expected);
    EXPECT_EQ(Session->LastAutoIncValue, expected);
  }
}

TEST_F(RecordCountersTest, TheCountersMoveOnlyAfterTheWrite) {
  Table->SetLastAutoIncValue(41);
  Table->SetLastRecordID(7);
  TRecordCounters counters(*Table);
  Bytes record = NewRecord();
  TAssignedSystemValues assigned;
  counters.AssignAutoIncValues(Lookup, record, Access, assigned);
  counters.AssignRecordID(record, assigned);
  // Both fields get 41 + 1 and the RecordID 7 + 1, but the table still reads 41 and 7 because no
  // update step has run.
  EXPECT_EQ(Value(record, Fields[0]), 42);
  EXPECT_EQ(Value(record, Fields[1]), 42);
  EXPECT_EQ(TRecordImage(record.data()).GetRecordID(), 8);
  // A write that fails here gives no number away.
  EXPECT_EQ(Table->GetLastAutoIncValue(), 41);
  EXPECT_EQ(Table->GetLastRecordID(), 7);
}

// Serial is supplied and Ticket left null. The counter ends at the larger of the supplied and the
// assigned number: from 100, Ticket gets 101 and the supplied 500 wins; from 1000, Ticket gets
// 1001 and 500 changes nothing. After a wrap the supplied value is compared with the new number 1
// and not with the old maximum, so even 500 raises the counter.
TEST_F(RecordCountersTest, SuppliedValuesStayAndRaiseTheCounterOnlyWhenLarger) {
  struct Case {
    const char* name;
    std::int32_t last;
    std::int32_t supplied;
    std::int32_t assigned;  // to Ticket, which is left null
    std::int32_t after;
  } cases[] = {
      {"smaller than the counter", 1000, 500, 1001, 1001},
      {"larger than the counter", 100, 500, 101, 500},
      {"larger than the counter after a wrap", kMaxInt, 2147483000, 1, 2147483000},
      {"smaller than the counter after a wrap", kMaxInt, 500, 1, 500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Table->SetLastAutoIncValue(c.last);
    Bytes record = NewRecord();
    Supply(record, 1, c.supplied);
    Append(record);
    EXPECT_EQ(Value(record, Fields[0]), c.supplied);
    EXPECT_EQ(Value(record, Fields[1]), c.assigned);
    EXPECT_EQ(Table->GetLastAutoIncValue(), c.after);
    EXPECT_EQ(Session->LastAutoIncValue, c.after);
  }

  // A record whose values all came from its caller (a copy) only raises the
  // counter; a null one leaves it.
  Table->SetLastAutoIncValue(kMaxInt);
  Bytes copied = NewRecord();
  Supply(copied, 1, 3);
  // The empty last argument says that no number was assigned, so 3 is compared with the maximum
  // itself and the counter stays.
  TRecordCounters(*Table).UpdateAutoIncCounter(Lookup, copied, Access, {});
  EXPECT_EQ(Table->GetLastAutoIncValue(), kMaxInt);
  // A negative counter tells null from zero: taking the null fields as the value 0 would raise it
  // from -5 to 0.
  Table->SetLastAutoIncValue(-5);
  TRecordCounters(*Table).UpdateAutoIncCounter(Lookup, NewRecord(), Access, {});
  EXPECT_EQ(Table->GetLastAutoIncValue(), -5);
}

TEST_F(RecordCountersTest, KeptAndChangedRecordIDsRaiseTheCounterOnlyWhenLarger) {
  Table->SetLastRecordID(kMaxInt);
  TRecordCounters counters(*Table);
  Bytes record = NewRecord();
  TRecordImage(record.data()).SetRecordID(12);
  counters.UpdateRecordIDCounter(record, {});
  EXPECT_EQ(Table->GetLastRecordID(), kMaxInt);
  Table->SetLastRecordID(10);
  counters.UpdateRecordIDCounter(record, {});
  EXPECT_EQ(Table->GetLastRecordID(), 12);
  // A buffer of 24 bytes ends before offset 25, where the fields start, so it is too short to be a
  // record.
  EXPECT_EQ(ErrorCodeOf([&] { counters.UpdateRecordIDCounter(Bytes(24, 0), {}); }), err::DataBuffersCorrupt);
}

TEST_F(RecordCountersTest, TheCountersAreKeptInTheDataFileHeader) {
  Table->SetLastAutoIncValue(kMaxInt);
  Bytes record = NewRecord();
  Append(record);
  // A blank record is needed here. With the first one the numbers already in it would count as
  // supplied, and the counters would not reach 2.
  Append(record = NewRecord());
  // The table is flushed and closed before it is opened again, so that the counters read below
  // come from the file.
  Table->FlushBuffers(false, true, false, false, false);
  Folder->CloseTable(*Table, false, false, false, false);
  TDataTable& reopened = Folder->OpenTable("Orders", "", true, false, false, false, false, false);
  EXPECT_EQ(reopened.GetLastAutoIncValue(), 2);
  EXPECT_EQ(reopened.GetLastRecordID(), 2);
  Folder->CloseTable(reopened, false, false, false, false);
}

// Type and subtype must both match: a LargeInt marked AutoInc is not counted. One matching field
// among others is enough for HasAutoIncFields.
TEST(RecordSystemFields, AutoIncrementFieldsAreIntegers) {
  EXPECT_TRUE(IsAutoIncField(Field("A", dt::Integer, st::AutoInc)));
  EXPECT_FALSE(IsAutoIncField(Field("A", dt::Integer)));
  EXPECT_FALSE(IsAutoIncField(Field("A", dt::LargeInt, st::AutoInc)));
  const std::vector<TFieldDescriptor> plain = Laid({Field("A", dt::Integer), Field("B", dt::String, st::None, 4)});
  EXPECT_FALSE(HasAutoIncFields(TFieldLookup(plain, {})));
  const std::vector<TFieldDescriptor> counted = Laid({Field("A", dt::Integer), Field("B", dt::Integer, st::AutoInc)});
  EXPECT_TRUE(HasAutoIncFields(TFieldLookup(counted, {})));
}

// A live result table: Name, Notes (memo), Tag (hidden), and the computed
// column Total after the stored record.
class RecordHashTest : public ::testing::Test {
 protected:
  RecordHashTest()
      : Fields(Laid({Field("Name", dt::String, st::None, 10), Field("Notes", dt::Blob, st::Memo),
                     Field("Tag", dt::Integer)})),
        Access(0, {.Table = "Result"}) {
    Fields[2].Hidden = true;
    // Taken before Total is added, so it covers the stored fields only; Total's slot then starts
    // exactly at this size.
    StoredSize = ComputeRecordSize(Fields, {});
    TFieldDescriptor total = Field("Total", dt::Integer);
    total.FieldNumber = 4;
    total.Computed = true;
    total.Offset = static_cast<std::uint16_t>(StoredSize);
    Fields.push_back(total);
    Record.assign(StoredSize + 8, 0);
    Set(1, "Smith");
    SetInt(2, 17);  // block reference
    WriteI32LE(Record.data() + Fields[1].Offset + 5, 3);  // version stamp
    SetInt(3, 99);
    Access.WriteFieldValue(Fields[3], Record, false, true, Int(250).data());
  }

  static Bytes Int(std::int32_t v) {
    Bytes bytes(4);
    WriteI32LE(bytes.data(), v);
    return bytes;
  }
  void Set(std::size_t position, const std::string& text) {
    Access.WriteFieldValue(Fields[position - 1], Record, false, false,
                           reinterpret_cast<const std::uint8_t*>(text.c_str()));
  }
  void SetInt(std::size_t position, std::int32_t v) {
    Access.WriteFieldValue(Fields[position - 1], Record, false, false, Int(v).data());
  }
  TDigest Hash() const { return ComputeRecordHash(TFieldLookup(Fields, {}), Record, StoredSize, {.Table = "Result"}); }

  std::vector<TFieldDescriptor> Fields;
  TFieldAccess Access;
  std::size_t StoredSize = 0;
  Bytes Record;
};

TEST_F(RecordHashTest, TheDigestCoversTheStoredFieldsThatCount) {
  // Bytes 25 up to the stored size with the BLOB and hidden slots zero.
  Bytes counted(Record.begin(), Record.begin() + StoredSize);
  // Nine bytes are the flag, block reference and version stamp of Notes; five are the flag and
  // value of Tag. The flags are zeroed too, so being null or not makes no difference for these
  // fields.
  std::memset(counted.data() + Fields[1].Offset, 0, 9);
  std::memset(counted.data() + Fields[2].Offset, 0, 5);
  TDigest expected;
  ComputeBufferDigest(counted.data() + RecordFieldsOffset, static_cast<std::uint32_t>(StoredSize - RecordFieldsOffset),
                      expected);
  const TDigest before = Hash();
  EXPECT_EQ(before, expected);

  // A new BLOB value (new chain, new stamp), another hidden value, another
  // computed value, and the system area keep the digest.
  SetInt(2, 40);
  WriteI32LE(Record.data() + Fields[1].Offset + 5, 4);
  SetInt(3, 7);
  Access.WriteFieldValue(Fields[3], Record, false, true, Int(1).data());
  TRecordImage(Record.data()).SetRecordID(5);
  EXPECT_EQ(Hash(), before);

  // A stored field changes it, and so does its null flag alone.
  Set(1, "Smyth");
  EXPECT_NE(Hash(), before);
  Set(1, "Smith");
  EXPECT_EQ(Hash(), before);
  // Only the flag is cleared and the text stays in its slot, so the new digest comes from the flag
  // byte alone.
  Record[Fields[0].Offset] = 0;
  EXPECT_NE(Hash(), before);
}

TEST_F(RecordHashTest, WithoutBlobOrHiddenFieldsTheStoredBytesAreTheDigest) {
  // The new descriptor takes the place of Notes at 25 + 12 = 37 and needs its number and offset
  // set by hand. Its slot has 5 bytes where Notes had 9, and Tag stays at 46. Bytes 42 to 45 thus
  // belong to no field, yet they still count in the digest.
  Fields[1] = Field("Code", dt::Integer);
  Fields[1].FieldNumber = 2;
  Fields[1].Offset = 37;
  Fields[2].Hidden = false;
  TDigest expected;
  ComputeBufferDigest(Record.data() + RecordFieldsOffset, static_cast<std::uint32_t>(StoredSize - RecordFieldsOffset),
                      expected);
  EXPECT_EQ(Hash(), expected);
  // The computed column after the stored record never counts.
  Access.WriteFieldValue(Fields[3], Record, false, true, Int(1).data());
  EXPECT_EQ(Hash(), expected);
}

TEST_F(RecordHashTest, ARecordOrSlotThatDoesNotFitIsCorrupt) {
  const TFieldLookup lookup(Fields, {});
  // One size is a byte more than the buffer holds, the next a byte less than the system area in
  // front of the fields.
  EXPECT_EQ(ErrorCodeOf([&] { ComputeRecordHash(lookup, Record, Record.size() + 1, {}); }), err::DataBuffersCorrupt);
  EXPECT_EQ(ErrorCodeOf([&] { ComputeRecordHash(lookup, Record, 24, {}); }), err::DataBuffersCorrupt);
  // Name's slot of 12 bytes now ends 8 bytes past the stored size, which is exactly the end of the
  // buffer. It must be refused for leaving the stored record, although it stays inside Record.
  Fields[0].Offset = static_cast<std::uint16_t>(StoredSize - 4);
  EXPECT_EQ(ErrorCodeOf([&] { Hash(); }), err::DataBuffersCorrupt);
}

// A record of many long texts beside a memo, some 5 KB, and one of a
// single short text: the same rule at every size.
TEST(RecordSystemFields, RecordsOfEverySizeTakeTheirFieldsDigestWithTheMemoAsZeros) {
  // The slots end at byte 536 with one text and at 5054 with ten: 25 system bytes, 9 for the memo
  // and 502 for each text.
  for (const int texts : {1, 10}) {
    SCOPED_TRACE(texts);
    std::vector<TFieldDescriptor> declared = {Field("Notes", dt::Blob, st::Memo)};
    for (int i = 0; i < texts; ++i) declared.push_back(Field("T" + std::to_string(i), dt::String, st::None, 500));
    const std::vector<TFieldDescriptor> fields = Laid(declared);
    const std::size_t size = ComputeRecordSize(fields, {});
    Bytes record(size, 0);
    const TFieldAccess access(0, {});
    for (int i = 0; i < texts; ++i) {
      const std::string text = std::string(400, static_cast<char>('a' + i)) + std::to_string(i);
      access.WriteFieldValue(fields[static_cast<std::size_t>(i) + 1], record, false, false,
                             reinterpret_cast<const std::uint8_t*>(text.c_str()));
    }
    // Copied while the memo's slot is still all zero, which is the form the digest must take; the
    // reference, stamp and flag then go into record only.
    Bytes counted = record;
    WriteI32LE(record.data() + fields[0].Offset + 1, 12);  // block reference
    WriteI32LE(record.data() + fields[0].Offset + 5, 3);   // version stamp
    record[fields[0].Offset] = 1;
    TDigest expected;
    ComputeBufferDigest(counted.data() + RecordFieldsOffset, static_cast<std::uint32_t>(size - RecordFieldsOffset),
                        expected);
    EXPECT_EQ(ComputeRecordHash(TFieldLookup(fields, {}), record, size, {}), expected);
  }
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn

// The verify and repair of a table's file headers, over damaged copies of a
// sound table made through the storage layer.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "engine/base/LittleEndian.h"
#include "engine/storage/DataDirectory.h"
#include "engine/storage/DataSession.h"
#include "engine/storage/DataTableFiles.h"
#include "engine/storage/DataTypes.h"
#include "engine/storage/HeaderRepairReport.h"
#include "engine/storage/TableFileFormat.h"
#include "support/TempDir.h"
#include "tests/engine/storage/FieldFixture.h"
#include "tests/engine/storage/TableTestFiles.h"

namespace tarn {
namespace {
namespace BELVANE_UNITY_ID {

using belvane::testing::TempDir;
using tarn::testing::ErrorCodeOf;
using tarn::testing::FileBytes;
using tarn::testing::MakeField;
using tarn::testing::WriteBytes;

// Damages header and descriptor bytes of a closed table, then checks what the header repair
// reports and writes. The fixture makes a sound three-record table and keeps its files as bytes; a
// test edits a copy, stores it and opens the table with the header check off, since a checked open
// would refuse it. The faults listed in one table of cases share a loop: verify, repair, verify
// again, then a checked open. Other tests cover a lost field type, the order of writes to disk,
// tables without BLOB fields or with encryption, and the cutting of log lines.
class TLines : public TRepairLog {
 public:
  void Log(const std::string& Line) override { Lines.push_back(Line); }
  std::vector<std::string> Lines;
};

// The three files of a table as bytes.
struct TTableBytes {
  std::vector<std::uint8_t> Data, Index, Blob;
  // Compares all three files byte for byte, which is how the tests show that a verify wrote
  // nothing.
  bool operator==(const TTableBytes&) const = default;
};

// Name String(10), Code Integer, Notes memo, Remarks String(498), Amount
// Integer; indexes ByName (not unique), ByCode, ByAmount and ByRemarks;
// 128-byte BLOB blocks, 4,096-byte index pages.
TTableDefinition Customer(bool encrypted = false) {
  TTableDefinition definition;
  // The first 25 bytes of a record come before its fields, so the first field starts at 25.
  std::uint16_t offset = 25;
  const auto add = [&](const char* name, TEngineDataType type, std::uint16_t size, TEngineSubType sub = st::None) {
    const auto number = static_cast<std::int16_t>(definition.Fields.size() + 1);
    definition.Fields.push_back(MakeField(number, name, type, size, offset, sub));
    // The added 1 is the flag byte in front of each value. The offsets come out as Name 25, Code
    // 37, Notes 42, Remarks 51 and Amount 551, and the fields end at 556. Several cases below rely
    // on these numbers.
    offset = static_cast<std::uint16_t>(offset + definition.Fields.back().PhysicalSize + 1);
  };
  add("Name", dt::String, 10);
  add("Code", dt::Integer, 0);
  add("Notes", dt::Blob, 0, st::Memo);
  add("Remarks", dt::String, 498);
  add("Amount", dt::Integer, 0);
  // keyLength counts the flag byte and, for an index that is not unique, a four-byte RecordID
  // suffix: ByName is 1 + 11 + 4 = 16, while the unique ByCode is 1 + 4 = 5.
  const auto index = [](const char* name, std::int16_t field, std::uint16_t keyLength, bool unique) {
    TIndexDescriptor descriptor;
    descriptor.Name = name;
    descriptor.KeyLength = keyLength;
    descriptor.Unique = unique;
    descriptor.KeyFieldCount = 1;
    descriptor.KeyFields[0] = field;
    return descriptor;
  };
  // The primary index takes number 0, so ByName is index 1, ByCode 2, ByAmount 3 and ByRemarks 4.
  // The damage cases address the descriptors by these numbers.
  definition.Indexes = {MakeRecordIDPrimaryIndex(), index("ByName", 1, 16, false), index("ByCode", 2, 5, true),
                        index("ByAmount", 5, 5, true), index("ByRemarks", 4, 500, true)};
  definition.BlobBlockSize = 128;
  definition.Encrypted = encrypted;
  definition.Password = encrypted ? "rosehip" : "";
  return definition;
}

// Field I's descriptor in the data file, index N's in the index file.
constexpr std::size_t Field(std::size_t i) { return 512 + 768 * (i - 1); }
constexpr std::size_t IndexDef(std::size_t n) { return 512 + 768 * n; }
// Offsets in the data header.
constexpr std::size_t kFreeHead = 25, kNextRecord = 29, kRecordSize = 45, kBlobFields = 49, kBlockSize = 51;

void SetName(std::vector<std::uint8_t>& bytes, std::size_t at, const std::string& name) {
  // Writes a length byte and then the characters, at most 60. In a field descriptor the name
  // starts at byte 2, after the field number; in an index descriptor it starts at byte 0.
  WriteShortString(bytes.data() + at, 60, name);
}

// Starts an engine, a session and a directory, in that order, as each comes from the one before.
// The table references it hands out are good only while the shop lives.
struct TShop {
  explicit TShop(const std::string& path) {
    engine.Start("tarn.lck");
    session = &engine.CreateSession();
    folder = &session->OpenDataDirectory("Shop", path, false, false);
  }
  // Opened as the table repair opens it: exclusively, headers unchecked.
  TDataTable& OpenForRepair(const std::string& name = "customer") {
    return folder->OpenTable(name, "", false, false, false, false, false, true);
  }
  // The third argument turns the header check on, so a damaged table fails here with HeaderCorrupt
  // instead of opening. Getting through this call is the final proof that a repair worked.
  TDataTable& OpenVerified(const std::string& name = "customer") {
    return folder->OpenTable(name, "", true, false, false, false, false, true);
  }
  void Close(TDataTable& table) { folder->CloseTable(table, false, false, false, false); }

  TDataEngine engine;
  TDataSession* session = nullptr;
  TDataDirectory* folder = nullptr;
};

// Appends a record with Code and a memo of BlobSize bytes.
void Append(TDataTable& table, std::int32_t code, std::size_t blobSize) {
  const std::uint16_t codeAt = table.GetFieldDef(2)->Offset;
  const std::uint16_t notesAt = table.GetFieldDef(3)->Offset;
  TRecord* record = nullptr;
  ASSERT_TRUE(table.AllocRecordSlot(nullptr, record));
  // Clearing the whole record leaves the flag bytes of Name, Remarks and Amount at 0, so those
  // fields hold no value. It also wipes anything an earlier use of the slot left behind, so it
  // must come before the number and RecordID are set.
  std::fill(record->Bytes(), record->Bytes() + record->Size, 0);
  record->SetRecordNumber(static_cast<std::int32_t>(record->Number));
  record->SetRecordID(table.NextRecordID());
  std::uint8_t* bytes = record->Bytes();
  // The flag byte says that a value is present; the integer itself follows it, which is why the
  // value goes to codeAt + 1.
  bytes[codeAt] = 1;
  WriteI32LE(bytes + codeAt + 1, code);
  const std::int32_t version = table.NextBlobVersion();
  const std::int32_t first = table.WriteBlobValue(nullptr, 0, version, std::vector<std::uint8_t>(blobSize, 7));
  // A memo field is nine bytes: the flag, the number of the first BLOB block at +1 and the version
  // at +5. The version here is the one passed to WriteBlobValue, so the record and its blocks
  // agree.
  bytes[notesAt] = 1;
  WriteI32LE(bytes + notesAt + 1, first);
  WriteI32LE(bytes + notesAt + 5, version);
  // Without this mark the flush would have no sign that the buffer was changed. It is set before
  // the release, while the record is still held.
  record->Dirty = true;
  table.IncRecordCount();
  table.ReleaseRecordBuffer(record);
}

class HeaderRepairTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TShop shop(Path());
    TDataTable& table = shop.folder->CreateTable("customer", MakeTableWriter(Customer()), false);
    // Memos of 2, 1 and 3 blocks: the BLOB file holds 6.
    Append(table, 10, 200);
    Append(table, 20, 100);
    Append(table, 30, 300);
    // The flush and the close come before the files are read, so that Sound holds the finished
    // headers with the counts the three appends raised.
    table.FlushBuffers(false, false, false, false, false);
    shop.Close(table);
    Sound = Files();
    // 512 header bytes and 6 blocks of 128 make 1,280. The BLOB cases below depend on there being
    // exactly six blocks.
    ASSERT_EQ(Sound.Blob.size(), 512u + 6 * 128);
  }

  std::string Path() const { return Dir.Path().string(); }
  TTableBytes Files() const {
    return {FileBytes(Dir.File("customer.dat")), FileBytes(Dir.File("customer.idx")),
            FileBytes(Dir.File("customer.blb"))};
  }
  void Store(const TTableBytes& bytes) const {
    WriteBytes(Dir.File("customer.dat"), bytes.Data);
    WriteBytes(Dir.File("customer.idx"), bytes.Index);
    WriteBytes(Dir.File("customer.blb"), bytes.Blob);
  }

  // Opens the table for repair, checks its headers and closes it again.
  TFileHeaderResults Check(bool verifyOnly, std::vector<std::string>& lines,
                           const std::function<void(TDataTable&)>& after = {}) {
    TShop shop(Path());
    TDataTable& table = shop.OpenForRepair();
    TLines log;
    // The log and the results belong to this one run. lines is replaced further down, not added
    // to, so a caller can pass the same vector to several runs.
    const TFileHeaderResults results = table.RepairFileHeaders(log, verifyOnly);
    // The table repair rebuilds the indexes whenever the index header was
    // not sound; emptying the index file is where the rebuild starts.
    if (!verifyOnly && !results.Index && results.Usable) table.EmptyIndexFile();
    // The callback runs after the repair but before the close, the one point where memory and disk
    // can be seen to differ. An empty function is skipped.
    if (after) after(table);
    shop.Close(table);
    lines = log.Lines;
    return results;
  }

  TempDir Dir;
  TTableBytes Sound;
};

TEST_F(HeaderRepairTest, ASoundTableReportsNothingAndStaysAsItWas) {
  for (const bool verifyOnly : {true, false}) {
    std::vector<std::string> lines;
    const TFileHeaderResults results = Check(verifyOnly, lines);
    EXPECT_TRUE(results.Data && results.Index && results.Blob && results.Usable);
    // The message is built only when the check fails, so front() is never called on an empty
    // vector.
    EXPECT_TRUE(lines.empty()) << lines.front();
  }
  // Repair of a sound table rewrites its headers but no definition.
  TShop shop(Path());
  // Opened in a new shop, so the definitions are read from the files the repair wrote and not from
  // memory.
  TDataTable& table = shop.OpenVerified();
  EXPECT_EQ(table.GetSecondaryIndexCount(), 4);
  EXPECT_EQ(table.GetFieldDef(1)->FieldName, "Name");
}

// One fault and all that is expected of it. Damage edits a copy of the sound files, Lines gives
// the log in the order it must appear, and the Check function looks at the table after it has been
// repaired, closed and opened again with its headers checked.
struct TDamageCase {
  const char* What;
  std::function<void(TTableBytes&)> Damage;
  // The lines verify writes; repair writes each with its suffix.
  std::vector<std::pair<std::string, std::string>> Lines;
  // False when the record walk cannot go on after verify.
  bool UsableInVerify = true;
  // What the repaired and reopened table holds.
  std::function<void(TDataTable&, const TTableBytes& repaired)> Check = {};
};

constexpr const char* kFixed = ", error fixed";
constexpr const char* kCannotFix = ", error cannot be fixed";

const std::vector<TDamageCase>& FixableCases() {
  // Built once, on the first call, and shared after that; the cases are not changed, so the
  // reference stays good for the whole run.
  static const std::vector<TDamageCase> cases = {
      {"blank field name",
       [](TTableBytes& b) { SetName(b.Data, Field(3) + 2, ""); },
       {{"Invalid field name (blank) for field # 3 in table header", kFixed}},
       true,
       [](TDataTable& t, const TTableBytes&) { EXPECT_EQ(t.GetFieldDef(3)->FieldName, "Repaired_Fld3"); }},
      {"duplicate field name",
       [](TTableBytes& b) { SetName(b.Data, Field(3) + 2, "AMOUNT"); },
       {{"Invalid field name (duplicate) for field AMOUNT in table header", kFixed}},
       true,
       [](TDataTable& t, const TTableBytes&) {
         // The comparison ignores case, so AMOUNT clashes with field 5. The earlier field is
         // renamed, to an underscore, its number and the old name, and field 5 keeps its name.
         EXPECT_EQ(t.GetFieldDef(3)->FieldName, "_3AMOUNT");
         EXPECT_EQ(t.GetFieldDef(5)->FieldName, "Amount");
       }},
      {"field names starting with a digit and with 0xFF",
       [](TTableBytes& b) {
         SetName(b.Data, Field(1) + 2, "1Name");
         // R is not a hexadecimal digit, so the escape ends after FF and the name is the byte 0xFF
         // followed by Remarks.
         SetName(b.Data, Field(4) + 2, "\xFFRemarks");
       },
       {{"Invalid field name (first character) for field 1Name in table header", kFixed},
        {"Invalid field name (first character) for field \xFFRemarks in table header", kFixed}},
       true,
       [](TDataTable& t, const TTableBytes&) {
         EXPECT_EQ(t.GetFieldDef(1)->FieldName, "_1Name");
         EXPECT_EQ(t.GetFieldDef(4)->FieldName, "_\xFFRemarks");
       }},
      // A subtype no field of the type carries: the values stay, read as
      // a plain field of the type.
      {"subtypes no Integer or String field carries",
       [](TTableBytes& b) {
         // Code is damaged before Name, yet the line for Name is expected first: the lines follow
         // field order.
         b.Data[Field(2) + 165] = static_cast<std::uint8_t>(~st::AutoInc);
         b.Data[Field(1) + 165] = 77;
       },
       {{"Invalid field subtype for field Name in table header", kFixed},
        {"Invalid field subtype for field Code in table header", kFixed}},
       true,
       [](TDataTable& t, const TTableBytes&) {
         EXPECT_EQ(t.GetFieldDef(1)->SubType, st::None);
         // The size is 10 characters and one more byte, the same as before the damage, so dropping
         // the subtype moves no later field.
         EXPECT_EQ(t.GetFieldDef(1)->PhysicalSize, 11);
         EXPECT_EQ(t.GetFieldDef(2)->SubType, st::None);
       }},
      {"field name length byte past 60",
       [](TTableBytes& b) {
         SetName(b.Data, Field(2) + 2, std::string(60, 'C'));
         // The length byte claims 75 characters where only 60 have room. The reader has to stop at
         // 60, or it would take bytes of the next descriptor fields into the name.
         b.Data[Field(2) + 2] = 75;
       },
       {{"Invalid field name (too long) for field " + std::string(60, 'C') + " in table header", kFixed}},
       true,
       [](TDataTable& t, const TTableBytes& r) {
         EXPECT_EQ(t.GetFieldDef(2)->FieldName, std::string(60, 'C'));
         EXPECT_EQ(r.Data[Field(2) + 2], 60);
       }},
      {"Integer with a declared size, scale, bad texts, offset and number",
       [](TTableBytes& b) {
         // The default, minimum and maximum texts each take a length byte and 100 characters, so
         // they start 101 bytes apart at 176, 277 and 378. None of the three texts written here is
         // a number, which is what makes them wrong for an Integer.
         const std::size_t code = Field(2);
         WriteU16LE(&b.Data[code + 166], 4);
         b.Data[code + 168] = 2;
         WriteShortString(&b.Data[code + 176], 100, "low");
         WriteShortString(&b.Data[code + 277], 100, "high");
         WriteShortString(&b.Data[code + 378], 100, "abc");
         // The right offset is 37, since Name starts at 25 and takes 12 bytes. 36 would overlap
         // the last byte of Name.
         WriteU16LE(&b.Data[code + 172], 36);
         WriteI16LE(&b.Data[code], 7);
       },
       {{"Invalid field length for field Code in table header", kFixed},
        {"Invalid default value for field Code in table header", kFixed},
        {"Invalid minimum value for field Code in table header", kFixed},
        {"Invalid maximum value for field Code in table header", kFixed},
        {"Invalid field decimals for field Code in table header", kFixed},
        {"Invalid field offset for field Code in table header", kFixed},
        {"Invalid field number for field Code in table header", kFixed}},
       true,
       [](TDataTable& t, const TTableBytes&) {
         const TFieldDescriptor& code = *t.GetFieldDef(2);
         EXPECT_EQ(code.Size, 0);
         EXPECT_EQ(code.Scale, 0);
         // The three texts joined are empty only if each of them is, so one check covers them all.
         EXPECT_EQ(code.DefaultValue + code.MinValue + code.MaxValue, "");
         EXPECT_EQ(code.Offset, 37);
         EXPECT_EQ(code.FieldNumber, 2);
       }},
      // The stored size, which Code's offset confirms, gives the declared
      // size back; cutting it to 512 would re-cut every record.
      {"String longer than 512",
       [](TTableBytes& b) { WriteU16LE(&b.Data[Field(1) + 166], 600); },
       {{"Invalid field length for field Name in table header (600)", kFixed}},
       true,
       [](TDataTable& t, const TTableBytes&) {
         // Code at 37 less Name at 25 leaves 12 bytes; without the flag byte and the extra byte of
         // string storage that is the declared 10.
         EXPECT_EQ(t.GetFieldDef(1)->Size, 10);
         EXPECT_EQ(t.GetFieldDef(2)->Offset, 37);
       }},
      {"String of another size within bounds",
       [](TTableBytes& b) { WriteU16LE(&b.Data[Field(4) + 166], 200); },
       {{"Invalid field length for field Remarks in table header (200)", kFixed}},
       true,
       [](TDataTable& t, const TTableBytes&) { EXPECT_EQ(t.GetFieldDef(4)->Size, 498); }},
      // The other bytes of the descriptor name one type only.
      {"type byte of a String and of a memo",
       [](TTableBytes& b) {
         // 0 and 99 both show up as Unknown in the log. Verify leaves the descriptors as they are,
         // so it has to report the records as unreadable, while repair can restore the types and
         // go on.
         b.Data[Field(1) + 164] = 0;
         b.Data[Field(3) + 164] = 99;
       },
       {{"Invalid field data type (Unknown) for field Name in table header", kFixed},
        {"Invalid field data type (Unknown) for field Notes in table header", kFixed}},
       false,
       [](TDataTable& t, const TTableBytes&) {
         EXPECT_EQ(t.GetFieldDef(1)->DataType, dt::String);
         EXPECT_EQ(t.GetFieldDef(3)->DataType, dt::Blob);
       }},
      // The memo's values read as they are stored: they were not compressed.
      {"compression level past 9",
       [](TTableBytes& b) { b.Data[Field(3) + 479] = 200; },
       {{"Invalid compression level for field Notes in table header", kFixed}},
       true,
       [](TDataTable& t, const TTableBytes&) { EXPECT_EQ(t.GetFieldDef(3)->CompressionLevel, 0); }},
      // The blocks the file holds are 128 bytes: the data header's size
      // gives way to theirs, whatever the file's length.
      {"block size 256",
       [](TTableBytes& b) { WriteI32LE(&b.Data[kBlockSize], 256); },
       {{"Invalid BLOB block size in table header", kFixed}},
       true,
       [](TDataTable& t, const TTableBytes& r) { EXPECT_EQ(ReadI32LE(r.Data.data() + kBlockSize), 128); }},
      {"block size 136",
       [](TTableBytes& b) { WriteI32LE(&b.Data[kBlockSize], 136); },
       {{"Invalid BLOB block size in table header", kFixed}},
       true,
       [](TDataTable& t, const TTableBytes& r) { EXPECT_EQ(ReadI32LE(r.Data.data() + kBlockSize), 128); }},
      // The record is what the fields make it, whatever the file's length.
      {"record size and count",
       [](TTableBytes& b) {
         // The stored size becomes 568 while the records lie 560 bytes apart, so a walk using the
         // header's size would read from the wrong places after the first record. That is why
         // verify is not usable here.
         WriteU16LE(&b.Data[kRecordSize], static_cast<std::uint16_t>(ReadU16LE(&b.Data[kRecordSize]) + 8));
         WriteI32LE(&b.Data[kNextRecord], 9);
       },
       {{"Invalid physical record length in table header", kFixed}, {"Physical record count not correct", kFixed}},
       false,
       [](TDataTable& t, const TTableBytes&) {
         EXPECT_EQ(t.GetRecordSize(), 560);
         // The records take 1,680 bytes, and 1,680 / 560 is 3, so the count comes from the file's
         // length and the corrected size, not from the 9 in the header.
         EXPECT_EQ(t.GetPhysicalRecordCount(), 3u);
       }},
      {"record size out of bounds",
       [](TTableBytes& b) { WriteU16LE(&b.Data[kRecordSize], 41); },
       {{"Invalid physical record length in table header", kFixed}},
       false,
       [](TDataTable& t, const TTableBytes& r) {
         // 25 + 12 + 5 + 9 + 500 + 5 rounded up to 8.
         EXPECT_EQ(t.GetRecordSize(), 560);
         EXPECT_EQ(ReadU16LE(r.Data.data() + kRecordSize), 560);
         // No count line is expected in this case: the records are counted with the size worked
         // out from the fields, not with the 41 in the header.
         EXPECT_EQ(t.GetPhysicalRecordCount(), 3u);
       }},
      {"file 100 bytes past its last record",
       [](TTableBytes& b) { b.Data.resize(b.Data.size() + 100, 0xEE); },
       {{"Physical records not aligned on even record size boundaries", kFixed}},
       true,
       [](TDataTable& t, const TTableBytes&) { EXPECT_EQ(t.GetPhysicalRecordCount(), 3u); }},
      {"record count and free-slot head",
       [](TTableBytes& b) {
         WriteI32LE(&b.Data[kNextRecord], 10);
         // Slot 99 lies far past the three records in the file, so the head cannot be followed.
         // The repair sets it to 0, which leaves the chain empty.
         WriteI32LE(&b.Data[kFreeHead], 99);
       },
       {{"Physical record count not correct", kFixed}, {"Invalid next free record pointer", kFixed}},
       true,
       [](TDataTable& t, const TTableBytes&) {
         EXPECT_EQ(t.GetPhysicalRecordCount(), 3u);
         EXPECT_EQ(t.GetDataHeader().FreeRecordHead, 0u);
       }},
      {"BLOB field count",
       [](TTableBytes& b) { WriteI16LE(&b.Data[kBlobFields], 2); },
       {{"Invalid BLOB field count in table header", kFixed}},
       true,
       [](TDataTable& t, const TTableBytes&) { EXPECT_EQ(t.GetBlobFieldCount(), 1); }},
      {"index name starting with a digit and a duplicate index name",
       [](TTableBytes& b) {
         // Three faults over two names: index 1 starts with a digit, and index 3 both clashes with
         // ByCode and starts with a blank.
         SetName(b.Index, IndexDef(1), "1ByName");
         SetName(b.Index, IndexDef(3), " bycode ");
       },
       // Trimmed, " bycode " is ByCode's name; untrimmed, it starts with a blank.
       {{"Invalid index name for index 1ByName", kFixed},
        {"Duplicate index name for index ByCode", kFixed},
        {"Invalid index name for index  bycode ", kFixed}},
       true,
       [](TDataTable& t, const TTableBytes&) {
         EXPECT_EQ(t.GetIndexDef(1).Name, "_1ByName");
         // Of the two clashing indexes the earlier one is renamed, with just an underscore and no
         // number. Index 3 gets its underscore for the leading blank and keeps the blanks around
         // its name.
         EXPECT_EQ(t.GetIndexDef(2).Name, "_ByCode");
         EXPECT_EQ(t.GetIndexDef(3).Name, "_ bycode ");
       }},
      // A damaged byte of a name is shown, never written into the log as it
      // is: a line break would split the line, a NUL end it where shown.
      {"control bytes in an index name",
       [](TTableBytes& b) { SetName(b.Index, IndexDef(1), std::string("\nBy\0Name\x7f", 9)); },
       {{"Invalid index name for index \\x0ABy\\x00Name\\x7F", kFixed}},
       true,
       [](TDataTable& t, const TTableBytes&) {
         // The length is given because the name holds a NUL, which would end a plain literal
         // early. Only the log shows the bytes as escapes; the stored name keeps them and gains
         // the underscore, 10 bytes in all.
         EXPECT_EQ(t.GetIndexDef(1).Name, std::string("_\nBy\0Name\x7f", 10));
       }},
      {"key fields 5, 0, 7",
       [](TTableBytes& b) {
         // Key field numbers are two bytes each from 259 on, so +2 and +4 are the second and third
         // places. The 0 is reported here because a 7 follows it; after the repair both places
         // hold 0 and the next verify is silent.
         WriteI16LE(&b.Index[IndexDef(3) + 259 + 2], 0);
         WriteI16LE(&b.Index[IndexDef(3) + 259 + 4], 7);
       },
       {{"Invalid field number 0 in index ByAmount", ", error fixed and field removed from index"},
        {"Invalid field number 7 in index ByAmount", ", error fixed and field removed from index"}},
       true,
       [](TDataTable& t, const TTableBytes&) {
         const TIndexDescriptor& index = t.GetIndexDef(3);
         EXPECT_EQ(index.KeyFieldCount, 1);
         EXPECT_EQ(index.KeyFields[0], 5);
         EXPECT_EQ(index.KeyFields[1], 0);
         EXPECT_EQ(index.KeyFields[2], 0);
       }},
      {"key of 5,000 bytes",
       [](TTableBytes& b) {
         // Ten times Remarks at 500 bytes each is 5,000. The field count and the stored length are
         // set to agree with that, so the size itself is the only fault reported.
         for (std::size_t k = 0; k < 10; ++k) WriteI16LE(&b.Index[IndexDef(4) + 259 + 2 * k], 4);
         b.Index[IndexDef(4) + 130] = 10;
         WriteU16LE(&b.Index[IndexDef(4) + 61], 5000);
       },
       {{"Invalid key size of 5000 for index ByRemarks", ", error fixed and index removed"}},
       true,
       [](TDataTable& t, const TTableBytes&) {
         EXPECT_EQ(t.GetSecondaryIndexCount(), 3);
         EXPECT_FALSE(t.IndexExists("ByRemarks"));
       }},
      {"index name length byte past 60",
       [](TTableBytes& b) {
         SetName(b.Index, IndexDef(1), std::string(60, 'I'));
         // As with field names, the length byte is set past the room for the name; the repair must
         // keep the 60 characters and write 60 back.
         b.Index[IndexDef(1)] = 75;
       },
       {{"Invalid index name (too long) for index " + std::string(60, 'I'), kFixed}},
       true,
       [](TDataTable& t, const TTableBytes& r) {
         EXPECT_EQ(t.GetIndexDef(1).Name, std::string(60, 'I'));
         EXPECT_EQ(r.Index[IndexDef(1)], 60);
       }},
      // The open's header check refuses a BLOB key field, and a number below
      // -2, as it refuses a number no field has.
      {"BLOB key field",
       [](TTableBytes& b) { WriteI16LE(&b.Index[IndexDef(3) + 259], 3); },
       {{"Invalid field number 3 in index ByAmount", ", error fixed and field removed from index"},
        {"Invalid key size of 0 for index ByAmount", ", error fixed and index removed"},
        {"Invalid key field count of 1 for index ByAmount", kFixed}},
       true,
       [](TDataTable& t, const TTableBytes&) {
         // One bad number has three results: the memo field is taken out, the key is then 0 bytes
         // long, and the index with nothing left to sort by is removed.
         EXPECT_EQ(t.GetSecondaryIndexCount(), 3);
         EXPECT_FALSE(t.IndexExists("ByAmount"));
         // The indexes after a removed one move down, so ByRemarks goes from number 4 to 3. A
         // number kept from before the repair may name another index.
         EXPECT_EQ(t.GetIndexDef(3).Name, "ByRemarks");
       }},
      {"key field number -3",
       [](TTableBytes& b) { WriteI16LE(&b.Index[IndexDef(2) + 259 + 2], -3); },
       {{"Invalid field number -3 in index ByCode", ", error fixed and field removed from index"}},
       true,
       [](TDataTable& t, const TTableBytes&) { EXPECT_EQ(t.GetIndexDef(2).KeyFields[1], 0); }},
      // The text index takes String and memo fields only.
      {"text index on Name and Code",
       [](TTableBytes& b) {
         // Index 31 is the text index. Name may stay in it, but Code is an Integer and is removed,
         // and the count of 2 must then come down to 1.
         WriteI16LE(&b.Index[IndexDef(31) + 259], 1);
         WriteI16LE(&b.Index[IndexDef(31) + 259 + 2], 2);
         b.Index[IndexDef(31) + 130] = 2;
       },
       {{"Invalid field number 2 in index Sys Text", ", error fixed and field removed from index"},
        {"Invalid key field count of 2 for index Sys Text", kFixed}},
       true,
       [](TDataTable& t, const TTableBytes&) {
         EXPECT_EQ(t.GetIndexDef(31).KeyFieldCount, 1);
         EXPECT_EQ(t.GetIndexDef(31).KeyFields[0], 1);
         EXPECT_EQ(t.GetIndexDef(31).KeyFields[1], 0);
       }},
      {"stored key length and key field count",
       [](TTableBytes& b) {
         // ByCode has one field, so its key is 1 flag byte and 4 value bytes. Both the 7 and the 3
         // are corrected from the key fields, which were not damaged.
         WriteU16LE(&b.Index[IndexDef(2) + 61], 7);
         b.Index[IndexDef(2) + 130] = 3;
       },
       {{"Invalid key size of 7 for index ByCode", kFixed}, {"Invalid key field count of 3 for index ByCode", kFixed}},
       true,
       [](TDataTable& t, const TTableBytes&) {
         EXPECT_EQ(t.GetIndexDef(2).KeyLength, 5);
         EXPECT_EQ(t.GetIndexDef(2).KeyFieldCount, 1);
       }},
      // The unique flag set on ByName, whose key length holds the RecordID
      // suffix: the flag goes, or records sharing a name would go as
      // duplicates.
      {"unique ByName with the RecordID suffix",
       [](TTableBytes& b) { b.Index[IndexDef(1) + 128] = 1; },
       {{"Invalid unique flag for index ByName", kFixed}},
       true,
       [](TDataTable& t, const TTableBytes&) {
         EXPECT_FALSE(t.GetIndexDef(1).Unique);
         // 16 is 12 bytes for Name and 4 for the RecordID suffix, so the length was right and only
         // the flag had to change.
         EXPECT_EQ(t.GetIndexDef(1).KeyLength, 16);
       }},
      {"not unique ByCode without the RecordID suffix",
       [](TTableBytes& b) { b.Index[IndexDef(2) + 128] = 0; },
       {{"Invalid key size of 5 for index ByCode", kFixed}},
       true,
       [](TDataTable& t, const TTableBytes&) { EXPECT_EQ(t.GetIndexDef(2).KeyLength, 9); }},
      {"named primary index",
       [](TTableBytes& b) { SetName(b.Index, IndexDef(0), "Main"); },
       {{"Invalid primary index definition", kFixed}},
       true,
       [](TDataTable& t, const TTableBytes&) { EXPECT_TRUE(t.HasRecordIDPrimaryIndex()); }},
      {"text index definition",
       [](TTableBytes& b) {
         SetName(b.Index, IndexDef(31), "Words");
         // Byte 129 holds the compression. This index has a fixed definition, so the repair puts
         // its own name and compression back instead of adjusting what it finds.
         b.Index[IndexDef(31) + 129] = kc::None;
       },
       {{"Invalid index definition for index Words", kFixed}},
       true,
       [](TDataTable& t, const TTableBytes&) {
         EXPECT_EQ(t.GetIndexDef(31).Name, "Sys Text");
         EXPECT_EQ(t.GetIndexDef(31).Compression, kc::Full);
       }},
      {"root, parameters and free-page pointers",
       [](TTableBytes& b) {
         WriteI32LE(&b.Index[25], 99);
         // Roots are four bytes each from 34, for indexes 0 to 31, and the data roots start right
         // after them at 34 + 4 * 32 = 162. Page 99 is past the end of the index file in all three
         // places.
         WriteI32LE(&b.Index[34 + 4 * 1], 99);
         WriteI32LE(&b.Index[162 + 4 * 31], 99);
       },
       {{"Invalid free index page pointer", kFixed},
        {"Invalid root page pointer for index ByName", kFixed},
        {"Invalid data root page pointer for index Sys Text", kFixed}},
       true,
       [](TDataTable& t, const TTableBytes&) {
         EXPECT_EQ(t.GetIndexRoot(1), 0);
         // The index header was not sound, so Check emptied the index file after the repair. With
         // no pages and no chain, the next page will be number 1.
         EXPECT_EQ(t.GetFreePageNumber(), 1);
       }},
      {"BLOB file 100 bytes past its last block",
       [](TTableBytes& b) { b.Blob.resize(b.Blob.size() + 100, 0xEE); },
       {{"BLOB blocks not aligned on even block size boundaries", kFixed}},
       true,
       [](TDataTable& t, const TTableBytes& r) {
         // 100 bytes are less than one block of 128, so they cannot be a whole block and are cut
         // off, back to 1,280 bytes.
         EXPECT_EQ(r.Blob.size(), 512u + 6 * 128);
         EXPECT_EQ(t.GetBlobBlockCount(), 6u);
       }},
      {"BLOB block count and free-block head",
       [](TTableBytes& b) {
         WriteI32LE(&b.Blob[29], 50);
         // 7 is the first number past the six blocks the file holds, so this tests the very edge
         // of the valid range.
         WriteI32LE(&b.Blob[25], 7);
       },
       {{"Physical BLOB block count not correct", kFixed}, {"Invalid free BLOB block pointer in header", kFixed}},
       true,
       [](TDataTable& t, const TTableBytes&) {
         EXPECT_EQ(t.GetBlobBlockCount(), 6u);
         EXPECT_EQ(t.GetBlobHeader().FreeBlockHead, 0);
       }},
  };
  return cases;
}

bool IsFixable(const TDamageCase& c) {
  return std::none_of(c.Lines.begin(), c.Lines.end(), [](const auto& line) { return line.second == kCannotFix; });
}

// The lines a run writes: a repair that cannot fix everything fixes
// nothing, and says so only where a fault cannot be fixed.
std::vector<std::string> Joined(const TDamageCase& c, bool repairing) {
  std::vector<std::string> lines;
  for (const auto& [line, suffix] : c.Lines) {
    const bool said = repairing && (IsFixable(c) || suffix == kCannotFix);
    lines.push_back(said ? line + suffix : line);
  }
  return lines;
}

// Each case starts again from the sound files, so no fault carries over to the next. Verify runs
// first, because it must see the damage and leave it in place for the repair.
TEST_F(HeaderRepairTest, EachDamagedHeaderIsReportedAndRepaired) {
  for (const TDamageCase& c : FixableCases()) {
    // Adds the name of the case to any failure in this round of the loop. The checks are mostly
    // EXPECT, so one bad case does not hide those after it.
    SCOPED_TRACE(c.What);
    TTableBytes damaged = Sound;
    c.Damage(damaged);
    Store(damaged);
    std::vector<std::string> lines;
    const TFileHeaderResults verified = Check(true, lines);
    EXPECT_EQ(lines, Joined(c, false));
    EXPECT_EQ(verified.Usable, c.UsableInVerify);
    EXPECT_FALSE(verified.Data && verified.Index && verified.Blob);
    EXPECT_TRUE(Files() == damaged) << "verify wrote to the files";

    const bool fixable = IsFixable(c);
    const TFileHeaderResults repaired = Check(false, lines);
    EXPECT_EQ(lines, Joined(c, true));
    EXPECT_EQ(repaired.Usable, fixable);
    if (!fixable) {
      EXPECT_TRUE(Files() == damaged) << "a repair that cannot fix wrote to the files";
      continue;
    }
    // The bytes are taken before the table is opened again, so the case's own check sees what the
    // repair left on disk.
    const TTableBytes after = Files();
    const TFileHeaderResults again = Check(true, lines);
    EXPECT_TRUE(lines.empty()) << lines.front();
    EXPECT_TRUE(again.Data && again.Index && again.Blob && again.Usable);
    TShop shop(Path());
    TDataTable* table = nullptr;
    // ErrorCodeOf gives 0 when the call does not fail. If the open does fail, table stays null and
    // the case's own check is skipped.
    EXPECT_EQ(ErrorCodeOf([&] { table = &shop.OpenVerified(); }), 0);
    if (table != nullptr && c.Check) c.Check(*table, after);
  }
}

// An Integer's type byte lost: an Integer, a Date and a Time all store 4
// bytes, so nothing gives the type back. The values stay, byte for byte,
// in a Bytes field that opens and reads; the other fixes go ahead.
TEST_F(HeaderRepairTest, AFieldTypeNothingGivesBackKeepsItsValuesAsBytes) {
  for (const std::uint8_t type : {std::uint8_t{0}, std::uint8_t{99}}) {
    SCOPED_TRACE(static_cast<int>(type));
    TTableBytes damaged = Sound;
    damaged.Data[Field(5) + 164] = type;
    // A second fault that can be fixed goes in beside the one that cannot, to show that the name
    // is still repaired.
    SetName(damaged.Data, Field(1) + 2, "");
    Store(damaged);
    const std::string line = "Invalid field data type (Unknown) for field Amount in table header";
    const std::string blank = "Invalid field name (blank) for field # 1 in table header";
    std::vector<std::string> lines;
    // Verify reads no record with a descriptor of no type.
    EXPECT_FALSE(Check(true, lines).Usable);
    EXPECT_EQ(lines, (std::vector<std::string>{blank, line}));
    EXPECT_TRUE(Files() == damaged);
    EXPECT_TRUE(Check(false, lines).Usable);
    // Both lines keep the order verify gave them, field 1 before field 5, but each has its own
    // ending.
    EXPECT_EQ(lines, (std::vector<std::string>{blank + ", error fixed", line + ", error cannot be fixed"}));
    const TTableBytes after = Files();
    EXPECT_TRUE(Check(true, lines).Usable);
    EXPECT_TRUE(lines.empty()) << lines.front();
    TShop shop(Path());
    TDataTable* table = nullptr;
    ASSERT_EQ(ErrorCodeOf([&] { table = &shop.OpenVerified(); }), 0);
    EXPECT_EQ(table->GetFieldDef(5)->DataType, dt::Bytes);
    // Four bytes is what the Integer took, so the field keeps its place and the record layout does
    // not change.
    EXPECT_EQ(table->GetFieldDef(5)->Size, 4);
    EXPECT_EQ(table->GetFieldDef(1)->FieldName, "Repaired_Fld1");
    // Every record's bytes are as they were.
    const std::size_t records = 512 + 768 * 5;
    // The comparison starts at byte 4,352, after the header and the five field descriptors, since
    // the repair rewrites parts of those.
    EXPECT_TRUE(std::equal(after.Data.begin() + records, after.Data.end(), Sound.Data.begin() + records));
    shop.Close(*table);
  }
}

TEST_F(HeaderRepairTest, ARecordSizeOutOfBoundsOpensForRepairButNoRecordIsReadBeforeIt) {
  TTableBytes damaged = Sound;
  // 12 is less than the 25 bytes in front of the first field, so no record could have this size.
  WriteU16LE(&damaged.Data[kRecordSize], 12);
  Store(damaged);
  TShop shop(Path());
  EXPECT_EQ(ErrorCodeOf([&] { shop.OpenVerified(); }), err::HeaderCorrupt);
  TDataTable& table = shop.OpenForRepair();
  TRecord* record = nullptr;
  EXPECT_EQ(ErrorCodeOf([&] { table.GetRecordBuffer(nullptr, 1, false, 0, record); }), err::HeaderCorrupt);
  TLines log;
  // The repaired size is in force in the open table at once: the read below works without a flush
  // or a new open.
  EXPECT_TRUE(table.RepairFileHeaders(log, false).Usable);
  ASSERT_TRUE(table.GetRecordBuffer(nullptr, 3, false, 0, record));
  // Record 3 was appended with Code 30. Reading that value shows that the third record is found at
  // the right distance from the first.
  EXPECT_EQ(ReadI32LE(record->Bytes() + table.GetFieldDef(2)->Offset + 1), 30);
  table.ReleaseRecordBuffer(record);
  shop.Close(table);
}

TEST_F(HeaderRepairTest, RepairCutsTheFileAtOnceAndTheRestWaitsForTheFlush) {
  TTableBytes damaged = Sound;
  damaged.Data.resize(damaged.Data.size() + 100, 0xEE);
  SetName(damaged.Data, Field(3) + 2, "");
  Store(damaged);
  std::vector<std::string> lines;
  Check(false, lines, [&](TDataTable& table) {
    // The 100 extra bytes are already gone from the disk, although the table is still open and
    // nothing has been flushed.
    EXPECT_EQ(FileBytes(Dir.File("customer.dat")).size(), Sound.Data.size());
    // The descriptor on disk is still the damaged one until the flush.
    EXPECT_EQ(FileBytes(Dir.File("customer.dat"))[Field(3) + 2], 0);
    EXPECT_EQ(table.GetFieldDef(3)->FieldName, "Repaired_Fld3");
  });
  // Check has closed the table by now, which wrote the descriptor. 13 is the length byte of
  // Repaired_Fld3.
  EXPECT_EQ(FileBytes(Dir.File("customer.dat"))[Field(3) + 2], 13);
}

TEST(HeaderRepairTables, ATableWithoutBlobFieldsReportsItsBlobFileSoundUnopened) {
  TempDir dir;
  TShop shop(dir.Path().string());
  TTableDefinition definition;
  definition.Fields = {MakeField(1, "Name", dt::String, 10, 25)};
  definition.Indexes = {MakeRecordIDPrimaryIndex()};
  shop.Close(shop.folder->CreateTable("plain", MakeTableWriter(definition), false));
  TDataTable& table = shop.OpenForRepair("plain");
  TLines log;
  const TFileHeaderResults results = table.RepairFileHeaders(log, true);
  EXPECT_TRUE(results.Data && results.Index && results.Blob && results.Usable);
  // The BLOB result is true although that file was never opened, so true here does not mean that
  // its bytes were looked at.
  EXPECT_FALSE(table.File(TTableFileKind::Blob).IsOpen);
  EXPECT_TRUE(log.Lines.empty());
  shop.Close(table);
}

TEST(HeaderRepairTables, AnEncryptedTableReadsItsDescriptorsDeciphered) {
  TempDir dir;
  TShop shop(dir.Path().string());
  shop.Close(shop.folder->CreateTable("vault", MakeTableWriter(Customer(true)), false));
  // Read after the table is closed, so the bytes are final and can be compared with those left
  // after the verify.
  const std::vector<std::uint8_t> sound = FileBytes(dir.File("vault.dat"));
  TDataTable& table = shop.OpenForRepair("vault");
  TLines log;
  const TFileHeaderResults results = table.RepairFileHeaders(log, true);
  // Descriptors read without deciphering would give wrong names, types and sizes, so a clean
  // result shows that the repair looks at the plain values.
  EXPECT_TRUE(results.Data && results.Index && results.Blob && results.Usable);
  EXPECT_TRUE(log.Lines.empty()) << log.Lines.front();
  shop.Close(table);
  EXPECT_EQ(FileBytes(dir.File("vault.dat")), sound);
}

TEST(HeaderRepairLines, ANameIsCutWhereTheLineWouldPass255Characters) {
  const std::string before = "Invalid field name (too long) for field ";
  const std::string after = " in table header, error fixed";
  // The fixed text takes 40 characters before the name and 29 after it, which leaves 186 of the
  // 300. The name is cut, and the ending that says how the repair went stays whole.
  const std::string line = MakeRepairLine(before, std::string(300, 'N'), after);
  EXPECT_EQ(line.size(), MaxRepairLineLength);
  EXPECT_EQ(line, before + std::string(MaxRepairLineLength - before.size() - after.size(), 'N') + after);
  EXPECT_EQ(MakeRepairLine(before, "Code", after), before + "Code" + after);
  // A control byte is shown as four characters and never cut in two.
  const std::size_t room = MaxRepairLineLength - before.size() - after.size();
  // With 184 letters in place only two characters are free, too few for the four that show the
  // tab, so the tab is left out and the line ends up two short of the limit.
  EXPECT_EQ(MakeRepairLine(before, std::string(room - 2, 'N') + '\t', after),
            before + std::string(room - 2, 'N') + after);
  EXPECT_EQ(MakeRepairLine(before, "A\r\nB", after), before + "A\\x0D\\x0AB" + after);
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn

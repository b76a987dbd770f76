/*
 * Drives TDataFile against real files in a temporary directory and compares what lands on disk,
 * byte by byte where the layout matters. The fixture plays the part of a cursor: Create lays down
 * header and descriptors, Append and Delete change cached records and header counters, and Flush
 * writes records and then the header. Many tests close the file, alter its bytes and open it
 * through a fresh object, so that the result rests on disk contents and not on cached state. The
 * arithmetic throughout is a 512-byte header, 768 bytes for a descriptor, then fixed-size record
 * slots numbered from 1. Locking tests add a second handle and a child process, and the clock is
 * fixed so that the stored time can be predicted.
 */
#include "engine/storage/DataFile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "engine/base/ChildProcess.h"
#include "engine/base/DateTime.h"
#include "engine/base/LittleEndian.h"
#include "engine/storage/DataEngine.h"
#include "engine/storage/DataTypes.h"
#include "tests/engine/storage/CutFiles.h"
#include "tests/engine/storage/TableFilesSupport.h"
#include "support/TempDir.h"

namespace tarn {
namespace {
namespace BELVANE_UNITY_ID {

using belvane::testing::RunInChild;
using belvane::testing::TempDir;
using testing::ErrorCodeOf;
using testing::ReadWholeFile;
using testing::TPasswordCipher;
using testing::TTestPasswords;
using testing::TTestTable;
using testing::WriteWholeFile;

// The quarter is exact in binary, so the stored time can be compared bit for bit even after the
// shift the file format applies.
constexpr TDateTime kWriteTime = 45000.25;

// The offset is that of the field's flag byte; the text starts one byte later. A size of 10 takes
// 11 bytes of storage plus the flag, so a field at 25 ends before 37, which is where the tests put
// the next one.
TFieldDescriptor StringField(std::int16_t number, const std::string& name, std::uint16_t size,
                             std::uint16_t offset) {
  TFieldDescriptor field;
  field.FieldNumber = number;
  field.FieldName = name;
  field.DataType = dt::String;
  field.Size = size;
  field.Offset = offset;
  // Works from the type and size, so both have to be set before this call.
  SetFieldPhysicalSize(field);
  return field;
}

class DataFileTest : public ::testing::Test {
 protected:
  // The clock is set through a free function and outlives the fixture object, so TearDown replaces
  // it with an empty one to keep the fixed time out of other tests.
  void SetUp() override { SetDateTimeClock([] { return kWriteTime; }); }
  void TearDown() override { SetDateTimeClock({}); }

  std::string Name() const { return Dir.File("customer.dat"); }

  // A table with the fields given, written to disk.
  void Create(TDataFile& file, const std::vector<TFieldDescriptor>& fields, TPasswordCipher* cipher = nullptr) {
    file.FileName = Name();
    file.CreateNew();
    // Stays all zero for a plain table; with a cipher it becomes the value by which a later Open
    // recognises the password.
    std::array<std::uint8_t, 16> check{};
    if (cipher != nullptr) {
      check = cipher->CheckValue();
      // The cipher has to be in place before WriteFieldDefs, because the descriptors are
      // enciphered on disk while the header is not.
      file.SetCipher(cipher);
    }
    file.SetTableProperties(0, 1, 0, 512, 4096, "Customers", check, cipher != nullptr, 2);
    file.SetFieldDefs(fields);
    file.WriteHeader(true);
    file.WriteFieldDefs();
  }

  // Appends a record holding Text in its first field, as a cursor does.
  std::int32_t Append(TDataFile& file, const std::string& text) {
    // This is the head of the deleted chain, or the next unused number when the chain is empty.
    // With slots 1 to 10 in use and none deleted it is 11.
    const std::int32_t number = file.GetFreeRecordNumber();
    TBuffer* buffer = nullptr;
    EXPECT_TRUE(file.GetBuffer(nullptr, 0, static_cast<std::uint32_t>(number), false, 0, buffer));
    auto* record = static_cast<TRecord*>(buffer);
    // The link to the next deleted slot lives in the record's own bytes, so the chain head must
    // move on before the memset below wipes it. A link of 0 leaves the chain empty.
    if (record->GetRecordState() == RecordStateDeleted) file.SetFreeRecordNumber(record->GetNextFreeRecord());
    // Clears what a deleted record left behind and also sets the state byte to 0, which means in
    // use.
    std::memset(record->Bytes(), 0, static_cast<std::size_t>(record->Size));
    record->SetRecordNumber(number);
    record->SetRecordID(file.NextRecordID());
    // Byte 25 is the flag of the first field and marks it as holding a value; the text follows at
    // 26. The length of the text is not checked here, so callers must keep it within the field.
    record->Bytes()[25] = 1;
    std::memcpy(record->Bytes() + 26, text.data(), text.size());
    // The copy above goes straight into the buffer's bytes, so the buffer has to be marked here
    // for WriteDirtyBuffers to pick it up.
    record->Dirty = true;
    file.IncRecordCount();
    file.ReleaseBuffer(buffer);
    return number;
  }

  // Puts a record on the chain of deleted slots, as a cursor does.
  void Delete(TDataFile& file, std::int32_t number) {
    TBuffer* buffer = nullptr;
    ASSERT_TRUE(file.GetBuffer(nullptr, 0, static_cast<std::uint32_t>(number), false, 0, buffer));
    auto* record = static_cast<TRecord*>(buffer);
    // Read before the head is replaced below, since the old head becomes this slot's link.
    const std::int32_t head = file.GetFreeRecordNumber();
    record->SetRecordState(RecordStateDeleted);
    // A head equal to NextRecordNumber is not a deleted slot but the sign of an empty chain, so
    // the link becomes 0. Storing the number itself would chain in a slot that does not exist.
    record->SetNextFreeRecord(head == file.GetHeader().NextRecordNumber ? 0 : head);
    file.SetFreeRecordNumber(number);
    file.DecRecordCount();
    file.ReleaseBuffer(buffer);
  }

  // Records go first and the header last. If the write stops in between, the old header still
  // counts the old records and the extra slots are taken as none.
  void Flush(TDataFile& file) {
    file.WriteDirtyBuffers(false);
    file.WriteHeader(false);
  }

  // Declared first and so destroyed last, after the engine and the table. The file objects are
  // locals of the tests and are gone before any of the three.
  TempDir Dir;
  TDataEngine Engine;
  TTestTable Table;
};

// Pins the whole file image. The field ends at 25 + 1 + 11 = 37, which is rounded up to a record
// size of 40; the header and one descriptor take 512 + 768 = 1280, and two records bring the file
// to 1360 bytes.
TEST_F(DataFileTest, HexDumpOfATwoRecordTable) {
  {
    TDataFile file(Engine, &Table);
    Create(file, {StringField(1, "Name", 10, 25)});
    EXPECT_EQ(file.GetRecordSize(), 40);
    EXPECT_EQ(file.GetHeaderSize(), 1280);
    EXPECT_EQ(Append(file, "Ann"), 1);
    EXPECT_EQ(Append(file, "Bob"), 2);
    EXPECT_EQ(file.GetUnitOffset(1), 1280);
    EXPECT_EQ(file.GetUnitOffset(2), 1320);
    Flush(file);
    file.Close();
  }

  // Starts as zeros, so a byte not set below is asserted to be zero as well. That covers the
  // deleted chain head at 25 and the encryption flag at 172.
  std::vector<std::uint8_t> expected(1360, 0);
  std::uint8_t* h = expected.data();
  WriteI32LE(h + 0, 2);  // written at creation and after the appends
  h[8] = 6;
  TDigest signature{};
  ComputeStringDigest(kDefaultEngineSignature, signature);
  std::memcpy(h + 9, signature.data(), 16);
  // The next record number, one past the two slots in use.
  WriteI32LE(h + 29, 3);
  WriteI32LE(h + 33, 2);
  WriteI32LE(h + 41, 2);
  WriteU16LE(h + 45, 40);
  WriteU16LE(h + 47, 1);
  WriteI32LE(h + 51, 512);
  WriteI32LE(h + 59, 4096);
  // The file holds the time less 693594, here 45000.25 - 693594 = -648593.75; GetLastUpdated
  // undoes the shift.
  WriteF64LE(h + 63, kWriteTime - 693594.0);
  // Texts in the header and the descriptors are a length byte followed by the characters, with the
  // rest of the space zero.
  h[71] = 9;
  std::memcpy(h + 72, "Customers", 9);
  WriteU16LE(h + 193, 1);
  WriteU16LE(h + 195, 2);
  std::uint8_t* d = h + 512;
  WriteI16LE(d + 0, 1);
  d[2] = 4;
  std::memcpy(d + 3, "Name", 4);
  d[164] = dt::String;
  WriteU16LE(d + 166, 10);
  // The stored size of the string, one more than its declared 10 characters.
  WriteU16LE(d + 169, 11);
  WriteU16LE(d + 172, 25);
  const char* names[] = {"Ann", "Bob"};
  for (int n = 1; n <= 2; ++n) {
    std::uint8_t* r = h + 1280 + (n - 1) * 40;
    WriteI32LE(r + 1, n);  // an in-use slot holds its own number
    // The record ID. It equals the slot number here because both count from 1 and no slot has been
    // reused.
    WriteI32LE(r + 5, n);
    r[25] = 1;
    std::memcpy(r + 26, names[n - 1], 3);
  }
  const std::vector<std::uint8_t> actual = ReadWholeFile(Name());
  // Has to stop the test on a mismatch, since the loop below indexes both vectors by the expected
  // size.
  ASSERT_EQ(actual.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) ASSERT_EQ(actual[i], expected[i]) << "byte " << i;
}

TEST_F(DataFileTest, ReopenedFileGivesBackHeaderAndDescriptors) {
  {
    TDataFile file(Engine, &Table);
    Create(file, {StringField(1, "Name", 10, 25), StringField(2, "City", 20, 37)});
    Append(file, "Ann");
    Flush(file);
  }
  TDataFile file(Engine, &Table);
  file.FileName = Name();
  file.Open();
  EXPECT_EQ(file.GetFieldCount(), 2);
  EXPECT_EQ(file.GetRecordSize(), 64);
  EXPECT_EQ(file.GetRecordCount(), 1);
  EXPECT_EQ(file.GetDescription(), "Customers");
  // Shows that the shift applied on writing is taken back on reading.
  EXPECT_DOUBLE_EQ(file.GetLastUpdated(), kWriteTime);
  EXPECT_EQ(file.GetFieldDef(2)->FieldName, "City");
  EXPECT_EQ(file.GetFieldDef(2)->Offset, 37);
  // Names are matched without regard to case. The built-in fields are found the same way and
  // answer with negative numbers, -1 and -2, which keeps them apart from the table's own fields.
  EXPECT_EQ(file.GetFieldIndex("city"), 2);
  EXPECT_EQ(file.GetFieldDefByName("recordid")->FieldNumber, -1);
  EXPECT_EQ(file.GetFieldIndex("RECORDHASH"), -2);
  EXPECT_EQ(file.GetFieldDefByName("Nowhere"), nullptr);
  EXPECT_EQ(file.GetFieldDefByNumber(2)->Position, 2);
  EXPECT_NO_THROW(file.VerifyHeader());
  TBuffer* buffer = nullptr;
  ASSERT_TRUE(file.GetBuffer(nullptr, 0, 1, false, 0, buffer));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer->Bytes() + 26), 3), "Ann");
  file.ReleaseBuffer(buffer);
}

// The chain is last in, first out. Deleting 5 gives it link 0 and makes it the head; deleting 9
// gives it link 5 and makes 9 the head. Appends then take 9, then 5, and after that a new slot,
// 11.
TEST_F(DataFileTest, DeletedSlotsAreReusedLastFreedFirst) {
  TDataFile file(Engine, &Table);
  Create(file, {StringField(1, "Name", 10, 25)});
  for (int i = 1; i <= 10; ++i) Append(file, "r" + std::to_string(i));
  Delete(file, 5);
  Delete(file, 9);
  Flush(file);
  EXPECT_EQ(file.GetFreeRecordNumber(), 9);
  const std::vector<std::uint8_t> bytes = ReadWholeFile(Name());
  // Slot n starts at 1280 + (n - 1) * 40, so slot 9 is at 1600 and slot 5 at 1440.
  const std::size_t slot9 = 1280 + 8 * 40;
  const std::size_t slot5 = 1280 + 4 * 40;
  EXPECT_EQ(bytes[slot9], 1);
  // Bytes 1 to 4 hold the next deleted slot while the record is deleted, and the record's own
  // number while it is in use.
  EXPECT_EQ(ReadI32LE(&bytes[slot9 + 1]), 5);
  EXPECT_EQ(bytes[slot5], 1);
  EXPECT_EQ(ReadI32LE(&bytes[slot5 + 1]), 0);
  EXPECT_EQ(ReadU32LE(&bytes[25]), 9u);

  EXPECT_EQ(Append(file, "a"), 9);
  EXPECT_EQ(Append(file, "b"), 5);
  EXPECT_EQ(Append(file, "c"), 11);
  EXPECT_EQ(file.GetRecordCount(), 11);
  // The valid range runs from 1 to the last slot ever taken, so 11 passes and 12, the next unused
  // number, does not.
  EXPECT_EQ(ErrorCodeOf([&] { file.CheckRecordNumber(11); }), 0);
  EXPECT_EQ(ErrorCodeOf([&] { file.CheckRecordNumber(12); }), err::DataBuffersCorrupt);
  EXPECT_EQ(ErrorCodeOf([&] { file.CheckRecordNumber(0); }), err::DataBuffersCorrupt);
}

// The two file objects have the engine and the name in common, and the second finds what the first
// wrote. The contents therefore belong to the engine and not to the object that created them.
TEST_F(DataFileTest, TableOfTheInMemoryDatabaseOutlivesItsFileObject) {
  {
    TDataFile file(Engine, &Table);
    file.InMemory = true;
    file.FileName = "Memory/customer.dat";
    file.CreateNew();
    file.SetTableProperties(0, 0, 0, 512, 4096, "", {}, false, 0);
    file.SetFieldDefs({StringField(1, "Name", 10, 25)});
    file.WriteHeader(true);
    file.WriteFieldDefs();
    Append(file, "Ann");
    Flush(file);
  }
  TDataFile file(Engine, &Table);
  file.InMemory = true;
  file.FileName = "Memory/customer.dat";
  file.Open();
  EXPECT_EQ(file.GetRecordCount(), 1);
  EXPECT_EQ(file.GetFieldDef(1)->FieldName, "Name");
  EXPECT_NO_THROW(file.VerifyHeader());
  EXPECT_FALSE(std::filesystem::exists(Dir.File("customer.dat")));
}

TEST_F(DataFileTest, RecordIDAndBlobVersionWrapToOne) {
  TDataFile file(Engine, &Table);
  Create(file, {StringField(1, "Name", 10, 25)});
  // The largest signed 32-bit value. Adding one would overflow, so the counter goes back to 1,
  // skipping zero and the negative numbers.
  file.SetLastRecordID(2147483647);
  EXPECT_EQ(file.NextRecordID(), 1);
  // A new table's version starts at 0, so three calls reach 3 and the next one answers 4.
  for (int i = 0; i < 3; ++i) file.NextBlobVersion();
  EXPECT_EQ(file.NextBlobVersion(), 4);
}

TEST_F(DataFileTest, LimitsOfNewTables) {
  TDataFile file(Engine, &Table);
  file.FileName = Name();
  file.CreateNew();
  std::vector<TFieldDescriptor> blobs;
  for (int i = 1; i <= 129; ++i) {
    TFieldDescriptor field;
    field.FieldNumber = static_cast<std::int16_t>(i);
    // The names are left blank, which SetFieldDefs accepts; VerifyHeader is the one that objects
    // to a blank name.
    field.DataType = dt::Blob;
    SetFieldPhysicalSize(field);
    blobs.push_back(field);
  }
  EXPECT_EQ(ErrorCodeOf([&] { file.SetFieldDefs(blobs); }), err::BlobFieldLimits);
  // The limit is checked before the new list takes effect, so a caller can correct the list and
  // try again on the same object, as the lines below do.
  EXPECT_EQ(file.GetFieldCount(), 0) << "a refused definition changes nothing";
  blobs.pop_back();
  EXPECT_EQ(ErrorCodeOf([&] { file.SetFieldDefs(blobs); }), 0);
  EXPECT_EQ(file.GetBlobFieldCount(), 128);
  std::vector<TFieldDescriptor> wide;
  // Each string needs 512 + 1 + 1 = 514 bytes, so 128 of them take 65,792, more than the header's
  // 16-bit record size can hold.
  for (int i = 1; i <= 128; ++i) wide.push_back(StringField(static_cast<std::int16_t>(i), "S", 512, 0));
  EXPECT_EQ(ErrorCodeOf([&] { file.SetFieldDefs(wide); }), err::MaxRecordSize);
}

// The codes also show the order of the checks. The file has 1280 bytes, far too few for 1,025
// descriptors, yet that case gives HeaderCorrupt and not ReadError, so the count is judged before
// descriptors are read. Three fields pass that check and then need 512 + 3 * 768 = 2816 bytes,
// which are not there.
TEST_F(DataFileTest, OpenRefusesForeignOlderAndDamagedFiles) {
  {
    TDataFile file(Engine, &Table);
    Create(file, {StringField(1, "Name", 10, 25)});
  }
  const std::vector<std::uint8_t> sound = ReadWholeFile(Name());
  struct Case {
    const char* what;
    std::function<void(std::vector<std::uint8_t>&)> damage;
    int code;
  };
  // Both versions differ from the expected 6 but get different codes: an older one is reported as
  // a version problem, a higher one as not being a valid file.
  const std::vector<Case> cases = {
      {"version 5", [](auto& b) { b[8] = 5; }, err::WrongVersion},
      {"version 9", [](auto& b) { b[8] = 9; }, err::InvalidFile},
      {"foreign signature", [](auto& b) { b[12] ^= 0x40; }, err::InvalidFile},
      {"1,025 fields", [](auto& b) { WriteU16LE(&b[47], 1025); }, err::HeaderCorrupt},
      {"record size 0", [](auto& b) { WriteU16LE(&b[45], 0); }, err::HeaderCorrupt},
      {"index page size 0", [](auto& b) { WriteI32LE(&b[59], 0); }, err::HeaderCorrupt},
      {"next record number 0", [](auto& b) { WriteI32LE(&b[29], 0); }, err::HeaderCorrupt},
      {"descriptors cut off", [](auto& b) { WriteU16LE(&b[47], 3); }, err::ReadError},
      {"file shorter than its header", [](auto& b) { b.resize(100); }, err::ReadError},
  };
  for (const Case& c : cases) {
    // A fresh copy for each case, so damage does not add up from one to the next.
    std::vector<std::uint8_t> bytes = sound;
    c.damage(bytes);
    WriteWholeFile(Name(), bytes);
    TDataFile file(Engine, &Table);
    file.FileName = Name();
    EXPECT_EQ(ErrorCodeOf([&] { file.Open(); }), c.code) << c.what;
  }
}

// These are faults that Open lets through and VerifyHeader reports. They are contradictions
// between header, descriptors and file length, which take a comparison to find.
TEST_F(DataFileTest, VerifyHeaderFindsDisagreements) {
  {
    TDataFile file(Engine, &Table);
    Create(file, {StringField(1, "Name", 10, 25), StringField(2, "City", 20, 37)});
    Append(file, "Ann");
    Append(file, "Bob");
    Flush(file);
  }
  const std::vector<std::uint8_t> sound = ReadWholeFile(Name());
  struct Case {
    const char* what;
    std::function<void(std::vector<std::uint8_t>&)> damage;
  };
  // Start of the second descriptor, at 1280; the records of this table start at 2048.
  const std::size_t d2 = 512 + 768;
  // The sound file has two 64-byte slots, a next record number of 3 and fields ending at 59. So 4
  // claims a slot that is missing, a chain head of 3 points past the last slot, and a record size
  // of 72 does not match the fields. NAME clashes with Name because case is ignored, and it fits
  // without touching the length byte as City is also four characters long.
  const std::vector<Case> cases = {
      {"field offset", [&](auto& b) { WriteU16LE(&b[d2 + 172], 38); }},
      {"field number", [&](auto& b) { WriteI16LE(&b[d2], 3); }},
      {"duplicate name", [&](auto& b) { std::memcpy(&b[d2 + 3], "NAME", 4); }},
      {"blank name", [&](auto& b) { b[d2 + 2] = 0; }},
      {"name starting with a digit", [&](auto& b) { b[d2 + 3] = '1'; }},
      {"type 0", [&](auto& b) { b[d2 + 164] = 0; }},
      {"string longer than 512", [&](auto& b) { WriteU16LE(&b[d2 + 166], 513); }},
      {"scale on a string", [&](auto& b) { b[d2 + 168] = 2; }},
      {"record size", [](auto& b) { WriteU16LE(&b[45], 72); }},
      {"fewer slots than counted", [](auto& b) { b.resize(b.size() - 1); }},
      {"physical record count", [](auto& b) { WriteI32LE(&b[29], 4); }},
      {"free record head beyond the slots", [](auto& b) { WriteU32LE(&b[25], 3); }},
      {"more records than slots", [](auto& b) { WriteI32LE(&b[41], 3); }},
      {"record count 2147483647", [](auto& b) { WriteI32LE(&b[41], 2147483647); }},
      {"negative record count", [](auto& b) { WriteI32LE(&b[41], -1); }},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> bytes = sound;
    c.damage(bytes);
    WriteWholeFile(Name(), bytes);
    TDataFile file(Engine, &Table);
    file.FileName = Name();
    // Stops the test if Open refuses the file, since VerifyHeader would then have nothing loaded
    // to check.
    ASSERT_EQ(ErrorCodeOf([&] { file.Open(); }), 0) << c.what;
    EXPECT_EQ(ErrorCodeOf([&] { file.VerifyHeader(); }), err::HeaderCorrupt) << c.what;
  }
}

// An append cut short before its header leaves its slot, whole or in
// part, past the count: the header's count is the truth and the file opens.
TEST_F(DataFileTest, VerifyHeaderTakesSlotsPastTheCountAsNone) {
  {
    TDataFile file(Engine, &Table);
    Create(file, {StringField(1, "Name", 10, 25)});
    Append(file, "Ann");
    Flush(file);
  }
  const std::vector<std::uint8_t> sound = ReadWholeFile(Name());
  std::vector<std::uint8_t> slot(sound.end() - 32, sound.end());
  // A slot is 40 bytes, so 1, 31 and 32 leave part of a slot behind the counted one, while 48
  // leaves a whole slot and 8 bytes of another.
  for (const std::size_t extra : {std::size_t{1}, std::size_t{31}, std::size_t{32}, std::size_t{48}}) {
    std::vector<std::uint8_t> bytes = sound;
    for (std::size_t i = 0; i < extra; ++i) bytes.push_back(slot[i % slot.size()]);
    WriteWholeFile(Name(), bytes);
    TDataFile file(Engine, &Table);
    file.FileName = Name();
    file.Open();
    EXPECT_EQ(ErrorCodeOf([&] { file.VerifyHeader(); }), 0) << extra << " bytes past the count";
    // The number of slots comes from the header and not from the file length, so even 48 extra
    // bytes leave it at 1.
    EXPECT_EQ(file.GetBufferCount(), 1u) << extra;
  }
}

TEST_F(DataFileTest, VerifyHeaderChecksValueTextsAgainstTheType) {
  TFieldDescriptor code;
  code.FieldNumber = 1;
  code.FieldName = "Code";
  code.DataType = dt::Integer;
  code.Offset = 25;
  // The default lies below the minimum, and the sound file still verifies: each text is checked
  // against the field's type and not against the others. The maximum is empty, which is accepted
  // too.
  code.DefaultValue = "12";
  code.MinValue = "70000";
  SetFieldPhysicalSize(code);
  {
    TDataFile file(Engine, &Table);
    Create(file, {code});
  }
  // The three texts lie in the first descriptor, at 512, and are spaced 101 bytes apart.
  const std::size_t texts[] = {512 + 378, 512 + 176, 512 + 277};  // default, minimum, maximum
  for (std::size_t at : texts) {
    std::vector<std::uint8_t> bytes = ReadWholeFile(Name());
    TDataFile sound(Engine, &Table);
    sound.FileName = Name();
    sound.Open();
    EXPECT_EQ(ErrorCodeOf([&] { sound.VerifyHeader(); }), 0);
    // Closed before the file is rewritten below, so no open handle sees the change.
    sound.Close();
    const std::vector<std::uint8_t> original = bytes;
    // A length byte of 3 followed by letters, which cannot be read as an integer.
    bytes[at] = 3;
    std::memcpy(&bytes[at + 1], "abc", 3);
    WriteWholeFile(Name(), bytes);
    TDataFile file(Engine, &Table);
    file.FileName = Name();
    file.Open();
    EXPECT_EQ(ErrorCodeOf([&] { file.VerifyHeader(); }), err::HeaderCorrupt) << at;
    file.Close();
    // The next round reads the file again and expects it to verify, so the damage must be undone.
    WriteWholeFile(Name(), original);
  }
}

// Two separate limits give the same TableFull. The first is the count: record locks span
// 200,000,000 numbers, so record 200,000,001 is refused. The second is size: slot 61,100 of 65,528
// bytes would end at 1280 + 61,100 * 65,528 = 4,003,762,080 bytes, though its number is far below
// the first limit.
TEST_F(DataFileTest, GrowthStopsAtTheRecordRegionAndTheFileSizeLimit) {
  {
    TDataFile file(Engine, &Table);
    Create(file, {StringField(1, "Name", 10, 25)});
  }
  const std::vector<std::uint8_t> sound = ReadWholeFile(Name());
  // The header claims the slots; appending one more is what is refused.
  const std::pair<std::int32_t, std::uint16_t> limits[] = {{200000001, 40}, {61100, 65528}};
  for (auto [limitNext, recordSize] : limits) {
    // A copy: lambdas cannot capture a structured binding in every compiler.
    const std::int32_t next = limitNext;
    // The file stays 1280 bytes long whatever its header claims. Open does not compare the two,
    // which lets the test reach the limits without writing gigabytes.
    std::vector<std::uint8_t> bytes = sound;
    WriteI32LE(&bytes[29], next);
    WriteU16LE(&bytes[45], recordSize);
    WriteWholeFile(Name(), bytes);
    TDataFile file(Engine, &Table);
    file.FileName = Name();
    file.Open();
    TBuffer* buffer = nullptr;
    EXPECT_EQ(ErrorCodeOf([&] { file.GetBuffer(nullptr, 0, static_cast<std::uint32_t>(next), false, 0, buffer); }),
              err::TableFull)
        << next;
  }
}

// A kill can cut a write where it crosses a memory page. A new record whose
// slot spans one goes out first with its first cipher block as a deleted
// slot's, then that block alone: a cut anywhere leaves the slot deleted or
// the whole record, enciphered as it should be.
TEST_F(DataFileTest, ANewEncipheredRecordAcrossAMemoryPageIsPutInUseByItsFirstBlockLast) {
  constexpr std::int64_t kHeader = 1280;
  constexpr std::int64_t kRecord = 40;
  // Slot 71 starts at 1280 + 70 * 40 = 4080, so its first 16 bytes lie before the page boundary at
  // 4096 and the other 24 after it.
  constexpr std::int32_t kAcross = 71;  // 4080 .. 4120
  TPasswordCipher cipher("secret");
  for (const bool cut : {false, true}) {
    SCOPED_TRACE(cut ? "the run's write cut at the page" : "every write done");
    // A separate engine for each run, so the hooks that record and cut writes stay off the
    // fixture's engine.
    TDataEngine engine;
    testing::TFileCut files;
    files.Install(engine);
    {
      TDataFile file(engine, &Table);
      Create(file, {StringField(1, "Name", 10, 25)}, &cipher);
      for (int i = 1; i <= kAcross; ++i) Append(file, "R" + std::to_string(i));
      files.Log.clear();
      // Set to the number of writes already done, so the very next one, the run of records, is the
      // one that gets cut; -1 lets all of them through.
      files.StopAfter = cut ? files.Writes : -1;
      files.TearAtPage = true;
      if (cut) {
        EXPECT_NE(ErrorCodeOf([&] { Flush(file); }), 0);
      } else {
        Flush(file);
      }
    }
    const std::vector<std::uint8_t> bytes = ReadWholeFile(Name());
    const std::int64_t slot = kHeader + (kAcross - 1) * kRecord;
    if (cut) {
      // The cut came at the page, so 16 bytes of slot 71 are on disk. That is enough to hold its
      // first 8-byte cipher block whole.
      ASSERT_EQ(bytes.size(), 4096u);
      std::vector<std::uint8_t> block(bytes.begin() + slot, bytes.begin() + slot + 8);
      TPasswordCipher("secret").DecryptBuffer(block.data(), block.size());
      EXPECT_EQ(block[RecordStateOffset], RecordStateDeleted);
      // The link is the slot's own number and not that of another deleted slot, so the slot is
      // marked deleted without being part of the chain.
      EXPECT_EQ(ReadI32LE(block.data() + RecordLinkOffset), kAcross);
      continue;
    }
    ASSERT_GE(files.Log.size(), 2u);
    // The records the cache still holds go out in one write.
    EXPECT_LT(files.Log[0].Offset, slot);
    // The first write already covers slot 71 to its end at 4120, with its first block still saying
    // deleted. The 8 bytes written next turn it into a record in use.
    EXPECT_EQ(files.Log[0].Offset + files.Log[0].Length, slot + kRecord);
    EXPECT_EQ(files.Log[1].Offset, slot);
    EXPECT_EQ(files.Log[1].Length, 8) << "then the first block of the one across the page";
    ASSERT_EQ(bytes.size(), static_cast<std::size_t>(slot + kRecord));
    std::vector<std::uint8_t> record(bytes.begin() + slot, bytes.end());
    TPasswordCipher("secret").DecryptBuffer(record.data(), record.size());
    EXPECT_EQ(record[RecordStateOffset], 0);
    EXPECT_EQ(std::string(record.begin() + 26, record.begin() + 29), "R71");
  }
}

// The header has to be readable without a password, because it holds the flag and the check value
// by which a password is judged before anything is deciphered.
TEST_F(DataFileTest, EncryptedTableKeepsItsHeaderPlainAndNeedsItsPassword) {
  TPasswordCipher cipher("secret");
  {
    TDataFile file(Engine, &Table);
    Create(file, {StringField(1, "Name", 10, 25)}, &cipher);
    Append(file, "Ann");
    Flush(file);
  }
  const std::vector<std::uint8_t> bytes = ReadWholeFile(Name());
  // 1280 bytes of header and descriptor plus one record of 40: enciphering does not change any
  // length.
  ASSERT_EQ(bytes.size(), 1320u);
  EXPECT_EQ(bytes[8], 6) << "the header stays plain";
  EXPECT_EQ(ReadU16LE(&bytes[45]), 40);
  // The encryption flag, with the 16 bytes of the check value right after it.
  EXPECT_EQ(bytes[172], 1);
  std::array<std::uint8_t, 16> check{};
  std::memcpy(check.data(), &bytes[173], 16);
  EXPECT_EQ(check, TPasswordCipher("secret").CheckValue());
  // Descriptors and records are enciphered as whole buffers.
  std::vector<std::uint8_t> descriptors(bytes.begin() + 512, bytes.begin() + 1280);
  TPasswordCipher("secret").DecryptBuffer(descriptors.data(), descriptors.size());
  EXPECT_EQ(std::string(descriptors.begin() + 3, descriptors.begin() + 7), "Name");
  EXPECT_EQ(std::search(bytes.begin() + 512, bytes.end(), descriptors.begin() + 3, descriptors.begin() + 7),
            bytes.end())
      << "no field name in plain text";
  std::vector<std::uint8_t> record(bytes.begin() + 1280, bytes.end());
  EXPECT_NE(std::string(record.begin() + 26, record.begin() + 29), "Ann");
  TPasswordCipher("secret").DecryptBuffer(record.data(), record.size());
  EXPECT_EQ(std::string(record.begin() + 26, record.begin() + 29), "Ann");

  // The first password fails and the second fits, so Open has to go on through the list and not
  // give up at the first mismatch.
  TTestPasswords right({"wrong", "secret"});
  TDataFile reopened(Engine, &Table, &right);
  reopened.FileName = Name();
  reopened.Open();
  EXPECT_EQ(reopened.GetFieldDef(1)->FieldName, "Name");
  TBuffer* buffer = nullptr;
  ASSERT_TRUE(reopened.GetBuffer(nullptr, 0, 1, false, 0, buffer));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer->Bytes() + 26), 3), "Ann");
  reopened.ReleaseBuffer(buffer);

  // Differs from the right password in the case of one letter, which is enough to be refused.
  // Having no source of passwords at all gives the same code.
  TTestPasswords wrong({"Secret"});
  TDataFile refused(Engine, &Table, &wrong);
  refused.FileName = Name();
  EXPECT_EQ(ErrorCodeOf([&] { refused.Open(); }), err::PasswordRequired);
  TDataFile without(Engine, &Table);
  without.FileName = Name();
  EXPECT_EQ(ErrorCodeOf([&] { without.Open(); }), err::PasswordRequired);
}

// Locks sit on single bytes far beyond the data, counted down from 4294967295: record 7 is at
// 4294967288, and semaphore 3 lies another 200,000,000 lower, at 4094967292. These places are
// shared with other processes, so changing them would let two programs miss each other's locks.
TEST_F(DataFileTest, RecordTableAndSemaphoreLocksLieOnTheirBytes) {
  {
    TDataFile created(Engine, &Table);
    Create(created, {StringField(1, "Name", 10, 25)});
  }
  TDataFile file(Engine, &Table);
  file.FileName = Name();
  file.Open();
  ASSERT_TRUE(file.LockRecord(7));
  TDataFile second(Engine, &Table);
  second.FileName = Name();
  second.Open();
  EXPECT_FALSE(second.LockRecord(7)) << "a second handle of this process";
  // The region covers the locks of all records, so one record held through another handle is
  // enough to refuse it.
  EXPECT_FALSE(second.LockRecordRegion());
  EXPECT_TRUE(second.LockSemaphore(3));
  EXPECT_FALSE(file.LockSemaphore(3));

  const std::string name = Name();
  // The child opens the file itself and so competes with the parent's locks. Its return value
  // tells which step failed, with 0 for success.
  EXPECT_EQ(RunInChild([&] {
              const int fd = open(name.c_str(), O_RDWR);
              auto locked = [&](std::int64_t offset) {
                // Zeroed because the open file description commands require the process ID in the
                // structure to be 0.
                struct flock lock {};
                lock.l_type = F_WRLCK;
                lock.l_whence = SEEK_SET;
                lock.l_start = offset;
                lock.l_len = 1;
                // Takes no lock. It sets the type to F_UNLCK when the byte is free and otherwise
                // describes the lock in the way.
                fcntl(fd, F_OFD_GETLK, &lock);
                return lock.l_type != F_UNLCK;
              };
              if (!locked(4294967295 - 7) || locked(4294967295 - 8)) return 1;
              if (!locked(4294967295 - 200000000 - 3)) return 2;
              TDataEngine engine;
              TTestTable table;
              TDataFile other(engine, &table);
              other.FileName = name;
              other.Open();
              if (other.LockRecord(7) || other.LockRecordRegion()) return 3;
              if (!other.LockRecord(8)) return 4;
              return 0;
            }),
            0);
  // The child has ended by now and its lock on record 8 went with it, so record 7 is the last
  // thing that keeps the region from the second handle.
  EXPECT_TRUE(file.UnlockRecord(7));
  EXPECT_TRUE(second.LockRecordRegion());
  EXPECT_FALSE(file.LockRecord(1));
  EXPECT_TRUE(second.UnlockRecordRegion());
  EXPECT_TRUE(second.UnlockSemaphore(3));
}

// A run of records goes with one unlock only when every record of it is
// held: one refused releases nothing, and a record beside the run keeps its
// lock.
TEST_F(DataFileTest, ARunOfRecordLocksIsReleasedWholeOrNotAtAll) {
  {
    TDataFile created(Engine, &Table);
    Create(created, {StringField(1, "Name", 10, 25)});
  }
  TDataFile file(Engine, &Table);
  file.FileName = Name();
  file.Open();
  for (std::int32_t n : {3, 4, 5, 7}) ASSERT_TRUE(file.LockRecord(n));
  // With 3, 4, 5 and 7 held, the refused runs are one with a gap at 6, one starting at the unheld
  // 2, one that is reversed and one starting at 0, which is no record number.
  const struct {
    std::int32_t First, Last;
    bool Released;
  } runs[] = {{3, 7, false}, {2, 5, false}, {5, 4, false}, {0, 1, false}, {4, 5, true}, {7, 7, true}};
  // The order matters: the refused runs come first, so 4..5 and 7..7 can succeed later only if
  // those refusals released nothing.
  for (const auto& run : runs) {
    EXPECT_EQ(file.UnlockRecordRun(run.First, run.Last), run.Released) << run.First << ".." << run.Last;
  }

  const std::string name = Name();
  // Another process shows what is really locked in the file: 3 must still be held, and 2, 4, 5, 6
  // and 7 must be free. A failure returns 10 plus the record number.
  EXPECT_EQ(RunInChild([&] {
              TDataEngine engine;
              TTestTable table;
              TDataFile other(engine, &table);
              other.FileName = name;
              other.Open();
              if (other.LockRecord(3)) return 1;
              for (std::int32_t n : {2, 4, 5, 6, 7}) {
                if (!other.LockRecord(n)) return 10 + n;
              }
              return 0;
            }),
            0);
  EXPECT_FALSE(file.UnlockRecordRun(3, 4)) << "4 is no longer held";
  EXPECT_TRUE(file.UnlockRecord(3));
}

TEST_F(DataFileTest, EmptyingKeepsTheBlobVersionAndRestartsTheCounters) {
  TDataFile file(Engine, &Table);
  Create(file, {StringField(1, "Name", 10, 25)});
  Append(file, "Ann");
  file.NextBlobVersion();
  Flush(file);
  // Cuts the file back to header and descriptor, 1280 bytes, and starts record numbers and IDs
  // afresh. The blob version stays at 1.
  file.ResetToHeader();
  EXPECT_EQ(file.GetRecordCount(), 0);
  EXPECT_EQ(file.GetFreeRecordNumber(), 1);
  EXPECT_EQ(file.GetLastRecordID(), 0);
  EXPECT_EQ(file.GetHeader().BlobVersion, 1);
  EXPECT_EQ(file.GetSize(), 1280);
}

TEST_F(DataFileTest, RereadHeaderSeesAnotherWriter) {
  {
    TDataFile created(Engine, &Table);
    Create(created, {StringField(1, "Name", 10, 25)});
  }
  TDataFile file(Engine, &Table);
  file.FileName = Name();
  file.Open();
  // Each handle keeps its own copy of the header, so this one goes on seeing the empty table until
  // it reads the header again.
  TDataFile other(Engine, &Table);
  other.FileName = Name();
  other.Open();
  // Answers whether the header has changed since it was last read. Nothing was written after the
  // open, so it is false here, and true once Flush has put the new header on disk.
  EXPECT_FALSE(other.RereadHeader());
  Append(file, "Ann");
  Flush(file);
  EXPECT_TRUE(other.RereadHeader());
  EXPECT_EQ(other.GetRecordCount(), 1);
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn

/*
 * Pins the byte layout of table files: the data header, the field descriptors and the system area
 * at the start of a record. Values are written through the engine's own writers and then read at
 * literal offsets, so a writer and a reader that agree on a wrong layout still fail. Other tests
 * feed damaged images to the readers, or damaged headers to the bounds check, and expect a cut
 * text or a given error code. The rest cover record size limits and the version and signature
 * test, with ErrorCodeOf turning a thrown engine error into a number.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/base/LittleEndian.h"
#include "engine/storage/DataEngine.h"
#include "engine/storage/DataHeader.h"
#include "engine/storage/DataTypes.h"
#include "engine/storage/FieldDescriptorImage.h"
#include "engine/storage/RecordImage.h"
#include "engine/storage/TableFileFormat.h"

namespace tarn {
namespace {
namespace BELVANE_UNITY_ID {

// Gives 0 when the action returns normally, so a comparison with 0 means that nothing was raised.
// Exceptions of other types pass through and fail the test.
int ErrorCodeOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const ETarnEngineError& e) {
    return e.ErrorCode;
  }
  return 0;
}

TFieldDescriptor Field(std::int16_t number, const std::string& name, TEngineDataType type, std::uint16_t size = 0) {
  TFieldDescriptor field;
  field.FieldNumber = number;
  field.FieldName = name;
  field.DataType = type;
  field.Size = size;
  // Must come after type and size are set, since the physical size is worked out from them: a
  // String of 10 takes 11 bytes.
  SetFieldPhysicalSize(field);
  return field;
}

TEST(DataHeaderImage, FieldsLieAtTheirOffsets) {
  TDataHeader header;
  // Four different bytes, so a swapped byte order shows up. The signature below runs from 0xA0 to
  // 0xAF for a similar reason: its first and last byte, found at 9 and 24, fix both ends of the
  // field.
  header.ChangeCount = 0x01020304;
  header.Version = 6;
  for (std::size_t i = 0; i < 16; ++i) header.Signature[i] = static_cast<std::uint8_t>(0xA0 + i);
  header.FreeRecordHead = 9;
  header.NextRecordNumber = 12;
  header.LastRecordID = 11;
  header.LastAutoIncValue = 77;
  header.RecordCount = 10;
  header.RecordSize = 40;
  header.FieldCount = 1;
  header.BlobFieldCount = 2;
  header.BlobBlockSize = 512;
  header.BlobVersion = 33;
  header.IndexPageSize = 4096;
  header.LastUpdated = 45000.5;
  header.Description = "Customers";
  header.Encrypted = true;
  header.PasswordCheck[0] = 0x5A;
  header.PasswordCheck[15] = 0xA5;
  header.LocaleID = 0x0407;
  header.UserMajorVersion = 3;
  header.UserMinorVersion = 14;

  // Filled with 0xEE beforehand, so that a byte the writer skips stands out. Bytes meant to be
  // zero must be written as zero, not left as they were.
  std::vector<std::uint8_t> image(DataHeaderSize, 0xEE);
  WriteDataHeader(header, image.data());
  EXPECT_EQ(ReadI32LE(&image[0]), 0x01020304);
  EXPECT_EQ(ReadU32LE(&image[4]), 0u);
  EXPECT_EQ(image[8], 6);
  EXPECT_EQ(image[9], 0xA0);
  EXPECT_EQ(image[24], 0xAF);
  // The fields are packed without alignment, so four-byte values sit at odd offsets such as 25 and
  // 29. A plain struct copy would not produce this layout.
  EXPECT_EQ(ReadU32LE(&image[25]), 9u);
  EXPECT_EQ(ReadI32LE(&image[29]), 12);
  EXPECT_EQ(ReadI32LE(&image[33]), 11);
  EXPECT_EQ(ReadI32LE(&image[37]), 77);
  EXPECT_EQ(ReadI32LE(&image[41]), 10);
  EXPECT_EQ(ReadU16LE(&image[45]), 40);
  EXPECT_EQ(ReadU16LE(&image[47]), 1);
  EXPECT_EQ(ReadI16LE(&image[49]), 2);
  EXPECT_EQ(ReadI32LE(&image[51]), 512);
  EXPECT_EQ(ReadI32LE(&image[55]), 33);
  EXPECT_EQ(ReadI32LE(&image[59]), 4096);
  EXPECT_EQ(ReadF64LE(&image[63]), 45000.5);
  // Text is stored as a length byte and then its characters. The field has room for 100 of them,
  // from 72 to 171, which puts the next value at 172 however short the text is.
  EXPECT_EQ(image[71], 9);
  EXPECT_EQ(std::memcmp(&image[72], "Customers", 9), 0);
  EXPECT_EQ(image[172], 1);
  EXPECT_EQ(image[173], 0x5A);
  EXPECT_EQ(image[188], 0xA5);
  EXPECT_EQ(ReadU32LE(&image[189]), 0x0407u);
  EXPECT_EQ(ReadU16LE(&image[193]), 3);
  EXPECT_EQ(ReadU16LE(&image[195]), 14);
  for (std::size_t i = 198; i < DataHeaderSize; ++i) ASSERT_EQ(image[i], 0) << i;

  TDataHeader back;
  ReadDataHeader(image.data(), back);
  EXPECT_EQ(back.Description, "Customers");
  EXPECT_EQ(back.NextRecordNumber, 12);
  EXPECT_EQ(back.PasswordCheck, header.PasswordCheck);
  EXPECT_TRUE(back.Encrypted);
  EXPECT_FALSE(back.Changed);
}

TEST(DataHeaderImage, DescriptionLengthByteBeyondItsFieldIsCut) {
  std::vector<std::uint8_t> image(DataHeaderSize, 'x');
  // The length byte claims 255 characters, more than the field holds. The reader must cut it to
  // the field's capacity, or the description would take in the values stored behind it.
  image[71] = 255;
  TDataHeader header;
  ReadDataHeader(image.data(), header);
  EXPECT_EQ(header.Description.size(), MaxTableDescriptionLength);
}

TEST(DataHeaderImage, BoundsCheckRefusesValuesTheFileClassesComputeWith) {
  // The base for the cases below: each one copies it and spoils one aspect, so the refusal can be
  // traced to that aspect.
  TDataHeader sound;
  sound.RecordSize = 40;
  sound.FieldCount = 1;
  sound.IndexPageSize = 4096;
  sound.NextRecordNumber = 1;
  EXPECT_EQ(ErrorCodeOf([&] { CheckDataHeaderBounds(sound, {.Table = "t"}); }), 0);
  // Counts the header repair mends are left to it.
  TDataHeader repairable = sound;
  // These counts contradict the rest, with seven records although the next record number is 1 and
  // two BLOB fields in a table of one field, and still pass.
  repairable.RecordCount = 7;
  repairable.BlobFieldCount = 2;
  repairable.BlobBlockSize = 512;
  EXPECT_EQ(ErrorCodeOf([&] { CheckDataHeaderBounds(repairable, {.Table = "t"}); }), 0);

  struct Case {
    const char* what;
    std::function<void(TDataHeader&)> damage;
  };
  // Where a case needs a second value, it is there to keep other rules satisfied: 129 BLOB fields
  // come with a block size, so the count alone is at fault. A record size of 44 fails because it
  // is not a multiple of 8.
  const std::vector<Case> cases = {
      {"1,025 fields", [](TDataHeader& h) { h.FieldCount = 1025; }},
      {"record size 0", [](TDataHeader& h) { h.RecordSize = 0; }},
      {"record size not whole blocks", [](TDataHeader& h) { h.RecordSize = 44; }},
      {"negative BLOB field count", [](TDataHeader& h) { h.BlobFieldCount = -1; }},
      {"BLOB fields without a block size", [](TDataHeader& h) { h.BlobFieldCount = 1; }},
      {"index page size 12", [](TDataHeader& h) { h.IndexPageSize = 12; }},
      {"next record number 0", [](TDataHeader& h) { h.NextRecordNumber = 0; }},
      {"129 BLOB fields", [](TDataHeader& h) { h.BlobFieldCount = 129; h.BlobBlockSize = 512; }},
  };
  for (const Case& c : cases) {
    TDataHeader header = sound;
    c.damage(header);
    EXPECT_EQ(ErrorCodeOf([&] { CheckDataHeaderBounds(header, {.Table = "t"}); }), err::HeaderCorrupt) << c.what;
  }
}

TEST(FieldDescriptorImage, FieldsLieAtTheirOffsetsAndMemoryOnlyBytesStayZero) {
  TFieldDescriptor field = Field(3, "Amount", dt::BCD);
  field.Description = "Total due";
  field.SubType = st::Money;
  field.Scale = 2;
  field.PhysicalScale = 2;
  field.Offset = 0x1234;
  field.Required = true;
  field.CharCase = TFieldCharCase::fcUpperCase;
  field.MinValue = "0";
  field.MaxValue = "1000";
  field.DefaultValue = "5";
  field.CompressionLevel = 6;
  field.Computed = true;
  field.Hidden = true;
  // OriginName and Position get values so that the test can show they do not reach the image: the
  // bytes checked for zero below stay zero, and both read back empty.
  field.OriginName = "orders.Amount";
  field.Position = 99;

  std::vector<std::uint8_t> image(FieldDescriptorSize, 0xEE);
  WriteFieldDescriptor(field, image.data());
  EXPECT_EQ(ReadI16LE(&image[0]), 3);
  // Each text has a fixed room behind its length byte: the name 60 characters, so the
  // description's length is at 3 + 60 = 63, and the description 100, so the type is at 64 + 100 =
  // 164.
  EXPECT_EQ(image[2], 6);
  EXPECT_EQ(std::memcmp(&image[3], "Amount", 6), 0);
  EXPECT_EQ(image[63], 9);
  EXPECT_EQ(image[164], dt::BCD);
  EXPECT_EQ(image[165], st::Money);
  EXPECT_EQ(ReadU16LE(&image[166]), 0);
  EXPECT_EQ(image[168], 2);
  EXPECT_EQ(ReadU16LE(&image[169]), 34);
  EXPECT_EQ(image[171], 2);
  EXPECT_EQ(ReadU16LE(&image[172]), 0x1234);
  EXPECT_EQ(image[174], 1);
  EXPECT_EQ(image[175], 2);
  // The three value texts follow one another in steps of 101 bytes, a length byte and 100
  // characters: 176, 277, 378, and then the compression level at 479.
  EXPECT_EQ(image[176], 1);
  EXPECT_EQ(image[177], '0');
  EXPECT_EQ(image[277], 4);
  EXPECT_EQ(image[378], 1);
  EXPECT_EQ(image[379], '5');
  EXPECT_EQ(image[479], 6);
  EXPECT_EQ(image[480], 1);
  EXPECT_EQ(image[485], 1);
  for (std::size_t i = 481; i < 485; ++i) EXPECT_EQ(image[i], 0) << i;
  for (std::size_t i = 486; i < FieldDescriptorSize; ++i) ASSERT_EQ(image[i], 0) << i;

  TFieldDescriptor back;
  ReadFieldDescriptor(image.data(), back);
  EXPECT_EQ(back.FieldName, "Amount");
  EXPECT_EQ(back.Description, "Total due");
  EXPECT_EQ(back.MaxValue, "1000");
  EXPECT_EQ(back.CompressionLevel, 6);
  EXPECT_TRUE(back.Required);
  EXPECT_TRUE(back.Hidden);
  EXPECT_TRUE(back.OriginName.empty());
  EXPECT_EQ(back.Position, 0);
}

TEST(FieldDescriptorImage, DamagedLengthBytesNeverReadOutsideTheirField) {
  std::vector<std::uint8_t> image(FieldDescriptorSize, 'Q');
  // Lengths beyond the room of their fields: 255 for 60 characters, 200 for 100, and 101, just one
  // too many. The readers must return 60, 100 and 100 characters.
  image[2] = 255;
  image[63] = 200;
  image[176] = 101;
  TFieldDescriptor field;
  ReadFieldDescriptor(image.data(), field);
  EXPECT_EQ(field.FieldName, std::string(60, 'Q'));
  EXPECT_EQ(field.Description.size(), 100u);
  EXPECT_EQ(field.MinValue.size(), 100u);
}

TEST(RecordImage, SystemAreaAccessors) {
  std::vector<std::uint8_t> record(40, 0);
  TRecordImage image(record.data());
  // The link has a meaning that depends on the record's state. Stored in a record in use, 17 is
  // not reported as a free successor; once the state is deleted, the same bytes are.
  image.SetLink(17);
  EXPECT_EQ(image.GetNextFreeRecord(), 0) << "a record in use has no successor on the deleted chain";
  image.SetRecordState(RecordStateDeleted);
  EXPECT_EQ(image.GetNextFreeRecord(), 17);
  // Stored low byte first from offset 5 to 8. The hash follows directly and covers 9 to 24, so the
  // field values of a record begin at 25.
  image.SetRecordID(0x0A0B0C0D);
  EXPECT_EQ(record[5], 0x0D);
  EXPECT_EQ(record[8], 0x0A);
  std::array<std::uint8_t, 16> hash{};
  hash[0] = 1;
  hash[15] = 2;
  image.SetRecordHash(hash);
  EXPECT_EQ(record[9], 1);
  EXPECT_EQ(record[24], 2);
  EXPECT_EQ(image.GetRecordHash(), hash);
}

TEST(RecordImage, SystemDescriptors) {
  // The system fields are described like ordinary ones but carry negative numbers, which keeps
  // them apart from the fields numbered from 1. Their offsets, 5 and 9, match the places the
  // accessors write to.
  const TFieldDescriptor id = MakeRecordIDField();
  EXPECT_EQ(id.FieldNumber, -1);
  EXPECT_EQ(id.FieldName, "RecordID");
  EXPECT_EQ(id.DataType, dt::Integer);
  EXPECT_EQ(id.PhysicalSize, 4);
  EXPECT_EQ(id.Offset, 5);
  const TFieldDescriptor hash = MakeRecordHashField();
  EXPECT_EQ(hash.FieldNumber, -2);
  EXPECT_EQ(hash.FieldName, "RecordHash");
  EXPECT_EQ(hash.DataType, dt::Bytes);
  EXPECT_EQ(hash.SubType, st::RecordHash);
  EXPECT_EQ(hash.Size, 16);
  EXPECT_EQ(hash.PhysicalSize, 16);
  EXPECT_EQ(hash.Offset, 9);
}

TEST(RecordSize, OneStringFieldOfTenGivesForty) {
  const std::vector<TFieldDescriptor> fields = {Field(1, "Name", dt::String, 10)};
  EXPECT_EQ(fields[0].PhysicalSize, 11);
  // 25 bytes of system area, 11 for the value and 1 for its null flag make 37, rounded up to 40.
  EXPECT_EQ(ComputeRecordSize(fields, {}), 40u);
}

TEST(RecordSize, ComputedFieldsTakeNoRoom) {
  std::vector<TFieldDescriptor> fields = {Field(1, "Name", dt::String, 10), Field(2, "Calc", dt::Float)};
  // Name alone needs 37 bytes, so just three are left before 40. Room for the Float value would
  // push the size past it.
  fields[1].Computed = true;
  EXPECT_EQ(ComputeRecordSize(fields, {}), 40u);
}

TEST(RecordSize, LargestRecordAcceptedOneByteMoreRefused) {
  // 65,503 bytes of values and null flags: 25 + 65,503 = 65,528.
  auto fieldsTotalling = [](std::uint32_t total) {
    std::vector<TFieldDescriptor> fields;
    std::int16_t number = 1;
    while (total > 0) {
      // Cuts the total into fields of up to 512 value bytes plus one null flag. For 65,503 that
      // gives 127 full fields and one of 351 bytes.
      const std::uint32_t chunk = std::min<std::uint32_t>(total, 513);
      TFieldDescriptor field = Field(number++, "F", dt::Bytes, static_cast<std::uint16_t>(chunk - 1));
      fields.push_back(field);
      total -= chunk;
    }
    return fields;
  };
  EXPECT_EQ(ComputeRecordSize(fieldsTotalling(65503), {}), 65528u);
  // One byte more makes 65,529, which rounds up to 65,536 and no longer fits the 16-bit record
  // size of the header.
  EXPECT_EQ(ErrorCodeOf([&] { ComputeRecordSize(fieldsTotalling(65504), {.Table = "big"}); }), err::MaxRecordSize);
}

TEST(RecordSize, AHundredAndTwentyEightBlobFieldsAcceptedOneMoreRefused) {
  std::vector<TFieldDescriptor> fields;
  for (int i = 1; i <= 128; ++i) fields.push_back(Field(static_cast<std::int16_t>(i), "B", dt::Blob));
  // Each BLOB field takes 9 bytes, its null flag included: 25 + 1,152 = 1,177 before rounding.
  // That is far below the largest record, so the refusal of one more field comes from the count of
  // BLOB fields, not from the size.
  EXPECT_EQ(ComputeRecordSize(fields, {}), RoundUpToBlock(25 + 128 * 9));
  fields.push_back(Field(129, "B", dt::Blob));
  EXPECT_EQ(ErrorCodeOf([&] { ComputeRecordSize(fields, {.Table = "blobs"}); }), err::BlobFieldLimits);
}

TEST(TableFileVersion, OlderVersionsAndForeignSignaturesAreRefused) {
  TDataEngine engine;
  const TDigest current = CurrentSignatureDigest(engine);
  const TErrorArgs where{.Table = "customer"};
  // The digest is valid in the first three calls, so the version alone decides: 6 passes, 5 is
  // reported as a wrong version, and 9 as no valid file at all.
  EXPECT_EQ(ErrorCodeOf([&] { CheckVersionAndSignature(engine, 6, current.data(), where); }), 0);
  EXPECT_EQ(ErrorCodeOf([&] { CheckVersionAndSignature(engine, 5, current.data(), where); }), err::WrongVersion);
  EXPECT_EQ(ErrorCodeOf([&] { CheckVersionAndSignature(engine, 9, current.data(), where); }), err::InvalidFile);
  TDigest foreign = current;
  // Flipping the bits of a single byte is enough to make the signature foreign, even with the
  // right version.
  foreign[3] ^= 0xFF;
  EXPECT_EQ(ErrorCodeOf([&] { CheckVersionAndSignature(engine, 6, foreign.data(), where); }), err::InvalidFile);
}

TEST(TableFileVersion, DefaultSignatureIsAcceptedBesidesTheCurrentOne) {
  TDataEngine engine;
  // With a signature of its own, the engine must still accept files that carry the default one. A
  // third signature is refused, so the check has not simply become permissive.
  engine.SetEngineSignature("Belvane private signature");
  TDigest standard{};
  ComputeStringDigest(kDefaultEngineSignature, standard);
  EXPECT_TRUE(IsEngineSignature(engine, standard.data()));
  EXPECT_TRUE(IsEngineSignature(engine, CurrentSignatureDigest(engine).data()));
  TDigest other{};
  ComputeStringDigest("someone else", other);
  EXPECT_FALSE(IsEngineSignature(engine, other.data()));
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn

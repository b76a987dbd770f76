/*
 * Converts between a TFieldDescriptor and its fixed-size byte image, in both directions through
 * one table of offsets. The reader and the writer mirror each other member by member, so a stored
 * member added to one must be added to the other or it is lost on a round trip. Neither is given a
 * buffer length, so the caller must supply a whole descriptor image.
 */
#include "engine/storage/FieldDescriptorImage.h"

#include <cstring>

#include "engine/base/LittleEndian.h"
#include "engine/storage/TableFileFormat.h"

namespace tarn {

namespace {
// Offsets are packed without alignment gaps. A short string takes a length byte plus its maximum:
// the name at 2 takes 1 + 60 bytes, so the description starts at 63, and its 1 + 100 bytes end
// where the type begins, at 164.
constexpr std::size_t kNumber = 0;
constexpr std::size_t kName = 2;
constexpr std::size_t kDescription = 63;
constexpr std::size_t kType = 164;
constexpr std::size_t kSubType = 165;
constexpr std::size_t kSize = 166;
constexpr std::size_t kScale = 168;
constexpr std::size_t kPhysicalSize = 169;
constexpr std::size_t kPhysicalScale = 171;
constexpr std::size_t kOffset = 172;
constexpr std::size_t kRequired = 174;
constexpr std::size_t kCharCase = 175;
constexpr std::size_t kMinValue = 176;
constexpr std::size_t kMaxValue = 277;
constexpr std::size_t kDefaultValue = 378;
constexpr std::size_t kCompression = 479;
constexpr std::size_t kComputed = 480;
constexpr std::size_t kHidden = 485;
}  // namespace

void ReadFieldDescriptor(const std::uint8_t* Image, TFieldDescriptor& Field) {
  // Starting from a fresh descriptor keeps a reused Field from carrying over another field's
  // expression pointer or origin.
  Field = TFieldDescriptor{};
  Field.FieldNumber = ReadI16LE(Image + kNumber);
  Field.FieldName = ReadShortString(Image + kName, MaxFieldNameLength);
  Field.Description = ReadShortString(Image + kDescription, MaxFieldDescriptionLength);
  Field.DataType = Image[kType];
  Field.SubType = Image[kSubType];
  Field.Size = ReadU16LE(Image + kSize);
  Field.Scale = Image[kScale];
  Field.PhysicalSize = ReadU16LE(Image + kPhysicalSize);
  Field.PhysicalScale = Image[kPhysicalScale];
  Field.Offset = ReadU16LE(Image + kOffset);
  // Any nonzero byte reads as true, while the writer stores exactly 1, so a flag stored as 255
  // comes back as 1 after a rewrite.
  Field.Required = Image[kRequired] != 0;
  Field.CharCase = static_cast<TFieldCharCase>(Image[kCharCase]);
  Field.MinValue = ReadShortString(Image + kMinValue, MaxFieldValueTextLength);
  Field.MaxValue = ReadShortString(Image + kMaxValue, MaxFieldValueTextLength);
  Field.DefaultValue = ReadShortString(Image + kDefaultValue, MaxFieldValueTextLength);
  Field.CompressionLevel = Image[kCompression];
  Field.Computed = Image[kComputed] != 0;
  Field.Hidden = Image[kHidden] != 0;
}

void WriteFieldDescriptor(const TFieldDescriptor& Field, std::uint8_t* Image) {
  // Must come before the writes: the gaps they leave would otherwise keep whatever the buffer
  // held.
  std::memset(Image, 0, FieldDescriptorSize);
  WriteI16LE(Image + kNumber, Field.FieldNumber);
  WriteShortString(Image + kName, MaxFieldNameLength, Field.FieldName);
  WriteShortString(Image + kDescription, MaxFieldDescriptionLength, Field.Description);
  Image[kType] = Field.DataType;
  Image[kSubType] = Field.SubType;
  WriteU16LE(Image + kSize, Field.Size);
  Image[kScale] = Field.Scale;
  WriteU16LE(Image + kPhysicalSize, Field.PhysicalSize);
  Image[kPhysicalScale] = Field.PhysicalScale;
  WriteU16LE(Image + kOffset, Field.Offset);
  Image[kRequired] = Field.Required ? 1 : 0;
  Image[kCharCase] = static_cast<std::uint8_t>(Field.CharCase);
  WriteShortString(Image + kMinValue, MaxFieldValueTextLength, Field.MinValue);
  WriteShortString(Image + kMaxValue, MaxFieldValueTextLength, Field.MaxValue);
  WriteShortString(Image + kDefaultValue, MaxFieldValueTextLength, Field.DefaultValue);
  Image[kCompression] = Field.CompressionLevel;
  Image[kComputed] = Field.Computed ? 1 : 0;
  Image[kHidden] = Field.Hidden ? 1 : 0;
}

// A stored length of 75 is returned as 75, although ReadFieldDescriptor yields a 60-character name
// from the same image.
std::uint8_t StoredFieldNameLength(const std::uint8_t* Image) { return Image[kName]; }

}  // namespace tarn

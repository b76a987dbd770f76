// The layout of a data file, told from a damaged file: the test lays out a
// file itself (header, descriptors, records at offsets it computes), damages
// one thing, and the solver must name the field count and record size the
// test wrote.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/base/LittleEndian.h"
#include "engine/storage/DataFileLayout.h"
#include "engine/storage/DataHeader.h"
#include "engine/storage/FieldDescriptorImage.h"
#include "tests/engine/storage/FieldFixture.h"

namespace tarn {
namespace {
namespace BELVANE_UNITY_ID {

using testing::MakeField;

class TBytesImage : public TDataFileImage {
 public:
  explicit TBytesImage(const std::string& bytes) : Bytes(bytes) {}
  std::int64_t GetSize() override { return static_cast<std::int64_t>(Bytes.size()); }
  std::vector<std::uint8_t> ReadDescriptorBytes(std::size_t count) override {
    EXPECT_LE(512 + 768 * count, Bytes.size());
    const auto end = static_cast<std::ptrdiff_t>(512 + 768 * count);
    return std::vector<std::uint8_t>(Bytes.begin() + 512, Bytes.begin() + end);
  }
  std::array<std::uint8_t, 16> ReadSlotStart(std::int64_t offset) override {
    EXPECT_LE(static_cast<std::size_t>(offset) + 16, Bytes.size());
    std::array<std::uint8_t, 16> start{};
    std::memcpy(start.data(), Bytes.data() + offset, start.size());
    return start;
  }

 private:
  const std::string& Bytes;
};

// A table of records records, slots listed in deleted free, its fields
// laid out from offset 25 on.
struct TTableFile {
  std::string Bytes;
  std::uint16_t FieldCount = 0;
  std::uint16_t RecordSize = 0;

  TTableFile(std::vector<TFieldDescriptor> fields, std::int32_t records, const std::vector<std::int32_t>& deleted) {
    std::uint32_t offset = 25;
    for (TFieldDescriptor& field : fields) {
      field.Offset = static_cast<std::uint16_t>(offset);
      offset += field.PhysicalSize + 1u;
    }
    FieldCount = static_cast<std::uint16_t>(fields.size());
    RecordSize = static_cast<std::uint16_t>((offset + 7) & ~7u);
    TDataHeader header;
    header.Version = 6;
    header.FieldCount = FieldCount;
    header.RecordSize = RecordSize;
    header.NextRecordNumber = records + 1;
    header.LastRecordID = records;
    header.RecordCount = records - static_cast<std::int32_t>(deleted.size());
    header.IndexPageSize = 1024;
    Bytes.assign(512 + 768 * fields.size() + static_cast<std::size_t>(records) * RecordSize, '\0');
    auto* data = reinterpret_cast<std::uint8_t*>(Bytes.data());
    WriteDataHeader(header, data);
    for (std::size_t i = 0; i < fields.size(); ++i) WriteFieldDescriptor(fields[i], data + 512 + 768 * i);
    std::int32_t link = 0;
    for (std::int32_t n = 1; n <= records; ++n) {
      std::uint8_t* slot = data + SlotAt(n);
      const bool isDeleted = std::find(deleted.begin(), deleted.end(), n) != deleted.end();
      slot[0] = isDeleted ? 1 : 0;
      WriteI32LE(slot + 1, isDeleted ? link : n);
      if (isDeleted) link = n;
      WriteI32LE(slot + 5, n);
      // Digest and values: bytes no layout reads as a system area.
      for (std::size_t b = 9; b < offset; ++b) slot[b] = static_cast<std::uint8_t>(0x41 + (n * 7 + b) % 26);
    }
  }

  std::size_t SlotAt(std::int32_t n) const {
    return 512 + 768 * static_cast<std::size_t>(FieldCount) + static_cast<std::size_t>(n - 1) * RecordSize;
  }
  void Patch16(std::size_t at, std::uint16_t value) { WriteU16LE(Data() + at, value); }
  void Patch32(std::size_t at, std::int32_t value) { WriteI32LE(Data() + at, value); }
  std::uint8_t* Data() { return reinterpret_cast<std::uint8_t*>(Bytes.data()); }

  TDataFileLayout Solve() const {
    TDataHeader header;
    ReadDataHeader(reinterpret_cast<const std::uint8_t*>(Bytes.data()), header);
    TBytesImage image(Bytes);
    return SolveDataFileLayout(header, image);
  }
};

// Id Integer (4 + 1 bytes), Name String(20) (21 + 1), Note String(30)
// (31 + 1): 25 + 5 + 22 + 32 = 84, a record of 88 bytes; ten records, the
// third and the seventh deleted.
TTableFile ThreeFields(std::int32_t records = 10) {
  return TTableFile({MakeField(1, "Id", dt::Integer, 0, 0), MakeField(2, "Name", dt::String, 20, 0),
                     MakeField(3, "Note", dt::String, 30, 0)},
                    records, {3, 7});
}

constexpr std::size_t kFieldCountAt = 47;
constexpr std::size_t kRecordSizeAt = 45;
constexpr std::size_t kNextRecordAt = 29;

TEST(DataFileLayout, TheFixtureIsLaidOutAsTheIssueDescribes) {
  const TTableFile file = ThreeFields();
  EXPECT_EQ(file.RecordSize, 88);
  EXPECT_EQ(file.Bytes.size(), 3696u);
}

// Each damage changes one statement of the layout; the solver gives back
// the layout the test wrote.
TEST(DataFileLayout, OneDamagedStatementNeverMovesTheLayout) {
  struct TCase {
    const char* Name;
    std::function<void(TTableFile&)> Damage;
  };
  const std::vector<TCase> cases = {
      {"no damage", [](TTableFile&) {}},
      {"field count 2 of 3", [](TTableFile& f) { f.Patch16(kFieldCountAt, 2); }},
      {"field count 1", [](TTableFile& f) { f.Patch16(kFieldCountAt, 1); }},
      {"field count 0", [](TTableFile& f) { f.Patch16(kFieldCountAt, 0); }},
      {"field count 4", [](TTableFile& f) { f.Patch16(kFieldCountAt, 4); }},
      {"field count 1025", [](TTableFile& f) { f.Patch16(kFieldCountAt, 1025); }},
      {"field count 0xFF03", [](TTableFile& f) { f.Patch16(kFieldCountAt, 0xFF03); }},
      {"record size 96", [](TTableFile& f) { f.Patch16(kRecordSizeAt, 96); }},
      {"record size 80", [](TTableFile& f) { f.Patch16(kRecordSizeAt, 80); }},
      {"record size 0", [](TTableFile& f) { f.Patch16(kRecordSizeAt, 0); }},
      {"record size 88 ^ 0x40", [](TTableFile& f) { f.Patch16(kRecordSizeAt, 88 ^ 0x40); }},
      {"record size 0xFF58", [](TTableFile& f) { f.Patch16(kRecordSizeAt, 0xFF58); }},
      {"next record 0", [](TTableFile& f) { f.Patch32(kNextRecordAt, 0); }},
      {"next record 12", [](TTableFile& f) { f.Patch32(kNextRecordAt, 12); }},
      {"next record 2^30", [](TTableFile& f) { f.Patch32(kNextRecordAt, 1 << 30); }},
      {"13 bytes cut off the last record", [](TTableFile& f) { f.Bytes.resize(f.Bytes.size() - 13); }},
      {"the last record cut off", [](TTableFile& f) { f.Bytes.resize(f.Bytes.size() - 88); }},
      {"20 bytes past the last record", [](TTableFile& f) { f.Bytes.append(20, 'x'); }},
      {"a record past the header's count", [](TTableFile& f) { f.Patch32(kNextRecordAt, 10); }},
      {"Note's declared size 62", [](TTableFile& f) { f.Patch16(512 + 2 * 768 + 166, 62); }},
      {"Name's type unknown", [](TTableFile& f) { f.Bytes[512 + 768 + 164] = 0; }},
      {"Note's number 67", [](TTableFile& f) { f.Patch16(512 + 2 * 768, 67); }},
      {"Name's offset 0", [](TTableFile& f) { f.Patch16(512 + 768 + 172, 0); }},
      {"the first record's state 0x40", [](TTableFile& f) { f.Bytes[f.SlotAt(1)] = 0x40; }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TTableFile file = ThreeFields();
    c.Damage(file);
    EXPECT_EQ(file.Solve(), (TDataFileLayout{.FieldCount = 3, .RecordSize = 88}));
  }
}

// The layout of tables whose counts leave little to tell the candidates
// apart: no records at all, one field whose record the header area alone
// would make, every slot deleted.
TEST(DataFileLayout, SmallTablesKeepTheirLayout) {
  struct TCase {
    const char* Name;
    TTableFile File;
    std::size_t At;
    std::uint16_t Value;
  };
  const std::vector<TCase> cases = {
      {"no records, field count 2", ThreeFields(0), kFieldCountAt, 2},
      {"no records, field count 0", ThreeFields(0), kFieldCountAt, 0},
      {"no records, record size 64", ThreeFields(0), kRecordSizeAt, 64},
      {"one field, field count 0", TTableFile({MakeField(1, "Id", dt::Integer, 0, 0)}, 10, {}), kFieldCountAt, 0},
      {"one field, field count 2", TTableFile({MakeField(1, "Id", dt::Integer, 0, 0)}, 10, {}), kFieldCountAt, 2},
      {"every slot deleted, field count 2", TTableFile({MakeField(1, "Id", dt::Integer, 0, 0),
                                                        MakeField(2, "Name", dt::String, 20, 0)},
                                                       6, {1, 2, 3, 4, 5, 6}),
       kFieldCountAt, 1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TTableFile file = c.File;
    const TDataFileLayout written{.FieldCount = file.FieldCount, .RecordSize = file.RecordSize};
    file.Patch16(c.At, c.Value);
    EXPECT_EQ(file.Solve(), written);
  }
}

// A file cut inside its descriptors holds no layout: the header's own
// values stand (and the open refuses a file too short for them).
TEST(DataFileLayout, AFileCutInsideItsDescriptorsKeepsTheHeadersLayout) {
  for (const std::size_t length : {std::size_t{512}, std::size_t{512 + 700}, std::size_t{512 + 768 + 300}}) {
    SCOPED_TRACE(length);
    TTableFile file = ThreeFields();
    file.Bytes.resize(length);
    EXPECT_EQ(file.Solve(), (TDataFileLayout{.FieldCount = 3, .RecordSize = 88}));
  }
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn

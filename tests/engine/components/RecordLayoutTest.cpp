/*
 * Checks the offset arithmetic of a record buffer laid out as record, calculated fields, an
 * eight-byte info area and the bookmark, each part starting where the one before it ends. One test
 * compares the offsets alone; the others fill a buffer with a marker byte, write through the
 * layout and look for bytes changed outside the intended area.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "engine/components/RecordLayout.h"

namespace tarn {
namespace {
namespace BELVANE_UNITY_ID {

using dataset::TBookmarkFlag;

// The largest record a table holds: with calculated fields, info area and
// bookmark the buffer passes 65,535 bytes.
constexpr std::size_t kLargestRecord = 65528;

TEST(RecordLayoutTest, OffsetsBeyondSixteenBitsAreExact) {
  const TRecordLayout layout(kLargestRecord, 12, 8);
  EXPECT_EQ(layout.GetCalcFieldsOffset(), 65528u);
  // 65528 + 12 = 65540, already past 16 bits; a 16-bit offset would wrap to 4.
  EXPECT_EQ(layout.GetInfoOffset(), 65540u);
  EXPECT_EQ(layout.GetBookmarkOffset(), 65548u);
  EXPECT_EQ(layout.GetBufferSize(), 65556u);
}

TEST(RecordLayoutTest, InfoAndBookmarkOfALargeRecordLeaveTheRecordAlone) {
  const TRecordLayout layout(kLargestRecord, 12, 8);
  std::unique_ptr<std::uint8_t[]> buffer = layout.NewBuffer();
  std::uint8_t* const bytes = buffer.get();
  ASSERT_TRUE(std::all_of(bytes, bytes + layout.GetBufferSize(), [](std::uint8_t b) { return b == 0; }));
  // Marks just the record, so a wrapped offset shows up: the info area would land at byte 4 and
  // the bookmark at byte 12.
  std::memset(bytes, 0xAB, kLargestRecord);

  layout.SetSequenceNumber(bytes, -2);
  layout.SetBookmarkFlag(bytes, TBookmarkFlag::Inserted);
  const std::uint8_t bookmark[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  std::memcpy(layout.BookmarkData(bytes), bookmark, sizeof bookmark);

  EXPECT_TRUE(std::all_of(bytes, bytes + kLargestRecord, [](std::uint8_t b) { return b == 0xAB; }));
  EXPECT_EQ(layout.GetSequenceNumber(bytes), -2);
  EXPECT_EQ(layout.GetBookmarkFlag(bytes), TBookmarkFlag::Inserted);
  // The info area: sequence number (little-endian), flag, three reserved.
  const std::uint8_t info[8] = {0xFE, 0xFF, 0xFF, 0xFF, 3, 0, 0, 0};
  // Literal offsets, not the layout's getters, so a wrong getter cannot agree with itself.
  EXPECT_EQ(std::memcmp(bytes + 65540, info, sizeof info), 0);
  EXPECT_EQ(std::memcmp(bytes + 65548, bookmark, sizeof bookmark), 0);
}

TEST(RecordLayoutTest, ClearingCalculatedFieldsTouchesOnlyTheirArea) {
  const TRecordLayout layout(20, 6, 4);
  std::unique_ptr<std::uint8_t[]> buffer = layout.NewBuffer();
  std::uint8_t* const bytes = buffer.get();
  std::memset(bytes, 0x5A, layout.GetBufferSize());

  layout.ClearCalcFields(bytes);

  for (std::size_t i = 0; i < layout.GetBufferSize(); ++i) {
    const bool inCalcArea = i >= 20 && i < 26;
    EXPECT_EQ(bytes[i], inCalcArea ? 0 : 0x5A) << "byte " << i;
  }
}

TEST(RecordLayoutTest, AnotherIndexChangesOnlyTheBookmarkPart) {
  const TRecordLayout natural(kLargestRecord, 0, 4);
  const TRecordLayout indexed = natural.WithBookmarkSize(200);
  EXPECT_EQ(indexed.GetRecordSize(), kLargestRecord);
  EXPECT_EQ(indexed.GetInfoOffset(), natural.GetInfoOffset());
  EXPECT_EQ(indexed.GetBookmarkOffset(), natural.GetBookmarkOffset());
  EXPECT_EQ(indexed.GetBookmarkSize(), 200u);
  // With no calculated fields the info area follows the record directly: 65528 + 8 + 200 = 65736.
  EXPECT_EQ(indexed.GetBufferSize(), kLargestRecord + 8 + 200);
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn

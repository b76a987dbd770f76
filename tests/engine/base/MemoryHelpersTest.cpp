/*
 * Pins down the contracts of the memory helpers: a growing zero-filled buffer, freeing with reset
 * to null, pointer list copying, a reversible byte scramble and GUID text. The buffer tests pass
 * one pointer and its size through a chain of resizes, so each step starts from the state the step
 * before it left. The other tests stand alone.
 */
#include "engine/base/MemoryHelpers.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <set>

#include <gtest/gtest.h>

#include "support/Sanitizer.h"

namespace tarn {
namespace {
namespace BELVANE_UNITY_ID {

TEST(MemoryHelpers, ResizeZeroedBufferKeepsSizeTruthful) {
  void* buffer = nullptr;
  std::int64_t size = 0;
  ResizeZeroedBuffer(16, buffer, size, false);
  ASSERT_NE(buffer, nullptr);
  EXPECT_EQ(size, 16);
  auto* bytes = static_cast<unsigned char*>(buffer);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(bytes[i], 0);
  std::memset(buffer, 0xAB, 16);
  ResizeZeroedBuffer(32, buffer, size, false);
  bytes = static_cast<unsigned char*>(buffer);
  EXPECT_EQ(size, 32);
  EXPECT_EQ(bytes[15], 0xAB);
  EXPECT_EQ(bytes[16], 0);
  EXPECT_EQ(bytes[31], 0);
  // With the last argument false a smaller request changes nothing: 8 against 32 keeps 32. The
  // same request with true cuts the size to 8 and keeps the leading bytes.
  ResizeZeroedBuffer(8, buffer, size, false);
  EXPECT_EQ(size, 32);
  ResizeZeroedBuffer(8, buffer, size, true);
  EXPECT_EQ(size, 8);
  EXPECT_EQ(static_cast<unsigned char*>(buffer)[7], 0xAB);
  ResizeZeroedBuffer(0, buffer, size, false);
  EXPECT_EQ(size, 0);
  EXPECT_EQ(buffer, nullptr);
}

TEST(MemoryHelpers, ResizeFailureLeavesTheBufferAlone) {
#if BELVANE_ADDRESS_SANITIZER
  GTEST_SKIP() << "the address sanitizer aborts on impossible allocations instead of failing them";
#endif
  void* buffer = nullptr;
  std::int64_t size = 0;
  ResizeZeroedBuffer(4, buffer, size, false);
  void* before = buffer;
  // 2^62 bytes cannot be had, so the call throws. Pointer and size must then still describe the
  // old 4-byte block, which the caller goes on to free.
  EXPECT_THROW(ResizeZeroedBuffer(std::int64_t{1} << 62, buffer, size, false), std::bad_alloc);
  EXPECT_EQ(buffer, before);
  EXPECT_EQ(size, 4);
  FreeMemAndNil(buffer);
  EXPECT_EQ(buffer, nullptr);
  // A second call on the pointer that is already null must be harmless.
  FreeMemAndNil(buffer);
}

TEST(MemoryHelpers, CopyPointerList) {
  int a = 1, b = 2;
  std::vector<void*> source;
  source.reserve(10);
  source = {&a, &b};
  // Reserved again because the standard does not promise that assigning a list keeps the earlier
  // capacity.
  source.reserve(10);
  std::vector<void*> dest{&b};
  CopyPointerList(source, dest);
  EXPECT_EQ(dest, source);
  EXPECT_GE(dest.capacity(), source.capacity());
}

TEST(MemoryHelpers, XorScrambleIsItsOwnInverse) {
  unsigned char data[] = {0x00, 0x00, 0x00, 0x41};
  XorScrambleBuffer(data, 4, 0x10, 0x01);
  // Keys per byte: (10,01) (11,00) (12,FF) (13,FE).
  EXPECT_EQ(data[0], 0x11);
  EXPECT_EQ(data[1], 0x11);
  // The byte starts as 0, so the result is the two keys alone: 0x12 ^ 0xFF = 0xED. The second key
  // has wrapped below zero here.
  EXPECT_EQ(data[2], 0xED);
  EXPECT_EQ(data[3], 0x41 ^ 0x13 ^ 0xFE);
  XorScrambleBuffer(data, 4, 0x10, 0x01);
  EXPECT_EQ(data[3], 0x41);
  EXPECT_EQ(data[0], 0x00);
  XorScrambleBuffer(data, 0, 0x10, 0x01);
  EXPECT_EQ(data[0], 0x00);
}

TEST(MemoryHelpers, GuidTextShape) {
  std::set<std::string> seen;
  for (int i = 0; i < 50; ++i) {
    const std::string guid = NewGuidText();
    ASSERT_EQ(guid.size(), 38u);
    EXPECT_EQ(guid.front(), '{');
    EXPECT_EQ(guid.back(), '}');
    for (std::size_t k : {9u, 14u, 19u, 24u}) EXPECT_EQ(guid[k], '-');
    for (std::size_t k = 1; k < 37; ++k) {
      if (k == 9 || k == 14 || k == 19 || k == 24) continue;
      EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(guid[k])) || (guid[k] >= 'A' && guid[k] <= 'F')) << guid;
    }
    seen.insert(guid);
  }
  EXPECT_EQ(seen.size(), 50u);
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn

#include "app/reportkit/CompoundFile.h"

#include <gtest/gtest.h>

#include "ContainerReader.h"

namespace belvane {
namespace {
namespace BELVANE_UNITY_ID {

using testing::kEnd;
using testing::TContainer;
using testing::TContainerReader;
using testing::TSector;

// Bytes that differ from sector to sector, so a sector out of order shows.
QByteArray Pattern(qsizetype size) {
  QByteArray bytes(size, '\0');
  for (qsizetype i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7 + (i >> 9));
  return bytes;
}

TEST(CompoundFileTest, SmallStreamsLiveInTheMiniStreamAndLargerOnesInSectors) {
  struct TCase {
    qsizetype Size;
    bool InMiniStream;
    qsizetype FileSize;
  };
  // header + stream or mini stream sectors + mini FAT + directory + FAT
  const TCase cases[] = {
      {0, true, 512 * (1 + 0 + 0 + 1 + 1)},
      {100, true, 512 * (1 + 1 + 1 + 1 + 1)},
      {4095, true, 512 * (1 + 8 + 1 + 1 + 1)},
      {4096, false, 512 * (1 + 8 + 0 + 1 + 1)},
      {70000, false, 512 * (1 + 137 + 0 + 1 + 2)},
  };
  for (const TCase& test : cases) {
    SCOPED_TRACE(test.Size);
    const QByteArray stream = Pattern(test.Size);
    const QByteArray file = TCompoundFileWriter("Workbook", stream).Bytes();
    EXPECT_EQ(file.size(), test.FileSize);
    const TContainer read = TContainerReader(file).Read();
    EXPECT_EQ(read.StreamName, "Workbook");
    EXPECT_EQ(read.Stream, stream);
    EXPECT_EQ(read.DifatSectors, 0u);
    if (test.InMiniStream) {
      EXPECT_EQ(read.RootSize, (test.Size + 63) / 64 * 64);
      EXPECT_EQ(read.MiniFatSectors, test.Size > 0 ? 1u : 0u);
    } else {
      EXPECT_EQ(read.RootSize, 0u);
      EXPECT_EQ(read.MiniFatSectors, 0u);
      EXPECT_EQ(read.FirstMiniFat, kEnd);
    }
  }
}

TEST(CompoundFileTest, PastOneHundredAndNineFatSectorsTheRestAreListedInChainedDifatSectors) {
  struct TCase {
    qsizetype Size;
    TSector FatSectors;
    TSector DifatSectors;
  };
  const TCase cases[] = {
      // 13,842 stream sectors, the directory and 109 FAT sectors fill the
      // 13,952 sectors the header's FAT sectors can map.
      {13842 * 512, 109, 0},
      {13842 * 512 + 1, 110, 1},
      // More than 109 + 127 FAT sectors: a second DIFAT sector.
      {16'000'000, 247, 2},
  };
  for (const TCase& test : cases) {
    SCOPED_TRACE(test.Size);
    const QByteArray stream = Pattern(test.Size);
    const QByteArray file = TCompoundFileWriter("Workbook", stream).Bytes();
    const TContainer read = TContainerReader(file).Read();
    EXPECT_EQ(read.FatSectors, test.FatSectors);
    EXPECT_EQ(read.DifatSectors, test.DifatSectors);
    EXPECT_EQ(read.Sectors, (test.Size + 511) / 512 + 1 + test.FatSectors + test.DifatSectors);
    EXPECT_TRUE(read.Stream == stream);
  }
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace belvane

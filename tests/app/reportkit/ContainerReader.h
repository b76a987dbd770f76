// A reader of compound files written from the format's description,
// independent of the writer, for the tests of the container and of the
// workbooks put in it. It walks every chain and fails the running test
// wherever a count, a chain or a mark disagrees with the rest of the file.
#pragma once

#include <gtest/gtest.h>

#include <QByteArray>
#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "engine/base/LittleEndian.h"

namespace belvane::testing {

using TSector = std::uint32_t;
constexpr TSector kFree = 0xFFFFFFFF;
constexpr TSector kEnd = 0xFFFFFFFE;
constexpr TSector kFat = 0xFFFFFFFD;
constexpr TSector kDifat = 0xFFFFFFFC;

// What a reader of the container finds: the header's counts, the FAT as
// gathered through the header and the DIFAT sectors, and the one stream.
struct TContainer {
  TSector Sectors = 0;  // after the header
  TSector FatSectors = 0;
  TSector DifatSectors = 0;
  TSector MiniFatSectors = 0;
  TSector FirstMiniFat = 0;
  std::uint32_t RootSize = 0;
  std::string StreamName;
  QByteArray Stream;
};

class TContainerReader {
 public:
  explicit TContainerReader(const QByteArray& file) : FFile(file) {}

  TContainer Read() {
    TContainer c;
    if (FFile.size() < 512 || FFile.size() % 512 != 0) return Fail(c, "the file is not whole sectors");
    c.Sectors = static_cast<TSector>(FFile.size() / 512 - 1);
    const std::uint8_t* h = Bytes(0);
    const std::uint8_t signature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    EXPECT_TRUE(std::equal(signature, signature + 8, h));
    EXPECT_EQ(tarn::ReadU16LE(h + 24), 0x3E);
    EXPECT_EQ(tarn::ReadU16LE(h + 26), 3);
    EXPECT_EQ(tarn::ReadU16LE(h + 28), 0xFFFE);
    EXPECT_EQ(tarn::ReadU16LE(h + 30), 9);
    EXPECT_EQ(tarn::ReadU16LE(h + 32), 6);
    EXPECT_EQ(tarn::ReadU32LE(h + 40), 0u);
    EXPECT_EQ(tarn::ReadU32LE(h + 56), 4096u);
    c.FatSectors = tarn::ReadU32LE(h + 44);
    c.FirstMiniFat = tarn::ReadU32LE(h + 60);
    c.MiniFatSectors = tarn::ReadU32LE(h + 64);
    c.DifatSectors = tarn::ReadU32LE(h + 72);

    // The FAT sectors' numbers: 109 in the header, then 127 per DIFAT sector,
    // each DIFAT sector naming the next in its last entry.
    std::vector<TSector> fatSectors;
    for (int i = 0; i < 109; ++i) fatSectors.push_back(tarn::ReadU32LE(h + 76 + 4 * i));
    std::vector<TSector> difatSectors;
    for (TSector d = tarn::ReadU32LE(h + 68); d != kEnd; d = tarn::ReadU32LE(Sector(d) + 508)) {
      if (d >= c.Sectors || difatSectors.size() > c.DifatSectors) return Fail(c, "the DIFAT chain runs wild");
      difatSectors.push_back(d);
      for (int i = 0; i < 127; ++i) fatSectors.push_back(tarn::ReadU32LE(Sector(d) + 4 * i));
    }
    EXPECT_EQ(difatSectors.size(), c.DifatSectors);
    // Listed FAT sectors first, free entries after, as many as the header counts.
    for (std::size_t i = 0; i < fatSectors.size(); ++i) {
      if (i < c.FatSectors) {
        if (fatSectors[i] >= c.Sectors) return Fail(c, "a FAT sector lies outside the file");
      } else {
        EXPECT_EQ(fatSectors[i], kFree) << "DIFAT entry " << i;
      }
    }
    for (TSector i = 0; i < c.FatSectors; ++i)
      for (int e = 0; e < 128; ++e) FFat.push_back(tarn::ReadU32LE(Sector(fatSectors[i]) + 4 * e));
    if (FFat.size() < c.Sectors) return Fail(c, "the FAT does not cover the file");
    for (TSector s = c.Sectors; s < FFat.size(); ++s) EXPECT_EQ(FFat[s], kFree) << "sector " << s;
    // Each FAT and DIFAT sector is marked as such, and nothing else is.
    std::set<TSector> marked[2];
    for (TSector s = 0; s < c.Sectors; ++s) {
      if (FFat[s] == kFat) marked[0].insert(s);
      if (FFat[s] == kDifat) marked[1].insert(s);
    }
    EXPECT_EQ(marked[0], std::set<TSector>(fatSectors.begin(), fatSectors.begin() + c.FatSectors));
    EXPECT_EQ(marked[1], std::set<TSector>(difatSectors.begin(), difatSectors.end()));

    const QByteArray directory = ReadChain(FFat, tarn::ReadU32LE(h + 48), 512, [&](TSector s) { return Sector(s); });
    if (directory.size() < 256) return Fail(c, "the directory has no room for two entries");
    const auto* root = reinterpret_cast<const std::uint8_t*>(directory.constData());
    EXPECT_EQ(EntryName(root), "Root Entry");
    EXPECT_EQ(root[66], 5);
    const TSector child = tarn::ReadU32LE(root + 76);
    if (child == 0 || (child + 1) * 128u > static_cast<TSector>(directory.size()))
      return Fail(c, "the root entry has no child");
    const std::uint8_t* stream = root + 128 * child;
    EXPECT_EQ(stream[66], 2);
    EXPECT_EQ(tarn::ReadU32LE(stream + 124), 0u);  // sizes stay within 32 bits
    c.StreamName = EntryName(stream);
    c.RootSize = tarn::ReadU32LE(root + 120);
    const std::uint32_t size = tarn::ReadU32LE(stream + 120);

    const QByteArray miniFatBytes = ReadChain(FFat, c.FirstMiniFat, 512, [&](TSector s) { return Sector(s); });
    EXPECT_EQ(miniFatBytes.size(), 512 * static_cast<qsizetype>(c.MiniFatSectors));
    if (size < 4096) {
      std::vector<TSector> miniFat;
      for (qsizetype i = 0; i + 4 <= miniFatBytes.size(); i += 4)
        miniFat.push_back(tarn::ReadU32LE(reinterpret_cast<const std::uint8_t*>(miniFatBytes.constData()) + i));
      const QByteArray miniStream = ReadChain(FFat, tarn::ReadU32LE(root + 116), 512, [&](TSector s) { return Sector(s); });
      EXPECT_GE(miniStream.size(), c.RootSize);
      c.Stream = ReadChain(miniFat, tarn::ReadU32LE(stream + 116), 64, [&](TSector s) {
        return reinterpret_cast<const std::uint8_t*>(miniStream.constData()) + 64 * s;
      });
      EXPECT_EQ(c.Stream.size(), (size + 63) / 64 * 64);
    } else {
      c.Stream = ReadChain(FFat, tarn::ReadU32LE(stream + 116), 512, [&](TSector s) { return Sector(s); });
      EXPECT_EQ(c.Stream.size(), (size + 511) / 512 * 512);
    }
    c.Stream.truncate(size);
    return c;
  }

 private:
  const std::uint8_t* Bytes(qsizetype offset) const {
    return reinterpret_cast<const std::uint8_t*>(FFile.constData()) + offset;
  }
  const std::uint8_t* Sector(TSector s) const { return Bytes(512 * (static_cast<qsizetype>(s) + 1)); }

  static std::string EntryName(const std::uint8_t* entry) {
    const int length = tarn::ReadU16LE(entry + 64);
    EXPECT_TRUE(length >= 2 && length <= 64 && length % 2 == 0) << length;
    std::string name;
    for (int i = 0; i + 2 < length; i += 2) name += static_cast<char>(tarn::ReadU16LE(entry + i));
    EXPECT_EQ(tarn::ReadU16LE(entry + length - 2), 0) << "the name ends in a zero";
    return name;
  }

  // Follows a chain from First through Table, which must end in an
  // end-of-chain mark before it could loop.
  template <class TSectorAt>
  QByteArray ReadChain(const std::vector<TSector>& table, TSector first, int sectorSize, TSectorAt sectorAt) {
    QByteArray bytes;
    for (TSector s = first; s != kEnd;) {
      if (s >= table.size() || bytes.size() / sectorSize > static_cast<qsizetype>(table.size())) {
        ADD_FAILURE() << "a chain leaves its table at " << s;
        return bytes;
      }
      bytes.append(reinterpret_cast<const char*>(sectorAt(s)), sectorSize);
      s = table[s];
    }
    return bytes;
  }

  TContainer Fail(TContainer c, const char* what) {
    ADD_FAILURE() << what;
    return c;
  }

  const QByteArray& FFile;
  std::vector<TSector> FFat;
};

}  // namespace belvane::testing

/*
 * Builds a whole compound file in memory around one named stream. The size alone fixes the layout:
 * the plan gives each area its run of consecutive sectors, and a zero-filled image of exactly that
 * many sectors plus the header is allocated. The header, stream bytes, allocation tables and
 * directory are then written in place, each taking its sector numbers from the same plan, so they
 * agree with one another. A stream below the cutoff lies in 64-byte mini sectors inside the root
 * entry's mini stream; a larger one takes 512-byte sectors directly.
 */
#include "app/reportkit/CompoundFile.h"

#include <algorithm>
#include <limits>
#include <utility>
#include <vector>

#include "app/reportkit/ReportError.h"
#include "engine/base/LittleEndian.h"

namespace belvane {
namespace {

using TSector = std::uint32_t;

constexpr TSector kEntriesPerSector = TCompoundFileWriter::kSectorSize / 4;  // FAT, mini FAT
constexpr TSector kHeaderDifatEntries = 109;
constexpr TSector kDifatEntriesPerSector = kEntriesPerSector - 1;  // the last one chains
constexpr int kDirectoryEntrySize = 128;
constexpr TSector kDirectoryEntriesPerSector = TCompoundFileWriter::kSectorSize / kDirectoryEntrySize;
constexpr int kMaxNameCharacters = 31;  // 32 UTF-16 units with the terminating zero

// Header field offsets.
constexpr int kSignature = 0;
constexpr int kMinorVersion = 24;
constexpr int kMajorVersion = 26;
constexpr int kByteOrder = 28;
constexpr int kSectorShift = 30;
constexpr int kMiniSectorShift = 32;
constexpr int kDirectorySectorCount = 40;
constexpr int kFatSectorCount = 44;
constexpr int kFirstDirectorySector = 48;
constexpr int kMiniStreamCutoffField = 56;
constexpr int kFirstMiniFatSector = 60;
constexpr int kMiniFatSectorCount = 64;
constexpr int kFirstDifatSector = 68;
constexpr int kDifatSectorCount = 72;
// The 109 entries from here end at 76 + 4 * 109 = 512, so they fill the header block exactly.
constexpr int kHeaderDifat = 76;

// Directory entry field offsets.
constexpr int kEntryName = 0;
constexpr int kEntryNameLength = 64;
constexpr int kEntryType = 66;
constexpr int kEntryColour = 67;
constexpr int kEntryLeft = 68;
constexpr int kEntryRight = 72;
constexpr int kEntryChild = 76;
constexpr int kEntryStart = 116;
constexpr int kEntrySize = 120;

constexpr std::uint8_t kStreamObject = 2;
constexpr std::uint8_t kRootObject = 5;
constexpr std::uint8_t kBlack = 1;

constexpr std::uint8_t kSignatureBytes[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

// Rounds up, so 513 bytes need two 512-byte sectors and 0 bytes need none. The sum is taken in 64
// bits and cannot wrap for sizes near the 32-bit limit.
TSector CeilDiv(std::uint64_t n, std::uint64_t d) { return static_cast<TSector>((n + d - 1) / d); }

// Where everything goes, in sectors from 0 in the order the header comment
// draws them.
struct TLayout {
  bool InMiniStream = false;
  TSector MiniSectors = 0;
  TSector StreamSectors = 0;  // the stream, or the mini stream that holds it
  TSector MiniFatSectors = 0;
  TSector FatSectors = 0;
  TSector DifatSectors = 0;

  // Each area starts where the one before it ends, so an empty area shares its number with the
  // next one. Check the area's count before using its first sector as a real location.
  TSector FirstMiniFat() const { return StreamSectors; }
  TSector Directory() const { return FirstMiniFat() + MiniFatSectors; }
  TSector FirstFat() const { return Directory() + 1; }
  TSector FirstDifat() const { return FirstFat() + FatSectors; }
  TSector Total() const { return FirstDifat() + DifatSectors; }
};

// For 100 bytes this gives 2 mini sectors in 1 stream sector, the mini FAT in sector 1, the
// directory in 2 and the FAT in 3: 4 sectors in all. A stream of exactly the cutoff size goes into
// regular sectors, matching the cutoff the header states.
TLayout Plan(std::uint64_t size) {
  TLayout layout;
  layout.InMiniStream = size < TCompoundFileWriter::kMiniStreamCutoff;
  if (layout.InMiniStream) {
    layout.MiniSectors = CeilDiv(size, TCompoundFileWriter::kMiniSectorSize);
    layout.StreamSectors =
        CeilDiv(std::uint64_t{layout.MiniSectors} * TCompoundFileWriter::kMiniSectorSize, TCompoundFileWriter::kSectorSize);
    layout.MiniFatSectors = CeilDiv(layout.MiniSectors, kEntriesPerSector);
  } else {
    layout.StreamSectors = CeilDiv(size, TCompoundFileWriter::kSectorSize);
  }
  // The FAT covers itself and the DIFAT sectors, which in turn grow with the
  // FAT: settle both, which takes a few rounds at most.
  for (;;) {
    // With 127 stream sectors and the directory, 128 sectors seem to need one FAT sector; counting
    // that one makes 129, so two are needed, and the next round confirms two. The counts start at
    // 0 and never shrink from round to round, so the loop ends at the smallest layout that covers
    // itself.
    const TSector fat = CeilDiv(layout.Total(), kEntriesPerSector);
    const TSector difat = fat > kHeaderDifatEntries ? CeilDiv(fat - kHeaderDifatEntries, kDifatEntriesPerSector) : 0;
    if (fat == layout.FatSectors && difat == layout.DifatSectors) return layout;
    layout.FatSectors = fat;
    layout.DifatSectors = difat;
  }
}

// Owns the file's bytes while they are filled in. They start as zeros, and the writers rely on
// that for header fields they skip, the padding after the stream, name terminators and unused
// entries.
class TSectorImage {
 public:
  explicit TSectorImage(TSector sectors)
      : FBytes(static_cast<qsizetype>(TCompoundFileWriter::kSectorSize) * (sectors + 1), '\0') {}

  std::uint8_t* Header() { return reinterpret_cast<std::uint8_t*>(FBytes.data()); }
  // The header takes the first 512 bytes and has no sector number, hence the + 1: sector 0 starts
  // at byte 512. The pointer is good until Take moves the bytes out.
  std::uint8_t* Sector(TSector sector) {
    return Header() + static_cast<qsizetype>(TCompoundFileWriter::kSectorSize) * (sector + 1);
  }
  // Writes Entries as 32-bit values into consecutive sectors from First,
  // filling the rest of the last sector with free entries.
  void WriteTable(TSector first, TSector sectors, const std::vector<TSector>& entries) {
    for (TSector i = 0; i < sectors * kEntriesPerSector; ++i) {
      const TSector value = i < entries.size() ? entries[i] : TCompoundFileWriter::kFreeSector;
      tarn::WriteU32LE(Sector(first + i / kEntriesPerSector) + 4 * (i % kEntriesPerSector), value);
    }
  }
  QByteArray Take() { return std::move(FBytes); }

 private:
  QByteArray FBytes;
};

// Links a run of consecutive sectors: first 4 and count 3 store 5, 6 and the end mark in entries 4
// to 6. A count of 0 writes nothing, so areas that are absent need no check by the caller. The
// table must already reach first + count entries.
void Chain(std::vector<TSector>& table, TSector first, TSector count) {
  for (TSector i = 0; i < count; ++i)
    table[first + i] = i + 1 < count ? first + i + 1 : TCompoundFileWriter::kEndOfChain;
}

void WriteHeader(std::uint8_t* header, const TLayout& layout) {
  std::copy(std::begin(kSignatureBytes), std::end(kSignatureBytes), header + kSignature);
  tarn::WriteU16LE(header + kMinorVersion, 0x003E);
  tarn::WriteU16LE(header + kMajorVersion, 3);
  // Stored little-endian, this mark becomes the bytes FE FF, which tells readers the byte order of
  // the file.
  tarn::WriteU16LE(header + kByteOrder, 0xFFFE);
  tarn::WriteU16LE(header + kSectorShift, 9);      // 512-byte sectors
  tarn::WriteU16LE(header + kMiniSectorShift, 6);  // 64-byte mini sectors
  // Version 3 files leave the directory sector count at 0.
  tarn::WriteU32LE(header + kDirectorySectorCount, 0);
  tarn::WriteU32LE(header + kFatSectorCount, layout.FatSectors);
  tarn::WriteU32LE(header + kFirstDirectorySector, layout.Directory());
  tarn::WriteU32LE(header + kMiniStreamCutoffField, TCompoundFileWriter::kMiniStreamCutoff);
  tarn::WriteU32LE(header + kFirstMiniFatSector,
                   layout.MiniFatSectors > 0 ? layout.FirstMiniFat() : TCompoundFileWriter::kEndOfChain);
  tarn::WriteU32LE(header + kMiniFatSectorCount, layout.MiniFatSectors);
  tarn::WriteU32LE(header + kFirstDifatSector,
                   layout.DifatSectors > 0 ? layout.FirstDifat() : TCompoundFileWriter::kEndOfChain);
  tarn::WriteU32LE(header + kDifatSectorCount, layout.DifatSectors);
  for (TSector i = 0; i < kHeaderDifatEntries; ++i)
    tarn::WriteU32LE(header + kHeaderDifat + 4 * i,
                     i < layout.FatSectors ? layout.FirstFat() + i : TCompoundFileWriter::kFreeSector);
}

// Lists the FAT sectors that the header has no room for. The index fat carries on from 109 across
// the DIFAT sectors, each holding 127 numbers and, in its last slot, the next DIFAT sector. With
// 110 FAT sectors, one DIFAT sector holds a single number and 126 free entries.
void WriteDifat(TSectorImage& image, const TLayout& layout) {
  TSector fat = kHeaderDifatEntries;
  for (TSector d = 0; d < layout.DifatSectors; ++d) {
    std::uint8_t* sector = image.Sector(layout.FirstDifat() + d);
    for (TSector i = 0; i < kDifatEntriesPerSector; ++i, ++fat)
      tarn::WriteU32LE(sector + 4 * i,
                       fat < layout.FatSectors ? layout.FirstFat() + fat : TCompoundFileWriter::kFreeSector);
    const TSector next = d + 1 < layout.DifatSectors ? layout.FirstDifat() + d + 1 : TCompoundFileWriter::kEndOfChain;
    tarn::WriteU32LE(sector + 4 * kDifatEntriesPerSector, next);
  }
}

void WriteEntry(std::uint8_t* entry, const QString& name, std::uint8_t type, TSector child, TSector start,
                std::uint32_t size) {
  for (qsizetype i = 0; i < name.size(); ++i) tarn::WriteU16LE(entry + kEntryName + 2 * i, name[i].unicode());
  // The length is in bytes and counts the terminating zero: the 10 characters of "Root Entry" give
  // 22. The zero itself comes from the image's initial fill.
  tarn::WriteU16LE(entry + kEntryNameLength, static_cast<std::uint16_t>(2 * (name.size() + 1)));
  entry[kEntryType] = type;
  entry[kEntryColour] = kBlack;
  tarn::WriteU32LE(entry + kEntryLeft, TCompoundFileWriter::kNoStream);
  tarn::WriteU32LE(entry + kEntryRight, TCompoundFileWriter::kNoStream);
  tarn::WriteU32LE(entry + kEntryChild, child);
  tarn::WriteU32LE(entry + kEntryStart, start);
  tarn::WriteU64LE(entry + kEntrySize, size);
}

// The object type stays 0, which marks the entry as unused. The links have to be set, because a 0
// left there would name entry 0, the root.
void WriteUnusedEntry(std::uint8_t* entry) {
  tarn::WriteU32LE(entry + kEntryLeft, TCompoundFileWriter::kNoStream);
  tarn::WriteU32LE(entry + kEntryRight, TCompoundFileWriter::kNoStream);
  tarn::WriteU32LE(entry + kEntryChild, TCompoundFileWriter::kNoStream);
}

}  // namespace

TCompoundFileWriter::TCompoundFileWriter(QString streamName, QByteArray stream)
    : FStreamName(std::move(streamName).left(kMaxNameCharacters)), FStream(std::move(stream)) {}

QByteArray TCompoundFileWriter::Bytes() const {
  // This version keeps stream sizes in 32 bits.
  if (static_cast<std::uint64_t>(FStream.size()) > std::numeric_limits<std::uint32_t>::max())
    throw EReportError(QString("The stream \"%1\" is too large for its file (%2 bytes).")
                           .arg(FStreamName)
                           .arg(FStream.size()));
  const auto size = static_cast<std::uint32_t>(FStream.size());
  const TLayout layout = Plan(size);
  TSectorImage image(layout.Total());
  WriteHeader(image.Header(), layout);

  // The stream's bytes start at sector 0 either way: in the mini stream its
  // mini sectors lie there in order.
  std::copy(FStream.cbegin(), FStream.cend(), reinterpret_cast<char*>(image.Sector(0)));

  // One entry per sector of the file. The steps below mark each area in turn, and the FAT and
  // DIFAT sectors get their own marks instead of chains, since they are found through the header.
  std::vector<TSector> fat(layout.Total(), kFreeSector);
  Chain(fat, 0, layout.StreamSectors);
  Chain(fat, layout.FirstMiniFat(), layout.MiniFatSectors);
  Chain(fat, layout.Directory(), 1);
  std::fill_n(fat.begin() + layout.FirstFat(), layout.FatSectors, kFatSector);
  std::fill_n(fat.begin() + layout.FirstDifat(), layout.DifatSectors, kDifatSector);
  image.WriteTable(layout.FirstFat(), layout.FatSectors, fat);
  WriteDifat(image, layout);

  if (layout.InMiniStream) {
    std::vector<TSector> miniFat(layout.MiniSectors);
    Chain(miniFat, 0, layout.MiniSectors);
    image.WriteTable(layout.FirstMiniFat(), layout.MiniFatSectors, miniFat);
  }

  // The root entry owns the mini stream; its one child is the stream.
  std::uint8_t* directory = image.Sector(layout.Directory());
  const bool hasMiniStream = layout.MiniSectors > 0;
  // Child 1 is the stream's index in the directory. The root's size counts whole mini sectors, so
  // a 100-byte stream gives 128 here while its own entry keeps 100.
  WriteEntry(directory, "Root Entry", kRootObject, 1, hasMiniStream ? 0 : kEndOfChain,
             hasMiniStream ? layout.MiniSectors * kMiniSectorSize : 0);
  // Start 0 means mini sector 0 or regular sector 0; readers tell which by comparing the size with
  // the cutoff. An empty stream has no sectors, so its chain ends at once.
  WriteEntry(directory + kDirectoryEntrySize, FStreamName, kStreamObject, kNoStream, size > 0 ? 0 : kEndOfChain, size);
  for (TSector i = 2; i < kDirectoryEntriesPerSector; ++i) WriteUnusedEntry(directory + kDirectoryEntrySize * i);
  return image.Take();
}

}  // namespace belvane

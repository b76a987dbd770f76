// The container an Excel 97 workbook lives in: a compound file (version 3,
// 512-byte sectors) holding one stream in its root storage.
//
// [header 512 B] then sectors numbered from 0:
//   [stream sectors: the stream itself, or the mini stream holding it]
//   [mini FAT sectors] [directory sector] [FAT sectors] [DIFAT sectors]
//
// A stream under 4,096 bytes is kept in the mini stream (64-byte mini
// sectors chained by the mini FAT, itself stored in regular sectors under the
// root entry); a larger one takes regular sectors. The header lists the
// first 109 FAT sectors; past that (files of about 7 MB and more) DIFAT
// sectors list the rest, 127 each, chained by their last entry.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>

namespace belvane {

class TCompoundFileWriter {
 public:
  static constexpr int kSectorSize = 512;
  static constexpr int kMiniSectorSize = 64;
  static constexpr int kMiniStreamCutoff = 4096;

  static constexpr std::uint32_t kFreeSector = 0xFFFFFFFF;
  static constexpr std::uint32_t kEndOfChain = 0xFFFFFFFE;
  static constexpr std::uint32_t kFatSector = 0xFFFFFFFD;
  static constexpr std::uint32_t kDifatSector = 0xFFFFFFFC;
  static constexpr std::uint32_t kNoStream = 0xFFFFFFFF;

  // StreamName is at most 31 characters ("Workbook").
  TCompoundFileWriter(QString streamName, QByteArray stream);

  // The whole file. Raises EReportError when the stream is too large for a
  // version 3 compound file.
  QByteArray Bytes() const;

 private:
  QString FStreamName;
  QByteArray FStream;
};

}  // namespace belvane

#include "app/reportkit/WmfExporter.h"

#include <QPoint>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <variant>
#include <vector>

#include "app/reportkit/ExportFile.h"
#include "app/reportkit/WmfWriter.h"
#include "app/widgets/Win1252Text.h"
#include "engine/base/ConvertError.h"

namespace belvane {
namespace {

constexpr std::int64_t kTwipsPerInch = 1440;
constexpr std::int64_t kLargestCoordinate = 32767;

// Page units to the metafile's logical units. Coordinates are 16-bit, so a
// page that would pass 32,767 twips gets fewer logical units to the inch.
class TWmfScale {
 public:
  explicit TWmfScale(const TPage& page) {
    const std::int64_t largest = std::max<std::int64_t>({page.Width, page.Height, 1});
    FInch = std::clamp<std::int64_t>(kLargestCoordinate * kUnitsPerInch / largest, 1, kTwipsPerInch);
  }

  std::uint16_t Inch() const { return static_cast<std::uint16_t>(FInch); }

  std::int16_t operator()(TUnit units) const {
    const long logical = std::lround(static_cast<double>(units) * static_cast<double>(FInch) / kUnitsPerInch);
    return static_cast<std::int16_t>(std::clamp<long>(logical, -kLargestCoordinate - 1, kLargestCoordinate));
  }

 private:
  std::int64_t FInch = kTwipsPerInch;
};

// Table text is Windows-1252 already; anything else a page may carry is
// written as "?", one for each character.
QByteArray Win1252OrQuestionMarks(const QString& text) {
  try {
    return QByteArray::fromStdString(ToEngineText(text));
  } catch (const tarn::EConvertError&) {
  }
  QByteArray bytes;
  for (const char32_t character : text.toUcs4()) {
    try {
      bytes += QByteArray::fromStdString(ToEngineText(QString::fromUcs4(&character, 1)));
    } catch (const tarn::EConvertError&) {
      bytes += '?';
    }
  }
  return bytes;
}

// Where a text's baseline starts: Baseline away from its top edge, at right
// angles to the reading direction.
QPoint BaselineStart(const TTextCommand& text) {
  const QPoint origin = TextOrigin(text);
  switch (text.Rotation) {
    case 90: return origin + QPoint(text.Baseline, 0);
    case 180: return origin - QPoint(0, text.Baseline);
    case 270: return origin - QPoint(text.Baseline, 0);
    default: return origin + QPoint(0, text.Baseline);
  }
}

QByteArray PageMetafile(const TPage& page) {
  const TWmfScale scale(page);
  TWmfWriter writer(std::max<std::int16_t>(scale(page.Width), 1), std::max<std::int16_t>(scale(page.Height), 1),
                    scale.Inch());
  for (const TPageCommand& command : page.Commands) {
    std::visit(
        [&](const auto& c) {
          using T = std::decay_t<decltype(c)>;
          if constexpr (std::is_same_v<T, TFillCommand>) {
            writer.FillRect(scale(c.Box.Left), scale(c.Box.Top), scale(c.Box.Right()), scale(c.Box.Bottom()),
                            c.Colour);
          } else if constexpr (std::is_same_v<T, TLineCommand>) {
            writer.Line(scale(c.X1), scale(c.Y1), scale(c.X2), scale(c.Y2), scale(c.Width));
          } else if constexpr (std::is_same_v<T, TImageCommand>) {
            writer.Image(scale(c.Box.Left), scale(c.Box.Top), scale(c.Box.Width), scale(c.Box.Height), c.Image);
          } else {
            const QPoint start = BaselineStart(c);
            const TWmfFont font{scale(c.Font.SizeTenths * kUnitsPerPoint / 10),
                                static_cast<std::int16_t>(c.Rotation * 10), c.Font.Bold, c.Font.Family.toLatin1()};
            writer.Text(scale(start.x()), scale(start.y()), Win1252OrQuestionMarks(c.Text), font);
          }
        },
        command);
  }
  return writer.Bytes();
}

}  // namespace

void TWmfExporter::Export(const TReportPages& pages, const QString& fileName) {
  // Every page is written to its temporary file before the first one takes
  // its place, so a page that cannot be written leaves all old pages alone.
  std::vector<std::unique_ptr<TExportFile>> files;
  files.reserve(pages.Pages.size());
  for (std::size_t i = 0; i < pages.Pages.size(); ++i) {
    const QByteArray bytes = PageMetafile(pages.Pages[i]);
    files.push_back(std::make_unique<TExportFile>(WmfPageFileName(fileName, static_cast<int>(i) + 1)));
    files.back()->Write(bytes);
  }
  for (const auto& file : files) file->Commit();
}

QString WmfPageFileName(const QString& fileName, int pageNumber) {
  if (pageNumber == 1) return fileName;
  const qsizetype nameStart = fileName.lastIndexOf(u'/') + 1;
  qsizetype dot = fileName.lastIndexOf(u'.');
  if (dot < nameStart) dot = fileName.size();
  return fileName.left(dot) + QString("-%1").arg(pageNumber) + fileName.mid(dot);
}

}  // namespace belvane

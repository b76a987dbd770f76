// The seller's logo as the program stores it: the bytes of a 24-bit Windows
// bitmap file, whatever the picture was read from. Pictures are read with
// Qt's image readers (with the image-formats plugins: TIFF, TGA, WBMP,
// WebP ...) and, for JPEG 2000, with OpenJPEG; the open dialog offers
// exactly these formats.
#pragma once

#include <QImage>
#include <QSize>
#include <QString>
#include <QStringList>
#include <string>

namespace belvane {

// The file extensions read, lower case, without the dot, sorted.
QStringList LogoFileExtensions();
// The open dialog's filter: first every format read together, then one
// entry per extension.
QString LogoFileFilter();

// The largest logo stored: 300 dpi of the largest box a logo prints in (the
// invoice's, 4.2 by 1.6 in).
constexpr int kLogoMaxWidth = 1260;
constexpr int kLogoMaxHeight = 480;
// Picture's size once stored: scaled down in proportion to fit within
// kLogoMaxWidth by kLogoMaxHeight; a picture that fits keeps its size.
QSize LogoStoredSize(QSize picture);
// Picture as a 24-bit bitmap file (transparent parts on white), scaled to
// LogoStoredSize.
std::string LogoBitmapBytes(const QImage& picture);
// The file at Path read as a picture (by its content, not its name) and
// made into the bitmap bytes; raises ELogoError naming the file when it
// cannot be read or is no picture.
std::string ReadLogoFile(const QString& path);

}  // namespace belvane

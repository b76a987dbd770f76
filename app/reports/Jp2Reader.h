// Reads a JPEG 2000 picture, in a JP2 file or as a bare codestream (J2K),
// with OpenJPEG: grey, grey with alpha, RGB and RGBA pictures of any bit
// depth up to 16, components subsampled or not. Qt has no reader for it.
#pragma once

#include <QByteArray>
#include <QImage>

namespace belvane {

// Whether Bytes start like a JP2 file or a J2K codestream.
bool IsJpeg2000(const QByteArray& bytes);

// The picture; raises ELogoError with OpenJPEG's reason when Bytes are not
// a picture it can decode, or one too large to hold.
QImage ReadJpeg2000(const QByteArray& bytes);

}  // namespace belvane

/*
 * Recognises JPEG 2000 bytes by how they begin and decodes them with OpenJPEG into a 32-bit QImage
 * with alpha. ReadJpeg2000 gives the library a memory source whose read, skip and seek callbacks
 * share one position, then reads the header, checks the size, decodes and converts the components
 * pixel by pixel. Failures it detects are thrown as ELogoError, with the library's last error
 * message where reading or decoding failed. Codec, stream and image sit in unique_ptrs, so a throw
 * frees whatever exists by then.
 */
#include "app/reports/Jp2Reader.h"

#include <openjpeg.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "app/reports/LogoError.h"

namespace belvane {
namespace {

constexpr unsigned char kJp2Signature[] = {0x00, 0x00, 0x00, 0x0C, 0x6A, 0x50, 0x20, 0x20, 0x0D, 0x0A, 0x87, 0x0A};
constexpr unsigned char kJ2kSignature[] = {0xFF, 0x4F, 0xFF, 0x51};
// A logo is a small picture; anything past this is refused before memory
// for it is taken (a crafted header can claim any size).
constexpr std::uint64_t kMaxPixels = 64ull * 1024 * 1024;

// The length is compared first, so memcmp never reads past the end of a short input.
bool StartsWith(const QByteArray& bytes, const unsigned char* signature, std::size_t size) {
  return static_cast<std::size_t>(bytes.size()) >= size && std::memcmp(bytes.constData(), signature, size) == 0;
}

// The bytes OpenJPEG reads, with its read position.
struct TMemorySource {
  // A reference, not a copy: the bytes must outlive the stream that reads them.
  const QByteArray& Bytes;
  OPJ_OFF_T Position = 0;
};

// OpenJPEG expects -1, cast to its unsigned size type, at the end of the data; returning 0 would
// not signal it. A request for more than is left gets the rest: 100 bytes asked with 30 left
// returns 30.
OPJ_SIZE_T ReadSource(void* buffer, OPJ_SIZE_T size, void* data) {
  auto& source = *static_cast<TMemorySource*>(data);
  const OPJ_OFF_T left = source.Bytes.size() - source.Position;
  if (left <= 0) return static_cast<OPJ_SIZE_T>(-1);
  const OPJ_SIZE_T count = std::min<OPJ_SIZE_T>(size, static_cast<OPJ_SIZE_T>(left));
  std::memcpy(buffer, source.Bytes.constData() + source.Position, count);
  source.Position += static_cast<OPJ_OFF_T>(count);
  return count;
}

// Returns the distance really moved, which is shorter than asked when the target lies outside the
// data: skipping 50 with 20 left moves and returns 20.
OPJ_OFF_T SkipSource(OPJ_OFF_T count, void* data) {
  auto& source = *static_cast<TMemorySource*>(data);
  const OPJ_OFF_T target = std::clamp<OPJ_OFF_T>(source.Position + count, 0, source.Bytes.size());
  const OPJ_OFF_T skipped = target - source.Position;
  source.Position = target;
  return skipped;
}

// The position just past the last byte is allowed; the next read then reports the end.
OPJ_BOOL SeekSource(OPJ_OFF_T position, void* data) {
  auto& source = *static_cast<TMemorySource*>(data);
  if (position < 0 || position > source.Bytes.size()) return OPJ_FALSE;
  source.Position = position;
  return OPJ_TRUE;
}

// Each error replaces the one before. Trailing line feeds and blanks are cut because the text ends
// up in an exception message.
void KeepMessage(const char* message, void* data) {
  auto& last = *static_cast<std::string*>(data);
  last = message;
  while (!last.empty() && (last.back() == '\n' || last.back() == ' ')) last.pop_back();
}

void IgnoreMessage(const char*, void*) {}

struct TCodecFree {
  void operator()(opj_codec_t* codec) const { opj_destroy_codec(codec); }
};
struct TStreamFree {
  void operator()(opj_stream_t* stream) const { opj_stream_destroy(stream); }
};
struct TImageFree {
  void operator()(opj_image_t* image) const { opj_image_destroy(image); }
};

// Component Index's sample at picture pixel (X, Y), scaled to 0..255.
int Sample(const opj_image_t& image, int index, OPJ_UINT32 x, OPJ_UINT32 y) {
  // The inner minimum keeps the unsigned subtraction from wrapping below 0, the outer one holds
  // the index on the last column or row. With dx 2 and both origins 0, picture column 5 reads
  // component column 2.
  const opj_image_comp_t& comp = image.comps[index];
  // The component's grid is the picture's divided by its subsampling, from
  // its own origin.
  const OPJ_UINT32 cx = std::min((image.x0 + x) / comp.dx - std::min((image.x0 + x) / comp.dx, comp.x0), comp.w - 1);
  const OPJ_UINT32 cy = std::min((image.y0 + y) / comp.dy - std::min((image.y0 + y) / comp.dy, comp.y0), comp.h - 1);
  long value = comp.data[static_cast<std::size_t>(cy) * comp.w + cx];
  // Signed samples are shifted to start at 0: with 8 bits, -128 becomes 0 and 127 becomes 255.
  if (comp.sgnd) value += 1L << (comp.prec - 1);
  const long maximum = (1L << comp.prec) - 1;
  value = std::clamp(value, 0L, maximum);
  // Adding half the maximum rounds to the nearest value. A 12-bit 2048 gives (522240 + 2047) /
  // 4095 = 128.
  return static_cast<int>(comp.prec == 8 ? value : (value * 255 + maximum / 2) / maximum);
}

// One or two components are taken as grey, three or four as red, green and blue; the last of two
// or four is alpha. The size must have been limited by the caller, so that it fits the int casts.
QImage ToQImage(const opj_image_t& image) {
  const OPJ_UINT32 width = image.x1 - image.x0;
  const OPJ_UINT32 height = image.y1 - image.y0;
  const int comps = static_cast<int>(image.numcomps);
  if (width == 0 || height == 0 || comps == 0 || comps > 4)
    throw ELogoError("The JPEG 2000 picture has no colours the program can show");
  // Sample divides by dx and dy, subtracts 1 from w and h and shifts by prec, so it relies on
  // these checks. The limit of 16 bits also keeps value * 255 within a 32-bit long.
  for (int i = 0; i < comps; ++i) {
    const opj_image_comp_t& comp = image.comps[i];
    if (comp.data == nullptr || comp.w == 0 || comp.h == 0 || comp.dx == 0 || comp.dy == 0 || comp.prec == 0 ||
        comp.prec > 16)
      throw ELogoError("The JPEG 2000 picture has no colours the program can show");
  }
  const bool colour = comps >= 3;
  const bool alpha = comps == 2 || comps == 4;
  QImage result(static_cast<int>(width), static_cast<int>(height), QImage::Format_ARGB32);
  for (OPJ_UINT32 y = 0; y < height; ++y) {
    auto* line = reinterpret_cast<QRgb*>(result.scanLine(static_cast<int>(y)));
    for (OPJ_UINT32 x = 0; x < width; ++x) {
      const int r = Sample(image, 0, x, y);
      const int g = colour ? Sample(image, 1, x, y) : r;
      const int b = colour ? Sample(image, 2, x, y) : r;
      const int a = alpha ? Sample(image, comps - 1, x, y) : 255;
      line[x] = qRgba(r, g, b, a);
    }
  }
  return result;
}

}  // namespace

bool IsJpeg2000(const QByteArray& bytes) {
  return StartsWith(bytes, kJp2Signature, sizeof kJp2Signature) ||
         StartsWith(bytes, kJ2kSignature, sizeof kJ2kSignature);
}

QImage ReadJpeg2000(const QByteArray& bytes) {
  // A bare codestream and the JP2 file format need different codecs. Bytes with neither beginning
  // go to the JP2 one, which reports the error.
  const bool codestream = StartsWith(bytes, kJ2kSignature, sizeof kJ2kSignature);
  std::unique_ptr<opj_codec_t, TCodecFree> codec(opj_create_decompress(codestream ? OPJ_CODEC_J2K : OPJ_CODEC_JP2));
  if (!codec) throw ELogoError("The JPEG 2000 reader could not be started");
  // Stands in the message when the library fails without reporting an error of its own.
  std::string reason = "not a JPEG 2000 picture";
  opj_set_error_handler(codec.get(), KeepMessage, &reason);
  opj_set_warning_handler(codec.get(), IgnoreMessage, nullptr);
  opj_set_info_handler(codec.get(), IgnoreMessage, nullptr);
  opj_dparameters_t parameters;
  opj_set_default_decoder_parameters(&parameters);
  if (!opj_setup_decoder(codec.get(), &parameters)) throw ELogoError("The JPEG 2000 reader could not be started");

  // Declared before the stream, so it still exists when the stream is destroyed.
  TMemorySource source{bytes};
  std::unique_ptr<opj_stream_t, TStreamFree> stream(opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, OPJ_TRUE));
  if (!stream) throw ELogoError("The JPEG 2000 reader could not be started");
  // No free function is passed, because the source is a local variable the library must not
  // release.
  opj_stream_set_user_data(stream.get(), &source, nullptr);
  // The callbacks cannot tell how much data there is, so the length is given separately.
  opj_stream_set_user_data_length(stream.get(), static_cast<OPJ_UINT64>(bytes.size()));
  opj_stream_set_read_function(stream.get(), ReadSource);
  opj_stream_set_skip_function(stream.get(), SkipSource);
  opj_stream_set_seek_function(stream.get(), SeekSource);

  opj_image_t* header = nullptr;
  const bool read = opj_read_header(stream.get(), codec.get(), &header);
  // Takes ownership before the result is tested, so an image left by a failed read is freed too.
  std::unique_ptr<opj_image_t, TImageFree> image(header);
  if (!read || !image) throw ELogoError("The JPEG 2000 picture cannot be read: " + reason);
  // Widened to 64 bits before multiplying, so large sides cannot wrap to a small product. 8192 by
  // 8192 is exactly the limit and passes. If a side is reversed, its difference wraps, but the
  // comparisons below refuse it.
  const std::uint64_t pixels = static_cast<std::uint64_t>(image->x1 - image->x0) * (image->y1 - image->y0);
  if (image->x1 <= image->x0 || image->y1 <= image->y0 || pixels > kMaxPixels)
    throw ELogoError("The JPEG 2000 picture is too large for a logo");
  // Finishing the decompression counts as part of reading: if it fails, the picture is refused
  // even though opj_decode succeeded.
  if (!opj_decode(codec.get(), stream.get(), image.get()) || !opj_end_decompress(codec.get(), stream.get()))
    throw ELogoError("The JPEG 2000 picture cannot be read: " + reason);
  return ToQImage(*image);
}

}  // namespace belvane

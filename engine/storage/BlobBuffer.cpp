/*
 * Keeps a BLOB value plain in memory and turns it into its stored form and back, through the codec
 * when the level is not 0. SetSize and PutData change the plain bytes and set Modified;
 * SetStoredData replaces them and leaves Modified alone.
 */
#include "engine/storage/BlobBuffer.h"

#include <cstring>

#include "engine/base/EngineError.h"
#include "engine/storage/DataEngine.h"

namespace tarn {

TBlobCodec EngineBlobCodec(const TDataEngine& Engine) {
  // Both lambdas keep this pointer, so the engine must outlive the codec and its copies.
  const TDataEngine* engine = &Engine;
  return {[engine](const void* source, std::size_t length, TByteBuffer& result, std::uint8_t level) {
            engine->Compress(source, length, result, level);
          },
          [engine](const void* source, std::size_t length, std::size_t maxResult, TByteBuffer& result) {
            return engine->DecompressWithin(source, length, maxResult, result);
          }};
}

const TBlobCodec& DefaultBlobCodec() {
  static const TBlobCodec codec = EngineBlobCodec(GetDataEngine());
  return codec;
}

void CheckBlobValueSize(std::uint64_t Size, const TErrorArgs& Where) {
  if (Size > MaxBlobValueSize) RaiseError(err::InvalidBlobLength, Where);
}

void TBlobBuffer::SetSize(std::uint64_t N, const TErrorArgs& Where) {
  // Checked before anything is allocated.
  CheckBlobValueSize(N, Where);
  if (N == Data.size()) return;
  Modified = true;
  Data.resize(static_cast<std::size_t>(N), 0);
}

void TBlobBuffer::PutData(std::uint64_t Offset, const void* Source, std::uint32_t Count, const TErrorArgs& Where) {
  // Refused before the sum, which a huge offset would wrap.
  if (Offset > MaxBlobValueSize) RaiseError(err::InvalidBlobLength, Where);
  const std::uint64_t end = Offset + Count;
  // Writing past the end grows the value, and SetSize zeroes any gap: 4 bytes at 10 in a 6-byte
  // value leave bytes 6 to 9 zero.
  if (end > Data.size()) SetSize(end, Where);
  Modified = true;
  if (Count > 0) std::memcpy(Data.data() + Offset, Source, Count);
}

void TBlobBuffer::GetStoredData(std::vector<std::uint8_t>& Stored) const {
  // An empty value is stored as no bytes at any level, and SetStoredData takes it back without the
  // codec.
  if (Level() == 0 || Data.empty()) {
    Stored = Data;
    return;
  }
  TByteBuffer compressed;
  Codec.Compress(Data.data(), Data.size(), compressed, Level());
  Stored = std::move(compressed);
}

void TBlobBuffer::SetStoredData(const std::vector<std::uint8_t>& Stored, const TErrorArgs& Where) {
  if (Level() == 0 || Stored.empty()) {
    if (Stored.size() > MaxBlobValueSize) RaiseError(err::BlobBuffersCorrupt, Where);
    Data = Stored;
    return;
  }
  TByteBuffer plain;
  // Unpacks into a local buffer, so a failure leaves Data as it was.
  if (!Codec.Decompress(Stored.data(), Stored.size(), MaxBlobValueSize, plain))
    RaiseError(err::BlobBuffersCorrupt, Where);
  Data = std::move(plain);
}

}  // namespace tarn

#include "engine/storage/BlobBuffer.h"

#include "engine/base/EngineError.h"
#include "engine/storage/DataEngine.h"

namespace tarn {

TBlobCodec EngineBlobCodec(const TDataEngine& Engine) {
  const TDataEngine* engine = &Engine;
  return {[engine](const void* source, std::size_t length, TByteBuffer& result, std::uint8_t level) {
            engine->Compress(source, length, result, level);
          },
          [engine](const void* source, std::size_t length, TByteBuffer& result) {
            engine->Decompress(source, length, result);
          }};
}

const TBlobCodec& DefaultBlobCodec() {
  static const TBlobCodec codec = EngineBlobCodec(GetDataEngine());
  return codec;
}

void TBlobBuffer::SetSize(std::size_t N) {
  if (N == Data.size()) return;
  Modified = true;
  Data.resize(N, 0);
}

void TBlobBuffer::GetStoredData(std::vector<std::uint8_t>& Stored) const {
  if (Level() == 0 || Data.empty()) {
    Stored = Data;
    return;
  }
  TByteBuffer compressed;
  Codec.Compress(Data.data(), Data.size(), compressed, Level());
  Stored = std::move(compressed);
}

void TBlobBuffer::SetStoredData(const std::vector<std::uint8_t>& Stored) {
  if (Level() == 0 || Stored.empty()) {
    Data = Stored;
    return;
  }
  TByteBuffer plain;
  Codec.Decompress(Stored.data(), Stored.size(), plain);
  Data = std::move(plain);
}

}  // namespace tarn

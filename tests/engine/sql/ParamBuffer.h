// A parameter buffer for tests of statements with "?" markers, laid out as
// the dataset components lay it out.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/base/LittleEndian.h"
#include "engine/sql/ParamBinding.h"
#include "engine/storage/DataTypes.h"
#include "engine/storage/FieldDescriptor.h"

namespace tarn::testing {

// A parameter buffer as the dataset components lay it out: per value a
// null-flag byte and the value area, a descriptor pointing at the flag.
class TParamBuffer {
 public:
  TFieldDescriptor& Add(TEngineDataType type, TEngineSubType subType, const std::vector<std::uint8_t>& bytes,
                        bool isNull = false) {
    TFieldDescriptor& descriptor = NewEntry(type, subType, static_cast<std::uint16_t>(bytes.size()));
    Buffer.push_back(isNull ? 0 : 1);
    Buffer.insert(Buffer.end(), bytes.begin(), bytes.end());
    return descriptor;
  }
  TFieldDescriptor& AddInteger(std::int32_t value) {
    std::vector<std::uint8_t> bytes(4);
    WriteI32LE(bytes.data(), value);
    return Add(dt::Integer, st::None, bytes);
  }
  TFieldDescriptor& AddString(const std::string& text) {
    std::vector<std::uint8_t> bytes(text.begin(), text.end());
    bytes.push_back(0);
    return Add(dt::String, st::None, bytes);
  }
  TFieldDescriptor& AddBlob(TEngineSubType subType, std::uint32_t length, std::uint64_t handle, bool isNull = false) {
    TFieldDescriptor& descriptor = NewEntry(dt::Blob, subType, BlobParamSlotSize);
    Buffer.push_back(isNull ? 0 : 1);
    std::uint8_t slot[BlobParamSlotSize];
    WriteU32LE(slot, length);
    WriteU64LE(slot + 4, handle);
    Buffer.insert(Buffer.end(), slot, slot + BlobParamSlotSize);
    return descriptor;
  }
  // Keeps the bytes; the handle of the first BLOB value is 1.
  std::uint64_t AddBlobValue(const std::string& bytes) {
    BlobBytes.emplace_back(bytes.begin(), bytes.end());
    return BlobBytes.size();
  }

  TParamValues Values() {
    Blobs.clear();
    for (const auto& bytes : BlobBytes) Blobs.emplace_back(bytes);
    return {.Count = static_cast<std::uint32_t>(Descriptors.size()),
            .Descriptors = Descriptors,
            .Buffer = Buffer,
            .BlobValues = Blobs};
  }

  std::vector<TFieldDescriptor> Descriptors;
  std::vector<std::uint8_t> Buffer;

 private:
  TFieldDescriptor& NewEntry(TEngineDataType type, TEngineSubType subType, std::uint16_t size) {
    Descriptors.reserve(16);
    TFieldDescriptor& descriptor = Descriptors.emplace_back();
    descriptor.FieldNumber = static_cast<std::int16_t>(Descriptors.size());
    descriptor.DataType = type;
    descriptor.SubType = subType;
    descriptor.PhysicalSize = size;
    descriptor.Offset = static_cast<std::uint16_t>(Buffer.size());
    return descriptor;
  }

  std::vector<std::vector<std::uint8_t>> BlobBytes;
  std::vector<std::span<const std::uint8_t>> Blobs;
};

}  // namespace tarn::testing

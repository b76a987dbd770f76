// The values of a parameter collection in the form a statement's execution
// takes them: one engine field descriptor per parameter, one record buffer
// with a null-flag byte and the value area of each, and the BLOB values
// apart. A BLOB value (every BLOB type, and a text too long for a string)
// has a 12-byte slot in the record: its length (32 bits) and a handle (64
// bits) that numbers it, from 1, in the list of BLOB values.
//
// A string that is empty or blank once its trailing blanks are cut reaches
// the engine as NULL, as a stored string would; a fixed-width string keeps
// its blanks and its value.
//
// Descriptor offsets are 16-bit: a parameter whose entry would start beyond
// 65,535 bytes into the record is refused before anything runs, rather than
// let its offset wrap onto another parameter's bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "engine/sql/ParamBinding.h"
#include "engine/storage/FieldDescriptor.h"

namespace tarn {

class TTarnParams;

class TEngineParamValues {
 public:
  // Raises "No parameter type for parameter 'X'" for a parameter whose type
  // the engine has no type for, and the refusal above for one that does not
  // fit the record; the native-form errors pass on.
  explicit TEngineParamValues(const TTarnParams& params);
  TEngineParamValues(const TEngineParamValues&) = delete;
  TEngineParamValues& operator=(const TEngineParamValues&) = delete;
  // Moving keeps the BLOB values where they are, so the spans stay good.
  TEngineParamValues(TEngineParamValues&&) = default;
  TEngineParamValues& operator=(TEngineParamValues&&) = default;

  std::uint32_t GetCount() const { return static_cast<std::uint32_t>(FDescriptors.size()); }
  const std::vector<TFieldDescriptor>& GetDescriptors() const { return FDescriptors; }
  const std::vector<std::uint8_t>& GetBuffer() const { return FBuffer; }
  std::size_t GetBlobCount() const { return FBlobValues.size(); }
  const std::vector<std::uint8_t>& GetBlobValue(std::size_t handle) const { return FBlobValues.at(handle - 1); }

  // What the statement's Execute takes; it refers to this object, which must
  // outlive the execution.
  TParamValues GetValues() const;

 private:
  std::vector<TFieldDescriptor> FDescriptors;
  std::vector<std::uint8_t> FBuffer;
  std::vector<std::vector<std::uint8_t>> FBlobValues;
  std::vector<std::span<const std::uint8_t>> FBlobSpans;
};

}  // namespace tarn

// Fixed and variable binary fields. A Bytes field's native value is Size
// bytes (a shorter value is padded with zeros); a VarBytes field's is a
// 16-bit little-endian length followed by room for Size bytes (a longer
// value is cut to Size). The value is Bytes; the text is the bytes as they
// are, and the display text names the type.
#pragma once

#include <vector>

#include "dataset/Field.h"

namespace dataset {

class TBytesField : public TField {
 public:
  explicit TBytesField(TComponent* owner, int size = 16);

  std::size_t GetDataSize() const override { return static_cast<std::size_t>(GetSize()); }

  virtual std::vector<std::uint8_t> GetAsBytes() const;
  virtual void SetAsBytes(const std::vector<std::uint8_t>& value);
  std::string GetAsString() const override;
  void SetAsString(const std::string& value) override;

 protected:
  TBytesField(TComponent* owner, TFieldType dataType, int size);

  TVariant GetAsVariant() const override { return TVariant::FromBytes(GetAsBytes()); }
  void SetAsVariant(const TVariant& value) override { SetAsBytes(value.AsBytes()); }
  std::string FormatText(bool displayText) const override;
};

class TVarBytesField : public TBytesField {
 public:
  explicit TVarBytesField(TComponent* owner, int size = 16);

  std::size_t GetDataSize() const override { return static_cast<std::size_t>(GetSize()) + 2; }

  std::vector<std::uint8_t> GetAsBytes() const override;
  void SetAsBytes(const std::vector<std::uint8_t>& value) override;
};

}  // namespace dataset

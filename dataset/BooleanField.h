// The boolean field. Its native value is a 16-bit value, 1 for True and 0
// for False; any other non-zero value reads as True. Its text is "True" or
// "False"; "true", "FALSE" and whole numbers are read too.
#pragma once

#include "dataset/Field.h"

namespace dataset {

class TBooleanField : public TField {
 public:
  explicit TBooleanField(TComponent* owner);

  std::size_t GetDataSize() const override { return 2; }

  bool GetAsBoolean() const override;
  void SetAsBoolean(bool value) override;
  std::string GetAsString() const override;
  void SetAsString(const std::string& value) override;

 protected:
  TVariant GetAsVariant() const override { return TVariant(GetAsBoolean()); }
  void SetAsVariant(const TVariant& value) override { SetAsBoolean(value.AsBoolean()); }
};

}  // namespace dataset

// The field: one column of a dataset, seen through the dataset's current
// record. A field reads and writes its value through the dataset
// (GetFieldData, SetFieldData), which picks the record buffer for its state;
// the field itself holds no value.
//
// A data field is bound to the field definition of its name when the
// dataset opens; a calculated field gets a place (Offset) in the dataset's
// calculated-field area instead, and its value is set by OnCalcFields.
//
// Values pass in two forms. The native form is the record value as the
// dataset subclass stores it (see the subclasses for its layout); the
// accessors give dates and times as TDateTime and BCD values as currency,
// converted by the dataset's DataConvert.
//
// Reading a null value gives 0, False or "" through the typed accessors and
// Null through Value. Each subclass supports the accessors that make sense
// for its type; the others raise "Cannot access field 'X' as type Y".
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "dataset/Component.h"
#include "dataset/DataSetTypes.h"
#include "dataset/Variant.h"
#include "engine/base/Currency.h"
#include "engine/base/DateTime.h"

namespace dataset {

class TDataSet;
class TField;

using TFieldNotifyEvent = std::function<void(TField& field)>;

class TField : public TComponent {
 public:
  ~TField() override;

  // Attaches the field to a closed dataset (detaching it from the one it had).
  TDataSet* GetDataSet() const { return FDataSet; }
  void SetDataSet(TDataSet* dataSet);

  const std::string& GetFieldName() const { return FFieldName; }
  void SetFieldName(const std::string& name);
  // The bound definition's number (1-based) for a data field of an open
  // dataset; -1 for a calculated field; 0 while unbound.
  int GetFieldNo() const { return FFieldNo; }
  TFieldKind GetFieldKind() const { return FFieldKind; }
  void SetFieldKind(TFieldKind kind);
  TFieldType GetDataType() const { return FDataType; }
  // Characters of a string, bytes of a binary value, decimals of a BCD.
  int GetSize() const { return FSize; }
  void SetSize(int size);
  // Bytes of the native value.
  virtual std::size_t GetDataSize() const { return 0; }
  // Place of a calculated field's has-value byte in the calculated-field area.
  std::size_t GetOffset() const { return FOffset; }
  virtual bool IsBlob() const { return false; }

  bool GetRequired() const { return FRequired; }
  void SetRequired(bool value) { FRequired = value; }
  bool GetReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool value) { FReadOnly = value; }
  bool GetVisible() const { return FVisible; }
  void SetVisible(bool value) { FVisible = value; }
  // The label shown to the user; the field name until one is given.
  std::string GetDisplayLabel() const { return FDisplayLabel.empty() ? FFieldName : FDisplayLabel; }
  void SetDisplayLabel(const std::string& label) { FDisplayLabel = label; }
  std::string GetDisplayName() const { return GetDisplayLabel(); }
  // Where the value comes from ("table.field"); set by the dataset.
  const std::string& GetOrigin() const { return FOrigin; }
  void SetOrigin(const std::string& origin) { FOrigin = origin; }

  // A data field that is not read-only on a dataset that can be modified; in
  // the set-key state an index field.
  bool GetCanModify() const;
  virtual bool GetIsNull() const;

  // Null when the field has no value.
  TVariant GetValue() const;
  // Null and Unassigned clear the field.
  void SetValue(const TVariant& value);
  virtual std::string GetAsString() const;
  virtual void SetAsString(const std::string& value);
  virtual std::int32_t GetAsInteger() const;
  virtual void SetAsInteger(std::int32_t value);
  virtual std::int64_t GetAsLargeInt() const;
  virtual void SetAsLargeInt(std::int64_t value);
  virtual double GetAsFloat() const;
  virtual void SetAsFloat(double value);
  virtual tarn::TCurrency GetAsCurrency() const;
  virtual void SetAsCurrency(tarn::TCurrency value);
  virtual tarn::TDateTime GetAsDateTime() const;
  virtual void SetAsDateTime(tarn::TDateTime value);
  virtual bool GetAsBoolean() const;
  virtual void SetAsBoolean(bool value);
  // The text shown to the user, and the text edited (written back by SetText).
  std::string GetDisplayText() const { return FormatText(true); }
  std::string GetText() const { return FormatText(false); }
  void SetText(const std::string& text) { SetAsString(text); }
  // The value as it was before the current edit.
  TVariant GetOldValue() const;
  virtual void Clear();

  // Runs before a value is written; while it runs the field reads the new
  // value. Raising refuses the write.
  void SetOnValidate(TFieldNotifyEvent handler) { FOnValidate = std::move(handler); }

  // The dataset's side. GetData copies the value (native or converted form)
  // into Buffer (nil: only the answer) and answers whether there is one;
  // SetData writes it (nil: null).
  bool GetData(void* buffer, bool nativeFormat = true) const;
  void SetData(const void* buffer, bool nativeFormat = true);
  // Called by the dataset subclass before it writes Buffer (native form).
  void Validate(const void* buffer);
  // Called when the dataset drops its record buffers' pending changes.
  virtual void FreeBuffers() {}

 protected:
  TField(TComponent* owner, TFieldType dataType, int size);

  // The value of a field known not to be null.
  virtual TVariant GetAsVariant() const;
  virtual void SetAsVariant(const TVariant& value);
  virtual std::string FormatText(bool displayText) const;
  [[noreturn]] void AccessError(const char* typeName) const;
  // A range error naming this field.
  [[noreturn]] void RangeError(const std::string& value, const std::string& low, const std::string& high) const;
  void CheckInactive() const;

 private:
  friend class TDataSet;

  TDataSet* FDataSet = nullptr;
  std::string FFieldName;
  TFieldKind FFieldKind = TFieldKind::Data;
  TFieldType FDataType;
  int FSize;
  int FFieldNo = 0;
  std::size_t FOffset = 0;
  bool FRequired = false;
  bool FReadOnly = false;
  bool FVisible = true;
  std::string FDisplayLabel;
  std::string FOrigin;
  TFieldNotifyEvent FOnValidate;
  const void* FValueBuffer = nullptr;
  bool FValidating = false;
};

}  // namespace dataset

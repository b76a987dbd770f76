// A number's edit: digits, the format settings' decimal separator and at
// most Decimals places, nothing above the maximum. Bound to a field it shows
// the field's display text while it has no focus (money in the currency
// format) and the plain number while edited; an empty text is a null value.
// Without a data source it is a plain number entry (GetValue).
#pragma once

#include <optional>

#include "app/widgets/DBEdit.h"

namespace belvane {

class TDBNumericEdit : public TDBEdit {
  Q_OBJECT

 public:
  explicit TDBNumericEdit(QWidget* parent = nullptr);
  ~TDBNumericEdit() override;

  void SetDecimals(int decimals);
  int GetDecimals() const { return FDecimals; }
  void SetMaximum(std::optional<double> maximum);
  void SetMinimum(std::optional<double> minimum);

  // The number typed: none for an empty text; raises EConvertError for a
  // text that is not a number.
  std::optional<double> GetValue() const;
  void SetValue(std::optional<double> value);

 protected:
  QString TextOfField(bool forEditing) const override;
  void WriteField(const QString& text) override;
  int FieldMaxLength() const override { return 0; }

 private:
  void UpdateValidator();

  int FDecimals = 2;
  std::optional<double> FMinimum;
  std::optional<double> FMaximum;
};

}  // namespace belvane

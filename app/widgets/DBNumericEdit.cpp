/*
 * Adds number handling to the bound edit. TNumberValidator judges each text as it is typed,
 * GetValue turns the text into a number or none, and NumberText turns a number back into plain
 * text. TextOfField and WriteField use these two for the field, so both directions follow the same
 * decimal separator from the format settings. The validator keeps its own copies of the limits, so
 * each setter of a limit has to call UpdateValidator.
 */
#include "app/widgets/DBNumericEdit.h"

#include <QValidator>

#include "app/widgets/Win1252Text.h"
#include "dataset/Field.h"
#include "engine/base/ConvertError.h"
#include "engine/base/FormatSettings.h"
#include "engine/base/NumberText.h"

namespace belvane {

namespace {

// Lets through what can still become a number of the edit: an optional
// minus (when negatives are allowed), digits, one decimal separator with at
// most Decimals digits after it, and nothing above the maximum.
class TNumberValidator : public QValidator {
 public:
  TNumberValidator(QObject* parent, int decimals, std::optional<double> minimum, std::optional<double> maximum)
      : QValidator(parent), FDecimals(decimals), FMinimum(minimum), FMaximum(maximum) {}

  State validate(QString& input, int&) const override {
    const QChar separator = QChar::fromLatin1(tarn::GetFormatSettings().DecimalSeparator);
    // No minimum allows a minus, and so does a minimum of -5; with a minimum of 0 the minus falls
    // through to the digit test and is refused.
    const bool negatives = !FMinimum || *FMinimum < 0;
    int separators = 0;
    int decimals = 0;
    for (int i = 0; i < input.size(); ++i) {
      const QChar c = input[i];
      if (c == '-' && i == 0 && negatives) continue;
      if (c == separator) {
        if (++separators > 1 || FDecimals == 0) return Invalid;
        continue;
      }
      // isDigit also accepts the digits of other scripts, so the code is held to ASCII.
      if (!c.isDigit() || c.unicode() > 127) return Invalid;
      // With two decimals, 1.25 passes, while the 7 in 1.257 raises the count to 3 and refuses the
      // text.
      if (separators > 0 && ++decimals > FDecimals) return Invalid;
    }
    double value = 0;
    // Text that is no number yet must stay typeable, so it is Intermediate and not Invalid.
    if (!tarn::TryTextToFloat(input.toStdString(), separator.toLatin1(), value)) return Intermediate;
    if (FMaximum && value > *FMaximum) return Invalid;
    // More digits can still lift the value: with a minimum of 10, the 1 on the way to 12 must not
    // be refused.
    if (FMinimum && value < *FMinimum) return Intermediate;
    return Acceptable;
  }

 private:
  int FDecimals;
  std::optional<double> FMinimum;
  std::optional<double> FMaximum;
};

QString NumberText(double value, int decimals) {
  // QString::number writes a dot whatever the locale, and no thousands separators: 1234.5 with two
  // decimals gives 1234.50, or 1234,50 when the separator is a comma.
  QString text = QString::number(value, 'f', decimals);
  return text.replace('.', QChar::fromLatin1(tarn::GetFormatSettings().DecimalSeparator));
}

}  // namespace

TDBNumericEdit::TDBNumericEdit(QWidget* parent) : TDBEdit(parent) { UpdateValidator(); }

TDBNumericEdit::~TDBNumericEdit() = default;

void TDBNumericEdit::SetDecimals(int decimals) {
  FDecimals = decimals;
  UpdateValidator();
}

void TDBNumericEdit::SetMaximum(std::optional<double> maximum) {
  FMaximum = maximum;
  UpdateValidator();
}

void TDBNumericEdit::SetMinimum(std::optional<double> minimum) {
  FMinimum = minimum;
  UpdateValidator();
}

void TDBNumericEdit::UpdateValidator() {
  // setValidator does not delete the validator it replaces. The old one is deleted only after the
  // new one is set, so the edit never points at a deleted object.
  const QValidator* old = validator();
  setValidator(new TNumberValidator(this, FDecimals, FMinimum, FMaximum));
  delete old;
}

std::optional<double> TDBNumericEdit::GetValue() const {
  if (text().isEmpty()) return std::nullopt;
  const std::string typed = ToEngineText(text());
  double value = 0;
  // The validator lets unfinished text stand in the edit, so the conversion can still fail here.
  if (!tarn::TryTextToFloat(typed, tarn::GetFormatSettings().DecimalSeparator, value))
    tarn::RaiseConvertError(tarn::convmsg::InvalidFloat, {typed});
  return value;
}

void TDBNumericEdit::SetValue(std::optional<double> value) {
  setText(value ? NumberText(*value, FDecimals) : QString());
}

// Edited, the plain number; shown, the field's own display (money in the
// currency format).
QString TDBNumericEdit::TextOfField(bool forEditing) const {
  const dataset::TField* field = GetField();
  if (field == nullptr || field->GetIsNull()) return {};
  if (!forEditing) return ToQString(field->GetDisplayText());
  // The number is rounded to FDecimals: 2.126 is edited as 2.13 with two decimals, and that is
  // what GetValue then reads.
  return NumberText(field->GetAsFloat(), FDecimals);
}

// The text passed in is ignored; GetValue reads the edit itself. It runs before the field is
// touched, so text that does not convert raises and leaves the field as it was.
void TDBNumericEdit::WriteField(const QString&) {
  dataset::TField* field = GetField();
  if (field == nullptr) return;
  const std::optional<double> value = GetValue();
  if (value)
    field->SetAsFloat(*value);
  else
    field->Clear();
}

}  // namespace belvane

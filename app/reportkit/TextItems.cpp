/*
 * Supplies the strings that text items print, worked out anew at each call of Text, so a field or
 * memo shows the row its dataset is on at that moment. An expression or dataset lookup is held
 * until then, and of the context only the currency format is used.
 */
#include "app/reportkit/TextItems.h"

#include <utility>

#include "app/widgets/Win1252Text.h"
#include "dataset/CurrencyText.h"
#include "dataset/DataSet.h"
#include "dataset/Field.h"

namespace belvane {
TTextItem::TTextItem(const TRectU& box, const QString& text) : TTextualItem(box), FText(text) {}

TTextItem::TTextItem(const TRectU& box, TExpression expression)
    : TTextualItem(box), FExpression(std::move(expression)) {}

void TTextItem::SetText(const QString& text) {
  FText = text;
  // Text prefers an expression to the fixed text, so one left in place would hide the new text.
  FExpression = nullptr;
}

QString TTextItem::Text(const TItemContext&) const { return FExpression ? FExpression() : FText; }

TFieldItem::TFieldItem(const TRectU& box, const dataset::TDataSet& dataSet, std::string fieldName,
                       TFieldFormat format)
    : TTextualItem(box), FDataSet(dataSet), FFieldName(std::move(fieldName)), FFormat(format) {}

QString TFieldItem::Text(const TItemContext& context) const {
  const dataset::TField* field = FDataSet.FieldByName(FFieldName);
  // Tested before the format is chosen, so a null amount prints as empty too.
  if (field->GetIsNull()) return {};
  if (FFormat == TFieldFormat::Currency) {
    return ToQString(dataset::FormatCurrencyText(field->GetAsCurrency(), context.Formats()));
  }
  return ToQString(field->GetDisplayText());
}

TMemoItem::TMemoItem(const TRectU& box, TExpression expression)
    : TTextualItem(box), FExpression(std::move(expression)) {}

// The lookup becomes an expression that refers to the dataset without owning it, so the dataset
// must outlive the item.
TMemoItem::TMemoItem(const TRectU& box, const dataset::TDataSet& dataSet, std::string fieldName)
    : TTextualItem(box) {
  // A memo's display text is a placeholder; the text itself is its value.
  FExpression = [&dataSet, name = std::move(fieldName)] {
    const dataset::TField* field = dataSet.FieldByName(name);
    return field->GetIsNull() ? QString() : ToQString(field->GetAsString());
  };
}

QString TMemoItem::Text(const TItemContext&) const { return FExpression ? FExpression() : QString(); }

}  // namespace belvane

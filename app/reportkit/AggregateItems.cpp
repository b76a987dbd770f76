/*
 * Keeps running sums and counts for report text: Add takes in the dataset's current row, Text
 * prints what has gathered so far, and Reset starts again from zero.
 */
#include "app/reportkit/AggregateItems.h"

#include <utility>

#include "app/widgets/Win1252Text.h"
#include "dataset/CurrencyText.h"
#include "dataset/DataSet.h"
#include "dataset/Field.h"

namespace belvane {

TAggregateItem::TAggregateItem(const TRectU& box, const dataset::TDataSet& dataSet)
    : TTextualItem(box), FDataSet(dataSet) {}

TSumItem::TSumItem(const TRectU& box, const dataset::TDataSet& dataSet, std::string fieldName, TSumFormat format)
    : TAggregateItem(box, dataSet), FFieldName(std::move(fieldName)), FFormat(format) {}

void TSumItem::Add() {
  const dataset::TField* field = DataSet().FieldByName(FFieldName);
  // A null field leaves the total as it is, the same as a zero amount.
  if (field->GetIsNull()) return;
  if (FFormat == TSumFormat::Currency)
    FCurrencyTotal += field->GetAsCurrency();
  else
    FNumberTotal += field->GetAsFloat();
}

void TSumItem::Reset() {
  FCurrencyTotal = 0;
  FNumberTotal = 0;
}

QString TSumItem::Text(const TItemContext& context) const {
  // Fifteen significant digits hide binary rounding: 0.1 + 0.2 prints as 0.3.
  if (FFormat == TSumFormat::Number) return QString::number(FNumberTotal, 'g', 15);
  return ToQString(dataset::FormatCurrencyText(FCurrencyTotal, context.Formats()));
}

TCountItem::TCountItem(const TRectU& box, const dataset::TDataSet& dataSet, const QString& suffix)
    : TAggregateItem(box, dataSet), FSuffix(suffix) {}

// The suffix follows the digits directly, so it must bring its own leading space.
QString TCountItem::Text(const TItemContext&) const { return QString::number(FCount) + FSuffix; }

}  // namespace belvane

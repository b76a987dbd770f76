// The items that print text: a fixed text or one computed by a C++
// expression, a field's display text, and a word-wrapped memo.
#pragma once

#include <QString>
#include <functional>
#include <string>

#include "app/reportkit/ReportItem.h"

namespace dataset {
class TDataSet;
}

namespace belvane {

// A text the template gives: fixed, or computed for each row by an
// expression (the report's expressions are C++ functions).
class TTextItem : public TTextualItem {
 public:
  using TExpression = std::function<QString()>;

  TTextItem(const TRectU& box, const QString& text);
  TTextItem(const TRectU& box, TExpression expression);

  // Replaces the fixed text (a label the template fills in before running).
  void SetText(const QString& text);

  QString Text(const TItemContext& context) const override;

 private:
  QString FText;
  TExpression FExpression;
};

// How a field's value is printed.
enum class TFieldFormat {
  Display,  // the field's display text, as the field formats it
  Currency  // "%m": the amount in the report's currency format
};

// A field of a dataset, read for the current row. Table text is
// Windows-1252 and is turned into characters by the program's one
// converter; a null field prints as empty.
class TFieldItem : public TTextualItem {
 public:
  TFieldItem(const TRectU& box, const dataset::TDataSet& dataSet, std::string fieldName,
             TFieldFormat format = TFieldFormat::Display);

  const dataset::TDataSet& DataSet() const { return FDataSet; }
  const std::string& FieldName() const { return FFieldName; }
  TFieldFormat Format() const { return FFormat; }

  // Raises the dataset's error when the field does not exist.
  QString Text(const TItemContext& context) const override;

 private:
  const dataset::TDataSet& FDataSet;
  std::string FFieldName;
  TFieldFormat FFormat;
};

// A text broken into lines for the item's width: words first, a word wider
// than the line between characters. In a stretching band the band grows to
// its lines and continues on the next page; in a band that cannot stretch
// (a label) the lines past the box are cut off. An empty memo has no lines.
class TMemoItem : public TTextualItem {
 public:
  using TExpression = std::function<QString()>;

  TMemoItem(const TRectU& box, TExpression expression);
  TMemoItem(const TRectU& box, const dataset::TDataSet& dataSet, std::string fieldName);

  bool WordWrap() const override { return true; }
  QString Text(const TItemContext& context) const override;

 private:
  TExpression FExpression;
};

}  // namespace belvane

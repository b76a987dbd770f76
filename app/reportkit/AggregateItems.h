// Sums and counts over the rows that were printed. The layout adds the
// current row once per band instance of the dataset the item watches, at
// the moment the band's before-print hook runs, so a row moved to the next
// page is not counted twice. They start again at the group header of that
// dataset (or once per report for the master dataset).
#pragma once

#include <QString>
#include <cstdint>
#include <string>

#include "app/reportkit/ReportItem.h"
#include "engine/base/Currency.h"

namespace dataset {
class TDataSet;
}

namespace belvane {

class TAggregateItem : public TTextualItem {
 public:
  TAggregateItem(const TRectU& box, const dataset::TDataSet& dataSet);

  void Accept(TReportItemVisitor& visitor) override { visitor.Visit(*this); }

  // The dataset whose printed rows this item counts.
  const dataset::TDataSet& DataSet() const { return FDataSet; }

  // Adds the dataset's current row.
  virtual void Add() = 0;
  virtual void Reset() = 0;

 private:
  const dataset::TDataSet& FDataSet;
};

// How a sum is printed.
enum class TSumFormat {
  Currency,  // "%m" in the report's currency format
  Number     // the plain number
};

// The sum of a field over the printed rows. Currency amounts are added as
// TCurrency, never as floating point, so many rows do not drift by a cent.
class TSumItem : public TAggregateItem {
 public:
  TSumItem(const TRectU& box, const dataset::TDataSet& dataSet, std::string fieldName,
           TSumFormat format = TSumFormat::Currency);

  void Add() override;
  void Reset() override;
  QString Text(const TItemContext& context) const override;

  tarn::TCurrency CurrencyTotal() const { return FCurrencyTotal; }
  double NumberTotal() const { return FNumberTotal; }

 private:
  std::string FFieldName;
  TSumFormat FFormat;
  tarn::TCurrency FCurrencyTotal = 0;
  double FNumberTotal = 0;
};

// The number of printed rows followed by a fixed text: "12 Total Customers".
class TCountItem : public TAggregateItem {
 public:
  TCountItem(const TRectU& box, const dataset::TDataSet& dataSet, const QString& suffix = {});

  void Add() override { ++FCount; }
  void Reset() override { FCount = 0; }
  QString Text(const TItemContext& context) const override;

  std::int64_t Count() const { return FCount; }

 private:
  QString FSuffix;
  std::int64_t FCount = 0;
};

}  // namespace belvane

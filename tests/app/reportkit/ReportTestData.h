// Datasets and settings the layout tests print from: customers with a
// balance and notes, their invoices as a detail dataset following them, and
// US English amounts so expected texts can be written out.
#pragma once

#include <QString>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/reportkit/PageModel.h"
#include "dataset/DataSource.h"
#include "MemoryDataSet.h"
#include "engine/base/FormatSettings.h"

namespace belvane::testing {

using dataset::TFieldType;
using dataset::TVariant;
using dataset::testing::TMemoryDataSet;

// Letter with half-inch margins: the body's edges.
inline constexpr TUnit kMargin = 3600;
inline constexpr TUnit kBodyWidth = 54000;
inline constexpr TUnit kBodyBottom = 75600;

inline const TFontStyle kBodyFont{"Tahoma", 100, false};

// "$1,234.50", "($1.90)".
inline tarn::TFormatSettings UsFormats() {
  tarn::TFormatSettings settings = tarn::GetFormatSettings();
  settings.CurrencyString = "$";
  settings.CurrencyFormat = 0;
  settings.NegCurrFormat = 0;
  settings.ThousandSeparator = ',';
  settings.DecimalSeparator = '.';
  settings.CurrencyDecimals = 2;
  return settings;
}

// "Customer 000", "Customer 001", ... with CustomerID from 1, Balance and
// Notes as given (missing ones 1.00 and empty); open.
inline std::unique_ptr<TMemoryDataSet> MakeCustomers(int count, const std::vector<double>& balances = {},
                                                     const std::vector<std::string>& notes = {}) {
  auto customers = std::make_unique<TMemoryDataSet>();
  customers->AddColumn("CustomerID", TFieldType::Integer);
  customers->AddColumn("Name", TFieldType::String, 30);
  customers->AddColumn("Balance", TFieldType::Currency);
  customers->AddColumn("Notes", TFieldType::Memo);
  for (int i = 0; i < count; ++i) {
    const std::size_t at = static_cast<std::size_t>(i);
    char name[32];
    std::snprintf(name, sizeof name, "Customer %03d", i);
    customers->AddRow({TVariant(i + 1), TVariant(name), TVariant(at < balances.size() ? balances[at] : 1.0),
                       at < notes.size() ? TVariant(notes[at]) : TVariant::Null()});
  }
  customers->Open();
  return customers;
}

struct TInvoiceRow {
  int CustomerID;
  int InvoiceNo;
  double Amount;
};

// Invoices that follow Master's current customer through Source.
inline std::unique_ptr<TMemoryDataSet> MakeInvoices(dataset::TDataSource& source, const std::vector<TInvoiceRow>& rows) {
  auto invoices = std::make_unique<TMemoryDataSet>();
  invoices->AddColumn("CustomerID", TFieldType::Integer);
  invoices->AddColumn("InvoiceNo", TFieldType::Integer);
  invoices->AddColumn("Amount", TFieldType::Currency);
  for (const TInvoiceRow& row : rows)
    invoices->AddRow({TVariant(row.CustomerID), TVariant(row.InvoiceNo), TVariant(row.Amount)});
  invoices->SetMasterSource(&source);
  invoices->SetMasterFields("CustomerID");
  invoices->SetDetailColumns("CustomerID");
  invoices->Open();
  return invoices;
}

inline QString CustomerName(int i) { return QString("Customer %1").arg(i, 3, 10, QChar('0')); }

}  // namespace belvane::testing

/*
 * Copies an invoice row's fields into a plain value and writes the typed ones back, keeping null
 * apart from zero or false throughout. PutTypedFields reads the row again through InvoiceFieldsOf
 * and touches only the fields that differ. The two identifiers are read but never written.
 */
#include "app/records/InvoiceFields.h"

#include "dataset/DataSet.h"
#include "dataset/Field.h"

namespace belvane {
namespace {

// Null is tested before the read because the typed getters return a plain value, which cannot tell
// null from 0.
template <class T, class TRead>
std::optional<T> ValueOf(const dataset::TField& field, TRead read) {
  if (field.GetIsNull()) return std::nullopt;
  return read(field);
}

}  // namespace

TInvoiceFields InvoiceFieldsOf(const dataset::TDataSet& invoice) {
  TInvoiceFields fields;
  fields.InvoiceID = invoice.FieldByName("InvoiceID")->GetAsString();
  fields.CustomerID = invoice.FieldByName("CustomerID")->GetAsString();
  fields.InvoiceNo = ValueOf<std::int32_t>(*invoice.FieldByName("InvoiceNo"),
                                           [](const dataset::TField& f) { return f.GetAsInteger(); });
  fields.InvoiceDate = ValueOf<double>(*invoice.FieldByName("InvoiceDate"),
                                       [](const dataset::TField& f) { return f.GetAsDateTime(); });
  fields.InvoiceTax =
      ValueOf<double>(*invoice.FieldByName("InvoiceTax"), [](const dataset::TField& f) { return f.GetAsFloat(); });
  fields.TaxIncludesDiscount = ValueOf<bool>(*invoice.FieldByName("TaxIncludesDiscount"),
                                             [](const dataset::TField& f) { return f.GetAsBoolean(); });
  return fields;
}

bool SameTypedFields(const TInvoiceFields& a, const TInvoiceFields& b) {
  // Two nulls agree, while null and 0 differ; dates and rates are compared exactly, without a
  // tolerance.
  return a.InvoiceNo == b.InvoiceNo && a.InvoiceDate == b.InvoiceDate && a.InvoiceTax == b.InvoiceTax &&
         a.TaxIncludesDiscount == b.TaxIncludesDiscount;
}

void PutTypedFields(dataset::TDataSet& invoice, const TInvoiceFields& fields) {
  // Taken once, before the first write, so each field is compared with the row as it stood on
  // entry.
  const TInvoiceFields held = InvoiceFieldsOf(invoice);
  const auto put = [&invoice](const char* name, const auto& wanted, const auto& now, auto write) {
    // With a rate of 8.25 held, a wanted 8.25 stops here, a wanted null clears the field, and with
    // null held a wanted 0 is written as 0.
    if (wanted == now) return;
    dataset::TField& field = *invoice.FieldByName(name);
    if (wanted)
      write(field, *wanted);
    else
      field.Clear();
  };
  put("InvoiceNo", fields.InvoiceNo, held.InvoiceNo, [](dataset::TField& f, std::int32_t v) { f.SetAsInteger(v); });
  put("InvoiceDate", fields.InvoiceDate, held.InvoiceDate, [](dataset::TField& f, double v) { f.SetAsDateTime(v); });
  put("InvoiceTax", fields.InvoiceTax, held.InvoiceTax, [](dataset::TField& f, double v) { f.SetAsFloat(v); });
  put("TaxIncludesDiscount", fields.TaxIncludesDiscount, held.TaxIncludesDiscount,
      [](dataset::TField& f, bool v) { f.SetAsBoolean(v); });
}

TInvoiceTerms TermsOf(const TInvoiceFields& fields) {
  // A null tax choice counts as false; a null rate is handed on as it is.
  return {fields.InvoiceTax, fields.TaxIncludesDiscount.value_or(false)};
}

}  // namespace belvane

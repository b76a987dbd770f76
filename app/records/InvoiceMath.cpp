#include "app/records/InvoiceMath.h"

#include <cstdint>
#include <limits>

#include "app/records/PrivateData.h"
#include "app/shell/SqlLiteral.h"
#include "dataset/Field.h"
#include "engine/components/TarnQuery.h"

namespace belvane {
std::optional<int> NextInvoiceNo(const std::string& invoiceId) {
  auto invoices = PrivateQuery({"SELECT I.InvoiceID, I.InvoiceNo", "FROM INVOICE I",
                                "WHERE I.InvoiceID <> " + SqlQuoted(invoiceId), "ORDER BY I.InvoiceNo"});
  const dataset::TField* number = invoices->FieldByName("InvoiceNo");
  // The largest number is the last one that is not null, wherever the
  // order puts the invoices without one.
  for (invoices->Last(); !invoices->IsEmpty() && !invoices->GetBof(); invoices->Prior()) {
    if (number->GetIsNull()) continue;
    // Worked in 64 bits: one past the largest integer must not wrap round
    // to a negative number every later invoice would be refused.
    const std::int64_t next = static_cast<std::int64_t>(number->GetAsInteger()) + 1;
    if (next > std::numeric_limits<std::int32_t>::max()) return std::nullopt;
    return static_cast<int>(next);
  }
  return 1;
}

bool InvoiceNoUsed(int invoiceNo, const std::string& invoiceId) {
  auto invoices = PrivateQuery({"SELECT I.InvoiceID, I.InvoiceNo", "FROM INVOICE I",
                                "WHERE (I.InvoiceID <> " + SqlQuoted(invoiceId) + ") AND (I.InvoiceNo = " +
                                    std::to_string(invoiceNo) + ")"});
  return !invoices->IsEmpty();
}

}  // namespace belvane

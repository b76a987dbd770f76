/*
 * Sorts a query by a clicked grid title by swapping the last line of its SQL. The sort state is
 * kept nowhere else: NextOrderLine and TitleImage both work it out by comparing that last line
 * with the column's two ORDER BY texts. ApplyTitleSort ties the steps together and returns to the
 * row that was current.
 */
#include "app/records/TitleSort.h"

#include "app/records/PrivateData.h"
#include "dataset/Field.h"
#include "engine/components/TarnQuery.h"

namespace belvane {
namespace {

const TTitleSortColumn* Find(const TTitleSortColumns& columns, const std::string& fieldName) {
  for (const TTitleSortColumn& column : columns)
    if (column.FieldName == fieldName) return &column;
  return nullptr;
}

}  // namespace

// These texts are compared whole, so a query's own starting line must match one exactly to count
// as sorted. Each is a single line, and the query must give its table the alias I.
const TTitleSortColumns& InvoiceSortColumns() {
  static const TTitleSortColumns columns = {
      {"InvoiceDate", "ORDER BY I.InvoiceDate DESC", "ORDER BY I.InvoiceDate ASC"},
      {"InvoiceNo", "ORDER BY I.InvoiceNo DESC", "ORDER BY I.InvoiceNo ASC"},
      {"InvoiceTotal", "ORDER BY I.InvoiceTotal DESC", "ORDER BY I.InvoiceTotal ASC"},
  };
  return columns;
}

// NOCASE is part of the compared text: a last line without it matches neither direction.
const TTitleSortColumns& ProductSortColumns() {
  static const TTitleSortColumns columns = {
      {"ProductNo", "ORDER BY P.ProductNo DESC NOCASE", "ORDER BY P.ProductNo ASC NOCASE"},
      {"Product", "ORDER BY P.Product DESC NOCASE", "ORDER BY P.Product ASC NOCASE"},
      {"ProductOnHand", "ORDER BY P.ProductOnHand DESC NOCASE", "ORDER BY P.ProductOnHand ASC NOCASE"},
      {"ProductPrice", "ORDER BY P.ProductPrice DESC NOCASE", "ORDER BY P.ProductPrice ASC NOCASE"},
  };
  return columns;
}

const TTitleSortColumns& CategorySortColumns() {
  static const TTitleSortColumns columns = {
      {"Category", "ORDER BY C.Category DESC NOCASE", "ORDER BY C.Category ASC NOCASE"},
  };
  return columns;
}

const TTitleSortColumns& SearchSortColumns() {
  static const TTitleSortColumns columns = {
      {"FirstName", "ORDER BY C.FirstName DESC", "ORDER BY C.FirstName ASC"},
      {"LastName", "ORDER BY C.LastName DESC", "ORDER BY C.LastName ASC"},
      {"Address", "ORDER BY C.Address DESC", "ORDER BY C.Address ASC"},
  };
  return columns;
}

std::string LastSqlLine(const std::string& sql) {
  const std::size_t end = sql.find_last_of('\n');
  // SQL without a break is its own last line; SQL ending in '\n' has an empty one.
  return end == std::string::npos ? sql : sql.substr(end + 1);
}

std::string ReplaceLastSqlLine(const std::string& sql, const std::string& line) {
  const std::size_t end = sql.find_last_of('\n');
  // Keeps everything up to and including the last '\n'. The old last line is dropped whatever it
  // holds, so the statement must keep its ORDER BY alone there.
  return end == std::string::npos ? line : sql.substr(0, end + 1) + line;
}

std::optional<std::string> NextOrderLine(const TTitleSortColumns& columns, const std::string& lastLine,
                                         const std::string& fieldName) {
  const TTitleSortColumn* column = Find(columns, fieldName);
  if (column == nullptr) return std::nullopt;
  // From "ORDER BY I.InvoiceNo DESC" a click on InvoiceNo gives the ASC line; from ASC, or from
  // another column's line, it gives DESC.
  return lastLine == column->DescendingLine ? column->AscendingLine : column->DescendingLine;
}

std::optional<int> TitleImage(const TTitleSortColumns& columns, const std::string& lastLine,
                              const std::string& fieldName) {
  const TTitleSortColumn* column = Find(columns, fieldName);
  if (column == nullptr) return std::nullopt;
  if (lastLine == column->DescendingLine) return 0;
  if (lastLine == column->AscendingLine) return 1;
  return 2;
}

bool ApplyTitleSort(tarn::TTarnQuery& query, const TTitleSortColumns& columns, const std::string& fieldName,
                    const std::string& idField) {
  if (!query.GetActive() || query.IsEmpty()) return false;
  const std::optional<std::string> line = NextOrderLine(columns, LastSqlLine(query.GetSQL()), fieldName);
  if (!line) return false;
  // Read while the query is still open, since closing loses the current row.
  const std::string id = query.FieldByName(idField)->GetAsString();
  TControlsDisabled disabled(query);
  query.Close();
  query.SetSQL(ReplaceLastSqlLine(query.GetSQL(), *line));
  query.Open();
  // The result is not needed: if the row has gone meanwhile, the sort still took effect and the
  // answer stays true.
  LocateId(query, idField, id);
  return true;
}

}  // namespace belvane

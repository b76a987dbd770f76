// Sorting a grid's list by a click on a column title. The list's query ends
// in its ORDER BY line; a click on a sortable column replaces that last
// line with the column's descending line, or, when the list is sorted by it
// descending already, with its ascending line. The first click therefore
// sorts descending, the next ascending, and so on. The title image tells
// which: 0 descending, 1 ascending, 2 sortable but not sorted by this
// column; other columns show none. Lines compare exactly, case included
// ("order by ..." in other case counts as not sorted by the column).
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tarn {
class TTarnQuery;
}

namespace belvane {

struct TTitleSortColumn {
  std::string FieldName;
  std::string DescendingLine;
  std::string AscendingLine;
};
using TTitleSortColumns = std::vector<TTitleSortColumn>;

// The sortable columns of each list, their lines exactly as the queries
// write them.
const TTitleSortColumns& InvoiceSortColumns();   // the customer window's invoices
const TTitleSortColumns& ProductSortColumns();   // the products window's products
const TTitleSortColumns& CategorySortColumns();  // the products window's categories
const TTitleSortColumns& SearchSortColumns();    // the search dialog's customers

// The last line of an SQL text (the whole text when it has one line).
std::string LastSqlLine(const std::string& sql);
// The SQL text with its last line replaced by Line.
std::string ReplaceLastSqlLine(const std::string& sql, const std::string& line);

// The ORDER BY line a click on FieldName's title puts last, given the
// current last line; nothing for a column that does not sort.
std::optional<std::string> NextOrderLine(const TTitleSortColumns& columns, const std::string& lastLine,
                                         const std::string& fieldName);
// The title image of FieldName's column (0, 1 or 2); nothing for a column
// that does not sort.
std::optional<int> TitleImage(const TTitleSortColumns& columns, const std::string& lastLine,
                              const std::string& fieldName);

// The click itself: on an open, non-empty Query and a sortable column,
// remembers the current row's IdField, closes the query with its controls
// disabled, puts the next ORDER BY line last, reopens and moves back to the
// remembered row. Answers whether it sorted; an empty list, a closed query
// or another column change nothing.
bool ApplyTitleSort(tarn::TTarnQuery& query, const TTitleSortColumns& columns, const std::string& fieldName,
                    const std::string& idField);

}  // namespace belvane

// A text dump of a query block for the SQL engine's tests: what the parser
// and preparation put into the model (tables, items with their types,
// clauses, where each condition was placed, joins, the live decision, the
// ORDER BY index, the result cursor's descriptors), one fact per line, so
// that a test case is a row of SQL text and the lines it must show.
//
// It reads the model only. Conditions are written as SQL text. A database
// that is the statement's own appears as "<own>", so dumps do not depend on
// the scratch folder's name.
#pragma once

#include <string>

namespace tarn {
class TDataQuery;
}

namespace tarn::testing {

std::string DumpQuery(const TDataQuery& query);

}  // namespace tarn::testing

// The one way an identifier or other text value enters an SQL text or a
// filter: as an SQL string literal. Values the user can type, or that are
// made from a clock, may hold a single quote ("O'Brien"), which spliced in
// bare would end the literal early and break (or change) the statement.
// Prefer a query parameter where the statement already has one.
#pragma once

#include <string>

namespace belvane {

// EngineText in single quotes, each inner single quote doubled:
// O'Brien1 -> 'O''Brien1'. The text stays in the table's code page.
std::string SqlQuoted(const std::string& engineText);

// "Field = 'value'", the value quoted as above.
std::string SqlEquals(const std::string& fieldName, const std::string& engineText);

}  // namespace belvane

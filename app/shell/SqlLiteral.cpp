/*
 * Turns text into SQL string literals and builds equality conditions from them.
 */
#include "app/shell/SqlLiteral.h"

namespace belvane {

std::string SqlQuoted(const std::string& engineText) {
  std::string quoted;
  quoted.reserve(engineText.size() + 2);
  quoted += '\'';
  for (const char c : engineText) {
    if (c == '\'') quoted += '\'';
    quoted += c;
  }
  quoted += '\'';
  return quoted;
}

std::string SqlEquals(const std::string& fieldName, const std::string& engineText) {
  // Only the value is quoted; the field name goes in as given.
  return fieldName + " = " + SqlQuoted(engineText);
}

}  // namespace belvane

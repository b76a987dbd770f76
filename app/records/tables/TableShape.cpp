/*
 * Compares a table's stored fields and indexes with a definition and answers yes only when both
 * agree. Counts are compared as well as names, so an extra field or index fails the check just as
 * a missing one does. MatchesDefinition loads both lists from the table first, and the helpers
 * then only read them.
 */
#include "app/records/tables/TableShape.h"

#include <string>

#include "engine/base/LocaleText.h"
#include "engine/components/TarnTable.h"

namespace belvane {

namespace {

using dataset::TIndexOption;

// The engine compares table, field and index names without case.
bool SameName(const std::string& a, const std::string& b) { return tarn::CompareShortText(a, b) == 0; }

bool FieldsMatch(tarn::TTarnFieldDefs& defs, const TAppTableDef& definition) {
  if (defs.GetCount() != definition.Fields.size()) return false;
  for (const TAppFieldDef& field : definition.Fields) {
    const int index = defs.IndexOf(field.Name);
    // A negative index means the name is unknown. It must be caught before the cast below, which
    // would turn it into a huge position.
    if (index < 0) return false;
    const tarn::TTarnFieldDef& def = defs.GetItem(static_cast<std::size_t>(index));
    if (def.GetDataType() != field.Type || def.GetSize() != field.Size) return false;
  }
  return true;
}

bool IndexMatches(const tarn::TTarnIndexDef& def, const TAppIndexDef& index) {
  // Descending and expression indexes have no flag in the definition, so either option alone makes
  // an index differ.
  const dataset::TIndexOptions options = def.GetOptions();
  const auto compression = index.FullCompression ? tarn::TIndexCompression::icFull : tarn::TIndexCompression::icNone;
  return SameName(def.GetName(), index.Name) && SameName(def.GetFields(), index.Fields) &&
         options.Contains(TIndexOption::Primary) == index.IsPrimary() &&
         options.Contains(TIndexOption::Unique) == index.Unique &&
         options.Contains(TIndexOption::CaseInsensitive) == index.NoCase &&
         !options.Contains(TIndexOption::Descending) && !options.Contains(TIndexOption::Expression) &&
         def.GetCompression() == compression;
}

bool IndexesMatch(tarn::TTarnIndexDefs& defs, const TAppTableDef& definition) {
  const bool primaryDefined = !definition.Indexes.empty() && definition.Indexes.front().IsPrimary();
  std::size_t compared = 0;
  for (std::size_t i = 0; i < defs.GetCount(); ++i) {
    const tarn::TTarnIndexDef& def = defs.GetItem(i);
    // The engine's default primary index is passed over and not counted: for report, 0 compared
    // equals 0 defined.
    if (def.GetOptions().Contains(TIndexOption::Primary) && !primaryDefined) continue;
    ++compared;
    bool found = false;
    for (const TAppIndexDef& index : definition.Indexes) found = found || IndexMatches(def, index);
    if (!found) return false;
  }
  // Catches a missing index: customer defines two, so a table with only its primary index gives 1
  // against 2.
  return compared == definition.Indexes.size();
}

}  // namespace

bool MatchesDefinition(tarn::TTarnTable& table, const TAppTableDef& definition) {
  table.InitFieldDefs();
  table.UpdateIndexDefs();
  return FieldsMatch(table.GetFieldDefs(), definition) && IndexesMatch(table.GetIndexDefs(), definition);
}

}  // namespace belvane

// Whether a table in a data folder has the shape the program expects: the
// data-folder maker adds rows only to such a table, and never changes one
// of another shape.
#pragma once

#include "app/records/tables/AppTables.h"

namespace tarn {
class TTarnTable;
}

namespace belvane {

// True when the table's fields are exactly the definition's (names without
// case, types, sizes; order free) and its indexes are the definition's
// (names, fields, unique, no-case, compression). The primary index of a
// table whose definition names none is the engine's default and is not
// compared. Table is closed and names an existing table; it stays closed.
bool MatchesDefinition(tarn::TTarnTable& table, const TAppTableDef& definition);

}  // namespace belvane

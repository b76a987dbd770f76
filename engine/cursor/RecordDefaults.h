// The values a new record starts with: every field null and the system area
// zero, then each field's default text turned into a value of its type and
// stored through the field writer (so strings are cut, trimmed and change
// case as any stored text does). A dataset, an SQL INSERT, an import, a
// stream load and an alteration all prepare their fresh records here.
//
// Default texts are in the engine's SQL text form ('yyyy-mm-dd',
// 'hh:mm[:ss[.zzz]]', '.' as decimal separator, TRUE or FALSE); the system
// locale plays no part. The words CURRENT_DATE, CURRENT_TIME,
// CURRENT_TIMESTAMP and CURRENT_GUID (in any case) take the moment's value:
//
//   date       CURRENT_DATE: today
//   time       CURRENT_TIME: the time of day
//   timestamp  CURRENT_TIMESTAMP: now; CURRENT_DATE: today at midnight;
//              CURRENT_TIME: the time of day on 1899-12-30
//   string     CURRENT_GUID: a new GUID as 38 characters in braces
//
// A bytes or variable-bytes field with a default text gets a value of zero
// bytes: the text is not converted. BLOB fields take no default.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "engine/base/DateTime.h"
#include "engine/cursor/FieldAccess.h"
#include "engine/cursor/FieldLookup.h"

namespace tarn {

// Where the moment's values come from, so that tests can fix them. An empty
// source takes the engine's own: the local clock (GetCurrentDateTime) and
// NewGuidText.
struct TDefaultSources {
  std::function<TDateTime()> Now;
  std::function<std::string()> NewGuid;
};

// Whether some field of the list has a default to store: a non-empty default
// text on a field that is not a BLOB.
bool HasFieldDefaults(const TFieldLookup& fields);

// Zero-fills record (the cursor's whole record size), then stores the
// default of every field of the list in order. A default text that does not
// read as its field's type raises the conversion error ("'%s' is not a valid
// date", ...); texts are checked when a table is created, so a stored one
// normally reads.
void InitRecord(const TFieldLookup& fields, std::span<std::uint8_t> record, const TFieldAccess& access,
                const TDefaultSources& sources = {});

}  // namespace tarn

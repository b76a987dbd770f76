/*
 * Keeps a table dataset's name, access mode and index choice, and turns them into an open engine
 * cursor. The name and the access mode change only while closed, whereas the index can also be
 * switched on an open table. Opening and switching share ResolveIndexName, which maps a field list
 * to an index name through the index definitions, and both put the master range on after the index
 * is chosen.
 */
#include "engine/components/TarnTable.h"

#include <exception>

#include "dataset/DatabaseError.h"
#include "dataset/ExceptionHook.h"
#include "engine/base/PathNames.h"
#include "engine/components/ComponentMessages.h"
#include "engine/components/ComponentPaths.h"
#include "engine/components/TarnDatabase.h"

namespace tarn {

TTarnTable::TTarnTable(dataset::TComponent* owner) : TTarnDBDataSet(owner) {
  FMasterLink.SetOnMasterChange([this] { MasterChanged(); });
  FMasterLink.SetOnMasterDisable([this] { MasterDisabled(); });
}

// Closed here, while the table's own part of the object (its definitions,
// its master link) still exists.
TTarnTable::~TTarnTable() {
  Destroying();
  try {
    Close();
  } catch (...) {
    dataset::HandleException(std::current_exception());
  }
  FMasterLink.SetDataSource(nullptr);
}

// ---- Properties ----

void TTarnTable::SetTableName(const std::string& name) {
  const std::string value = NormalizePathDelimiters(name);
  // Compared after normalizing, so the same path written with other delimiters counts as no change
  // and is accepted even on an open table.
  if (value == FTableName) return;
  CheckInactive();
  TTablePath parts;
  if (SplitTablePath(value, parts)) {
    // Set before FTableName, so if the database refuses the folder the old table name stays.
    SetDatabaseName(parts.Folder);
    FTableName = parts.TableName;
  } else {
    FTableName = value;
  }
  DataEvent(dataset::TDataEvent::PropertyChange);
}

void TTarnTable::SetIndexName(const std::string& name) { SwitchIndex(name, false); }

// An empty list is passed on as an index name, which selects the primary index just as an empty
// SetIndexName does.
void TTarnTable::SetIndexFieldNames(const std::string& names) { SwitchIndex(names, !names.empty()); }

void TTarnTable::SetExclusive(bool value) {
  if (value == FExclusive) return;
  CheckInactive();
  FExclusive = value;
}

void TTarnTable::SetReadOnly(bool value) {
  if (value == FReadOnly) return;
  CheckInactive();
  FReadOnly = value;
}

bool TTarnTable::GetCanModify() { return TTarnDBDataSet::GetCanModify() && !FReadOnly; }

void TTarnTable::DataEvent(dataset::TDataEvent event, const dataset::TDataEventInfo& info) {
  if (event == dataset::TDataEvent::PropertyChange) {
    FFieldDefs.SetUpdated(false);
    FIndexDefs.SetUpdated(false);
  }
  TTarnDBDataSet::DataEvent(event, info);
}

// ---- Opening ----

void TTarnTable::TPrivateCursorRelease::operator()(TDataCursor* cursor) const {
  // Closed without discarding, so that nothing it wrote is dropped; a
  // failure here can only be reported.
  try {
    cursor->Close();
  } catch (...) {
    dataset::HandleException(std::current_exception());
  }
  // Reached even when the close failed, so the cursor is freed either way.
  delete cursor;
}

TTarnTable::TPrivateCursor TTarnTable::NewTableCursor() {
  if (FTableName.empty()) dataset::DatabaseError(cmsg::MissingTableName, this);
  TPrivateCursor cursor(new TDataCursor(*GetDatabase()->GetDataDirectory()));
  cursor->SetTableName(FTableName);
  return cursor;
}

TCursorPtr TTarnTable::CreateCursor() {
  TPrivateCursor cursor = NewTableCursor();
  // Marked out of date so that a field list is resolved against the table just opened and not
  // against definitions read earlier.
  FIndexDefs.SetUpdated(false);
  cursor->Open({.Exclusive = FExclusive, .ReadOnly = FReadOnly});
  // Assigned directly because SetReadOnly insists on a closed dataset. It records the access the
  // engine really gave.
  FReadOnly = cursor->IsReadOnly();
  const std::string indexName = ResolveIndexName(*cursor, FIndexText, FIndexByFields);
  if (!indexName.empty()) cursor->SetIndexName(indexName);
  // Until this line an exception closes and frees the cursor through its private deleter; here
  // ownership passes to the dataset.
  return OwnCursor(std::unique_ptr<TDataCursor>(cursor.release()));
}

void TTarnTable::AfterOpenCursor() {
  if (MasterLinkHasFields()) ApplyMasterRange();
}

// ---- The index switch ----

std::string TTarnTable::ResolveIndexName(TDataCursor& cursor, const std::string& text, bool byFields) {
  if (!byFields) return text;
  if (!FIndexDefs.GetUpdated()) {
    if (!FFieldDefs.GetUpdated()) FillFieldDefs(cursor);
    FillIndexDefs(cursor);
  }
  return FIndexDefs.FindIndexForFields(text).GetName();
}

void TTarnTable::SwitchIndex(const std::string& text, bool byFields) {
  const bool open = GetActive();
  // Done before the comparison, so a pending edit is dealt with even when the index turns out to
  // be unchanged.
  if (open) CheckBrowseMode();
  if (text == FIndexText && byFields == FIndexByFields) return;
  if (open) {
    // Resolved before anything changes: a text that names no index leaves
    // the index in force.
    SwitchToIndex(ResolveIndexName(*GetCursor(), text, byFields));
    if (MasterLinkHasFields()) ApplyMasterRange();
  }
  // Stored only after the switch has succeeded. On a closed table this is all that happens, and a
  // field list without an index shows up at the next open.
  FIndexText = text;
  FIndexByFields = byFields;
  // Comes last so that the records are read again under both the new index and the new range.
  if (open) Resync({});
}

}  // namespace tarn

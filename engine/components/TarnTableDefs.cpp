/*
 * Fills a table component's field and index definitions from the descriptors of an engine cursor,
 * and reads them back for index name lists and for the fields of a master-detail link. The reading
 * runs on the table's open cursor or, without one, on a private cursor opened just for it. Field
 * definitions have to be in place before index definitions, because key fields are named through
 * them. The updated flags record what is loaded, so index definitions are read again only after
 * their flag has been dropped.
 */
#include "dataset/DataSource.h"
#include "dataset/DatabaseError.h"
#include "dataset/IndexDefs.h"
#include "engine/components/ComponentMessages.h"
#include "engine/components/TarnTable.h"
#include "engine/cursor/DataCursor.h"
#include "engine/storage/IndexDescriptor.h"

namespace tarn {
namespace {

// The names of an index's key fields, ';'-separated: all of them, or only
// those sorted descending. A field is named by its number, through the
// definition that carries that number: a field without one (hidden) is
// left out rather than taking another field's name.
std::string IndexFieldNames(const TIndexDescriptor& index, const TTarnFieldDefs& fieldDefs, bool descendingOnly) {
  std::string names;
  // The count is capped at MaxIndexKeyFields, so a larger one in the descriptor never takes the
  // loop past that many entries.
  for (std::size_t k = 0; k < index.KeyFieldCount && k < MaxIndexKeyFields; ++k) {
    if (descendingOnly && index.FieldDescending[k] == 0) continue;
    const std::int16_t number = index.KeyFields[k];
    std::string name;
    if (number == RecordIDFieldNumber) {
      name = "RecordID";
    } else if (number == RecordHashFieldNumber) {
      name = "RecordHash";
    } else if (const TTarnFieldDef* field = fieldDefs.FindByFieldNo(number)) {
      name = field->GetName();
    } else {
      continue;
    }
    // The separator goes in only once a name has been added, so skipped fields leave no empty
    // slot: a key of A, a hidden field and C gives "A;C".
    if (!names.empty()) names += ';';
    names += name;
  }
  return names;
}

// Whether an index is the primary one follows from its number, which the caller knows; the other
// options are taken from the descriptor.
dataset::TIndexOptions IndexOptions(const TIndexDescriptor& index, bool primary) {
  dataset::TIndexOptions options;
  if (primary) options.Include(dataset::TIndexOption::Primary);
  if (index.Unique) options.Include(dataset::TIndexOption::Unique);
  if (index.Descending) options.Include(dataset::TIndexOption::Descending);
  if (index.CaseInsensitive) options.Include(dataset::TIndexOption::CaseInsensitive);
  return options;
}

}  // namespace

void TTarnTable::WithTableCursor(const std::function<void(TDataCursor& cursor)>& work) {
  if (GetCursor() != nullptr) {
    work(*GetCursor());
    return;
  }
  TPrivateCursor cursor = NewTableCursor();
  cursor->Open({.ReadOnly = FReadOnly});
  work(*cursor);
  cursor->Close();
}

void TTarnTable::InitFieldDefs() {
  if (FTableName.empty()) dataset::DatabaseError(cmsg::MissingTableName, this);
  // The hold lasts to the end of the method, so it covers opening, reading and closing a private
  // cursor.
  const TDBFlagHold hold(*this, TUseReason::FieldDefs);
  WithTableCursor([this](TDataCursor& cursor) { FillFieldDefs(cursor); });
}

void TTarnTable::UpdateIndexDefs() {
  if (FIndexDefs.GetUpdated()) return;
  const TDBFlagHold hold(*this, TUseReason::IndexDefs);
  WithTableCursor([this](TDataCursor& cursor) {
    // Key fields are looked up by number in FFieldDefs; were it still empty, they would drop out
    // of the index's field names. Both fills share one cursor.
    if (!FFieldDefs.GetUpdated()) FillFieldDefs(cursor);
    FillIndexDefs(cursor);
  });
}

void TTarnTable::FillFieldDefs(const TDataCursor& cursor) {
  ClearFieldDefs();
  // Positions run from 1 to the field count inclusive.
  for (std::int32_t position = 1; position <= cursor.GetFieldCount(); ++position) {
    const TFieldDescriptor& field = cursor.GetFieldDesc(position);
    if (!field.Hidden) AddFieldDef(GetEngineFieldDefInfo(field));
  }
  // The base data set's list and the table's own each carry a flag; UpdateIndexDefs tests the
  // second.
  dataset::TDataSet::GetFieldDefs().SetUpdated(true);
  FFieldDefs.SetUpdated(true);
}

void TTarnTable::FillIndexDefs(TDataCursor& cursor) {
  FIndexDefs.Clear();
  const std::int32_t secondaryCount = cursor.GetSecondaryIndexCount();
  // The counter is wider than the 8-bit index number, so the loop still ends if the count is 255,
  // where an 8-bit counter would wrap to 0.
  for (std::int32_t number = PrimaryIndexNumber; number <= secondaryCount; ++number) {
    const TIndexDescriptor& index = cursor.GetIndexDesc(static_cast<std::uint8_t>(number));
    FIndexDefs.Add(index.Name, IndexFieldNames(index, FFieldDefs, false),
                   IndexOptions(index, number == PrimaryIndexNumber), IndexFieldNames(index, FFieldDefs, true),
                   static_cast<TIndexCompression>(index.Compression));
  }
  FIndexDefs.SetUpdated(true);
}

void TTarnTable::ClearFieldDefs() {
  TTarnDBDataSet::ClearFieldDefs();
  FFieldDefs.Clear();
}

void TTarnTable::AddFieldDef(const TEngineFieldDefInfo& info) {
  TTarnDBDataSet::AddFieldDef(info);
  FFieldDefs.Add(info);
}

void TTarnTable::ListIndexNames(std::vector<std::string>& list) {
  FIndexDefs.Update();
  list.clear();
  for (std::size_t i = 0; i < FIndexDefs.GetCount(); ++i) list.push_back(FIndexDefs.GetItem(i).GetName());
}

void TTarnTable::GetDetailLinkFields(std::vector<dataset::TField*>& masterFields,
                                     std::vector<dataset::TField*>& detailFields) {
  // Both lists stay empty without a master source, its data set or master field names. Otherwise
  // the detail fields are all those of one index, chosen by index name, then by index field names,
  // then as the primary index, so the two lists can differ in length. Without a primary index to
  // fall back on, only the master list is filled.
  masterFields.clear();
  detailFields.clear();
  dataset::TDataSource* source = GetMasterSource();
  if (source == nullptr || source->GetDataSet() == nullptr || GetMasterFields().empty()) return;
  masterFields = source->GetDataSet()->GetFieldList(GetMasterFields());
  FIndexDefs.Update();
  const TTarnIndexDef* index = nullptr;
  if (!GetIndexName().empty()) {
    index = &FIndexDefs.Find(GetIndexName());
  } else if (!GetIndexFieldNames().empty()) {
    index = &FIndexDefs.FindIndexForFields(GetIndexFieldNames());
  } else {
    for (std::size_t i = 0; i < FIndexDefs.GetCount() && index == nullptr; ++i)
      if (FIndexDefs.GetItem(i).GetOptions().Contains(dataset::TIndexOption::Primary)) index = &FIndexDefs.GetItem(i);
  }
  if (index != nullptr) detailFields = GetFieldList(index->GetFields());
}

}  // namespace tarn

/*
 * Keeps prepared SELECT forms for a session and brings them back into use without a new parse. A
 * form goes round in a circle: Take removes it from the list, Reopen opens its tables and compares
 * them with the kept shapes, and after use CloseTables strips it of its run state before Keep
 * stores it again. CanKeep has to be asked while the table is still open, thus before CloseTables.
 * The live field list travels between the form and the cursor, and a version number tells whether
 * the cursor still has the list that was installed.
 */
#include "engine/sql/StatementCache.h"

#include <algorithm>
#include <cstring>

#include "engine/cursor/DataCursor.h"
#include "engine/expr/ExpToken.h"
#include "engine/expr/ExpressionParser.h"
#include "engine/expr/ExpressionVerifier.h"
#include "engine/sql/ColumnBinder.h"
#include "engine/sql/DataQuery.h"
#include "engine/sql/LiveResult.h"
#include "engine/sql/SqlConstants.h"
#include "engine/storage/DataTable.h"

namespace tarn {

// Takes the snapshot that MatchesShape later walks in the same order, so a change to what is
// gathered here, or to its order, must be made there too.
TTableShape TTableShape::Of(TDataCursor& cursor) {
  TDataTable& table = cursor.GetTable();
  TTableShape shape;
  const std::int32_t fieldCount = table.GetFieldCount();
  shape.Fields.reserve(static_cast<std::size_t>(fieldCount));
  for (std::int32_t i = 1; i <= fieldCount; ++i) {
    const TFieldDescriptor* field = table.GetFieldDef(i);
    if (field == nullptr) continue;
    shape.Fields.push_back({.Number = field->FieldNumber,
                            .Name = field->FieldName,
                            .DataType = field->DataType,
                            .SubType = field->SubType,
                            .Size = field->Size,
                            .Scale = field->Scale});
  }
  shape.Locale = table.GetLocaleID();
  const auto addIndex = [&](std::uint8_t number) {
    std::vector<std::uint8_t> image(IndexDescriptorSize);
    WriteIndexDescriptor(table.GetIndexDef(number), image.data());
    shape.Indexes.push_back(std::move(image));
  };
  const std::uint8_t secondaryCount = table.GetSecondaryIndexCount();
  // The images lie at their index numbers, with the text index last: two secondary indexes give
  // the primary at 0, the secondaries at 1 and 2, and the text index at 3.
  for (std::uint8_t number = PrimaryIndexNumber; number <= secondaryCount; ++number) addIndex(number);
  addIndex(TextIndexNumber);
  return shape;
}

namespace {

// Whether the table an open cursor shows has the shape kept (as
// TTableShape::Of would give it, without making a copy).
bool MatchesShape(const TTableShape& shape, TDataCursor& cursor) {
  TDataTable& table = cursor.GetTable();
  const std::int32_t fieldCount = table.GetFieldCount();
  // Counts the descriptors actually found, since Of left the missing ones out of the kept list.
  std::size_t next = 0;
  for (std::int32_t i = 1; i <= fieldCount; ++i) {
    const TFieldDescriptor* field = table.GetFieldDef(i);
    if (field == nullptr) continue;
    if (next >= shape.Fields.size()) return false;
    const TTableShape::TField& kept = shape.Fields[next++];
    if (kept.Number != field->FieldNumber || kept.Name != field->FieldName || kept.DataType != field->DataType ||
        kept.SubType != field->SubType || kept.Size != field->Size || kept.Scale != field->Scale)
      return false;
  }
  // Catches a table that has lost trailing fields: with 5 kept and 4 found, every comparison above
  // passes and next stops at 4.
  if (next != shape.Fields.size() || shape.Locale != table.GetLocaleID()) return false;
  const std::uint8_t secondaryCount = table.GetSecondaryIndexCount();
  // The 2 stands for the primary and the text index. The test also keeps Indexes[number] and
  // back() below within the vector.
  if (shape.Indexes.size() != static_cast<std::size_t>(secondaryCount) + 2) return false;
  std::uint8_t image[IndexDescriptorSize];
  const auto sameIndex = [&](std::uint8_t number, const std::vector<std::uint8_t>& kept) {
    WriteIndexDescriptor(table.GetIndexDef(number), image);
    return std::memcmp(image, kept.data(), IndexDescriptorSize) == 0;
  };
  for (std::uint8_t number = PrimaryIndexNumber; number <= secondaryCount; ++number)
    if (!sameIndex(number, shape.Indexes[number])) return false;
  return sameIndex(TextIndexNumber, shape.Indexes.back());
}

// Whether two descriptors of a table's field agree in all that the file
// stores of them.
bool SameStoredField(const TFieldDescriptor& a, const TFieldDescriptor& b) {
  return a.FieldNumber == b.FieldNumber && a.FieldName == b.FieldName && a.Description == b.Description &&
         a.DataType == b.DataType && a.SubType == b.SubType && a.Size == b.Size && a.Scale == b.Scale &&
         a.PhysicalSize == b.PhysicalSize && a.PhysicalScale == b.PhysicalScale && a.Offset == b.Offset &&
         a.Required == b.Required && a.CharCase == b.CharCase && a.MinValue == b.MinValue &&
         a.MaxValue == b.MaxValue && a.DefaultValue == b.DefaultValue &&
         a.CompressionLevel == b.CompressionLevel && a.Computed == b.Computed && a.Hidden == b.Hidden;
}

// Whether the live field list kept can be installed on the table the
// form's first source table now shows, as made from it afresh.
bool LiveFieldsFit(const TPreparedForm& form, const TSourceTable& driver) {
  // A null Lookup means the form holds no list, as when CloseTables found the cursor's list
  // changed.
  if (form.LiveFields.Lookup == nullptr || driver.Directory->Path != form.LivePath) return false;
  TDataTable& table = driver.Cursor->GetTable();
  // Equal counts keep the index into LiveSource and the field number i + 1 in step below.
  if (static_cast<std::size_t>(table.GetFieldCount()) != form.LiveSource.size()) return false;
  for (std::size_t i = 0; i < form.LiveSource.size(); ++i) {
    const TFieldDescriptor* field = table.GetFieldDef(static_cast<std::int32_t>(i + 1));
    if (field == nullptr || !SameStoredField(*field, form.LiveSource[i])) return false;
  }
  return true;
}

}  // namespace

// Must run after the live result is installed, because the version noted at the end is the one
// CloseTables compares before it takes the list back. The fields come from the table and not from
// the cursor's own list.
void TPreparedForm::NoteLiveFields(const TDataQuery& root) {
  const TSourceTable& driver = *root.SourceTables.front();
  TDataTable& table = driver.Cursor->GetTable();
  LiveSource.clear();
  for (std::int32_t i = 1; i <= table.GetFieldCount(); ++i) {
    const TFieldDescriptor* field = table.GetFieldDef(i);
    if (field != nullptr) LiveSource.push_back(*field);
  }
  LivePath = driver.Directory->Path;
  LiveFieldsVersion = driver.Cursor->OwnFieldsVersion();
}

TMarkerState TMarkerState::Of(const TExpToken& token) {
  TMarkerState state{.DataType = token.DataType,
                     .SubType = token.SubType,
                     .IsNull = token.IsNull,
                     .ConversionFailed = token.ConversionFailed,
                     .Scale = token.Scale,
                     .Value = {}};
  // An empty token, or one without a buffer, leaves Value empty, which RestoreTo turns into data
  // size 0.
  if (token.Size() > 0 && token.Value() != nullptr) state.Value.assign(token.Value(), token.Value() + token.Size());
  return state;
}

void TMarkerState::RestoreTo(TExpToken& token) const {
  token.DataType = DataType;
  token.SubType = SubType;
  token.IsNull = IsNull;
  token.ConversionFailed = ConversionFailed;
  token.Scale = Scale;
  // The size is set before the copy so that the token's buffer has room for the kept bytes.
  token.SetDataSize(static_cast<std::int32_t>(Value.size()));
  if (!Value.empty()) std::memcpy(token.Value(), Value.data(), Value.size());
}

// Defined here, where the parser, verifier and query types are complete; the header only declares
// them, and unique_ptr needs the full type to delete its object.
TPreparedForm::TPreparedForm() = default;

TPreparedForm::~TPreparedForm() {
  // The blocks hold the markers and use the parser's and verifier's
  // services until they go.
  RootQuery.reset();
  Params.clear();
  Parser.reset();
  Verifier.reset();
}

// The cast relies on the session's slot holding a TStatementCache, as it does when filled here.
TStatementCache& TStatementCache::Of(TDataSession& session) {
  if (session.StatementCache == nullptr) session.StatementCache = std::make_unique<TStatementCache>();
  return static_cast<TStatementCache&>(*session.StatementCache);
}

// The caller becomes the sole owner. Erasing keeps the order of the remaining forms, on which the
// choice in Keep depends.
std::unique_ptr<TPreparedForm> TStatementCache::Take(const TStatementKey& key) {
  const auto found = std::find_if(FForms.begin(), FForms.end(), [&key](const auto& form) { return form->Key == key; });
  if (found == FForms.end()) return nullptr;
  std::unique_ptr<TPreparedForm> form = std::move(*found);
  FForms.erase(found);
  return form;
}

// New forms go to the back, so the front is the one given back longest ago: with 64 forms in, the
// next one pushes out the first. A form that is taken and returned moves to the back and so lasts
// longer.
void TStatementCache::Keep(std::unique_ptr<TPreparedForm> form) {
  for (const auto& kept : FForms)
    if (kept->Key == form->Key) return;
  if (FForms.size() >= Capacity) FForms.erase(FForms.begin());
  FForms.push_back(std::move(form));
}

bool TStatementCache::CanKeep(const TDataQuery& root) {
  if (root.StatementKind != sk::Select || root.SelectIdentity || !root.ResultIsLive) return false;
  if (!root.SubQueries.empty() || !root.SetQueries.empty() || !root.FunctionTables.empty()) return false;
  // Exactly one table also makes the front() calls here and in Reopen valid.
  if (root.SourceTables.size() != 1) return false;
  const TSourceTable& table = *root.SourceTables.front();
  return table.IsOpen() && table.Joins.empty();
}

void TStatementCache::CloseTables(TPreparedForm& form, TDataQuery& root) {
  // The field list must be taken before the result is released and the tables close, since it
  // lives in the cursor. If the version has moved since installation, the list is no longer the
  // noted one and the form stays without it.
  form.LiveFields = {};
  if (TSourceTable* driver = root.GetFirstSourceTable(); driver != nullptr && driver->IsOpen() &&
                                                         driver->Cursor->OwnFieldsVersion() == form.LiveFieldsVersion)
    form.LiveFields = driver->Cursor->TakeOwnFields();
  // The result is the first table's own cursor: it goes first.
  root.ReleaseResult();
  root.SubQueryFilter = nullptr;
  root.HasRowConditions = false;
  root.RowConditions.reset();
  root.ReadHold = nullptr;
  root.Executed = false;
  // Comes after ReleaseResult, because Close requires that nothing else holds the cursor.
  for (const auto& table : root.SourceTables) table->Close();
}

bool TStatementCache::Reopen(TPreparedForm& form, TDataQuery& root, const std::vector<TExpToken*>& markers) {
  // Checked before any table is opened; equal counts keep the indexing of both loops below in
  // range.
  if (form.Shapes.size() != root.SourceTables.size() || form.Markers.size() != markers.size()) return false;
  // The checks below read the table's descriptors, which the open read
  // from its headers or which no other process can change while the table
  // is open here. Nothing reads a record or a page: the statement's
  // execution refreshes its tables under their read locks and positions
  // the result, so the opens leave the reading, and its read lock, to it.
  TColumnBinder(root).OpenSourceTables(true);
  // A mismatch returns with the tables still open and the markers untouched, so the form is fit
  // only to be dropped.
  for (std::size_t i = 0; i < form.Shapes.size(); ++i)
    if (!MatchesShape(form.Shapes[i], *root.SourceTables[i]->Cursor)) return false;
  TSourceTable& driver = *root.SourceTables.front();
  if (LiveFieldsFit(form, driver)) {
    TLiveResult(root).InstallLiveResult(&form.LiveFields);
    // LiveSource and LivePath were just found equal to the table, so only the version needs noting
    // again.
    form.LiveFieldsVersion = driver.Cursor->OwnFieldsVersion();
  } else {
    TLiveResult(root).InstallLiveResult();
    form.NoteLiveFields(root);
  }
  // The installed list is now the cursor's concern; CloseTables fetches it back from there.
  form.LiveFields = {};
  for (std::size_t i = 0; i < markers.size(); ++i) form.Markers[i].RestoreTo(*markers[i]);
  return true;
}

}  // namespace tarn

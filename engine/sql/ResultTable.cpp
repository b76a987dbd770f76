/*
 * Builds the table that receives the rows of a SELECT, either a temporary one or the named
 * TargetTable. CreateResultCursor picks the directory and table name and hands the query an
 * unopened cursor; CreateResultTable then needs that cursor, defines the fields, indexes and
 * properties, creates or renews the files and opens the cursor on them. Result columns become the
 * first fields, hidden helper fields follow, and the indexes refer to both by field number, so the
 * definition steps keep that order. The state shared between the steps lives in the query,
 * including the helper field numbers written back into its result columns.
 */
#include "engine/sql/ResultTable.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include "engine/base/EngineError.h"
#include "engine/base/PathNames.h"
#include "engine/cursor/DataCursor.h"
#include "engine/cursor/TableCreate.h"
#include "engine/sql/DataQuery.h"
#include "engine/sql/QueryStatement.h"
#include "engine/sql/SqlConstants.h"
#include "engine/storage/DataEngine.h"
#include "engine/storage/DataSession.h"

namespace tarn {

namespace {

// The primary key keeps at most this many result columns: RecordID follows
// them, so rows of equal keys keep the order they were added in.
constexpr std::size_t kMaxOrderKeyColumns = MaxIndexKeyFields - 1;

// A password the session did not hold is held while the result table is
// created and opened (an encrypted table opens only with it) and given up
// again afterwards, also when either fails.
class TSessionPasswordHold {
 public:
  // An empty password, or one the session already holds, leaves FAdded false, so the destructor
  // does not take away a password that was there before.
  TSessionPasswordHold(TDataSession& session, const std::string& password)
      : FSession(session), FPassword(password), FAdded(!password.empty() && !session.PasswordExists(password)) {
    if (FAdded) FSession.AddPassword(FPassword);
  }
  ~TSessionPasswordHold() {
    if (FAdded) FSession.DeletePassword(FPassword);
  }
  TSessionPasswordHold(const TSessionPasswordHold&) = delete;
  TSessionPasswordHold& operator=(const TSessionPasswordHold&) = delete;

 private:
  TDataSession& FSession;
  std::string FPassword;
  bool FAdded;
};

TOpenDirectory OpenDatabase(TDataSession& session, const std::string& databaseName, bool keepTablesOpen) {
  TDataDirectory& directory = IsMemoryDirectoryName(databaseName)
                                  ? session.OpenDataDirectory("Memory", "", false, keepTablesOpen)
                                  : session.OpenDataDirectory("", databaseName, false, keepTablesOpen);
  return TOpenDirectory(&directory);
}

// Removes the files of a table created but never opened; nothing must hide
// the failure that got us here.
void RemoveCreatedTable(TDataDirectory& directory, const std::string& name, bool temporary) noexcept {
  try {
    // A named table goes through DeleteTable. A temporary one has its data, index and blob files
    // deleted one by one, and its name claim is released last, after all three deletions went
    // through.
    if (!temporary) {
      directory.DeleteTable(name);
      return;
    }
    const TEngineSettings& settings = directory.Engine.Settings();
    for (const std::string* extension :
         {&settings.TableDataTempExtension, &settings.TableIndexTempExtension, &settings.TableBlobTempExtension}) {
      directory.Engine.DeleteFile(directory.ResolveFileName(directory.Path + name + *extension, false),
                                  directory.IsInMemory());
    }
    directory.ReleaseTempClaim(name);
  } catch (...) {
  }
}

// The table taken from the session's pool for this result (CreateResultCursor
// listed it, open and unused), or null when the name was newly claimed.
TDataTable* KeptTable(TDataDirectory& directory, const std::string& name) {
  // The cursor is not open yet when this runs, so a table taken from the pool still has a UseCount
  // of 0. A table in use, closed or not temporary is not taken for a kept one.
  std::size_t position = 0;
  if (!directory.FindTable(name, position)) return nullptr;
  TDataTable& table = directory.OpenTableAt(position);
  return table.IsOpen && table.UseCount == 0 && table.Temporary ? &table : nullptr;
}

// Frees a kept table that could not be made the result: its temporary
// files are deleted as they close. Nothing must hide the failure that got
// us here.
void DropKeptTable(TDataDirectory& directory, TDataTable& table) noexcept {
  // Two separate try blocks, so that a failure to discard the buffers does not keep the table from
  // being closed.
  try {
    table.DiscardBuffers(false, false, false);
  } catch (...) {
  }
  try {
    directory.CloseTable(table, true, false, false, true);
  } catch (...) {
  }
}

// Only a bound column of an open source table passes, because AddResultFields copies the field
// description through that table's cursor. A FieldNumber of 0 means no source field is bound.
bool IsPlainColumn(const TResultColumn& column) {
  return !column.IsExpression && column.AggregateKind == agg::None && column.FieldNumber != 0 &&
         column.SourceTable != nullptr && column.SourceTable->IsOpen();
}

// The field's own number is part of its name, so two helper fields with the same prefix get
// different names. AddField sets FieldNumber itself.
TFieldDescriptor MakeHiddenField(const char* prefix, std::int16_t number, TEngineDataType type) {
  TFieldDescriptor field;
  field.FieldName = prefix + std::to_string(number);
  field.DataType = type;
  field.Hidden = true;
  return field;
}

// Appends to the two parallel arrays and keeps them in step through KeyFieldCount. There is no
// bounds check here: callers stop at their limit before calling.
void AddKeyField(TIndexDescriptor& index, std::int16_t field, bool descending) {
  const std::size_t k = index.KeyFieldCount++;
  index.KeyFields[k] = field;
  index.FieldDescending[k] = descending ? 1 : 0;
}

}  // namespace

// Describes a column from its computed result type, for items that have no source field
// description to copy. Types without a case of their own keep the default size and scale.
TFieldDescriptor MakeResultColumnField(const TResultColumn& column) {
  TFieldDescriptor field;
  field.FieldNumber = static_cast<std::int16_t>(column.ResultNumber);
  field.FieldName = column.ResultName.substr(0, MaxFieldNameLength);
  field.DataType = column.DataType;
  field.SubType = column.SubType;
  switch (column.DataType) {
    case dt::String:
      // The column's Size counts the terminating zero and the field's does not: 21 becomes 20. A
      // Size of 0 stays 0 instead of wrapping round to 65535.
      field.Size = static_cast<std::uint16_t>(column.Size > 0 ? column.Size - 1 : 0);
      break;
    case dt::Bytes:
    case dt::VarBytes:
      field.Size = column.Size;
      break;
    case dt::BCD:
      field.Scale = column.Scale;
      break;
    default:
      break;
  }
  return field;
}

TResultTableBuilder::TResultTableBuilder(TDataQuery& query) : FQuery(query) {}

void TResultTableBuilder::CreateResultCursor() {
  TDataSession& session = FQuery.GetSession();
  TDataDirectory& own = FQuery.GetDirectory();
  const bool temporary = FQuery.TargetTable.empty();
  TOpenDirectory directory;
  std::string tableName;
  if (temporary) {
    // A temporary result goes to the statement's own database or to the session's private
    // directory, depending on the engine setting. The directory has to be open before the pool is
    // asked, since Take looks for a kept table of that directory.
    if (session.Engine.Settings().CreateTempTablesInDatabase) {
      directory = OpenDatabase(session, own.IsInMemory() ? std::string("Memory") : own.GetDisplayName(), false);
    } else {
      directory = OpenDatabase(session, session.GetPrivateDir(), false);
    }
    // A table the session kept from an earlier result is ours already: its
    // name needs no hunt and its files no creation.
    std::unique_ptr<TDataTable> kept = session.TempTables().Take(*directory);
    tableName = kept ? directory->AdoptTable(std::move(kept)).Name : directory->GetTempTableName();
  } else {
    // The name is read as a FROM table's name is.
    TSourceTable target(FQuery);
    target.SetTableName(FQuery.TargetTable);
    directory = OpenDatabase(session, target.DatabaseName, own.KeepTablesOpen);
    tableName = target.TableName;
  }
  auto cursor = std::make_unique<TDataCursor>(*directory);
  cursor->SetTableName(tableName);
  if (temporary) cursor->SetDisplayName("query (" + cursor->GetTableName() + ")");
  // The query takes over both the open directory and the cursor, which was built on that
  // directory. CreateResultTable later fetches them from there.
  FQuery.SetCannedResult(std::move(directory), std::move(cursor));
}

void TResultTableBuilder::AddField(TTableStructure& structure, TFieldDescriptor field) const {
  if (structure.Fields.size() >= sqllimit::MaxNewFields) {
    const TDataCursor* cursor = FQuery.GetResultCursor();
    RaiseError(err::FieldLimits, {.Database = FQuery.GetStatement().GetDatabaseName(),
                                  .Table = cursor != nullptr ? cursor->GetDisplayName() : FQuery.TargetTable});
  }
  // The number is always the place in the structure, whatever the descriptor brought along: source
  // field 7 selected as the first column becomes field 1.
  field.FieldNumber = static_cast<std::int16_t>(structure.Fields.size() + 1);
  structure.Fields.push_back(std::move(field));
}

void TResultTableBuilder::AddResultFields(TTableStructure& structure) const {
  for (const auto& column : FQuery.ResultFields) {
    TFieldDescriptor field;
    if (IsPlainColumn(*column)) {
      field = column->SourceTable->Cursor->GetTableFieldDesc(column->FieldNumber);
      field.FieldName = column->ResultName.substr(0, MaxFieldNameLength);
    } else {
      field = MakeResultColumnField(*column);
    }
    // A copied description still carries the rules of its source table. They are reset so that the
    // result can hold nulls and values outside the source's limits, and stores computed values as
    // plain data.
    field.Required = false;
    field.CharCase = TFieldCharCase::fcNoChange;
    field.MinValue.clear();
    field.MaxValue.clear();
    field.DefaultValue.clear();
    field.CompressionLevel = 0;
    field.Computed = false;
    field.Expression = nullptr;
    field.Hidden = column->Hidden;
    field.OriginName.clear();
    field.OriginDatabase.clear();
    field.OriginFieldNumber = 0;
    // AggregateKind is not tested, so an aggregate that has a SourceTable is given an origin too.
    if (!column->IsExpression && column->SourceTable != nullptr) {
      const TSourceTable& source = *column->SourceTable;
      field.OriginName = (source.TableName + "." + column->ColumnName).substr(0, MaxFieldOriginLength);
      field.OriginDatabase = source.DatabaseName.substr(0, MaxFieldOriginLength);
    }
    AddField(structure, std::move(field));
  }
}

void TResultTableBuilder::AddSupportingFields(TTableStructure& structure) {
  // In the order of their columns; each column learns where its own are.
  for (const auto& column : FQuery.ResultFields) {
    if (column->AggregateKind != agg::Avg && column->AggregateKind != agg::StdDev) continue;
    const bool average = column->AggregateKind == agg::Avg;
    // This is the number AddField is about to assign, needed beforehand for the field name. With
    // three result columns, the second an AVG and the third a STDDEV, the AVG count is field 4,
    // the STDDEV count field 5 and its sum field 6.
    auto next = static_cast<std::int16_t>(structure.Fields.size() + 1);
    AddField(structure, MakeHiddenField(average ? AvgCountPrefix : StdDevCountPrefix, next, dt::Integer));
    column->CountFieldNumber = static_cast<std::uint16_t>(next);
    if (average) continue;
    next = static_cast<std::int16_t>(structure.Fields.size() + 1);
    AddField(structure, MakeHiddenField(StdDevSumPrefix, next, dt::Float));
    column->SumFieldNumber = static_cast<std::uint16_t>(next);
  }
  const bool intersect = std::any_of(FQuery.SetQueries.begin(), FQuery.SetQueries.end(), [](const auto& member) {
    return member->SetOperation == setop::Intersect || member->SetOperation == setop::IntersectAll;
  });
  // One mark field serves the whole result, however many INTERSECT members there are. In the
  // example of three columns above it would be field 7.
  if (intersect) {
    const auto next = static_cast<std::int16_t>(structure.Fields.size() + 1);
    AddField(structure, MakeHiddenField(IntersectMarkPrefix, next, dt::Boolean));
  }
}

bool TResultTableBuilder::GroupsIntoRows() const {
  return FQuery.HasGroupBy && !FQuery.ImplicitGroup && !FQuery.GroupByFields.empty();
}

// Chooses the row order of the result: ORDER BY first, else the GROUP BY columns, else the primary
// key of the first source table. The three loops stop at kMaxOrderKeyColumns, which leaves a slot
// for RecordID at the end.
TIndexDescriptor TResultTableBuilder::MakePrimaryIndex(const TIndexDescriptor* groupBy) const {
  TIndexDescriptor primary;
  primary.Unique = true;
  primary.Compression = kc::Full;
  if (FQuery.HasOrderBy && !FQuery.OrderByFields.empty()) {
    bool allDescending = true;
    for (const auto& item : FQuery.OrderByFields) {
      if (primary.KeyFieldCount == kMaxOrderKeyColumns) break;
      AddKeyField(primary, static_cast<std::int16_t>(item->Position), item->Descending);
      allDescending = allDescending && item->Descending;
    }
    primary.CaseInsensitive = FQuery.OrderByNoCase;
    // The index as a whole counts as descending only when each key column is. ORDER BY a DESC, b
    // leaves this false, with the field flags 1 and 0 holding the mix.
    primary.Descending = allDescending;
  } else if (groupBy != nullptr) {
    for (std::size_t k = 0; k < groupBy->KeyFieldCount && k < kMaxOrderKeyColumns; ++k)
      AddKeyField(primary, groupBy->KeyFields[k], false);
  } else if (const TSourceTable* driver = FQuery.GetFirstSourceTable(); driver != nullptr && driver->IsOpen()) {
    // The driver's primary key, as far as the select list shows its fields.
    const TIndexDescriptor& key = driver->Cursor->GetIndexDesc(PrimaryIndexNumber);
    // Key fields missing from the select list are skipped without ending the search. For a key on
    // A, B, C and a select list of C, A, the result key is field 2, field 1, then RecordID.
    for (std::size_t k = 0; k < MaxIndexKeyFields && key.KeyFields[k] != 0; ++k) {
      for (const auto& column : FQuery.ResultFields) {
        if (primary.KeyFieldCount == kMaxOrderKeyColumns) break;
        if (!IsPlainColumn(*column) || column->SourceTable != driver || column->FieldNumber != key.KeyFields[k])
          continue;
        AddKeyField(primary, static_cast<std::int16_t>(column->ResultNumber), key.FieldDescending[k] != 0);
      }
    }
  }
  // RecordID makes each key distinct, which the Unique flag set above requires even when the
  // chosen columns repeat or none were found.
  AddKeyField(primary, RecordIDFieldNumber, false);
  return primary;
}

void TResultTableBuilder::AddIndexes(TTableStructure& structure) const {
  std::optional<TIndexDescriptor> groupBy;
  if (GroupsIntoRows()) {
    groupBy.emplace();
    groupBy->Name = "GroupBy";
    groupBy->Compression = kc::Full;
    for (const auto& item : FQuery.GroupByFields) {
      if (groupBy->KeyFieldCount == MaxIndexKeyFields) break;
      AddKeyField(*groupBy, static_cast<std::int16_t>(item->Position), false);
    }
  }
  // The primary index goes in first. The GROUP BY index may use all MaxIndexKeyFields columns,
  // while the primary key copied from it stops one short to fit RecordID.
  structure.Indexes.push_back(MakePrimaryIndex(groupBy ? &*groupBy : nullptr));
  if (groupBy) structure.Indexes.push_back(*groupBy);
  if (FQuery.Distinct) {
    TIndexDescriptor distinct;
    distinct.Name = "Distinct";
    distinct.Compression = kc::Duplicates;
    // Keyed on the record hash, so the index stays one field wide however many columns the result
    // has.
    AddKeyField(distinct, RecordHashFieldNumber, false);
    structure.Indexes.push_back(distinct);
  }
}

TTableStructure TResultTableBuilder::DefineResultTable() {
  TTableStructure structure;
  // An identity result has a single Integer field and ignores the result columns, so no helper
  // fields or ordering indexes are made for it.
  if (FQuery.SelectIdentity) {
    TFieldDescriptor identity;
    identity.FieldName = "Identity";
    identity.DataType = dt::Integer;
    AddField(structure, std::move(identity));
    structure.Indexes.push_back(MakeRecordIDPrimaryIndex());
    return structure;
  }
  AddResultFields(structure);
  AddSupportingFields(structure);
  AddIndexes(structure);
  return structure;
}

TTableProperties TResultTableBuilder::DefineProperties(TTableStructure& structure) const {
  TTableProperties properties;
  properties.LocaleID = FQuery.LocaleId;
  properties.BlobBlockSize = FQuery.BlobBlockSize;
  // The largest block size wins: 512 for the query with open sources of 1024 and 2048 gives 2048.
  // Closed tables are passed over, as the size is read through their cursor.
  for (const auto& table : FQuery.SourceTables) {
    if (table->IsOpen())
      properties.BlobBlockSize = std::max(properties.BlobBlockSize, table->Cursor->GetBlobBlockSize());
  }
  // Needs the indexes already in the structure, so DefineResultTable has to run before this
  // method.
  properties.IndexPageSize = PrepareIndexDefinitions(structure);
  properties.Description = FQuery.Description;
  properties.Encrypted = FQuery.Encrypted;
  properties.Password = FQuery.Encrypted ? FQuery.Password : std::string();
  return properties;
}

void TResultTableBuilder::CreateResultTable() {
  TDataCursor& cursor = *FQuery.GetResultCursor();
  TDataDirectory& directory = *FQuery.GetResultDirectory();
  const std::string name = cursor.GetTableName();
  const bool temporary = FQuery.TargetTable.empty();
  TDataTable* kept = temporary ? KeptTable(directory, name) : nullptr;
  bool created = false;
  try {
    TTableStructure structure = DefineResultTable();
    const TTableProperties properties = DefineProperties(structure);
    // Must stay alive until the cursor is open. Without encryption the password is empty and the
    // hold does nothing.
    const TSessionPasswordHold password(FQuery.GetSession(), properties.Password);
    const TCreateTableOptions options{.DisplayName = cursor.GetDisplayName(), .Replace = temporary,
                                      .Temporary = temporary, .DiscardOnClose = temporary};
    if (kept != nullptr) {
      RenewTableFiles(*kept, properties, structure, options);
    } else {
      // A temporary name was claimed for this table alone: the claim is no
      // table to refuse.
      CreateTableFiles(directory, name, properties, structure, {}, options);
    }
    // Set only after the files exist. If creating a named target fails, for instance because a
    // table of that name is already there, the handler below must not delete that table.
    created = true;
    cursor.Open({.Exclusive = true, .IsTemporary = temporary, .DiscardOnClose = temporary});
    FQuery.CannedResultUnwritten = temporary;
  } catch (...) {
    // A temporary table's name was claimed with a file of its own, which
    // would stay until the folder closes; a kept table goes with its files.
    if (kept != nullptr) {
      DropKeptTable(directory, *kept);
    } else if (created || temporary) {
      RemoveCreatedTable(directory, name, temporary);
    }
    throw;
  }
}

void TResultTableBuilder::AllocateSourceBuffers() {
  // There is no IsOpen test here, unlike in DefineProperties: each source table is asked for its
  // buffer.
  for (const auto& table : FQuery.SourceTables) table->AllocRecordBuffer();
}

}  // namespace tarn

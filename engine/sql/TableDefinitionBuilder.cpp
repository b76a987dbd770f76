/*
 * Turns the column and index clauses parsed from CREATE TABLE, CREATE INDEX and ALTER TABLE into
 * the field and index descriptors kept on the query block. CREATE TABLE builds both lists from the
 * clauses alone, CREATE INDEX resolves its columns against the opened target table, and ALTER
 * TABLE first loads the table's present definition and then edits it clause by clause. Fields are
 * settled before indexes, because index columns are looked up by name in the new field list. An
 * ALTER TABLE step that alters something also sets the block's TableChanged flag.
 */
#include "engine/sql/TableDefinitionBuilder.h"

#include <algorithm>
#include <utility>

#include "engine/base/EngineError.h"
#include "engine/base/LocaleText.h"
#include "engine/cursor/DataCursor.h"
#include "engine/sql/DataQuery.h"
#include "engine/sql/DefinitionItems.h"
#include "engine/sql/QueryStatement.h"
#include "engine/storage/DataHeader.h"
#include "engine/storage/DataTable.h"

namespace tarn {

namespace {

std::string Cut(const std::string& text, std::size_t length) { return text.substr(0, std::min(text.size(), length)); }

// Zero means that the name is no system field, which lets the caller go on to the ordinary
// columns.
std::int16_t SystemFieldNumber(const std::string& name) {
  if (CompareShortText(name, "RecordID") == 0) return RecordIDFieldNumber;
  if (CompareShortText(name, "RecordHash") == 0) return RecordHashFieldNumber;
  return 0;
}

bool HasDeclaredSize(TEngineDataType type) { return type == dt::String || type == dt::Bytes || type == dt::VarBytes; }

// Opens the target cursor for as long as a statement reads the table, and
// closes it again however the reading ends.
class TOpenTarget {
 public:
  // If Open throws, the object was never constructed and its destructor does not run, so Close is
  // paired only with an Open that succeeded.
  explicit TOpenTarget(TDataCursor& cursor) : FCursor(cursor) { FCursor.Open({.ReadOnly = true}); }
  ~TOpenTarget() { FCursor.Close(); }
  TOpenTarget(const TOpenTarget&) = delete;
  TOpenTarget& operator=(const TOpenTarget&) = delete;

 private:
  TDataCursor& FCursor;
};

// Turns a missing result cursor into an execution error, so the callers can work with a plain
// reference.
TDataCursor& TargetCursor(const TDataQuery& query) {
  TDataCursor* cursor = query.GetResultCursor();
  if (cursor == nullptr) query.RaiseExecutionError("The target table of the statement has no cursor");
  return *cursor;
}

}  // namespace

TTableDefinitionBuilder::TTableDefinitionBuilder(TDataQuery& query)
    : FQuery(query), FVerifier(*query.GetStatement().Verifier) {}

// ---- CREATE TABLE ------------------------------------------------------------------------

void TTableDefinitionBuilder::PrepareCreateTable() {
  // Both lists are appended to below, so what an earlier preparation left in them has to go first.
  FQuery.ClearNewFieldDefs();
  FQuery.ClearNewIndexDefs();
  std::int16_t number = 0;
  for (const auto& field : FQuery.CreateFields) {
    // The block refuses the 1,025th field before the number could wrap.
    FQuery.AddNewFieldDef(MakeFieldDef(*field, static_cast<std::int16_t>(number + 1)));
    ++number;
  }
  // Taken after the field loop because index columns resolve against the finished list of new
  // fields.
  const TFieldNumberOf fieldNumberOf = NewFieldNumbers();
  for (const auto& index : FQuery.CreateIndexes) {
    TIndexDescriptor def = MakeIndexDef(*index, fieldNumberOf);
    // A PRIMARY KEY written after a UNIQUE column lands among the secondary
    // indexes, which must have names: it is named after its first column,
    // as a UNIQUE column's index is.
    if (!FQuery.GetNewIndexDefs().empty() && def.Name.empty() && !index->Columns.empty())
      def.Name = Cut(index->Columns.front()->ColumnName, MaxIndexNameLength);
    FQuery.AddNewIndexDef(def);
  }
  // A table without any declared key still gets a primary index, the one over the record ID.
  // Testing the list rather than the clauses means that a lone UNIQUE index already fills the
  // first place.
  if (FQuery.GetNewIndexDefs().empty()) FQuery.AddNewIndexDef(MakeRecordIDPrimaryIndex());
  FQuery.NewTextIndexDef = MakeTextIndexDef(fieldNumberOf);
}

// Over-long descriptions and default, minimum and maximum texts are shortened to their limits
// without an error, unlike the name.
TFieldDescriptor TTableDefinitionBuilder::MakeFieldDef(const TCreateField& field, std::int16_t number) {
  TFieldDescriptor def;
  def.FieldNumber = number;
  // A name longer than a field keeps is refused by the table checks.
  def.FieldName = field.ColumnName;
  def.Description = Cut(field.Description, MaxFieldDescriptionLength);
  SetFieldType(def, field);
  def.CharCase = static_cast<TFieldCharCase>(field.CharCase);
  def.Required = field.IsRequired;
  def.DefaultValue = Cut(field.DefaultValue, MaxFieldValueTextLength);
  def.MinValue = Cut(field.MinValue, MaxFieldValueTextLength);
  def.MaxValue = Cut(field.MaxValue, MaxFieldValueTextLength);
  def.CompressionLevel = field.Compression;
  return def;
}

// Shared by new and redefined columns. Size survives only for the types that declare one and scale
// only for BCD, so a column redefined from a 20-character string to an integer ends with size 0.
void TTableDefinitionBuilder::SetFieldType(TFieldDescriptor& target, const TCreateField& field) {
  target.DataType = field.DataType;
  target.SubType = field.SubType;
  target.Size = HasDeclaredSize(field.DataType) ? field.Size : 0;
  target.Scale = field.DataType == dt::BCD ? field.Scale : 0;
  // The stored size and scale follow from the type when the definition is
  // validated; stale ones of an earlier type must not survive a change.
  target.PhysicalSize = 0;
  target.PhysicalScale = 0;
}

// The caller supplies the name lookup, so the same code serves columns of a definition being built
// and columns of a stored table. A lookup result of 0 means an unknown column and is refused.
TIndexDescriptor TTableDefinitionBuilder::MakeIndexDef(const TCreateIndex& index,
                                                       const TFieldNumberOf& fieldNumberOf) const {
  TIndexDescriptor def;
  def.Name = index.IndexName;
  def.Unique = index.Unique || index.IsPrimaryKey;
  def.CaseInsensitive = index.NoCase;
  def.Compression = index.Compression;
  // Checked before the count is narrowed to 8 bits and before the loop writes into the key arrays,
  // which it would otherwise overrun.
  if (index.Columns.size() > MaxIndexKeyFields) {
    RaiseError(err::IndexLimits,
               {.Database = FQuery.GetStatement().GetDatabaseName(), .Table = FQuery.TargetTable, .Index = def.Name});
  }
  def.KeyFieldCount = static_cast<std::uint8_t>(index.Columns.size());
  for (std::size_t k = 0; k < index.Columns.size(); ++k) {
    const TCreateIndexField& column = *index.Columns[k];
    const std::int16_t number = fieldNumberOf(column.ColumnName);
    if (number == 0) {
      // With a parsed expression the error points at the column itself; without one only the
      // position of the index clause is known.
      if (column.Expression != nullptr) FVerifier.RaiseExpectedKind(*column.Expression, {tk::ColumnName});
      FVerifier.RaiseErrorAt(index.Line, index.Column, "Expected column name but instead found " + column.ColumnName);
    }
    def.KeyFields[k] = number;
    // One descending column marks the whole index as well as its own place: for (a, b DESC),
    // Descending becomes true and FieldDescending[1] becomes 1.
    if (column.Descending) {
      def.Descending = true;
      def.FieldDescending[k] = 1;
    }
  }
  return def;
}

TIndexDescriptor TTableDefinitionBuilder::MakeTextIndexDef(const TFieldNumberOf& fieldNumberOf) const {
  TIndexDescriptor def = MakeTextIndexDescriptor();
  if (FQuery.TextIndex == nullptr) return def;
  // The text index's own properties stay; only its columns come from the
  // statement, resolved as any index's.
  const TIndexDescriptor columns = MakeIndexDef(*FQuery.TextIndex, fieldNumberOf);
  def.KeyFields = columns.KeyFields;
  def.KeyFieldCount = columns.KeyFieldCount;
  return def;
}

// The lookup reads the field list at each call, so it sees columns added, renamed or dropped up to
// then. System names are tried before columns. It captures this and must not outlive the builder.
TTableDefinitionBuilder::TFieldNumberOf TTableDefinitionBuilder::NewFieldNumbers() const {
  return [this](const std::string& name) -> std::int16_t {
    if (const std::int16_t system = SystemFieldNumber(name); system != 0) return system;
    const std::ptrdiff_t position = FindNewField(name);
    // The descriptor's own number is returned, not its place in the list, since the two differ
    // once a column has been moved or dropped.
    return position < 0 ? 0 : FQuery.GetNewFieldDefs()[static_cast<std::size_t>(position)].FieldNumber;
  };
}

// Gives the zero-based place in the new field list, or -1. Since the clauses edit that list in
// turn, a later clause must use the new name of a column renamed earlier.
std::ptrdiff_t TTableDefinitionBuilder::FindNewField(const std::string& name) const {
  const auto fields = FQuery.GetNewFieldDefs();
  for (std::size_t i = 0; i < fields.size(); ++i)
    if (CompareShortText(fields[i].FieldName, name) == 0) return static_cast<std::ptrdiff_t>(i);
  return -1;
}

// ---- CREATE INDEX ------------------------------------------------------------------------

void TTableDefinitionBuilder::PrepareCreateIndex() {
  FQuery.ClearNewIndexDefs();
  TDataCursor& cursor = TargetCursor(FQuery);
  TOpenTarget open(cursor);
  if (FQuery.CreateIndexes.empty()) return;
  // CREATE INDEX builds no field list, so names are resolved by the open cursor; the open target
  // above has to live until the descriptor is made.
  const TFieldNumberOf tableFieldNumber = [&cursor](const std::string& name) {
    return static_cast<std::int16_t>(cursor.GetTableFieldNumber(name));
  };
  FQuery.AddNewIndexDef(MakeIndexDef(*FQuery.CreateIndexes.front(), tableFieldNumber));
}

// ---- ALTER TABLE -------------------------------------------------------------------------

void TTableDefinitionBuilder::PrepareAlterTable() {
  FQuery.ClearNewFieldDefs();
  FQuery.ClearNewIndexDefs();
  FQuery.NewTextIndexDef.reset();
  TDataCursor& cursor = TargetCursor(FQuery);
  // With IF EXISTS and no such table, the preparation ends before the cursor is opened and leaves
  // the lists cleared.
  if (FQuery.IfExists) {
    TDataDirectory* directory = FQuery.GetResultDirectory();
    if (directory == nullptr) directory = &FQuery.GetDirectory();
    if (!directory->TableExists(cursor.GetTableName(), false, false)) return;
  }
  TOpenTarget open(cursor);
  TakeTableOptions(cursor);
  // A table's fields are numbered by their places.
  for (std::int32_t n = 1; n <= cursor.GetTableFieldCount(); ++n) FQuery.AddNewFieldDef(cursor.GetTableFieldDesc(n));
  // Must precede the indexes, so that a key can name a column added or renamed by the same
  // statement and cannot name a dropped one.
  AlterFields();
  AlterIndexes(cursor);
}

// An option the statement leaves out takes the value in the table's header, so altering a column
// does not reset the rest. The password follows the encryption setting: it is taken over only from
// an encrypted table.
void TTableDefinitionBuilder::TakeTableOptions(TDataCursor& cursor) {
  std::string password;
  const TDataHeader header = cursor.ReadTableHeader(&password);
  TDataQuery& q = FQuery;
  if (!q.EncryptedGiven) {
    q.Encrypted = header.Encrypted;
    q.Password = header.Encrypted ? password : std::string();
  }
  if (!q.LocaleGiven) q.LocaleId = header.LocaleID;
  if (!q.IndexPageSizeGiven) q.IndexPageSize = header.IndexPageSize;
  if (!q.BlobBlockSizeGiven) q.BlobBlockSize = header.BlobBlockSize;
  if (!q.DescriptionGiven) q.Description = header.Description;
  if (!q.UserMajorVersionGiven) q.UserMajorVersion = header.UserMajorVersion;
  if (!q.UserMinorVersionGiven) q.UserMinorVersion = header.UserMinorVersion;
  // Only options written in the statement count as a change; values taken over from the header do
  // not.
  if (q.EncryptedGiven || q.LocaleGiven || q.IndexPageSizeGiven || q.BlobBlockSizeGiven || q.DescriptionGiven ||
      q.UserMajorVersionGiven || q.UserMinorVersionGiven || q.StopWordsGiven || q.SpaceCharsGiven ||
      q.IncludeCharsGiven) {
    q.TableChanged = true;
  }
}

void TTableDefinitionBuilder::AlterFields() {
  // Computed once before the clauses run, so a number freed by a drop is not reused: with fields 1
  // to 5, dropping 5 and adding a column gives the new one number 6.
  std::int16_t highestNumber = 0;
  for (const TFieldDescriptor& field : FQuery.GetNewFieldDefs())
    highestNumber = std::max(highestNumber, field.FieldNumber);
  for (const auto& field : FQuery.CreateFields) {
    if (field->IsAdd) {
      AddField(*field, highestNumber);
    } else if (field->IsRedefine) {
      RedefineField(*field);
    } else if (field->IsDrop) {
      DropField(*field);
    }
  }
}

void TTableDefinitionBuilder::AddField(const TCreateField& field, std::int16_t& highestNumber) {
  if (FindNewField(field.ColumnName) >= 0) {
    // IF NOT EXISTS leaves the existing column as it is, even if its definition differs, and does
    // not mark the table as changed.
    if (field.IfNotExists) return;
    RaiseAtField(field, "Duplicate " + field.ColumnName + " column not allowed");
  }
  // Field numbers only grow, and the table's count stays at most 1,024, so
  // the highest number cannot pass 16 bits before the count limit refuses.
  const std::size_t count = FQuery.GetNewFieldDefs().size();
  FQuery.AddNewFieldDef(MakeFieldDef(field, static_cast<std::int16_t>(highestNumber + 1)));
  ++highestNumber;
  // The new field stands last and is rotated into its place: adding X at position 2 to A, B, C
  // gives A, X, B, C. Position 0 or one past the old count leaves it last.
  if (field.Position >= 1 && field.Position <= count) {
    auto fields = FQuery.GetNewFieldDefs();
    std::rotate(fields.begin() + (field.Position - 1), fields.end() - 1, fields.end());
  }
  FQuery.TableChanged = true;
}

void TTableDefinitionBuilder::RedefineField(const TCreateField& field) {
  std::ptrdiff_t position = FindNewField(field.ColumnName);
  if (position < 0) {
    if (field.IfExists) return;
    RaiseNoSuchField(field);
  }
  auto fields = FQuery.GetNewFieldDefs();
  if (field.Position != 0) {
    const auto from = fields.begin() + position;
    // Positions count from 1, and one beyond the end means the last place: position 99 among 5
    // fields gives target 4.
    const std::size_t target = std::min<std::size_t>(field.Position, fields.size()) - 1;
    if (target < static_cast<std::size_t>(position)) {
      // Moving towards the front shifts the fields between back by one: D to position 2 in A, B,
      // C, D, E gives A, D, B, C, E.
      std::rotate(fields.begin() + static_cast<std::ptrdiff_t>(target), from, from + 1);
    } else {
      // Moving towards the end closes the gap: B to position 4 in A, B, C, D, E gives A, C, D, B,
      // E. If the field already stands there, nothing moves.
      std::rotate(from, from + 1, fields.begin() + static_cast<std::ptrdiff_t>(target) + 1);
    }
    position = static_cast<std::ptrdiff_t>(target);
    FQuery.TableChanged = true;
  }
  // Bound only after the move, because rotating shifts descriptors between places and an earlier
  // reference would then name another column.
  TFieldDescriptor& def = fields[static_cast<std::size_t>(position)];
  bool changed = false;
  // An Unknown type means that the clause names none; the column then keeps its type, size and
  // scale. The properties below are likewise replaced only where the clause gives them.
  if (field.DataType != dt::Unknown) {
    SetFieldType(def, field);
    changed = true;
  }
  if (!field.NewName.empty()) {
    def.FieldName = field.NewName;
    changed = true;
  }
  if (field.DescriptionGiven) {
    def.Description = Cut(field.Description, MaxFieldDescriptionLength);
    changed = true;
  }
  if (field.CharCaseGiven) {
    def.CharCase = static_cast<TFieldCharCase>(field.CharCase);
    changed = true;
  }
  if (field.RequiredGiven) {
    def.Required = field.IsRequired;
    changed = true;
  }
  if (field.DefaultValueGiven) {
    def.DefaultValue = Cut(field.DefaultValue, MaxFieldValueTextLength);
    changed = true;
  }
  if (field.MinValueGiven) {
    def.MinValue = Cut(field.MinValue, MaxFieldValueTextLength);
    changed = true;
  }
  if (field.MaxValueGiven) {
    def.MaxValue = Cut(field.MaxValue, MaxFieldValueTextLength);
    changed = true;
  }
  if (field.CompressionGiven) {
    def.CompressionLevel = field.Compression;
    changed = true;
  }
  // Only ever sets the flag, since a move above or an earlier clause may already have set it.
  if (changed) FQuery.TableChanged = true;
}

void TTableDefinitionBuilder::DropField(const TCreateField& field) {
  const std::ptrdiff_t position = FindNewField(field.ColumnName);
  if (position < 0) {
    if (field.IfExists) return;
    RaiseNoSuchField(field);
  }
  FQuery.RemoveNewFieldDef(static_cast<std::size_t>(position));
  FQuery.TableChanged = true;
}

void TTableDefinitionBuilder::AlterIndexes(TDataCursor& cursor) {
  // The loop includes both ends, taking the primary index and then the secondaries: two
  // secondaries give three descriptors. Each lands at the place equal to its index number, which
  // the assignments to PrimaryIndexNumber below rely on.
  const std::int32_t secondaryCount = cursor.GetSecondaryIndexCount();
  for (std::int32_t n = 0; n <= secondaryCount; ++n)
    FQuery.AddNewIndexDef(cursor.GetIndexDesc(static_cast<std::uint8_t>(n)));
  // The record ID index that stands in for a missing key does not count as a key of the table, so
  // ADD may replace it.
  const bool ownPrimaryKey = !IsRecordIDPrimaryIndex(cursor.GetIndexDesc(PrimaryIndexNumber));
  bool primaryDropped = false;
  const TFieldNumberOf fieldNumberOf = NewFieldNumbers();
  for (const auto& index : FQuery.CreateIndexes) {
    FQuery.TableChanged = true;
    if (index->IsDrop) {
      // The primary place is never left empty: dropping the key puts the record ID index there.
      FQuery.GetNewIndexDefs()[PrimaryIndexNumber] = MakeRecordIDPrimaryIndex();
      primaryDropped = true;
      continue;
    }
    // A column's UNIQUE clause in an added or redefined column asks for a
    // secondary index of its own; everything else here is the primary key.
    if (!index->IsAdd && !index->IsRedefine && !index->IsPrimaryKey) {
      FQuery.AddNewIndexDef(MakeIndexDef(*index, fieldNumberOf));
      continue;
    }
    // Clause order matters: a DROP earlier in the same statement clears the way for an ADD, while
    // an ADD before it is refused if the table has its own key.
    if (!index->IsRedefine && ownPrimaryKey && !primaryDropped) {
      FVerifier.RaiseErrorAt(index->Line, index->Column,
                             "Cannot REDEFINE an existing primary index using the ADD keyword");
    }
    TIndexDescriptor primary = MakeIndexDef(*index, fieldNumberOf);
    // Set here too because an ADD or REDEFINE clause reaches this point even without its primary
    // key flag.
    primary.Unique = true;
    FQuery.GetNewIndexDefs()[PrimaryIndexNumber] = std::move(primary);
  }
  // The table's present text index is kept unless the statement brings its own.
  FQuery.NewTextIndexDef = cursor.GetIndexDesc(TextIndexNumber);
  if (FQuery.TextIndex != nullptr) {
    FQuery.NewTextIndexDef = MakeTextIndexDef(fieldNumberOf);
    FQuery.TableChanged = true;
  }
}

// Without a name token there is no place in the text to point to, so the error is raised with line
// and column 0.
void TTableDefinitionBuilder::RaiseAtField(const TCreateField& field, const std::string& message) const {
  if (field.NameToken != nullptr) FVerifier.RaiseErrorAtToken(*field.NameToken, message);
  FVerifier.RaiseErrorAt(0, 0, message);
}

void TTableDefinitionBuilder::RaiseNoSuchField(const TCreateField& field) const {
  if (field.NameToken != nullptr) FVerifier.RaiseExpectedKind(*field.NameToken, {tk::ColumnName});
  FVerifier.RaiseErrorAt(0, 0, "Expected column name but instead found " + field.ColumnName);
}

}  // namespace tarn

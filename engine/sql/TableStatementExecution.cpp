/*
 * Carries out a prepared table or index statement on the query's target cursor. Execute picks the
 * routine by statement kind, and the routine takes its arguments from the query block, so
 * preparation has to be finished before. The usual course is to test whether IF EXISTS or IF NOT
 * EXISTS makes the statement a no-op, open the cursor where the operation needs it open, attach
 * the statement's callbacks and then call the cursor. CREATE TABLE instead creates the files
 * through the target directory and uses the cursor for the names. Operations that count records
 * leave the number in RowsAffected.
 */
#include "engine/sql/TableStatementExecution.h"

#include <string>
#include <utility>

#include "engine/base/EngineError.h"
#include "engine/base/LocaleText.h"
#include "engine/cursor/DataCursor.h"
#include "engine/cursor/TableAlter.h"
#include "engine/cursor/TableCreate.h"
#include "engine/cursor/TextTransferValues.h"
#include "engine/sql/DataQuery.h"
#include "engine/sql/QueryStatement.h"
#include "engine/sql/SqlConstants.h"
#include "engine/storage/DataDirectory.h"

namespace tarn {

namespace {

// The target cursor opened for one statement and closed again however the
// statement ends.
class TOpenedTarget {
 public:
  // If Open throws, the object was never constructed and its destructor does not run, so Close is
  // called only after a successful Open.
  TOpenedTarget(TDataCursor& cursor, bool exclusive) : FCursor(cursor) { FCursor.Open({.Exclusive = exclusive}); }
  ~TOpenedTarget() { FCursor.Close(); }
  // A copy would close the same cursor a second time.
  TOpenedTarget(const TOpenedTarget&) = delete;
  TOpenedTarget& operator=(const TOpenedTarget&) = delete;

 private:
  TDataCursor& FCursor;
};

// The cast holds only for callbacks registered with the address of the query's statement, as the
// Attach methods do.
TQueryStatement& StatementOf(void* data) { return *static_cast<TQueryStatement*>(data); }

// The full-text parameters the statement names; what it leaves out stays
// absent or empty, which creation and alteration read as "not given".
TTextIndexSettings GivenTextSettings(const TDataQuery& query) {
  TTextIndexSettings settings;
  if (query.StopWordsGiven) settings.StopWords = query.StopWords;
  if (query.SpaceCharsGiven) settings.SpaceChars = query.SpaceChars;
  if (query.IncludeCharsGiven) settings.IncludeChars = query.IncludeChars;
  return settings;
}

// Copies the descriptors, so ExecuteAlterTable can move the result into the cursor while the block
// keeps its own. TextIndex stays at its initial state when no text index was prepared.
TTableStructure PreparedStructure(const TDataQuery& query) {
  TTableStructure structure;
  structure.Fields.assign(query.GetNewFieldDefs().begin(), query.GetNewFieldDefs().end());
  structure.Indexes.assign(query.GetNewIndexDefs().begin(), query.GetNewIndexDefs().end());
  if (query.NewTextIndexDef.has_value()) structure.TextIndex = *query.NewTextIndexDef;
  return structure;
}

bool IsPrimaryIndexName(const std::string& name) { return CompareShortText(name, "PRIMARY") == 0; }

// The data-lost routine of an ALTER TABLE whose statement has none. Nobody
// can agree to give data up, so the first record or value the alteration
// would lose stops it, which leaves the table as it was; a field the
// statement drops loses its values as it asked. Set on the target cursor
// for the alteration and cleared however it ends.
class TAlterLossRefusal {
 public:
  // The cursor is given the address of this object, so the object has to stay in place until the
  // alteration has returned.
  explicit TAlterLossRefusal(TDataCursor& cursor) : FCursor(cursor) { FCursor.SetDataLostCallback(this, Answer); }
  ~TAlterLossRefusal() { FCursor.SetDataLostCallback(nullptr, nullptr); }
  // The destructor of a copy would clear the routine while the first object still relies on it.
  TAlterLossRefusal(const TAlterLossRefusal&) = delete;
  TAlterLossRefusal& operator=(const TAlterLossRefusal&) = delete;

  bool Refused() const { return FRefused; }
  // What the alteration would have lost, naming the field or index.
  std::string Reason() const {
    const std::string name = "'" + FContext + "'";
    switch (FCause) {
      case TDataLossCause::dlKeyViolation:
        return "a record would be lost: its key is already in the unique index " + name;
      case TDataLossCause::dlValidityCheckFail:
        return "a record would be lost: its value of the field " + name +
               " fails the field's required, minimum or maximum value";
      case TDataLossCause::dlFieldConversion:
        return "a value of the field " + name +
               " would be lost: it does not convert whole to the field's new type or size";
      // Causes without a wording of their own end here, and the context is left out because its
      // meaning is not known for them.
      default:
        return "a record would be lost: it cannot be stored in the new structure";
    }
  }

 private:
  // Static because the cursor calls a plain function; the object comes back through data.
  static void Answer(void* data, TDataLossCause cause, const std::string& context, bool& stopAsking,
                     bool& continueOperation) {
    // Returning without touching the two answers leaves them as the cursor set them, and the loss
    // is not recorded as a refusal.
    if (cause == TDataLossCause::dlFieldDeletion) return;
    auto& refusal = *static_cast<TAlterLossRefusal*>(data);
    refusal.FRefused = true;
    refusal.FCause = cause;
    refusal.FContext = context;
    // Together the two answers end the operation at the first loss, so the cause and context kept
    // are those of the record or value that stopped it.
    continueOperation = false;
    stopAsking = true;
  }

  TDataCursor& FCursor;
  bool FRefused = false;
  TDataLossCause FCause = TDataLossCause::dlUnknown;
  std::string FContext;
};

}  // namespace

TTableStatementExecution::TTableStatementExecution(TDataQuery& query) : FQuery(query) {}

void TTableStatementExecution::Execute() {
  switch (FQuery.StatementKind) {
    case sk::CreateTable:
      return ExecuteCreateTable();
    case sk::AlterTable:
      return ExecuteAlterTable();
    case sk::EmptyTable:
      return ExecuteEmptyTable();
    case sk::OptimizeTable:
      return ExecuteOptimizeTable();
    case sk::ExportTable:
      return ExecuteExportTable();
    case sk::ImportTable:
      return ExecuteImportTable();
    case sk::VerifyTable:
      return ExecuteVerifyTable();
    case sk::RepairTable:
      return ExecuteRepairTable();
    case sk::UpgradeTable:
      return ExecuteUpgradeTable();
    case sk::DropTable:
      return ExecuteDropTable();
    case sk::RenameTable:
      return ExecuteRenameTable();
    case sk::CreateIndex:
      return ExecuteCreateIndex();
    case sk::DropIndex:
      return ExecuteDropIndex();
    default:
      // Reached only when a statement of another kind is handed to this class.
      FQuery.RaiseExecutionError("Internal error: no table or index statement to execute");
  }
}

// ---- Tables --------------------------------------------------------------------------------

void TTableStatementExecution::ExecuteCreateTable() {
  // Tested before the commit below, so a skipped CREATE TABLE leaves a pending transaction as it
  // is.
  if (FQuery.IfNotExists && TargetExists()) return;
  TDataCursor& cursor = Target();
  cursor.CommitPendingTransaction();
  TTableProperties properties;
  properties.LocaleID = FQuery.LocaleId;
  properties.UserMajorVersion = FQuery.UserMajorVersion;
  properties.UserMinorVersion = FQuery.UserMinorVersion;
  properties.Encrypted = FQuery.Encrypted;
  // The password is passed on only together with encryption; otherwise an empty one goes out,
  // whatever the block holds.
  properties.Password = FQuery.Encrypted ? FQuery.Password : std::string();
  properties.Description = FQuery.Description;
  properties.IndexPageSize = FQuery.IndexPageSize;
  properties.BlobBlockSize = FQuery.BlobBlockSize;
  properties.LastAutoIncValue = FQuery.LastAutoInc;
  TTableStructure structure = PreparedStructure(FQuery);
  CreateTableFiles(TargetDirectory(), cursor.GetTableName(), properties, structure, GivenTextSettings(FQuery),
                   {.DisplayName = cursor.GetDisplayName()});
}

void TTableStatementExecution::ExecuteAlterTable() {
  // TableChanged comes first, so a statement that changes nothing does not even look for the
  // table.
  if (!FQuery.TableChanged || SkippedAsMissing()) return;
  TAlterTableArguments arguments;
  // These options are passed on whether or not the statement named them. Preparation must
  // therefore have put the table's present values into the block, or an option left out would be
  // altered as well. The text settings below differ: only the given ones are filled in.
  arguments.LocaleID = FQuery.LocaleId;
  arguments.UserMajorVersion = FQuery.UserMajorVersion;
  arguments.UserMinorVersion = FQuery.UserMinorVersion;
  arguments.Description = FQuery.Description;
  arguments.IndexPageSize = FQuery.IndexPageSize;
  arguments.BlobBlockSize = FQuery.BlobBlockSize;
  arguments.Encrypted = FQuery.Encrypted;
  arguments.Password = FQuery.Encrypted ? FQuery.Password : std::string();
  arguments.LastAutoIncValue = FQuery.LastAutoInc;
  arguments.Structure = PreparedStructure(FQuery);
  arguments.TextSettings = GivenTextSettings(FQuery);
  arguments.NoBackup = FQuery.NoBackup;
  // Attached before the paths part, so progress is reported with either data-lost routine.
  AttachProgress();
  if (FQuery.GetStatement().GetCallbacks().DataLost.IsSet()) {
    // The statement's routine answers; its stop leaves the table as it was.
    AttachDataLost();
    Target().AlterTable(std::move(arguments));
    // Leaving here keeps the refusal below from replacing the statement's routine, and the
    // arguments just moved away from being used again.
    return;
  }
  const TAlterLossRefusal refusal(Target());
  // The error is raised only after AlterTable has returned, not from inside the callback. The
  // refusal object is still alive then, so Reason can be read, and its destructor clears the
  // routine while the error leaves the method.
  if (!Target().AlterTable(std::move(arguments)) && refusal.Refused()) {
    FQuery.RaiseExecutionError("ALTER TABLE changed nothing: " + refusal.Reason());
  }
}

void TTableStatementExecution::ExecuteEmptyTable() {
  if (SkippedAsMissing()) return;
  TDataCursor& cursor = Target();
  // Exclusive access keeps others from adding or deleting records between the count and the
  // emptying.
  const TOpenedTarget open(cursor, true);
  // Counted beforehand, because nothing is left to count afterwards: a table of 12 records reports
  // 12 rows affected.
  const std::int32_t count = cursor.GetTableRecordCount();
  cursor.EmptyTable();
  // Set last, so a failed EmptyTable leaves RowsAffected as it was.
  FQuery.RowsAffected = count;
}

void TTableStatementExecution::ExecuteOptimizeTable() {
  if (SkippedAsMissing()) return;
  AttachProgress();
  FQuery.RowsAffected = Target().OptimizeTable(FQuery.IndexName, FQuery.NoBackup);
}

void TTableStatementExecution::ExecuteVerifyTable() {
  if (SkippedAsMissing()) return;
  AttachStepProgressAndLog();
  // VERIFY and REPAIR share RepairTable. The first argument tells them apart, and a forced index
  // rebuild is never requested here.
  Target().RepairTable(true, false);
}

void TTableStatementExecution::ExecuteRepairTable() {
  if (SkippedAsMissing()) return;
  AttachStepProgressAndLog();
  Target().RepairTable(false, FQuery.ForceIndexRebuild);
}

void TTableStatementExecution::ExecuteUpgradeTable() {
  if (SkippedAsMissing()) return;
  AttachStepProgressAndLog();
  const TStatementCallbacks& callbacks = FQuery.GetStatement().GetCallbacks();
  // The forwarding routines are attached in any case, so the cursor cannot tell from them whether
  // the statement has routines of its own; these two flags say so.
  Target().UpgradeTable(callbacks.StepProgress.IsSet(), callbacks.Log.IsSet());
}

void TTableStatementExecution::ExecuteDropTable() {
  if (SkippedAsMissing()) return;
  Target().DeleteTable();
}

void TTableStatementExecution::ExecuteRenameTable() {
  if (SkippedAsMissing()) return;
  Target().RenameTable(FQuery.NewTableName);
}

// ---- Delimited text ------------------------------------------------------------------------

void TTableStatementExecution::ExecuteExportTable() {
  if (SkippedAsMissing()) return;
  TDataCursor& cursor = Target();
  // Opened before TransferFields, which reads the table's descriptors from the cursor, and kept
  // open until the export has finished with the pointers.
  const TOpenedTarget open(cursor, FQuery.TransferExclusive);
  AttachProgress();
  const std::vector<const TFieldDescriptor*> fields = TransferFields();
  FQuery.RowsAffected = cursor.ExportTable(FQuery.TransferFileName, TransferOptions(), fields);
}

void TTableStatementExecution::ExecuteImportTable() {
  if (SkippedAsMissing()) return;
  TDataCursor& cursor = Target();
  // As in the export, the open target has to outlast the field list taken from it.
  const TOpenedTarget open(cursor, FQuery.TransferExclusive);
  AttachProgress();
  std::vector<const TFieldDescriptor*> fields = TransferFields();
  FQuery.RowsAffected = cursor.ImportTable(FQuery.TransferFileName, TransferOptions(), fields);
}

// Returns pointers to descriptors the cursor owns, so the list is to be used only while the target
// is open.
std::vector<const TFieldDescriptor*> TTableStatementExecution::TransferFields() const {
  TDataCursor& cursor = Target();
  std::vector<const TFieldDescriptor*> fields;
  if (FQuery.TransferColumns.has_value()) {
    // The grammar takes any number of columns, and a name may repeat; a
    // transfer moves no more fields than a table can have.
    if (FQuery.TransferColumns->size() > sqllimit::MaxNewFields)
      RaiseError(err::FieldLimits, {.Database = cursor.GetDatabaseName(), .Table = cursor.GetDisplayName()});
    // The order written is the order of the transfer. The columns A, B, A give three entries, the
    // first and last naming the same field.
    for (const std::string& name : *FQuery.TransferColumns) {
      const TFieldDescriptor* field = cursor.FindTableFieldDesc(name);
      if (field == nullptr)
        RaiseError(err::InvalidFieldName,
                   {.Database = cursor.GetDatabaseName(), .Table = cursor.GetDisplayName(), .Field = name});
      fields.push_back(field);
    }
    return fields;
  }
  // Table fields are numbered from 1, so the bound is inclusive: three fields give the numbers 1,
  // 2 and 3.
  for (std::int32_t n = 1; n <= cursor.GetTableFieldCount(); ++n) fields.push_back(&cursor.GetTableFieldDesc(n));
  return fields;
}

TTextTransferOptions TTableStatementExecution::TransferOptions() const {
  TTextTransferOptions options;
  options.Delimiter = FQuery.Delimiter;
  options.Headers = FQuery.WithHeaders;
  options.DecimalSeparator = FQuery.DecimalSeparator;
  options.DateFormat = FQuery.DateFormat;
  options.TimeFormat = FQuery.TimeFormat;
  return options;
}

// ---- Indexes -------------------------------------------------------------------------------

void TTableStatementExecution::ExecuteCreateIndex() {
  // Has to precede front(), which is undefined on an empty list.
  if (FQuery.GetNewIndexDefs().empty()) FQuery.RaiseExecutionError("Internal error: no index to create");
  const TIndexDescriptor& definition = FQuery.GetNewIndexDefs().front();
  TDataCursor& cursor = Target();
  {
    // The existence test needs no more than shared access, so an index that is already there is
    // skipped without asking for exclusive use. The inner block closes the cursor again before the
    // exclusive open below.
    const TOpenedTarget shared(cursor, false);
    if (FQuery.IfNotExists && cursor.IndexExists(definition.Name)) return;
  }
  const TOpenedTarget exclusive(cursor, true);
  AttachProgress();
  AttachDataLost();
  cursor.AddSecondaryIndex(definition, false);
}

void TTableStatementExecution::ExecuteDropIndex() {
  TDataCursor& cursor = Target();
  const TOpenedTarget open(cursor, true);
  // Has to come before the IndexExists test: the primary index has no stored name that a lookup of
  // PRIMARY could find, so IF EXISTS would skip the drop.
  if (IsPrimaryIndexName(FQuery.IndexName)) {
    // A table keyed by RecordID alone has no primary index of its own to drop.
    if (FQuery.IfExists && cursor.HasRecordIDPrimaryIndex()) return;
    // The primary index is stored without a name, whatever its definition said.
    cursor.DeleteIndex(std::string());
    return;
  }
  // Without IF EXISTS the name goes to DeleteIndex unchecked, which then deals with a missing
  // index.
  if (FQuery.IfExists && !cursor.IndexExists(FQuery.IndexName)) return;
  cursor.DeleteIndex(FQuery.IndexName);
}

// ---- Target and callbacks ------------------------------------------------------------------

TDataCursor& TTableStatementExecution::Target() const {
  // The null test is made here once, so the callers can use the reference without testing it.
  TDataCursor* cursor = FQuery.GetResultCursor();
  if (cursor == nullptr) FQuery.RaiseExecutionError("Internal error: the statement's target table has no cursor");
  return *cursor;
}

TDataDirectory& TTableStatementExecution::TargetDirectory() const {
  TDataDirectory* directory = FQuery.GetResultDirectory();
  // The query's own directory serves when the statement has no result directory.
  return directory != nullptr ? *directory : FQuery.GetDirectory();
}

bool TTableStatementExecution::TargetExists() const {
  return TargetDirectory().TableExists(Target().GetTableName(), false, false);
}

// Without IF EXISTS no lookup is made and the answer is false, so the operation itself meets a
// missing table. With it, the cursor must exist even when the table does not, because TargetExists
// takes the name from it.
bool TTableStatementExecution::SkippedAsMissing() const { return FQuery.IfExists && !TargetExists(); }

void TTableStatementExecution::AttachProgress() {
  // The lambda captures nothing, so the statement travels as the data pointer. It has to live for
  // as long as the cursor may report progress.
  Target().SetProgressCallback(&FQuery.GetStatement(),
                               [](void* data, std::uint16_t percent) { StatementOf(data).DoProgress(percent); });
}

void TTableStatementExecution::AttachDataLost() {
  // Both answers are passed on by reference, so what the statement's routine decides reaches the
  // cursor directly.
  Target().SetDataLostCallback(&FQuery.GetStatement(), [](void* data, TDataLossCause cause, const std::string& context,
                                                          bool& stopAsking, bool& continueOperation) {
    StatementOf(data).DoDataLost(cause, context, stopAsking, continueOperation);
  });
}

void TTableStatementExecution::AttachStepProgressAndLog() {
  // Used by VERIFY, REPAIR and UPGRADE, whose reports name the step along with the percentage.
  Target().SetSteppedProgressCallback(&FQuery.GetStatement(),
                                      [](void* data, const std::string& step, std::uint16_t percent) {
                                        StatementOf(data).DoStepProgress(step, percent);
                                      });
  Target().SetLogCallback(&FQuery.GetStatement(),
                          [](void* data, const std::string& text) { StatementOf(data).DoLog(text); });
}

}  // namespace tarn

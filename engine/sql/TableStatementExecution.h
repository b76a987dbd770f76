// TTableStatementExecution: carries out the table and index statements of a
// prepared block (CREATE, ALTER, EMPTY, OPTIMIZE, EXPORT, IMPORT, VERIFY,
// REPAIR, UPGRADE, DROP and RENAME TABLE, CREATE and DROP INDEX) through the
// record cursor's table administration on the block's target cursor, which
// preparation made for TargetTable and left closed.
//
// IF EXISTS and IF NOT EXISTS turn a statement that has nothing to act on
// into one that changes no file and raises nothing; without them the
// cursor's own error passes on unchanged. A statement that opens the target
// cursor itself closes it again however it ends. The statement's progress,
// data-lost, stepped-progress and log callbacks reach the cursor before the
// operations that report through them.
#pragma once

#include <vector>

namespace tarn {

class TDataCursor;
class TDataDirectory;
class TDataQuery;
struct TFieldDescriptor;
struct TTextTransferOptions;

class TTableStatementExecution {
 public:
  explicit TTableStatementExecution(TDataQuery& query);

  // Runs the block's statement by its kind; a kind that is no table or
  // index statement is an execution error.
  void Execute();

  void ExecuteCreateTable();
  // Nothing when preparation found nothing to change. Without a data-lost
  // routine of the statement's, an alteration that would lose a record or
  // a value (beyond the fields it drops) changes nothing and is an
  // execution error naming the field or index and the cause.
  void ExecuteAlterTable();
  // RowsAffected: the records the table held before.
  void ExecuteEmptyTable();
  // RowsAffected: the records the rewrite wrote.
  void ExecuteOptimizeTable();
  // RowsAffected: the lines written or the records appended.
  void ExecuteExportTable();
  void ExecuteImportTable();
  void ExecuteVerifyTable();
  void ExecuteRepairTable();
  void ExecuteUpgradeTable();
  void ExecuteDropTable();
  void ExecuteRenameTable();
  void ExecuteCreateIndex();
  // "PRIMARY", in any letter case, names the primary index.
  void ExecuteDropIndex();

 private:
  TDataCursor& Target() const;
  // The database the target table lives in.
  TDataDirectory& TargetDirectory() const;
  bool TargetExists() const;
  // IF EXISTS was written and the target table is not there.
  bool SkippedAsMissing() const;

  // The statement's callbacks handed on to the target cursor.
  void AttachProgress();
  void AttachDataLost();
  void AttachStepProgressAndLog();

  // The fields an EXPORT or IMPORT transfers: the listed columns in their
  // order (the cursor's field-name error for one the table lacks), else
  // every field of the table. The cursor must be open.
  std::vector<const TFieldDescriptor*> TransferFields() const;
  TTextTransferOptions TransferOptions() const;

  TDataQuery& FQuery;
};

}  // namespace tarn

// TDataCursor: the guards of the administrative requests, and the requests
// that work on a table's files as a whole: delete, rename, the moves an
// optimise makes, and emptying a table.
#include "engine/cursor/DataCursor.h"
#include "engine/cursor/TextParamsFileStore.h"
#include "engine/storage/DataSession.h"
#include "engine/storage/DataTable.h"
#include "engine/storage/DataTableFiles.h"

namespace tarn {

void TDataCursor::RequireExclusive() const {
  if (!FOptions.Exclusive) Raise(err::MustBeExclusive);
}

void TDataCursor::RequireWritable() const {
  if (FReadOnly) Raise(err::AccessDenied);
}

void TDataCursor::RequireClosed() const {
  if (IsOpen()) Raise(err::TableInUse);
}

void TDataCursor::CommitPendingTransaction() {
  // The SQL engine's work cursors run inside the statement's transaction.
  if (FOptions.IsTemporary && !FOptions.NaturalOrderOnOpen) return;
  FDirectory.CommitActiveTransaction();
}

void TDataCursor::CheckClosedTable() {
  CommitPendingTransaction();
  RequireClosed();
  // The table must exist, be a table of this engine and, when encrypted,
  // open with a password the session has or is given.
  ReadTableHeader();
}

void TDataCursor::DeleteTable() {
  CheckClosedTable();
  FDirectory.DeleteTable(FTableName);
}

void TDataCursor::RenameTable(const std::string& newName) {
  CheckClosedTable();
  FDirectory.RenameTable(FTableName, FDirectory, TTableFileExtensions::Table, newName);
}

void TDataCursor::RenameToBackup() {
  FDirectory.RenameTable(FTableName, FDirectory, TTableFileExtensions::Backup, FTableName);
}

void TDataCursor::MoveTableTo(TDataDirectory& target, const std::string& newName) {
  FDirectory.RenameTable(FTableName, target, TTableFileExtensions::Table, newName);
}

void TDataCursor::EmptyIndexFile() { Table().EmptyIndexFile(); }

void TDataCursor::EmptyTable() {
  CommitPendingTransaction();
  if (!IsOpen()) Raise(err::InvalidHandle);
  RequireExclusive();
  RequireWritable();
  // The parameters live in the index file that is about to be cut back:
  // held here, they are written to it again as they were.
  GetTextIndexParams();
  const TLocaleStringList stopWords = FTextParams.GetStopWords();
  const TCharSet spaceChars = FTextParams.GetSpaceChars();
  const TCharSet includeChars = FTextParams.GetIncludeChars();
  FreeAllBlobs(true);
  Table().EmptyTable();
  FTextParams.Set(stopWords.GetLocale(), &stopWords, spaceChars, includeChars);
  TTextParamsFileStore store(Table().Standard().Index, this);
  FTextParams.Write(store);
  FlushBuffers({.Force = true, .DataHeaderChanged = true, .IndexHeaderChanged = true, .BlobHeaderChanged = true});
  RebuildFilterState();
  SetToBegin();
}

}  // namespace tarn

// TDataCursor: rewriting a table into a fresh copy in the order of an index
// (optimise), and copying the records a cursor sees into a new table.
//
// Both build the new table from the source's definition (TableCopy.h) and
// append the records with their RecordID and RecordHash. An optimise then
// swaps the copy in (TableSwap.h), only after it copied every record the
// table counts. A failed optimise or copy leaves the source as it was and
// removes the files it wrote.
#include <optional>

#include "engine/base/PathNames.h"
#include "engine/base/TextHelpers.h"
#include "engine/cursor/DataCursor.h"
#include "engine/cursor/TableCopy.h"
#include "engine/storage/DataSession.h"
#include "engine/storage/DataTable.h"
#include "engine/storage/TableSwap.h"

namespace tarn {

namespace {

// Closes a cursor at the end of a scope that failed part way (the scope
// closes it itself when it succeeds); the failure that is passing is the
// one to report.
class TCursorCloser {
 public:
  explicit TCursorCloser(TDataCursor& cursor) : FCursor(cursor) {}
  ~TCursorCloser() {
    try {
      FCursor.Close(true);
    } catch (...) {
    }
  }
  TCursorCloser(const TCursorCloser&) = delete;
  TCursorCloser& operator=(const TCursorCloser&) = delete;

 private:
  TDataCursor& FCursor;
};

// A database folder opened for the length of a copy, given back at its end.
class TDirectoryHold {
 public:
  TDirectoryHold(TDataSession& session, TDataDirectory& directory) : FSession(session), FDirectory(directory) {}
  ~TDirectoryHold() { FSession.CloseDataDirectory(&FDirectory); }
  TDirectoryHold(const TDirectoryHold&) = delete;
  TDirectoryHold& operator=(const TDirectoryHold&) = delete;

  TDataDirectory& Get() const { return FDirectory; }

 private:
  TDataSession& FSession;
  TDataDirectory& FDirectory;
};

// Puts a cursor back where it stood at the start of a scope: on the same
// record, or before the first or after the last.
class TPlaceKeeper {
 public:
  explicit TPlaceKeeper(TDataCursor& cursor)
      : FCursor(cursor), FBookmark(cursor.GetBookmark()), FAtBOF(cursor.AtBOF()), FAtEOF(cursor.AtEOF()) {}
  ~TPlaceKeeper() {
    try {
      if (FAtBOF) {
        FCursor.SetToBegin();
      } else if (FAtEOF) {
        FCursor.SetToEnd();
      } else {
        FCursor.SetToBookmark(FBookmark, true);
      }
    } catch (...) {
      // The next read finds its place again.
    }
  }
  TPlaceKeeper(const TPlaceKeeper&) = delete;
  TPlaceKeeper& operator=(const TPlaceKeeper&) = delete;

 private:
  TDataCursor& FCursor;
  std::vector<std::uint8_t> FBookmark;
  bool FAtBOF;
  bool FAtEOF;
};

}  // namespace

std::int32_t TDataCursor::CopyVisibleRecords(TDataCursor& target, TProgressReporter& progress) {
  TTableRecordCopier copier(*this, target);
  std::vector<std::uint8_t> record(FRecordSize, 0);
  SetToBegin();
  while (true) {
    const TEngineErrorCode result = GetNextRecord(record.data());
    if (result == err::EndOfTable) break;
    if (result != ReadOK) RaiseReadResult(result);
    copier.Append(record);
    progress.Advance(copier.GetCount());
  }
  copier.Finish();
  return copier.GetCount();
}

std::int32_t TDataCursor::OptimizeTable(const std::string& indexName, bool discardOldFiles) {
  CommitPendingTransaction();
  RequireClosed();
  // Held by value: closing the cursor clears its slot before the last
  // report.
  const TProgressCallback callback = FProgressCallback;
  Open({.Exclusive = true});
  std::optional<TProgressReporter> progress;
  std::int32_t copied = 0;
  {
    TCursorCloser closeSource(*this);
    RequireWritable();
    SetIndexName(indexName);
    TTableCopyDefinition definition = DefineTableCopy(*this, true);
    // From here on a killed process leaves the table whole: the next open
    // removes the copy, or finishes its swap.
    TTableSwap swap(FDirectory, FTableName);
    {
      TCopyTarget copy(FDirectory, swap.CopyName(), GetDisplayName(), definition);
      const std::int32_t expected = Table().GetRecordCount();
      progress.emplace(callback, FProgressData, FDirectory.Session.GetProgressStep(), expected);
      copied = CopyVisibleRecords(copy.Cursor(), *progress);
      // Fewer records than the table counts: the index walked misses some,
      // and the copy would lose them.
      if (copied < expected) Raise(err::IndexBuffersCorrupt);
      copy.Keep();
    }
    Close();
    swap.SwapIn({.KeepOld = !discardOldFiles});
  }
  progress->Finish();
  return copied;
}

void TDataCursor::CopyTable(const std::string& targetDatabase, const std::string& newName, bool copyIndexes) {
  CommitPendingTransaction();
  if (!IsOpen()) Raise(err::InvalidHandle);
  // The whole copy reads one state of the table.
  TReadBracket bracket(*this);
  std::string target = RemoveTrailingBackslashes(NormalizePathDelimiters(TrimText(targetDatabase)));
  if (target.empty()) target = FDirectory.IsInMemory() ? FDirectory.DatabaseName : FDirectory.GetDisplayName();
  TDataSession& session = FDirectory.Session;
  const bool inMemory = IsMemoryDirectoryName(target);
  TDirectoryHold directory(session, session.OpenDataDirectory(target, inMemory ? std::string() : target, false, false));
  TTableCopyDefinition definition = DefineTableCopy(*this, copyIndexes);
  TCopyTarget copy(directory.Get(), newName, GetDisplayName(), definition);
  TProgressReporter progress(FProgressCallback, FProgressData, session.GetProgressStep(), GetRecordCount());
  const TPlaceKeeper keepPlace(*this);
  CopyVisibleRecords(copy.Cursor(), progress);
  progress.Finish();
  copy.Keep();
}

}  // namespace tarn

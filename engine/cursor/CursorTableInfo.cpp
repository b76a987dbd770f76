// TDataCursor: sizes and header properties of its table, and the callback
// slots through which long operations report progress, log lines and the
// records they cannot carry over.
#include <string>
#include <utility>

#include "engine/cursor/DataCursor.h"
#include "engine/storage/DataSession.h"
#include "engine/storage/DataTable.h"

namespace tarn {

// The count is read inside a read bracket, so a change another process made to the index file is
// seen before the pages are counted.
std::int32_t TDataCursor::GetIndexPageCount() {
  TDataTable& table = GetTable();
  TReadBracket bracket(*this);
  return static_cast<std::int32_t>(table.GetIndexPageCount());
}

std::int32_t TDataCursor::GetBlobBlockCount() {
  TDataTable& table = GetTable();
  // A table without BLOB fields answers 0 here, before a read bracket is opened.
  if (!table.HasBlobFields()) return 0;
  TReadBracket bracket(*this);
  return static_cast<std::int32_t>(table.GetBlobBlockCount());
}

// The header holds the time as stored; the bias is added here, once, for
// an open and a closed table alike.
std::string TDataCursor::GetTableDescription() { return ReadTableHeader().Description; }

double TDataCursor::GetTableLastUpdated() { return ReadTableHeader().LastUpdated + LastUpdatedBias; }

// On a closed encrypted table the header read needs a password the session holds or is given, so
// even this question can fail with PasswordRequired.
bool TDataCursor::IsTableEncrypted() { return ReadTableHeader().Encrypted; }

// ReadTableHeader clears the string first and fills it only for an encrypted table, so an
// unencrypted one gives an empty result.
std::string TDataCursor::GetTablePassword() {
  std::string password;
  ReadTableHeader(&password);
  return password;
}

// Only the pointer is kept and handed back with each report: what it points to must outlive the
// slot's use.
void TDataCursor::SetSteppedProgressCallback(void* data, TStepProgressCallback callback) {
  FSteppedProgressData = data;
  FSteppedProgressCallback = std::move(callback);
}

void TDataCursor::SetLogCallback(void* data, TLogCallback callback) {
  FLogData = data;
  FLogCallback = std::move(callback);
}

void TDataCursor::SetDataLostCallback(void* data, TDataLostCallback callback) {
  FDataLostData = data;
  FDataLostCallback = std::move(callback);
}

// The data pointers go with the callbacks. An operation that still has to report after this must
// hold its own copy of the callback, as OptimizeTable does.
void TDataCursor::ClearReportCallbacks() {
  SetProgressCallback(nullptr, nullptr);
  SetSteppedProgressCallback(nullptr, nullptr);
  SetLogCallback(nullptr, nullptr);
  SetDataLostCallback(nullptr, nullptr);
}

void TDataCursor::ReportProgress(std::uint16_t percent) {
  if (FProgressCallback) FProgressCallback(FProgressData, percent);
}

void TDataCursor::ReportLog(const std::string& message) {
  if (FLogCallback) FLogCallback(FLogData, message);
}

// Without a callback both flags keep the values the caller gave them, so the caller must set its
// defaults before the call.
void TDataCursor::ReportDataLost(TDataLossCause cause, const std::string& context, bool& stopAsking,
                                 bool& continueOperation) {
  if (FDataLostCallback) FDataLostCallback(FDataLostData, cause, context, stopAsking, continueOperation);
}

TProgressReporter TDataCursor::NewProgressReporter(std::int64_t total) {
  return TProgressReporter(FProgressCallback, FProgressData, FDirectory.Session.GetProgressStep(), total);
}

// Takes the stepped slot: a callback set only through SetProgressCallback is not passed to this
// reporter.
TProgressReporter TDataCursor::NewStepReporter(const std::string& step, std::int64_t total) {
  return TProgressReporter(FSteppedProgressCallback, FSteppedProgressData, step,
                           FDirectory.Session.GetProgressStep(), total);
}

}  // namespace tarn

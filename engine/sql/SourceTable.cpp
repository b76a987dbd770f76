/*
 * Resolves the names of one table of a SQL block, opens and closes the directory and cursor behind
 * it, and looks up its fields. SetTableName splits the written name into DatabaseName and
 * TableName, which Open then uses to choose the directory and the table. The field lookups and
 * AllocRecordBuffer use the cursor without testing it, so they need a successful Open first.
 * Teardown runs from what depends on the cursor down to the directory.
 */
#include "engine/sql/SourceTable.h"

#include <cstring>

#include "engine/base/PathNames.h"
#include "engine/sql/DataQuery.h"
#include "engine/storage/DataEngine.h"

namespace tarn {

namespace {

// The folder part of a path name, without a trailing delimiter (the root
// folder stays "/").
std::string FolderOfPath(const std::string& path) {
  // Without a ":" or "/" the search gives npos, and npos + 1 wraps to 0, so the folder comes out
  // empty.
  const std::size_t cut = path.find_last_of(":/");
  std::string folder = path.substr(0, cut + 1);
  // "c:t" gives "c:", which stays whole; "/t" gives "/", which the trimming may empty and the last
  // line puts back.
  if (folder.empty() || folder.back() == ':') return folder;
  std::string trimmed = RemoveTrailingBackslashes(folder);
  return trimmed.empty() ? std::string("/") : trimmed;
}

}  // namespace

TSourceTable::~TSourceTable() {
  RowCondition.reset();
  ClearJoins();
  RecordBuffer.reset();
  RecordBufferSize = 0;
  Cursor.reset();
  Directory.reset();
}

void TSourceTable::SetTableName(const std::string& name) {
  if (IsOpen()) return;
  const std::string written = NormalizePathDelimiters(name);
  // Returning here keeps a DatabaseName or CorrelationName that was changed since the name was
  // first set.
  if (written == FWrittenName && !TableName.empty()) return;
  FWrittenName = written;
  TDataDirectory& own = Query.GetDirectory();
  TableName = ExtractBareFileName(written, own.Engine.Settings().TableDataExtension);
  if (IsPathName(written)) {
    const std::string folder = FolderOfPath(written);
    DatabaseName = IsMemoryDirectoryName(folder) ? std::string("Memory") : folder;
  } else {
    DatabaseName = own.IsInMemory() ? std::string("Memory") : own.GetDisplayName();
  }
  if (CorrelationName.empty()) CorrelationName = TableName;
}

void TSourceTable::SetCorrelationName(const std::string& name) {
  if (IsOpen()) return;
  CorrelationName = name;
}

void TSourceTable::Open(bool writeAccess, bool positionAtFirstRead) {
  if (IsOpen()) return;
  TDataSession& session = Query.GetSession();
  const bool keepTablesOpen = Query.GetDirectory().KeepTablesOpen;
  // The old cursor was built on the old directory, so it goes first.
  Cursor.reset();
  Directory.reset();
  TDataDirectory& directory = IsMemoryDirectoryName(DatabaseName)
                                  ? session.OpenDataDirectory("Memory", "", false, keepTablesOpen)
                                  : session.OpenDataDirectory("", DatabaseName, false, keepTablesOpen);
  Directory.reset(&directory);
  Cursor = std::make_unique<TDataCursor>(directory);
  Cursor->SetTableName(TableName);
  Cursor->Open({.Exclusive = Exclusive,
                .ReadOnly = !writeAccess,
                .NaturalOrderOnOpen = true,
                .PositionAtFirstRead = positionAtFirstRead});
  RecordBuffer.reset();
  RecordBufferSize = 0;
}

// Joins, RowCondition and the names stay, ready for the next Open.
void TSourceTable::Close() {
  RecordBuffer.reset();
  RecordBufferSize = 0;
  AtEnd = false;
  AtBegin = false;
  Cursor.reset();
  Directory.reset();
}

std::int32_t TSourceTable::FindFieldNumber(const std::string& columnName) const {
  return Cursor->GetTableFieldNumber(columnName);
}

const TFieldDescriptor* TSourceTable::FindFieldDesc(const std::string& columnName) const {
  return Cursor->FindTableFieldDesc(columnName);
}

void TSourceTable::GetFirstField(std::int16_t& fieldNumber, std::string& fieldName) const {
  const TFieldDescriptor* field = Cursor->GetTable().GetFieldDefByNumber(1);
  fieldNumber = field != nullptr ? field->FieldNumber : 0;
  fieldName = field != nullptr ? field->FieldName : std::string();
}

void TSourceTable::AllocRecordBuffer() {
  RecordBuffer.reset();
  RecordBufferSize = Cursor->GetRecordSize();
  RecordBuffer = std::make_unique<std::uint8_t[]>(RecordBufferSize);
  std::memset(RecordBuffer.get(), 0, RecordBufferSize);
}

// Popping from the back fixes the order of destruction, which vector::clear leaves unspecified.
void TSourceTable::ClearJoins() {
  while (!Joins.empty()) Joins.pop_back();
}

}  // namespace tarn

// Stepping the source tables of a running block: the nested loops that
// deliver every qualifying combination of rows. Each table reads its own
// records into its row buffer; its joins narrow the tables below it to the
// rows matching its current row, and the last join varies fastest.
#include <cstring>

#include "engine/base/EngineError.h"
#include "engine/sql/DataQuery.h"
#include "engine/sql/SourceTable.h"
#include "engine/sql/SqlConstants.h"
#include "engine/sql/WhereApplication.h"

namespace tarn {

namespace {

// The state byte of a record image: 0 for a record in use.
constexpr std::size_t kStateByte = 0;

}  // namespace

// ---- One table ----

bool TSourceTable::FirstMatch() {
  Cursor->SetToBegin();
  AtEnd = false;
  AtBegin = false;
  return NextMatch();
}

bool TSourceTable::LastMatch() {
  Cursor->SetToEnd();
  AtEnd = false;
  AtBegin = false;
  return PriorMatch();
}

bool TSourceTable::NextMatch() {
  if (RecordBuffer == nullptr || RecordBufferSize != Cursor->GetRecordSize()) AllocRecordBuffer();
  for (;;) {
    const TEngineErrorCode code = Cursor->GetNextRecord(RecordBuffer.get());
    if (code == err::EndOfTable) {
      AtEnd = true;
      std::memset(RecordBuffer.get(), 0, RecordBufferSize);
      return false;
    }
    if (code != 0) Cursor->RaiseReadResult(code);
    if (RecordBuffer[kStateByte] != 0) continue;
    if (RowCondition == nullptr || SourceConditionHolds(Query, *RowCondition)) return true;
  }
}

bool TSourceTable::PriorMatch() {
  if (RecordBuffer == nullptr || RecordBufferSize != Cursor->GetRecordSize()) AllocRecordBuffer();
  for (;;) {
    const TEngineErrorCode code = Cursor->GetPriorRecord(RecordBuffer.get());
    if (code == err::BeginningOfTable) {
      AtBegin = true;
      std::memset(RecordBuffer.get(), 0, RecordBufferSize);
      return false;
    }
    if (code != 0) Cursor->RaiseReadResult(code);
    if (RecordBuffer[kStateByte] != 0) continue;
    if (RowCondition == nullptr || SourceConditionHolds(Query, *RowCondition)) return true;
  }
}

// ---- A table with the tables its joins lead to ----

namespace {

// Applies the joins in order, stopping at the first that fails.
bool ApplyJoins(TSourceTable& table) {
  for (const auto& join : table.Joins)
    if (!join->Apply()) return false;
  return true;
}

}  // namespace

bool TSourceTable::First() { return FirstMatch() ? JoinCurrentRow(true) : EndOfCombinations(); }

bool TSourceTable::Continue() { return CurrentMatch() ? JoinCurrentRow(true) : EndOfCombinations(); }

bool TSourceTable::Last() { return LastMatch() ? JoinCurrentRow(false) : EndOfCombinations(); }

bool TSourceTable::Next() {
  if (Joins.empty()) return NextMatch();
  if (AdvanceJoins(Joins.size())) return true;
  return NextMatch() ? JoinCurrentRow(true) : EndOfCombinations();
}

bool TSourceTable::Prior() {
  if (Joins.empty()) return PriorMatch();
  if (AdvanceJoins(Joins.size())) return true;
  return PriorMatch() ? JoinCurrentRow(false) : EndOfCombinations();
}

bool TSourceTable::AdvanceJoins(std::size_t count) {
  if (count == 0) return false;
  TJoin& join = *Joins[count - 1];
  if (join.ToTable->Next()) return true;
  if (!AdvanceJoins(count - 1)) return false;
  // The joins before this one moved on; this one's rows depend only on
  // this table's row, so its target starts again under the same filter.
  return join.ToTable->First() || join.JoinType == jt::LeftOuter;
}

bool TSourceTable::JoinCurrentRow(bool forwards) {
  for (;;) {
    if (ApplyJoins(*this)) return true;
    if (!(forwards ? NextMatch() : PriorMatch())) return EndOfCombinations();
  }
}

bool TSourceTable::EndOfCombinations() {
  // The tables below show no row either: a left outer join above may
  // deliver this table's null row, and theirs must read null with it.
  for (const auto& join : Joins) join->ToTable->ClearRows();
  return false;
}

void TSourceTable::ClearRows() {
  AtEnd = true;
  if (RecordBuffer != nullptr) std::memset(RecordBuffer.get(), 0, RecordBufferSize);
  for (const auto& join : Joins) join->ToTable->ClearRows();
}

bool TSourceTable::CurrentMatch() {
  if (RecordBuffer == nullptr || RecordBufferSize != Cursor->GetRecordSize()) AllocRecordBuffer();
  AtEnd = false;
  AtBegin = false;
  const TEngineErrorCode code = Cursor->GetCurrentRecord(RecordBuffer.get());
  if (code == err::EndOfTable || (code == err::NoCurrentRecord && Cursor->AtEOF())) {
    AtEnd = true;
    std::memset(RecordBuffer.get(), 0, RecordBufferSize);
    return false;
  }
  if (code != 0 && code != err::BeginningOfTable && code != err::NoCurrentRecord) Cursor->RaiseReadResult(code);
  if (code == 0 && RecordBuffer[kStateByte] == 0 &&
      (RowCondition == nullptr || SourceConditionHolds(Query, *RowCondition)))
    return true;
  return NextMatch();
}

// ---- The block ----

bool TDataQuery::FirstRow() {
  if (SourceTables.empty()) return false;
  if (WhereNeverHolds) {
    for (const auto& table : SourceTables) {
      if (table->RecordBuffer == nullptr) table->AllocRecordBuffer();
      std::memset(table->RecordBuffer.get(), 0, table->RecordBufferSize);
      table->AtEnd = true;
    }
    return false;
  }
  return SourceTables.front()->First();
}

bool TDataQuery::NextRow() { return !SourceTables.empty() && SourceTables.front()->Next(); }

bool TDataQuery::LastRow() {
  if (SourceTables.empty() || WhereNeverHolds) return false;
  return SourceTables.front()->Last();
}

bool TDataQuery::PriorRow() { return !SourceTables.empty() && SourceTables.front()->Prior(); }

bool TDataQuery::NextRowAfterDelete() { return !SourceTables.empty() && SourceTables.front()->Continue(); }

}  // namespace tarn

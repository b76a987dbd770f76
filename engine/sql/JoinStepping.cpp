// Stepping the source tables of a running block: the nested loops that
// deliver every qualifying combination of rows. Each table reads its own
// records into its row buffer; its joins narrow the tables below it to the
// rows matching its current row, and the last join varies fastest.
#include <cstring>
#include <variant>

#include "engine/base/EngineError.h"
#include "engine/sql/DataQuery.h"
#include "engine/sql/JoinProbe.h"
#include "engine/sql/JoinTreeQueries.h"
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
  if (Probe != nullptr) Probe->Restart(true); else Cursor->SetToBegin();
  AtEnd = false;
  AtBegin = false;
  return NextMatch();
}

bool TSourceTable::LastMatch() {
  if (Probe != nullptr) Probe->Restart(false); else Cursor->SetToEnd();
  AtEnd = false;
  AtBegin = false;
  return PriorMatch();
}

bool TSourceTable::NextMatch() {
  // A table at its end stays there until it starts again.
  if (AtEnd) return false;
  if (RecordBuffer == nullptr || RecordBufferSize != Cursor->GetRecordSize()) AllocRecordBuffer();
  for (;;) {
    const TEngineErrorCode code =
        Probe != nullptr ? Probe->Step(RecordBuffer.get(), true) : Cursor->GetNextRecord(RecordBuffer.get());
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
  if (AtBegin) return false;
  if (RecordBuffer == nullptr || RecordBufferSize != Cursor->GetRecordSize()) AllocRecordBuffer();
  for (;;) {
    const TEngineErrorCode code =
        Probe != nullptr ? Probe->Step(RecordBuffer.get(), false) : Cursor->GetPriorRecord(RecordBuffer.get());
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

bool TSourceTable::First() { return Start(FirstMatch(), true); }

bool TSourceTable::Continue() { return Start(CurrentMatch(), true); }

bool TSourceTable::Last() { return Start(LastMatch(), false); }

bool TSourceTable::Start(bool found, bool forwards) {
  FoundRow = found;
  return found ? JoinCurrentRow(forwards) : EndOfCombinations();
}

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
  // this table's row (its null row too, whose joins were applied when it
  // came), so its target starts again under the same filter.
  return join.ToTable->First() || (join.JoinType == jt::LeftOuter && join.ToTable->NullRowCombines);
}

bool TSourceTable::JoinCurrentRow(bool forwards) {
  for (;;) {
    if (ApplyJoins(*this)) return true;
    if (!(forwards ? NextMatch() : PriorMatch())) return EndOfCombinations();
  }
}

bool TSourceTable::EndOfCombinations() {
  // Only the target of a left outer join delivers a null row, and only
  // when no row of its own met the join's condition: rows that the tables
  // below match none of leave the source row without a combination, as the
  // joins are taken one after another in the order written.
  const TJoin* into = this != Query.SourceTables.front().get() ? FindJoinInto(Query, *this) : nullptr;
  if (into != nullptr && into->JoinType == jt::LeftOuter && !FoundRow) {
    JoinNullRow();
  } else {
    NullRowCombines = false;
  }
  return false;
}

void TSourceTable::JoinNullRow() {
  // The null row reads null in every column, and the tables below are
  // joined to it as to any row: a cartesian join gives the target's rows,
  // an inner or left outer join the rows its condition holds for, the
  // nulls compared as every comparison compares them (a null equals a null
  // and differs from any value).
  NullRowCombines = ApplyJoins(*this);
}

void TSourceTable::ClearRow() {
  AtEnd = true;
  if (RecordBuffer != nullptr) std::memset(RecordBuffer.get(), 0, RecordBufferSize);
}

bool TSourceTable::CurrentMatch() {
  if (RecordBuffer == nullptr || RecordBufferSize != Cursor->GetRecordSize()) AllocRecordBuffer();
  AtEnd = false;
  AtBegin = false;
  const TEngineErrorCode code =
      Probe != nullptr ? Probe->Current(RecordBuffer.get()) : Cursor->GetCurrentRecord(RecordBuffer.get());
  if (code == err::EndOfTable || (code == err::NoCurrentRecord && Probe == nullptr && Cursor->AtEOF())) {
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

namespace {

// Whether a condition reads a column of the block's source tables (the
// result of an IN sub-query, even one read from the sub-query's own
// table, is no such column).
bool ReadsSourceColumn(const TDataQuery& block, const TExpToken* token) {
  if (token == nullptr) return false;
  if (token->Kind == tk::ColumnName) {
    auto* const* table = std::get_if<TSourceTable*>(&token->Source);
    return table != nullptr && *table != nullptr && &(*table)->Query == &block;
  }
  if (ReadsSourceColumn(block, token->Left()) || ReadsSourceColumn(block, token->Right())) return true;
  for (std::size_t i = 0; i < token->ArgumentCount(); ++i)
    if (ReadsSourceColumn(block, token->GetArgument(i))) return true;
  return false;
}

}  // namespace

bool TDataQuery::SettleConstantConditions() {
  ScanConditionSettled = false;
  if (HasScanCondition && ScanCondition != nullptr && !ReadsSourceColumn(*this, ScanCondition.get())) {
    // The same for every row: decided once for the run.
    if (!SourceConditionHolds(*this, *ScanCondition)) WhereNeverHolds = true;
    ScanConditionSettled = true;
  }
  if (!WhereNeverHolds) return true;
  for (const auto& table : SourceTables) table->ClearRow();
  return false;
}

bool TDataQuery::FirstRow() {
  if (SourceTables.empty() || !SettleConstantConditions()) return false;
  return SourceTables.front()->First();
}

bool TDataQuery::NextRow() { return !SourceTables.empty() && SourceTables.front()->Next(); }

bool TDataQuery::LastRow() {
  if (SourceTables.empty() || !SettleConstantConditions()) return false;
  return SourceTables.front()->Last();
}

bool TDataQuery::PriorRow() { return !SourceTables.empty() && SourceTables.front()->Prior(); }

bool TDataQuery::NextRowAfterDelete() { return !SourceTables.empty() && SourceTables.front()->Continue(); }

}  // namespace tarn

// TDataChangeExecution: runs INSERT, UPDATE and DELETE against the target,
// the block's first source table, through the record operations of its
// cursor.
//
// INSERT ... VALUES appends one record. INSERT ... SELECT appends one record
// per row of the feeding block's result (that block ran just before, as a
// block nested in this one). UPDATE and DELETE visit the qualifying rows as
// a SELECT would (the WHERE passes, join ordering, the scan and per-row
// conditions) and change or delete the target's current record. The three
// statements that may change many rows run in the statement's own
// transaction (TOwnTransaction), report progress through the statement's
// query progress callback (TRowProgress) and stop when it asks them to;
// UPDATE and DELETE keep the target's cursor from resynchronising with the
// table while they walk it.
//
// Every value of a row is evaluated before any is assigned, so that
// "SET a = b, b = a" reads both columns as they were.
#pragma once

#include <cstdint>
#include <functional>
#include <span>

namespace tarn {

class TDataCursor;
class TDataQuery;
class TExpToken;
class TSourceTable;
class TUpdateField;
class TUpdateValue;
struct TEvaluationContext;

// Writes a value into a target column of a record image of the target's
// cursor, as INSERT and UPDATE assign: null makes the column null (an
// UPDATE empties a BLOB instead); a BLOB column gets the value's bytes (a
// text without its terminating zero), replacing what an UPDATE's record
// held; any other column gets the value converted to its type, size and
// scale, or the statement fails with a type mismatch naming the column and
// the value's text.
class TChangeValueWriter {
 public:
  TChangeValueWriter(TDataQuery& query, TDataCursor& target, bool isUpdate);

  // REQUIRES: value has been evaluated.
  void Assign(const TUpdateField& column, const TUpdateValue& value, std::span<std::uint8_t> record) const;

 private:
  void AssignBlob(const TUpdateField& column, const TExpToken& value, std::span<std::uint8_t> record) const;
  void AssignScalar(const TUpdateField& column, const TUpdateValue& value, std::span<std::uint8_t> record) const;
  [[noreturn]] void RaiseTypeMismatch(const TUpdateField& column, const TUpdateValue& value) const;

  TDataQuery& FQuery;
  TDataCursor& FTarget;
  bool FIsUpdate;
};

class TDataChangeExecution {
 public:
  explicit TDataChangeExecution(TDataQuery& query);

  // By the block's kind: INSERT (from its feeding block when it has one),
  // UPDATE or DELETE.
  void Execute();

  void ExecuteInsertValues();
  // source: the block that feeds the INSERT, already executed.
  void ExecuteInsertSelect(TDataQuery& source);
  void ExecuteUpdate();
  void ExecuteDelete();

 private:
  TSourceTable& Target() const;
  // The WHERE passes and join ordering an UPDATE or DELETE starts with,
  // and the plan lines of its scan condition (a SELECT's plan adds the
  // join execution to those; a data change's does not).
  void ApplyConditions();
  // The current combination of rows meets the scan condition and the
  // per-row conditions.
  bool RowQualifies();
  // What changing one qualifying row did.
  enum class TRowChange { Skipped, Changed, DeletedAndMoved };
  // The loop of UPDATE and DELETE: the conditions applied, the statement's
  // own transaction, change detection paused and progress reported while
  // changeRow is called on each qualifying combination of rows. A row it
  // deleted leaves the cursor on the record that followed, where stepping
  // goes on.
  void ChangeRows(const std::function<TRowChange()>& changeRow);
  // Rewrites the target's current record with the block's values; the
  // record number of the record rewritten.
  std::int32_t UpdateCurrentRecord(TSourceTable& target);
  // Evaluates every value of the block in the given context.
  void EvaluateValues(const TEvaluationContext& context);
  void AssignValues(TChangeValueWriter& writer, std::span<std::uint8_t> record);

  TDataQuery& FQuery;
};

}  // namespace tarn

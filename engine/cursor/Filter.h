// One filter of a record cursor: a record callback or a prepared expression
// tree, with the set of records that currently pass it (one bit per
// physical record number).
//
// A filter never moves the cursor. It decides single records (Test) and
// fills its bitmap through the cursor's record scans; which records a scan
// starts from is the cursor's business (the whole table, or only the
// records of a range and of the filters before this one).
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/base/RecordsBitmap.h"
#include "engine/expr/Evaluator.h"
#include "engine/expr/ExpToken.h"
#include "engine/storage/FieldDescriptor.h"

namespace tarn {

class TDataCursor;
struct TRangeKeys;

// The record test of a callback filter: the data object it was added with,
// the record size, the record image and its physical record number.
using TRecordFilterCallback =
    std::function<bool(void* data, std::uint16_t recordSize, const std::uint8_t* record, std::int32_t recordNumber)>;

// How a bitmap build starts: from every record slot, or only from the
// records whose bits the caller left set.
enum class TFilterBuildMode : std::uint8_t { AllRecords = 0, Restricted = 10 };

// Optimisation levels of a condition tree.
// 0: records are read and tested; 1: an index narrows them, some are
// read; 2: indexes alone give them.
constexpr std::uint8_t FilterLevelNone = 0;
constexpr std::uint8_t FilterLevelPartial = 1;
constexpr std::uint8_t FilterLevelFull = 2;

class TFilter {
 public:
  // A callback filter; level 0. FieldsOnly: the callback never reads the
  // record's RecordHash bytes.
  TFilter(TDataCursor& cursor, TRecordFilterCallback callback, void* data, bool restricted, bool fieldsOnly = false);
  // An expression filter over a prepared tree; with ownsExpression the
  // filter frees the tree. Its level is the cursor's estimate of how far
  // indexes answer the tree. Services: what every evaluation of the tree
  // asks of the layers above (nullptr: the cursor's own).
  TFilter(TDataCursor& cursor, TExpToken* expression, bool ownsExpression, bool estimate, bool restricted,
          IExprEvaluationServices* services = nullptr);
  ~TFilter();
  TFilter(const TFilter&) = delete;
  TFilter& operator=(const TFilter&) = delete;

  void Activate() { FActive = true; }
  void Deactivate() { FActive = false; }
  bool IsActive() const { return FActive; }
  bool IsCallback() const { return FIsCallback; }
  bool IsRestricted() const { return FRestricted; }
  std::uint8_t GetLevel() const { return FLevel; }
  // The operands of AND chains were put in another order (better served,
  // cheaper conditions first).
  bool IsReordered() const { return FReordered; }
  // The records the filter is estimated to select and the bytes read to
  // find them (estimated when the filter was made with estimates).
  std::int32_t GetEstimatedCount() const { return FExpression != nullptr ? FExpression->EstimatedCount : 0; }
  std::int64_t GetEstimatedCost() const { return FExpression != nullptr ? FExpression->EstimatedCost : 0; }
  // Built over the records the active filters before it let through: it
  // runs after the others and indexes do not answer it whole.
  bool BuildsOverEarlierFilters() const { return FRestricted && FLevel != FilterLevelFull; }
  const TExpToken* GetExpression() const { return FExpression; }

  // The records that pass. The caller sizes it to the record slots and
  // fills it with the starting set before BuildRecordsBitmap.
  TRecordsBitmap& Records() { return FRecords; }
  const TRecordsBitmap& Records() const { return FRecords; }

  // Narrows Records, holding the starting set, to the records that pass:
  // in AllRecords mode every slot is tested, in Restricted mode only the
  // set bits.
  void BuildRecordsBitmap(TFilterBuildMode mode);

  // For a filter never activated: the records BuildRecordsBitmap would
  // give over every slot, in record-number order, found by a key search
  // where the condition is an AND chain (or a single condition) with an
  // equality of an indexed column with a value, whose other links either
  // read no column or are served by no index (those are tested on the
  // records the key gives). False, with nothing done, for any other
  // condition.
  bool ProbeRecords(std::vector<std::int32_t>& records);

  // Whether the record passes: the callback's answer, or the condition
  // (the whole tree when nullptr) evaluated on the record; NULL fails.
  bool Test(std::span<const std::uint8_t> record, std::int32_t recordNumber, TExpToken* condition = nullptr);

  // After a record was written: Records grows to the record slots, the
  // record's bit is set and cleared again when it fails the test. Answers
  // whether it passes.
  bool UpdateRecord(std::int32_t recordNumber, std::span<const std::uint8_t> record);
  void RemoveRecord(std::int32_t recordNumber) { FRecords.ClearBit(recordNumber); }

  // Before a query applies the filter again (a join, an IN sub-query): each
  // constant of the tree bound to an expression of another table takes that
  // expression's value, type and null flag now, evaluated on record through
  // fieldCallback (the cursor's own when null) on behalf of query.
  void ResolveReferences(const std::uint8_t* record, IExprQuery* query, const TFieldCallback& fieldCallback);

 private:
  // Narrows bitmap to the records that satisfy token (in Restricted mode
  // bitmap holds the only candidates).
  void Optimize(TRecordsBitmap& bitmap, TExpToken& token, TFilterBuildMode mode);
  void Scan(TRecordsBitmap& bitmap, TExpToken& token, TFilterBuildMode mode);
  // Whether a tree reads the record's digest (the RecordHash column).
  static bool ReadsRecordHash(const TExpToken* token);
  void OptimizeOperator(TRecordsBitmap& bitmap, TExpToken& token, TFilterBuildMode mode);
  // A node an index serves: its records from key ranges (or the full-text
  // index) alone, whatever bitmap held.
  void IndexBitmap(TRecordsBitmap& bitmap, TExpToken& token, TFilterBuildMode mode);
  // The records whose column compares by opcode with value (nullptr:
  // NULL), from the active index; false, with nothing done, when value has
  // no place in the column's order.
  bool RangeBitmap(TRecordsBitmap& bitmap, TOpcode opcode, std::uint32_t partialLength, bool ignoreCase,
                   const TExpToken* value, const TFieldDescriptor& column);
  void BetweenBitmap(TRecordsBitmap& bitmap, TOpcode opcode, const TExpToken* low, const TExpToken* high,
                     const TFieldDescriptor& column);
  void TextSearchBitmap(TRecordsBitmap& bitmap, std::int16_t field, std::string_view search, TFilterBuildMode mode);
  // The records of both ranges into bitmap (sized to the record slots).
  void UniteRanges(TRecordsBitmap& bitmap, const TRangeKeys& below, const TRangeKeys& above);
  // Evaluates a tree that reads no column once.
  bool EvaluateConstant(TExpToken& token);
  // The cursor's context over record, with the filter's services.
  TEvaluationContext EvaluationContext(const std::uint8_t* record) const;

  TDataCursor& FCursor;
  TExpToken* FExpression = nullptr;
  TExpTokenPtr FOwnedExpression;
  // Per expression of another table a constant is bound to (which outlives
  // the filter): the copy of it the constant is refreshed from, kept between
  // refreshes.
  std::unordered_map<const TExpToken*, TExpTokenPtr> FBoundWork;
  TRecordFilterCallback FCallback;
  void* FCallbackData = nullptr;
  TRecordsBitmap FRecords;
  bool FActive = false;
  bool FIsCallback = false;
  bool FCallbackReadsFieldsOnly = false;
  std::uint8_t FLevel = FilterLevelNone;
  bool FRestricted = false;
  bool FReordered = false;
  IExprEvaluationServices* FServices = nullptr;
  // The cursor's evaluation context for record tests, made at the first
  // test and then only pointed at each record: a scan does not build one
  // per record.
  TEvaluationContext FTestContext;
};

}  // namespace tarn

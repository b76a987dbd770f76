#include "engine/cursor/Filter.h"

#include <utility>

#include "engine/cursor/DataCursor.h"
#include "engine/expr/Evaluator.h"
#include "engine/expr/FilterPreparation.h"
#include "engine/expr/TokenValues.h"

namespace tarn {

TFilter::TFilter(TDataCursor& cursor, TRecordFilterCallback callback, void* data, bool restricted)
    : FCursor(cursor), FCallback(std::move(callback)), FCallbackData(data), FIsCallback(true),
      FRestricted(restricted) {}

TFilter::TFilter(TDataCursor& cursor, TExpToken* expression, bool ownsExpression, bool estimate, bool restricted)
    : FCursor(cursor), FExpression(expression), FRestricted(restricted) {
  if (ownsExpression) FOwnedExpression.reset(expression);
  FLevel = FCursor.OptimizeCondition(*FExpression, estimate);
}

TFilter::~TFilter() = default;

void TFilter::BuildRecordsBitmap(TFilterBuildMode mode) {
  if (FIsCallback) {
    FLevel = FilterLevelNone;
    FCursor.ScanFilterBitmap(FRecords, [this](std::span<const std::uint8_t> record, std::int32_t number) {
      return Test(record, number);
    }, mode);
    return;
  }
  Optimize(FRecords, *FExpression, mode);
}

void TFilter::Optimize(TRecordsBitmap& bitmap, TExpToken& token, TFilterBuildMode mode) {
  if (bitmap.Size() == 0) return;
  if (!ContainsFieldReference(&token)) {
    // The same answer for every record: no record is read to decide it.
    if (!EvaluateConstant(token)) {
      bitmap.ClearAll();
    } else if (mode != TFilterBuildMode::Restricted) {
      bitmap.SetAll();
      FCursor.ClearDeletedRecords(bitmap);
    }
    return;
  }
  // No condition is answered from an index yet: every tree is decided
  // record by record.
  FCursor.ScanFilterBitmap(bitmap, [this, &token](std::span<const std::uint8_t> record, std::int32_t number) {
    return Test(record, number, &token);
  }, mode);
}

bool TFilter::EvaluateConstant(TExpToken& token) {
  TEvaluationContext context = FCursor.FilterEvaluationContext(nullptr);
  EvaluateExpression(token, context);
  return !token.IsNull && ReadTokenWord(token) != 0;
}

bool TFilter::Test(std::span<const std::uint8_t> record, std::int32_t recordNumber, TExpToken* condition) {
  if (FIsCallback) {
    return FCallback(FCallbackData, static_cast<std::uint16_t>(record.size()), record.data(), recordNumber);
  }
  TExpToken& tree = condition != nullptr ? *condition : *FExpression;
  if (!FTestContext.FieldCallback) FTestContext = FCursor.FilterEvaluationContext(nullptr);
  FTestContext.RecordBuffer = record.data();
  EvaluateExpression(tree, FTestContext);
  return !tree.IsNull && ReadTokenWord(tree) != 0;
}

bool TFilter::UpdateRecord(std::int32_t recordNumber, std::span<const std::uint8_t> record) {
  FRecords.SetSize(FCursor.GetPhysicalRecordCount());
  FRecords.SetBit(recordNumber);
  const bool passes = Test(record, recordNumber);
  if (!passes) FRecords.ClearBit(recordNumber);
  return passes;
}

}  // namespace tarn

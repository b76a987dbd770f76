/*
 * Works out which records of a cursor pass one condition, either a callback or an expression tree.
 * The cursor rates an expression at construction; a bitmap build then walks the tree by those
 * ratings, taking nodes from index key ranges, merging the bitmaps of AND, OR and NOT operands,
 * and reading records for the rest. ProbeRecords reaches the same answer through a single key
 * search when the condition allows it. Evaluation leaves its result in the tree's own tokens and
 * record tests share one context, so a filter can run only one evaluation at a time.
 */
#include "engine/cursor/Filter.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "engine/base/LocaleText.h"
#include "engine/cursor/DataCursor.h"
#include "engine/cursor/IndexedCondition.h"
#include "engine/cursor/RecordCondition.h"
#include "engine/expr/Evaluator.h"
#include "engine/expr/FilterPreparation.h"
#include "engine/expr/TokenValues.h"
#include "engine/storage/DataTable.h"
#include "engine/storage/DataTypes.h"

namespace tarn {

// FExpression stays null and FLevel keeps its default of none, so the estimates read 0 and a
// restricted callback filter builds over the records of the earlier filters.
TFilter::TFilter(TDataCursor& cursor, TRecordFilterCallback callback, void* data, bool restricted, bool fieldsOnly)
    : FCursor(cursor), FCallback(std::move(callback)), FCallbackData(data), FIsCallback(true),
      FCallbackReadsFieldsOnly(fieldsOnly), FRestricted(restricted) {}

// The tree must not be null, as the rating dereferences it at once. Without ownsExpression it is
// only borrowed and has to outlive the filter.
TFilter::TFilter(TDataCursor& cursor, TExpToken* expression, bool ownsExpression, bool estimate, bool restricted,
                 IExprEvaluationServices* services)
    : FCursor(cursor), FExpression(expression), FRestricted(restricted), FServices(services) {
  // Ownership is taken before the rating, so the tree is released even when a later step of the
  // constructor throws.
  if (ownsExpression) FOwnedExpression.reset(expression);
  FLevel = FCursor.OptimizeCondition(*FExpression, estimate);
  // The better served condition of an AND first: the other is then tested
  // only on its records. Moving operands changes the levels below.
  if (FCursor.ReorderAndConditions(*FExpression, estimate)) {
    FReordered = true;
    FLevel = FCursor.OptimizeCondition(*FExpression, estimate);
  }
}

TFilter::~TFilter() = default;

// Searches operands and arguments until the first hit. The answer goes to the record scan in the
// place where a callback filter passes the negation of its fields-only flag.
bool TFilter::ReadsRecordHash(const TExpToken* token) {
  if (token == nullptr) return false;
  // A column not numbered yet counts by its name.
  if (token->Kind == tk::ColumnName &&
      (token->FieldNumber == RecordHashFieldNumber || SameShortText(token->Name, "RecordHash"))) {
    return true;
  }
  if (ReadsRecordHash(token->Left()) || ReadsRecordHash(token->Right())) return true;
  for (std::size_t i = 0; i < token->ArgumentCount(); ++i) {
    if (ReadsRecordHash(token->GetArgument(i))) return true;
  }
  return false;
}

void TFilter::BuildRecordsBitmap(TFilterBuildMode mode) {
  if (FIsCallback) {
    FLevel = FilterLevelNone;
    FCursor.ScanFilterBitmap(FRecords, [this](std::span<const std::uint8_t> record, std::int32_t number) {
      return Test(record, number);
    }, mode, !FCallbackReadsFieldsOnly);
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
      // Under AllRecords the answer is every slot less the deleted ones. Under Restricted a true
      // constant changes nothing: candidates {2, 5} stay {2, 5}.
      bitmap.SetAll();
      FCursor.ClearDeletedRecords(bitmap);
    }
    return;
  }
  if (token.OptimizeLevel == FilterLevelNone) {
    Scan(bitmap, token, mode);
    return;
  }
  // A partly served AND, OR or NOT is split into its operands, so that only those without an index
  // cost a record scan.
  const bool connective = token.Kind == tk::UnaryOperator ||
                          (token.Kind == tk::BinaryOperator && (token.Opcode == op::And || token.Opcode == op::Or));
  if (connective) OptimizeOperator(bitmap, token, mode); else IndexBitmap(bitmap, token, mode);
}

void TFilter::Scan(TRecordsBitmap& bitmap, TExpToken& token, TFilterBuildMode mode) {
  // A set FieldCallback marks the context as already built, so later scans and tests reuse it.
  if (!FTestContext.FieldCallback) FTestContext = EvaluationContext(nullptr);
  // Each record's condition in one call, its comparisons of a column with a
  // constant decided from the record's bytes.
  TRecordCondition condition(FCursor, token, FTestContext.Locale);
  if (condition.Compiled()) {
    FCursor.ScanFilterBitmap(bitmap, [this, &condition](std::span<const std::uint8_t> record, std::int32_t) {
      // Holds gets the context along with the bytes, so both must refer to the same record.
      FTestContext.RecordBuffer = record.data();
      return condition.Holds(record, FTestContext);
    }, mode, ReadsRecordHash(&token), true);
    return;
  }
  FCursor.ScanFilterBitmap(bitmap, [this, &token](std::span<const std::uint8_t> record, std::int32_t number) {
    return Test(record, number, &token);
  }, mode, ReadsRecordHash(&token), true);
}

void TFilter::OptimizeOperator(TRecordsBitmap& bitmap, TExpToken& token, TFilterBuildMode mode) {
  const bool restricted = mode == TFilterBuildMode::Restricted;
  TExpToken* left = token.Left();
  TExpToken* right = token.Right();
  TRecordsBitmap first;
  // The operands work on a copy because the incoming bits are needed again below as the limit of
  // the result.
  first.CopyFrom(bitmap);
  if (!restricted) first.SetAll();
  if (token.Kind == tk::UnaryOperator) {
    Optimize(first, *left, mode);
    if (token.Opcode == op::Not) {
      // The complement holds every slot the operand did not pass, the
      // deleted ones too: only reading tells those apart.
      first.Invert();
      // Inverting reaches beyond the candidates. With slots 1 to 5, candidates {1, 2, 3} and an
      // operand passing {2}, the complement is {1, 3, 4, 5} and the intersection leaves {1, 3}.
      if (restricted) first.IntersectWith(bitmap);
      FCursor.ClearDeletedRecords(first);
    }
    bitmap.CopyFrom(first);
    return;
  }
  if (token.Opcode == op::Or) {
    TRecordsBitmap second;
    second.CopyFrom(first);
    Optimize(first, *left, mode);
    Optimize(second, *right, mode);
    first.UnionWith(second);
    // An operand answered by an index ignores the candidates, so the union is cut back to them:
    // candidates {1, 2} and a union of {2, 9} leave {2}.
    if (restricted) first.IntersectWith(bitmap);
    bitmap.CopyFrom(first);
    return;
  }
  // AND: the operand put first narrows the records the second one reads.
  // The first is built in the incoming mode, so that a condition true for
  // every record still drops the deleted ones when no set came in.
  Optimize(first, *left, mode);
  // This cut applies in both modes, so a bit clear on entry stays clear for an AND even under
  // AllRecords.
  first.IntersectWith(bitmap);
  TRecordsBitmap second;
  second.CopyFrom(first);
  Optimize(second, *right, TFilterBuildMode::Restricted);
  // The right operand may come from an index that knows nothing of the left one: left {3, 7, 9}
  // and right {7, 9, 12} give {7, 9}.
  second.IntersectWith(first);
  bitmap.CopyFrom(second);
}

void TFilter::IndexBitmap(TRecordsBitmap& bitmap, TExpToken& token, TFilterBuildMode mode) {
  const TIndexedCondition described = DescribeIndexedCondition(
      token, [this](std::int16_t number) { return FCursor.GetTable().GetFieldDefByNumber(number); },
      FCursor.GetLocaleID());
  bool served = false;
  if (described.Shape != TIndexedShape::None) {
    // Declared before an index is selected, so that it covers the selection and each range read
    // that depends on it.
    TDataCursor::TActiveIndexGuard guard(FCursor);
    const TFieldDescriptor& field = *described.Field;
    if (described.Shape == TIndexedShape::TextSearch) {
      TextSearchBitmap(bitmap, field.FieldNumber, TokenText(*described.Values[0]), mode);
      return;
    }
    served = FCursor.SelectIndexForField(field.FieldNumber, described.CaseInsensitive);
    if (served) {
      switch (described.Shape) {
        case TIndexedShape::Comparison:
          served = RangeBitmap(bitmap, described.Opcode, described.PartialLength, described.CaseInsensitive,
                               described.Values[0], field);
          break;
        case TIndexedShape::List: {
          // IN unites the equal ranges, NOT IN intersects the not-equal ones. For the values 3 and
          // 5, IN gives the records of 3 plus those of 5; NOT IN gives the records found both
          // among those other than 3 and among those other than 5.
          const bool in = described.Opcode == op::InList;
          TRecordsBitmap item;
          item.SetSize(static_cast<std::int32_t>(bitmap.Size()));
          TRecordsBitmap items;
          // One value without a place in the column's order ends the loop, and the whole list is
          // then decided by reading records.
          for (std::size_t i = 0; i < described.Values.size() && served; ++i) {
            served = RangeBitmap(item, in ? op::Equal : op::NotEqual, 0, described.CaseInsensitive,
                                 described.Values[i], field);
            if (i == 0) items.CopyFrom(item);
            else if (in) items.UnionWith(item);
            else items.IntersectWith(item);
          }
          // bitmap is written only after each value was served, because the fallback scan in
          // Restricted mode still needs the candidates it holds.
          if (served) bitmap.CopyFrom(items);
          break;
        }
        default:
          // BetweenBitmap has no failing case, so served keeps the true it got from the index
          // selection.
          BetweenBitmap(bitmap, described.Opcode, described.Values[0], described.Values[1], field);
          break;
      }
    }
  }
  // The index the level was rated with is gone (its definition changed
  // since), or a value has no place in its order: the records are read.
  if (!served) Scan(bitmap, token, mode);
}

// Sorts the AND links into one key equality, constants and links to test, then searches the key
// and tests the records found. True with an empty list means that no record passes; false means
// that the bitmap has to be built instead.
bool TFilter::ProbeRecords(std::vector<std::int32_t>& records) {
  if (FIsCallback || FExpression == nullptr) return false;
  std::vector<TExpToken*> links;
  CollectConjuncts(*FExpression, links);
  TExpToken* keyLink = nullptr;
  TIndexedCondition key;
  std::vector<TExpToken*> constants;
  std::vector<TExpToken*> tested;
  const TFieldFinder findField = [this](std::int16_t number) { return FCursor.GetTable().GetFieldDefByNumber(number); };
  for (TExpToken* link : links) {
    if (!ContainsFieldReference(link)) {
      constants.push_back(link);
      continue;
    }
    if (keyLink == nullptr && link->OptimizeLevel == FilterLevelFull) {
      key = DescribeIndexedCondition(*link, findField, FCursor.GetLocaleID());
      // Only an equality over the full length can be the key. The first one found is taken; a
      // second indexed equality falls through to the level check below and ends the probe.
      if (key.Shape == TIndexedShape::Comparison && key.Opcode == op::Equal && key.PartialLength == 0) {
        keyLink = link;
        continue;
      }
    }
    // Indexes would build this link's records otherwise than by testing
    // each record: the bitmap decides.
    if (link->OptimizeLevel != FilterLevelNone) return false;
    tested.push_back(link);
  }
  if (keyLink == nullptr) return false;
  const TFieldDescriptor& column = *key.Field;
  const TKeyedComparison keyed = KeyedComparison(op::Equal, key.Values[0], column);
  if (keyed.Outcome == TRestatedOutcome::Unplaced) return false;
  TDataCursor::TActiveIndexGuard guard(FCursor);
  if (!FCursor.SelectIndexForField(column.FieldNumber, key.CaseInsensitive)) return false;
  // The last return of false lies above, so a refused probe leaves the caller's list as it was.
  records.clear();
  for (TExpToken* constant : constants) {
    if (!EvaluateConstant(*constant)) return true;
  }
  // A value of another type that no value of the column's equals.
  if (keyed.Outcome == TRestatedOutcome::NoRecord) return true;
  const TExpToken* value = keyed.Value;
  TRangeKeys keys;
  // The value's key goes into Low first, since BuildRangeKeys makes the bounds of the range from
  // it.
  if (value != nullptr) FCursor.BuildConstantKey(column, *value, keys.Low.data());
  FCursor.BuildRangeKeys(op::Equal, column.DataType, false, value == nullptr || value->IsNull, keys, 0,
                         GetFieldKeySize(column));
  keys.IgnoreCase = key.CaseInsensitive;
  if (keys.Empty) return true;
  FCursor.RecordsFromKeyRange(keys.Low.data(), keys.High.data(), records);
  if (tested.empty()) return true;
  FCursor.ScanFilterList(records, [this, &tested](std::span<const std::uint8_t> record, std::int32_t number) {
    // A record has to pass each remaining link, and testing stops at the first one it fails.
    return std::all_of(tested.begin(), tested.end(), [&](TExpToken* link) { return Test(record, number, link); });
  });
  return true;
}

// The comparison is first restated for the column, which may settle it without any key. Otherwise
// it becomes one key range, the complement of one, or two ranges united.
bool TFilter::RangeBitmap(TRecordsBitmap& bitmap, TOpcode opcode, std::uint32_t partialLength, bool ignoreCase,
                          const TExpToken* value, const TFieldDescriptor& column) {
  const TKeyedComparison keyed = KeyedComparison(opcode, value, column);
  switch (keyed.Outcome) {
    case TRestatedOutcome::NoRecord: bitmap.ClearAll(); return true;
    case TRestatedOutcome::EveryRecord:
      bitmap.SetAll();
      FCursor.ClearDeletedRecords(bitmap);
      return true;
    case TRestatedOutcome::Unplaced: return false;
    default: break;
  }
  // The restated operator and value replace the given ones from here on; they belong together and
  // must not be mixed with the originals.
  opcode = keyed.Opcode;
  value = keyed.Value;
  const bool isNull = value == nullptr || value->IsNull;
  const bool text = column.DataType == dt::String;
  // Greater or less than NULL selects nothing on a column that is not text. On a text column only
  // less than NULL does; greater than NULL goes on to a key range.
  if (isNull && ((!text && (opcode == op::Greater || opcode == op::Less)) || (text && opcode == op::Less))) {
    bitmap.ClearAll();
    return true;
  }
  TRangeKeys keys;
  if (value != nullptr) FCursor.BuildConstantKey(column, *value, keys.Low.data());
  const std::uint32_t keySize = GetFieldKeySize(column);
  if (opcode != op::NotEqual || isNull) {
    FCursor.BuildRangeKeys(opcode, column.DataType, false, isNull, keys, partialLength, keySize);
    keys.IgnoreCase = ignoreCase;
    FCursor.BitmapFromRangeKeys(keys, bitmap);
    return true;
  }
  if (partialLength > 0) {
    FCursor.BuildRangeKeys(op::Equal, column.DataType, false, false, keys, partialLength, keySize);
    keys.IgnoreCase = ignoreCase;
    FCursor.BitmapFromRangeKeys(keys, bitmap);
    // Not-equal on a partial length is the complement of the equal range. If records 2 and 4 of 5
    // match and 5 is deleted, inverting gives {1, 3, 5} and clearing the deleted leaves {1, 3}.
    bitmap.Invert();
    FCursor.ClearDeletedRecords(bitmap);
    return true;
  }
  // Both sides of the value, NULL keys included: NULL differs from every
  // value.
  TRangeKeys above = keys;
  FCursor.BuildRangeKeys(op::Less, column.DataType, true, false, keys, 0, keySize);
  FCursor.BuildRangeKeys(op::Greater, column.DataType, true, false, above, 0, keySize);
  UniteRanges(bitmap, keys, above);
  return true;
}

void TFilter::UniteRanges(TRecordsBitmap& bitmap, const TRangeKeys& below, const TRangeKeys& above) {
  FCursor.BitmapFromRangeKeys(below, bitmap);
  TRecordsBitmap upper;
  // The second range needs a bitmap of its own, sized like the first, so that reading it leaves
  // the first result alone.
  upper.SetSize(static_cast<std::int32_t>(bitmap.Size()));
  FCursor.BitmapFromRangeKeys(above, upper);
  bitmap.UnionWith(upper);
}

void TFilter::BetweenBitmap(TRecordsBitmap& bitmap, TOpcode opcode, const TExpToken* low, const TExpToken* high,
                            const TFieldDescriptor& column) {
  const bool lowNull = low == nullptr || low->IsNull;
  const bool highNull = high == nullptr || high->IsNull;
  // A single NULL bound on a column that is not text selects nothing, for NOT BETWEEN as well as
  // for BETWEEN.
  if (column.DataType != dt::String && lowNull != highNull) {
    bitmap.ClearAll();
    return;
  }
  const std::uint32_t keySize = GetFieldKeySize(column);
  TRangeKeys below;
  TRangeKeys above;
  if (!lowNull) FCursor.BuildConstantKey(column, *low, below.Low.data());
  if (!highNull) FCursor.BuildConstantKey(column, *high, above.Low.data());
  if (opcode == op::Between) {
    // above served only to build the key of the high bound; BETWEEN is one range, so that key
    // becomes its upper end.
    below.High = above.Low;
    FCursor.BuildRangeKeys(op::Between, column.DataType, false, false, below, 0, keySize);
    FCursor.BitmapFromRangeKeys(below, bitmap);
    return;
  }
  // NOT BETWEEN 10 AND 20 takes the keys below 10 and those above 20. With the bounds swapped the
  // two ranges overlap, and a value of 15 lies in both but still sets one bit.
  FCursor.BuildRangeKeys(op::Less, column.DataType, true, lowNull, below, 0, keySize);
  FCursor.BuildRangeKeys(op::Greater, column.DataType, true, highNull, above, 0, keySize);
  UniteRanges(bitmap, below, above);
}

void TFilter::TextSearchBitmap(TRecordsBitmap& bitmap, std::int16_t field, std::string_view search,
                               TFilterBuildMode mode) {
  if (FCursor.TextSearchRecords(field, search, bitmap)) return;
  // No word to look up (stop words only, or none): every value matches, as
  // evaluating TEXTSEARCH on each record finds.
  if (mode != TFilterBuildMode::Restricted) {
    bitmap.SetAll();
    FCursor.ClearDeletedRecords(bitmap);
  }
}

TEvaluationContext TFilter::EvaluationContext(const std::uint8_t* record) const {
  TEvaluationContext context = FCursor.FilterEvaluationContext(record);
  // Constants, record tests and reference refreshes get their context here, so they share the same
  // services.
  if (FServices != nullptr) context.Services = FServices;
  return context;
}

// There is no record behind this context, so the tree must be free of column references; callers
// check that first. NULL counts as false.
bool TFilter::EvaluateConstant(TExpToken& token) {
  TEvaluationContext context = EvaluationContext(nullptr);
  EvaluateExpression(token, context);
  return !token.IsNull && ReadTokenWord(token) != 0;
}

bool TFilter::Test(std::span<const std::uint8_t> record, std::int32_t recordNumber, TExpToken* condition) {
  if (FIsCallback) {
    return FCallback(FCallbackData, static_cast<std::uint16_t>(record.size()), record.data(), recordNumber);
  }
  TExpToken& tree = condition != nullptr ? *condition : *FExpression;
  if (!FTestContext.FieldCallback) FTestContext = EvaluationContext(nullptr);
  // The shared context still points at the record of the previous test, so it is redirected before
  // each evaluation.
  FTestContext.RecordBuffer = record.data();
  EvaluateExpression(tree, FTestContext);
  return !tree.IsNull && ReadTokenWord(tree) != 0;
}

bool TFilter::UpdateRecord(std::int32_t recordNumber, std::span<const std::uint8_t> record) {
  // A record just appended may lie past the old size, so the bitmap grows before its bit is
  // touched.
  FRecords.SetSize(FCursor.GetPhysicalRecordCount());
  FRecords.SetBit(recordNumber);
  const bool passes = Test(record, recordNumber);
  if (!passes) FRecords.ClearBit(recordNumber);
  return passes;
}

// Only the constants in the tree change. Records keeps the answer for the old values until the
// bitmap is built again.
void TFilter::ResolveReferences(const std::uint8_t* record, IExprQuery* query, const TFieldCallback& fieldCallback) {
  if (FExpression == nullptr) return;
  TEvaluationContext context = EvaluationContext(record);
  if (query != nullptr) context.Owner = query;
  if (fieldCallback) context.FieldCallback = fieldCallback;
  // A list of pending tokens: a long AND chain is as deep as it is long.
  std::vector<TExpToken*> pending{FExpression};
  while (!pending.empty()) {
    TExpToken* token = pending.back();
    pending.pop_back();
    if (token == nullptr) continue;
    if (token->Kind == tk::ConstantValue && token->BoundExpression != nullptr) {
      // The map entry is created empty at the first refresh, and constants bound to the same
      // expression share it.
      RefreshConstantOperand(*token, *token->BoundExpression, FBoundWork[token->BoundExpression], context);
      continue;
    }
    pending.push_back(token->Left());
    pending.push_back(token->Right());
    for (std::size_t i = 0; i < token->ArgumentCount(); ++i) pending.push_back(token->GetArgument(i));
  }
}

}  // namespace tarn

// TDataCursor: how far the indexes of the table answer a filter condition
// (its optimisation level, node by node), what each node is estimated to
// select and cost, the order of the operands of AND chains that follows
// from it, and the full-text index's part in TEXTSEARCH.
//
// Levels: 0 the node's records are found by reading records, 1 an index
// narrows them but some must be read, 2 indexes alone give them.
#include <algorithm>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "engine/cursor/DataCursor.h"
#include "engine/cursor/IndexedCondition.h"
#include "engine/cursor/TextIndexKeys.h"
#include "engine/expr/FilterPreparation.h"
#include "engine/expr/TokenValues.h"
#include "engine/storage/DataTable.h"
#include "engine/storage/DataTypes.h"
#include "engine/storage/EngineHooks.h"

namespace tarn {

namespace {

// Layout of a text index key as the ranges below use it: the word takes bytes 3 to 63 and the
// record ID runs from byte 64 up to TextIndexKeyLength.
constexpr std::uint32_t kTextWordOffset = 3;
constexpr std::uint32_t kTextWordSize = 61;  // at most 60 characters and their zero
constexpr std::uint32_t kTextRecordIDOffset = kTextWordOffset + kTextWordSize;

// Adds in 64 bits and caps at the 32-bit maximum, so 2,000,000,000 + 2,000,000,000 gives
// 2,147,483,647 instead of wrapping negative. There is no lower cap: the counts passed in are not
// negative.
std::int32_t SaturatedSum(std::int64_t a, std::int64_t b) {
  return static_cast<std::int32_t>(std::min<std::int64_t>(a + b, std::numeric_limits<std::int32_t>::max()));
}

bool IsAnd(const TExpToken& token) { return token.Kind == tk::BinaryOperator && token.Opcode == op::And; }

}  // namespace

// ---- Levels and estimates -------------------------------------------------------------------

std::uint8_t TDataCursor::GetAndOptimizeLevel(std::uint8_t a, std::uint8_t b) {
  // One indexed side is enough to narrow an AND, because every matching record is among that
  // side's records. Full with None gives Partial: the other side is tested by reading them.
  if (a == FilterLevelFull && b == FilterLevelFull) return FilterLevelFull;
  return a != FilterLevelNone || b != FilterLevelNone ? FilterLevelPartial : FilterLevelNone;
}

std::uint8_t TDataCursor::GetOrOptimizeLevel(std::uint8_t a, std::uint8_t b) {
  // An OR needs an index on both sides: a record matching only the unindexed side could be
  // anywhere, so Full with None gives None.
  if (a == FilterLevelFull && b == FilterLevelFull) return FilterLevelFull;
  return a != FilterLevelNone && b != FilterLevelNone ? FilterLevelPartial : FilterLevelNone;
}

std::uint8_t TDataCursor::OptimizeCondition(TExpToken& condition, bool estimate) {
  // The walk loads other index definitions into the cursor as it meets its leaves, so the guard
  // has to span the whole tree.
  TActiveIndexGuard guard(*this);
  bool holdsField = false;
  return OptimizeNode(condition, estimate, holdsField);
}

void TDataCursor::SetScanEstimate(TExpToken& node) {
  // Costs are in bytes read. With records of 200 bytes and 1,000 physical slots a scan costs
  // 200,000.
  const std::int32_t slots = std::max(GetPhysicalRecordCount(), 0);
  node.EstimatedCount = slots;
  node.EstimatedCost = static_cast<std::int64_t>(FRecordSize) * slots;
}

// Reads the key length and compression of the index loaded at the moment, so the index that
// answers the node must be loaded first. With 20-byte keys and a count of 100 the keys take 2,000
// bytes, and the cost is 2,800, or 2,600 for a compressed index.
void TDataCursor::SetIndexEstimate(TExpToken& node, std::int32_t count) const {
  // A compressed index packs more keys into each page it reads.
  const double factor = FIndexDef.Compression != kc::None ? 0.3 : 0.4;
  const std::int64_t bytes = static_cast<std::int64_t>(GetKeyLength()) * std::max(count, 0);
  node.EstimatedCount = std::max(count, 0);
  node.EstimatedCost = bytes + static_cast<std::int64_t>(static_cast<double>(bytes) * factor);
}

// Works bottom up and stores level, count and cost in each node it visits. A node starts as a full
// scan and keeps those figures unless a branch below finds something better. holdsField is a
// second result, which the parent uses to learn whether it depends on a column.
std::uint8_t TDataCursor::OptimizeNode(TExpToken& node, bool estimate, bool& holdsField) {
  node.OptimizeLevel = FilterLevelNone;
  if (estimate) SetScanEstimate(node);
  TExpToken* left = node.Left();
  TExpToken* right = node.Right();
  // Only these operators have operands that are weighed separately. Any other node, comparisons
  // included, goes to OptimizeLeafCondition as a whole.
  const bool unary = node.Kind == tk::UnaryOperator && left != nullptr &&
                     (node.Opcode == op::Not || node.Opcode == op::Negate || node.Opcode == op::UnaryPlus);
  const bool binary = node.Kind == tk::BinaryOperator && (node.Opcode == op::And || node.Opcode == op::Or) &&
                      left != nullptr && right != nullptr;
  // The operands first: whether they read a column tells whether this node
  // does, without searching a long chain once for every link.
  std::uint8_t a = FilterLevelNone;
  std::uint8_t b = FilterLevelNone;
  if (unary || binary) {
    bool leftHolds = false;
    bool rightHolds = false;
    a = OptimizeNode(*left, estimate, leftHolds);
    if (binary) b = OptimizeNode(*right, estimate, rightHolds);
    holdsField = leftHolds || rightHolds;
  } else {
    holdsField = ContainsFieldReference(&node);
  }
  if (!holdsField) {
    // The same value for every record: decided once, without reading.
    node.OptimizeLevel = FilterLevelFull;
    // When estimating, a constant node still carries the scan figures set at the top, and an AND
    // above it weighs it with those.
    return node.OptimizeLevel;
  }
  std::uint8_t level = FilterLevelNone;
  if (unary) {
    if (node.Opcode == op::Not) {
      // The complement must drop the deleted records, which only reading
      // tells.
      level = a != FilterLevelNone ? FilterLevelPartial : FilterLevelNone;
      if (estimate && a != FilterLevelNone) {
        node.EstimatedCount = left->EstimatedCount;
        node.EstimatedCost = left->EstimatedCost + static_cast<std::int64_t>(FRecordSize) * left->EstimatedCount;
      }
    } else {
      level = a;
      if (estimate) {
        node.EstimatedCount = left->EstimatedCount;
        node.EstimatedCost = left->EstimatedCost;
      }
    }
  } else if (binary && node.Opcode == op::Or) {
    level = GetOrOptimizeLevel(a, b);
    // At level None the scan figures stay. Otherwise the sum is an upper bound, since a record
    // matching both sides is counted twice.
    if (estimate && level != FilterLevelNone) {
      node.EstimatedCount = SaturatedSum(left->EstimatedCount, right->EstimatedCount);
      node.EstimatedCost = left->EstimatedCost + right->EstimatedCost;
    }
  } else if (binary && !estimate) {
    // Without estimates the cost fields are not filled in, so this case has to come before the
    // branches that compare them.
    level = GetAndOptimizeLevel(a, b);
  } else if (binary && left->EstimatedCost == right->EstimatedCost) {
    // Two unindexed sides both carry the scan cost, and one pass over the records tests both, so
    // the cost is taken once rather than added. An AND selects no more than its smaller side.
    node.EstimatedCount = std::min(left->EstimatedCount, right->EstimatedCount);
    node.EstimatedCost = left->EstimatedCost;
    level = GetAndOptimizeLevel(a, b);
  } else if (binary) {
    TExpToken& cheap = left->EstimatedCost < right->EstimatedCost ? *left : *right;
    TExpToken& dear = &cheap == left ? *right : *left;
    // Reading the cheaper side's records costs less than the dearer side's
    // index: the dearer side is tested on those records instead.
    const std::int64_t reading = static_cast<std::int64_t>(cheap.EstimatedCount) * FRecordSize;
    // If the cheap side selects 10 records of 200 bytes, reading them costs 2,000; a dear side
    // whose index costs 2,800 gives up its index and is charged 2,000. When the cheap side is
    // itself a scan, reading equals its own cost, so the dear side's index is dropped every time.
    if (reading < dear.EstimatedCost) {
      dear.OptimizeLevel = FilterLevelNone;
      dear.EstimatedCount = cheap.EstimatedCount;
      dear.EstimatedCost = reading;
    }
    node.EstimatedCount = std::min(left->EstimatedCount, right->EstimatedCount);
    node.EstimatedCost = left->EstimatedCost + right->EstimatedCost;
    // Takes the levels from the nodes, not from a and b, which still hold the values from before
    // the dear side may have been set to None. Full with Full can thus end as Partial.
    level = GetAndOptimizeLevel(left->OptimizeLevel, right->OptimizeLevel);
  } else {
    level = OptimizeLeafCondition(node, estimate);
  }
  node.OptimizeLevel = level;
  return level;
}

std::uint8_t TDataCursor::OptimizeLeafCondition(TExpToken& node, bool estimate) {
  const TIndexedCondition described = DescribeIndexedCondition(
      node, [this](std::int16_t number) -> const TFieldDescriptor* { return Table().GetFieldDefByNumber(number); },
      FLocale);
  if (described.Shape == TIndexedShape::None) return FilterLevelNone;
  const TFieldDescriptor& field = *described.Field;
  if (described.Shape == TIndexedShape::TextSearch) {
    if (!IsTextIndexField(field.FieldNumber)) return FilterLevelNone;
    if (estimate) {
      const std::string search(TokenText(*described.Values[0]));
      // Without key counts in the index the size is unknown and taken as 0, which also makes the
      // node's estimated cost 0.
      const bool counted = !Table().GetIndexDef(TextIndexNumber).NoKeyCounts;
      const std::int32_t count = counted ? EstimateTextSearch(field.FieldNumber, search) : 0;
      // SetIndexEstimate needs the text index loaded, and the count above loads it only if it
      // looks up a word. It does not when counts are missing or the search holds nothing but stop
      // words.
      if (FIndexNumber != TextIndexNumber) LoadIndexDefinition(TextIndexNumber);
      SetIndexEstimate(node, count);
    }
    return FilterLevelFull;
  }
  // The estimates below read the loaded index definition, so they depend on this call having
  // selected the column's index first.
  if (!SelectIndexForField(field.FieldNumber, described.CaseInsensitive)) return FilterLevelNone;
  // The complement of a prefix range must drop the deleted records.
  const bool partialComplement = described.PartialLength > 0 && described.Opcode == op::NotEqual;
  if (estimate) {
    std::int64_t count = 0;
    switch (described.Shape) {
      case TIndexedShape::Comparison:
        count = EstimateComparison(described.Opcode, field, described.PartialLength, described.Values[0]);
        break;
      case TIndexedShape::List: {
        const TOpcode item = described.Opcode == op::InList ? op::Equal : op::NotEqual;
        // Each value is counted separately and the counts are added: values found 5, 0 and 7 times
        // give 12. The total is kept in 64 bits so that a long list cannot overflow before it is
        // capped below.
        for (const TExpToken* value : described.Values) count += EstimateComparison(item, field, 0, value);
        break;
      }
      default:
        // A range lies inside both of its open-ended halves, so the smaller half is an upper
        // bound. If 80 keys are at or above the low value and 30 at or below the high one, the
        // estimate is 30.
        count = std::min(EstimateComparison(op::GreaterOrEqual, field, 0, described.Values[0]),
                         EstimateComparison(op::LessOrEqual, field, 0, described.Values[1]));
        break;
    }
    SetIndexEstimate(node, SaturatedSum(count, 0));
    // A level of Partial means the records are read as well, so their bytes are added to the index
    // cost.
    if (partialComplement) node.EstimatedCost += static_cast<std::int64_t>(FRecordSize) * node.EstimatedCount;
  }
  return partialComplement ? FilterLevelPartial : FilterLevelFull;
}

std::int32_t TDataCursor::EstimateComparison(TOpcode opcode, const TFieldDescriptor& column,
                                             std::uint32_t partialLength, const TExpToken* constant) {
  // The comparison may come back with another operator and another constant, or already decided.
  // Everything after this must use the restated pair, not the arguments as they came in.
  const TKeyedComparison keyed = KeyedComparison(opcode, constant, column);
  if (keyed.Outcome == TRestatedOutcome::NoRecord) return 0;
  if (keyed.Outcome != TRestatedOutcome::Compare) return std::max(GetPhysicalRecordCount(), 0);
  opcode = keyed.Opcode;
  constant = keyed.Value;
  const bool isNull = constant == nullptr || constant->IsNull;
  const bool text = column.DataType == dt::String;
  // Ordering against null selects nothing, with one exception: Greater on a text column goes on
  // and is counted as a key range.
  if (isNull && ((!text && (opcode == op::Greater || opcode == op::Less)) || (text && opcode == op::Less))) return 0;
  // Without counts in its branches the index cannot tell a range's size
  // short of walking it.
  if (FIndexDef.NoKeyCounts) return 0;
  TRangeKeys keys;
  // The constant's key goes into Low, and BuildRangeKeys then turns it into the bounds of the
  // range, in place.
  if (constant != nullptr) BuildConstantKey(column, *constant, keys.Low.data());
  const std::uint32_t keySize = GetFieldKeySize(column);
  if (opcode == op::NotEqual && !isNull) {
    if (partialLength > 0) {
      BuildRangeKeys(op::Equal, column.DataType, false, false, keys, partialLength, keySize);
      // Counts the keys that do have the prefix and subtracts them from the slots: 1,000 slots
      // with 40 such keys give 960. The floor of 0 covers an index count above the slot count.
      return std::max(GetPhysicalRecordCount() - CountRangeKeys(keys), 0);
    }
    // Not equal is two ranges, one below the constant and one above. The copy must be made before
    // the first BuildRangeKeys call, which overwrites the constant's key in keys.
    TRangeKeys above = keys;
    BuildRangeKeys(op::Less, column.DataType, true, false, keys, 0, keySize);
    BuildRangeKeys(op::Greater, column.DataType, true, false, above, 0, keySize);
    return SaturatedSum(CountRangeKeys(keys), CountRangeKeys(above));
  }
  BuildRangeKeys(opcode, column.DataType, false, isNull, keys, partialLength, keySize);
  return CountRangeKeys(keys);
}

// ---- The full-text index ----------------------------------------------------------------------

std::int32_t TDataCursor::TextWordEntries(std::int16_t field, const std::string& word, TRecordsBitmap* bitmap) {
  if (FIndexNumber != TextIndexNumber) LoadIndexDefinition(TextIndexNumber);
  // A word ending in '*' is the beginning of the words it finds.
  const bool prefix = !word.empty() && word.back() == '*';
  std::string searched = word;
  while (!searched.empty() && searched.back() == '*') searched.pop_back();
  // Length marks where a prefix's open part begins, so it has to stay within the word's bytes. For
  // "run*" it is 3, and bytes 6 to 63 are filled below with the lowest and highest collation
  // values. A word of asterisks alone has length 0, which opens the whole word area.
  const auto length = static_cast<std::uint32_t>(std::min<std::size_t>(searched.size(), MaxIndexWordLength));
  TKeyBuffer low{};
  TTextIndexKeys::BuildWordKey(FLocale, field, searched, 0, low.data());
  TKeyBuffer high = low;
  if (prefix) {
    std::fill(low.begin() + kTextWordOffset + length, low.begin() + kTextRecordIDOffset, Collation().Lowest());
    std::fill(high.begin() + kTextWordOffset + length, high.begin() + kTextRecordIDOffset, Collation().Highest());
  }
  // The record ID part runs from all 00 to all FF, so the range takes in the word's entries for
  // every record.
  std::fill(low.begin() + kTextRecordIDOffset, low.begin() + TextIndexKeyLength, 0x00);
  std::fill(high.begin() + kTextRecordIDOffset, high.begin() + TextIndexKeyLength, 0xFF);
  // The count is made without the test below, so for a prefix under a locale it can be higher than
  // the number of records the bitmap would hold.
  if (bitmap == nullptr) return CountKeyRange(low.data(), high.data());
  TKeyTest accept;
  if (prefix && FLocale != 0) {
    // Collation may sort a word between the prefix's bounds whose first
    // characters are not the prefix.
    accept = [this, &low, length](const std::uint8_t* key) {
      return CompareLocaleText(FLocale, reinterpret_cast<const char*>(key + kTextWordOffset),
                               reinterpret_cast<const char*>(low.data() + kTextWordOffset), true,
                               static_cast<std::uint16_t>(length)) == 0;
    };
  }
  BitmapFromKeyRange(low.data(), high.data(), *bitmap, accept);
  return static_cast<std::int32_t>(bitmap->CountSetBits());
}

std::int32_t TDataCursor::EstimateTextSearch(std::int16_t field, std::string_view search) {
  const TFieldDescriptor* descriptor = Table().GetFieldDefByNumber(field);
  TTextIndexWords words(FLocale);
  SplitTextIndexWords(descriptor != nullptr ? descriptor->FieldName : std::string(), true, search, words);
  const TTextIndexParams& params = GetTextIndexParams();
  // All words must occur, so the rarest one bounds the result: counts of 120, 8 and 40 give 8. The
  // -1 stands for no word counted yet and becomes 0 if only stop words were given.
  std::int32_t fewest = -1;
  for (int i = 0; i < words.Count(); ++i) {
    if (params.IsStopWord(words.Word(i))) continue;
    const std::int32_t count = TextWordEntries(field, words.Word(i), nullptr);
    fewest = fewest < 0 ? count : std::min(fewest, count);
  }
  return std::max(fewest, 0);
}

// Intersects the records of each word that is not a stop word. The caller must size the bitmap
// beforehand and check the result: false means no word was looked up and the bitmap was left as it
// came.
bool TDataCursor::TextSearchRecords(std::int16_t field, std::string_view search, TRecordsBitmap& bitmap) {
  const TFieldDescriptor* descriptor = Table().GetFieldDefByNumber(field);
  TTextIndexWords words(FLocale);
  SplitTextIndexWords(descriptor != nullptr ? descriptor->FieldName : std::string(), true, search, words);
  const TTextIndexParams& params = GetTextIndexParams();
  bool searched = false;
  TRecordsBitmap found;
  found.SetSize(static_cast<std::int32_t>(bitmap.Size()));
  for (int i = 0; i < words.Count(); ++i) {
    if (params.IsStopWord(words.Word(i))) continue;
    TextWordEntries(field, words.Word(i), &found);
    // Every word must occur.
    if (searched) bitmap.IntersectWith(found); else bitmap.CopyFrom(found);
    searched = true;
  }
  return searched;
}

// ---- Reordering AND chains --------------------------------------------------------------------

void TDataCursor::CollectAndOperands(TExpToken& token, std::int32_t depth, std::vector<TExpToken*>& operands) {
  std::vector<std::pair<TExpToken*, std::int32_t>> pending{{&token, depth}};
  while (!pending.empty()) {
    // Copied by value, because pop_back destroys the element before it is used.
    auto [current, level] = pending.back();
    pending.pop_back();
    if (IsAnd(*current) && current->Left() != nullptr && current->Right() != nullptr) {
      // Right pushed first: the operands come out in tree order.
      pending.emplace_back(current->Right(), level + 1);
      pending.emplace_back(current->Left(), level + 1);
      continue;
    }
    current->Depth = level;
    operands.push_back(current);
  }
}

TExpToken* TDataCursor::ChooseBetterCondition(TExpToken* a, TExpToken* b, bool estimate) {
  if (a == nullptr) return b;
  if (b == nullptr) return a;
  if (estimate && a->EstimatedCost != b->EstimatedCost) {
    // A cheaper b wins unless it would replace an indexed condition with an unindexed one: a at
    // level Full costing 2,800 stays ahead of b at None costing 2,000.
    return b->EstimatedCost < a->EstimatedCost && (b->OptimizeLevel != FilterLevelNone || a->OptimizeLevel == FilterLevelNone)
               ? b
               : a;
  }
  // Without estimates, or at equal cost, only a strictly higher level replaces a, so the earlier
  // operand wins a tie.
  const bool better = (a->OptimizeLevel == FilterLevelNone && b->OptimizeLevel != FilterLevelNone) ||
                      (a->OptimizeLevel == FilterLevelPartial && b->OptimizeLevel == FilterLevelFull);
  return better ? b : a;
}

// Moves the best operand of the chain to the left and as near the top as the better of the two
// sides allows, then does the same within each side. It relies on levels, and costs if estimate is
// set, already stored by OptimizeCondition.
bool TDataCursor::ReorderAndConditions(TExpToken& condition, bool estimate) {
  if (!IsAnd(condition) || condition.Left() == nullptr || condition.Right() == nullptr) return false;
  std::vector<TExpToken*> leftSide;
  std::vector<TExpToken*> rightSide;
  CollectAndOperands(*condition.Left(), 1, leftSide);
  CollectAndOperands(*condition.Right(), 1, rightSide);
  TExpToken* bestLeft = nullptr;
  TExpToken* bestRight = nullptr;
  for (TExpToken* operand : leftSide) bestLeft = ChooseBetterCondition(bestLeft, operand, estimate);
  for (TExpToken* operand : rightSide) bestRight = ChooseBetterCondition(bestRight, operand, estimate);
  const TExpToken* best = ChooseBetterCondition(bestLeft, bestRight, estimate);
  bool moved = false;
  if (best == bestLeft) {
    // The best operand is on the left but deeper than the right side's best. In (a AND b) AND c
    // with b best, the exchange gives (a AND c) AND b and the swap b AND (a AND c).
    if (bestRight->Depth < bestLeft->Depth) {
      ExchangeTokens(*bestLeft, *bestRight);
      SwapOperands(condition);
      moved = true;
    }
  } else {
    // The best operand is on the right. In a AND (b AND c) with c best, the exchange alone gives c
    // AND (b AND a); in (a AND b) AND c, swapping the sides gives c AND (a AND b).
    if (bestLeft->Depth < bestRight->Depth) ExchangeTokens(*bestLeft, *bestRight);
    else SwapOperands(condition);
    moved = true;
  }
  // Both calls are made before the results are combined: placed directly in the || expression, a
  // true value would skip the remaining sides. Each call collects its operands again, since the
  // exchange may have moved them.
  const bool movedLeft = ReorderAndConditions(*condition.Left(), estimate);
  const bool movedRight = ReorderAndConditions(*condition.Right(), estimate);
  return moved || movedLeft || movedRight;
}

}  // namespace tarn

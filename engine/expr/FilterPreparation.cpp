#include "engine/expr/FilterPreparation.h"

#include <cstring>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "engine/expr/ColumnTypeComparison.h"
#include "engine/expr/ExprTree.h"
#include "engine/expr/ExpressionVerifier.h"
#include "engine/expr/Operators.h"
#include "engine/expr/TokenValues.h"
#include "engine/expr/ValueConversion.h"

namespace tarn {

namespace {

bool IsComparison(TOpcode opcode) { return opcode >= op::Equal && opcode <= op::LessOrEqual; }

// The same case function applied to a column on one side and to anything
// on the other: the comparison can ignore case.
bool SameCaseFunctions(const TExpToken* fieldSide, const TExpToken* other) {
  return IsCaseFunctionOfField(fieldSide) && IsCaseFunction(other) && fieldSide->Opcode == other->Opcode;
}

TEvaluationContext WithoutRecord(const TEvaluationContext& context) {
  TEvaluationContext constantContext = context;
  constantContext.RecordBuffer = nullptr;
  return constantContext;
}

TExpTokenPtr TrueConstant() {
  auto token = std::make_unique<TExpToken>();
  token->Kind = tk::ConstantValue;
  token->Text = "TRUE";
  token->DataType = dt::Boolean;
  token->SubType = st::None;
  WriteTokenBoolean(*token, true);
  return token;
}

TExpTokenPtr NullConstant() {
  auto token = std::make_unique<TExpToken>();
  token->Kind = tk::ConstantValue;
  token->Text = "NULL";
  token->IsNull = true;
  return token;
}

// The comparison becomes TRUE = TRUE (every record) or TRUE <> TRUE (none).
void MakeConstantComparison(TExpToken& token, bool always) {
  token.Kind = tk::BinaryOperator;
  token.Opcode = always ? op::Equal : op::NotEqual;
  token.Text = always ? "=" : "<>";
  token.CompareLength = 0;
  token.IgnoreCase = false;
  token.ClearArguments();
  token.SetLeft(TrueConstant());
  token.SetRight(TrueConstant());
}

// Whether two values are equal under the comparison rules (false when
// either cannot be read).
bool SameValue(const TExpToken& a, const TExpToken& b, TLocaleId locale) {
  try {
    TExpToken result;
    result.DataType = dt::Boolean;
    ApplyBinaryOperator(op::Equal, a, b, result, locale);
    return TokenTruth(result);
  } catch (...) {
    return false;
  }
}

// A comparison of a field with a constant that the field's type cannot
// hold (2.7 for an integer, 70000 for a smallint, a timestamp within a day
// for a date) is decided in the field's type without changing its
// meaning: = holds for no record, <> for every record, and the ordering
// comparisons move to the nearest value the type holds (x < 2.7 is
// x <= 2). False, with the comparison unchanged, when the constant has no
// place among the type's values.
bool DecideInexactComparison(TExpToken& comparison, const TExpToken& fieldSide) {
  TRestatedComparison restated = RestateInColumnType(comparison.Opcode, fieldSide.DataType, *comparison.Right());
  switch (restated.Outcome) {
    case TRestatedOutcome::NoRecord: MakeConstantComparison(comparison, false); return true;
    case TRestatedOutcome::EveryRecord: MakeConstantComparison(comparison, true); return true;
    case TRestatedOutcome::Compare: {
      static constexpr const char* kTexts[] = {"", "", "", "=", "<>", ">", "<", ">=", "<="};
      comparison.Opcode = restated.Opcode;
      comparison.Text = kTexts[restated.Opcode];
      restated.Value->SubType = fieldSide.SubType;
      restated.Value->Scale = fieldSide.Scale;
      comparison.SetRight(std::move(restated.Value));
      return true;
    }
    default: return false;
  }
}

// Characters a String column (alone or under UPPER or LOWER) holds: its
// stored size less the terminating zero, two bytes a character for wide
// text. 0 when not known.
std::size_t ColumnCharacters(const TExpToken& fieldSide) {
  const TExpToken& column = IsCaseFunctionOfField(&fieldSide) ? *fieldSide.GetArgument(0) : fieldSide;
  if (column.Kind != tk::ColumnName || column.DataType != dt::String || column.Size() <= 1) return 0;
  const auto stored = static_cast<std::size_t>(column.Size()) - 1;
  return column.SubType == st::WideString ? stored / 2 : stored;
}

// A text constant (for a prefix comparison, the prefix) longer than the
// column beside it holds: no stored value equals it or begins with it.
bool TextExceedsColumn(const TExpToken& column, const TExpToken& constant) {
  if (constant.IsNull || constant.DataType != dt::String) return false;
  const std::size_t capacity = ColumnCharacters(column);
  return capacity > 0 && TokenText(constant).size() > capacity;
}

// The constant an operand without columns becomes beside Other: the value
// in Other's type when that keeps it unchanged, else in its own type (the
// comparison then runs in the wider type). Inexact is set in the latter case.
TExpTokenPtr FoldBeside(const TExpToken& other, const TExpToken& operand, const TEvaluationContext& context,
                        bool& inexact) {
  inexact = false;
  TExpTokenPtr own = FoldConstantOperand(operand, operand, context);
  if (own->IsNull || own->DataType == dt::String || own->DataType == other.DataType ||
      other.DataType == dt::Unknown || IsTextType(other.DataType)) {
    TExpTokenPtr folded = FoldConstantOperand(other, *own, context);
    // A text longer than the column holds is kept whole, so that it
    // matches no stored value; the flag keeps a key from being cut out of it.
    if (TextExceedsColumn(other, *folded)) folded->ConversionFailed = true;
    return folded;
  }
  TExpTokenPtr folded;
  try {
    folded = FoldConstantOperand(other, *own, context);
  } catch (...) {
    folded.reset();
  }
  if (folded && !folded->ConversionFailed && SameValue(*folded, *own, context.Locale)) return folded;
  inexact = true;
  own->ConversionFailed = true;
  return own;
}

// A string constant's trailing '*' run cut off, or the whole comparison
// decided when nothing remains.
void PrepareStringComparison(TExpToken& token, const TPrepareOptions& options) {
  TExpToken* constant = token.Right();
  if (constant == nullptr || constant->Kind != tk::ConstantValue || constant->DataType != dt::String) return;
  if (token.Opcode != op::Equal && token.Opcode != op::NotEqual) return;
  const std::string text(TokenText(*constant));
  const bool pattern = !constant->IsNull && IsTrailingWildcardPattern(text, '*', 0);
  if (!options.CaseInsensitive && !pattern) return;
  token.Kind = tk::CompareOperator;
  token.IgnoreCase = options.CaseInsensitive;
  token.CompareLength = 0;
  if (!pattern || options.NoPartialCompare) return;
  std::size_t kept = text.size();
  while (kept > 0 && text[kept - 1] == '*') --kept;
  if (kept == 0) {
    MakeConstantComparison(token, token.Opcode == op::Equal);
    return;
  }
  token.CompareLength = static_cast<std::int32_t>(kept);
  SetTokenText(*constant, std::string_view(text).substr(0, kept));
  if (token.Left() != nullptr) constant->ConversionFailed = TextExceedsColumn(*token.Left(), *constant);
}

// The LIKE pattern as literal characters before a trailing run of unescaped
// '%': nothing when the pattern is not of that form, holds '_' or ends in a
// lone escape character.
std::optional<std::string> LikePrefix(std::string_view pattern, char escape) {
  if (pattern.find('_') != std::string_view::npos) return std::nullopt;
  if (!IsTrailingWildcardPattern(pattern, '%', escape)) return std::nullopt;
  std::string prefix;
  std::size_t i = 0;
  for (; i < pattern.size(); ++i) {
    const char c = pattern[i];
    if (escape != 0 && c == escape) {
      if (i + 1 >= pattern.size()) return std::nullopt;
      prefix += pattern[++i];
    } else if (c == '%') {
      break;
    } else {
      prefix += c;
    }
  }
  for (; i < pattern.size(); ++i) {
    if (pattern[i] != '%') return std::nullopt;
  }
  return prefix;
}

// Calls Visit for each operand and argument of a token that the tree tests
// search: a unary operator's operand, both operands of binary and compare
// operators, all arguments of extended operators and functions.
template <typename Visit>
void ForEachSearchedOperand(const TExpToken& token, Visit&& visit) {
  switch (token.Kind) {
    case tk::UnaryOperator: visit(token.Left()); break;
    case tk::BinaryOperator:
    case tk::CompareOperator:
      visit(token.Left());
      visit(token.Right());
      break;
    case tk::ExtendedOperator:
    case tk::FunctionName:
      for (std::size_t i = 0; i < token.ArgumentCount(); ++i) visit(token.GetArgument(i));
      break;
    default: break;
  }
}

// Whether a token matching the predicate lies in the tree. Pending tokens
// are kept in a list: a chain such as a OR b OR c ... is as deep as it is
// long.
template <typename Predicate>
bool SearchTree(const TExpToken* tree, Predicate&& matches) {
  std::vector<const TExpToken*> pending{tree};
  while (!pending.empty()) {
    const TExpToken* token = pending.back();
    pending.pop_back();
    if (token == nullptr) continue;
    if (matches(*token)) return true;
    ForEachSearchedOperand(*token, [&pending](const TExpToken* operand) { pending.push_back(operand); });
  }
  return false;
}

// The tokens of a tree that hold a column, found in one pass: preparation
// asks it of every operand, and a search for each would cost the square of
// a long chain's length.
class TFieldHolders {
 public:
  explicit TFieldHolders(const TExpToken& tree) {
    // Each token is visited twice: to list its operands, then, once they are
    // decided, to decide itself.
    std::vector<std::pair<const TExpToken*, bool>> pending{{&tree, false}};
    while (!pending.empty()) {
      const auto [token, operandsDecided] = pending.back();
      pending.pop_back();
      if (!operandsDecided) {
        pending.emplace_back(token, true);
        ForEachSearchedOperand(*token, [&pending](const TExpToken* operand) {
          if (operand != nullptr) pending.emplace_back(operand, false);
        });
        continue;
      }
      bool holds = token->Kind == tk::ColumnName;
      ForEachSearchedOperand(*token, [&](const TExpToken* operand) { holds = holds || Holds(operand); });
      if (holds) FHolders.insert(token);
    }
  }

  bool Holds(const TExpToken* token) const { return token != nullptr && FHolders.contains(token); }

 private:
  std::unordered_set<const TExpToken*> FHolders;
};

// One preparation of a tree: the evaluation context and options with which
// constant parts are computed, and which tokens of the input hold columns.
class TPreparation {
 public:
  TPreparation(const TExpToken& tree, const TEvaluationContext& context, const TPrepareOptions& options)
      : FContext(WithoutRecord(context)), FOptions(options), FHolders(tree) {}

  TExpTokenPtr Prepare(const TExpToken& token) {
    switch (token.Kind) {
      case tk::UnaryOperator: {
        if (!HoldsField(token.Left())) return FoldConstantOperand(token, token, FContext);
        TExpTokenPtr copy = CopyToken(token);
        copy->SetLeft(Prepare(*token.Left()));
        return copy;
      }
      case tk::BinaryOperator: {
        if (!IsComparison(token.Opcode)) return PrepareChain(token);
        TExpTokenPtr copy = CopyToken(token);
        PrepareComparison(token, *copy);
        return copy;
      }
      case tk::ExtendedOperator: {
        TExpTokenPtr copy = CopyToken(token);
        switch (token.Opcode) {
          case op::Like:
          case op::NotLike: PrepareLike(token, *copy); break;
          case op::InList:
          case op::NotInList:
          case op::Between:
          case op::NotBetween: PrepareListOrRange(token, *copy); break;
          default:
            for (std::size_t i = 0; i < token.ArgumentCount(); ++i) {
              const TExpToken* argument = token.GetArgument(i);
              copy->SetArgument(i, argument != nullptr ? Prepare(*argument) : nullptr);
            }
            break;
        }
        return copy;
      }
      case tk::ColumnName:
      case tk::ConstantValue:
      case tk::Unnamed: return CopyToken(token);
      case tk::FunctionName: {
        TExpTokenPtr copy = CopyToken(token);
        PrepareArguments(token, *copy);
        return copy;
      }
      default: return nullptr;
    }
  }

 private:
  bool HoldsField(const TExpToken* token) const { return FHolders.Holds(token); }

  // A chain such as a OR b OR c ... or a + b + c ... is as deep as it is
  // long: its left operands that hold a column are walked in a loop, and
  // the copy is built from the innermost link out, each link's left operand
  // before its right one.
  TExpTokenPtr PrepareChain(const TExpToken& top) {
    std::vector<const TExpToken*> chain{&top};
    for (;;) {
      const TExpToken* left = chain.back()->Left();
      if (left == nullptr || left->Kind != tk::BinaryOperator || IsComparison(left->Opcode) || !HoldsField(left)) break;
      chain.push_back(left);
    }
    TExpTokenPtr prepared = PrepareOrFold(chain.back()->Left());
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
      TExpTokenPtr copy = CopyToken(**it);
      copy->SetLeft(std::move(prepared));
      copy->SetRight(PrepareOrFold((*it)->Right()));
      prepared = std::move(copy);
    }
    return prepared;
  }

  // Each argument of a token: prepared when it holds a column (or is a list
  // of a CASE, whose items are prepared one by one), else folded into a
  // constant of its own type.
  void PrepareArguments(const TExpToken& source, TExpToken& copy, std::size_t first = 0) {
    for (std::size_t i = first; i < source.ArgumentCount(); ++i) {
      const TExpToken* argument = source.GetArgument(i);
      if (argument == nullptr) {
        copy.SetArgument(i, nullptr);
      } else if (HoldsField(argument) ||
                 (argument->Kind == tk::FunctionName &&
                  (argument->Opcode == op::CaseWhenList || argument->Opcode == op::CaseThenList))) {
        copy.SetArgument(i, Prepare(*argument));
      } else {
        copy.SetArgument(i, FoldConstantOperand(*argument, *argument, FContext));
      }
    }
  }

  TExpTokenPtr PrepareOrFold(const TExpToken* operand) {
    if (operand == nullptr) return nullptr;
    if (HoldsField(operand)) return Prepare(*operand);
    return FoldConstantOperand(*operand, *operand, FContext);
  }

  void PrepareComparison(const TExpToken& source, TExpToken& copy) {
    if (SameCaseFunctions(source.Left(), source.Right())) copy.IgnoreCase = true;
    if (source.Left() != nullptr) copy.SetLeft(Prepare(*source.Left()));
    const TExpToken* right = source.Right();
    if (right == nullptr) return;
    if (HoldsField(right) || source.Left() == nullptr) {
      copy.SetRight(Prepare(*right));
    } else {
      bool inexact = false;
      copy.SetRight(FoldBeside(*source.Left(), *right, FContext, inexact));
      if (inexact && !copy.Right()->IsNull &&
          CanRestateInColumnType(source.Left()->DataType, copy.Right()->DataType) &&
          DecideInexactComparison(copy, *source.Left())) {
        return;
      }
    }
    PrepareStringComparison(copy, FOptions);
  }

  void PrepareLike(const TExpToken& source, TExpToken& copy) {
    const TExpToken* value = source.GetArgument(0);
    const TExpToken* pattern = source.GetArgument(1);
    if (SameCaseFunctions(value, pattern)) copy.IgnoreCase = true;
    if (value != nullptr) copy.SetArgument(0, Prepare(*value));
    if (pattern != nullptr) {
      if (HoldsField(pattern) || value == nullptr) {
        copy.SetArgument(1, Prepare(*pattern));
      } else {
        copy.SetArgument(1, FoldConstantOperand(*value, *pattern, FContext));
      }
    }
    char escape = 0;
    if (const TExpToken* escapeArgument = source.GetArgument(2)) {
      copy.SetArgument(2, PrepareOrFold(escapeArgument));
      const TExpToken* prepared = copy.GetArgument(2);
      // Only a constant escape character is known before the records are.
      if (prepared == nullptr || prepared->Kind != tk::ConstantValue) return;
      const std::string_view text = TokenText(*prepared);
      escape = text.empty() ? 0 : text.front();
    }
    TExpToken* preparedPattern = copy.GetArgument(1);
    if (copy.GetArgument(0) == nullptr || preparedPattern == nullptr ||
        preparedPattern->Kind != tk::ConstantValue || preparedPattern->DataType != dt::String ||
        preparedPattern->IsNull) {
      return;
    }
    const std::optional<std::string> prefix = LikePrefix(TokenText(*preparedPattern), escape);
    if (!prefix) return;
    const bool like = source.Opcode == op::Like;
    TExpTokenPtr left = copy.TakeArgument(0);
    TExpTokenPtr right = copy.TakeArgument(1);
    copy.ClearArguments();
    if (prefix->empty()) {
      // Every text matches '%', a NULL one none: IS NOT NULL (IS NULL for NOT LIKE).
      copy.Kind = tk::BinaryOperator;
      copy.Opcode = like ? op::NotEqual : op::Equal;
      copy.Text = like ? "<>" : "=";
      copy.IgnoreCase = false;
      copy.SetLeft(std::move(left));
      copy.SetRight(NullConstant());
      return;
    }
    copy.Kind = tk::CompareOperator;
    copy.Opcode = like ? op::Equal : op::NotEqual;
    copy.Text = like ? "=" : "<>";
    copy.CompareLength = static_cast<std::int32_t>(prefix->size());
    SetTokenText(*right, *prefix);
    right->ConversionFailed = TextExceedsColumn(*left, *right);
    copy.SetLeft(std::move(left));
    copy.SetRight(std::move(right));
  }

  void PrepareListOrRange(const TExpToken& source, TExpToken& copy) {
    const TExpToken* value = source.GetArgument(0);
    if (IsCaseFunctionOfField(value) && source.ArgumentCount() > 1) {
      bool all = true;
      for (std::size_t i = 1; i < source.ArgumentCount() && all; ++i) {
        const TExpToken* item = source.GetArgument(i);
        all = IsCaseFunction(item) && item->Opcode == value->Opcode;
      }
      if (all) copy.IgnoreCase = true;
    }
    if (value != nullptr) copy.SetArgument(0, Prepare(*value));
    for (std::size_t i = 1; i < source.ArgumentCount(); ++i) {
      const TExpToken* item = source.GetArgument(i);
      if (item == nullptr) {
        copy.SetArgument(i, nullptr);
      } else if (HoldsField(item) || value == nullptr) {
        copy.SetArgument(i, Prepare(*item));
      } else {
        bool inexact = false;
        copy.SetArgument(i, FoldBeside(*value, *item, FContext, inexact));
      }
    }
  }

  const TEvaluationContext FContext;
  const TPrepareOptions& FOptions;
  TFieldHolders FHolders;
};

bool IsAncestor(const TExpToken* ancestor, const TExpToken* token) {
  for (const TExpToken* p = token->Parent; p != nullptr; p = p->Parent) {
    if (p == ancestor) return true;
  }
  return false;
}

// The type a folded constant takes: that of the token it stands beside.
struct TConstantType {
  TEngineDataType DataType;
  TEngineSubType SubType;
  std::uint8_t Scale;
  std::int32_t Size;
};

TConstantType ConstantTypeOf(const TExpToken& typeToken) {
  return {typeToken.DataType, typeToken.SubType, typeToken.Scale, typeToken.Size()};
}

// Converts the value constant holds to type, as FoldConstantOperand tells.
void ConvertConstant(TExpToken& constant, const TConstantType& type) {
  const TEngineDataType target = type.DataType;
  if (constant.DataType == target || target == dt::Unknown) return;
  if (constant.DataType == dt::String) {
    // An empty text is NULL, also beside a field of another type.
    if (!constant.IsNull || IsTextType(target)) return;
  }
  const std::int32_t targetSize =
      type.Size > 0 ? type.Size : static_cast<std::int32_t>(GetMaxValueSize(target, type.SubType));
  if (!constant.IsNull) {
    std::vector<std::uint8_t> converted(
        std::max<std::size_t>(GetMaxValueSize(target, type.SubType), static_cast<std::size_t>(targetSize)), 0);
    bool clamped = false;
    const TValueFormat format{target, static_cast<std::uint16_t>(std::min(targetSize, 0xFFFF)), type.Scale};
    ConvertValueClamped(constant.DataType, constant.Value(), format, converted.data(), clamped);
    constant.SetDataSize(targetSize);
    std::memcpy(constant.Value(), converted.data(), static_cast<std::size_t>(targetSize));
    if (clamped) constant.ConversionFailed = true;
  } else {
    constant.SetDataSize(targetSize);
    ZeroTokenValue(constant);
  }
  constant.DataType = target;
  constant.SubType = type.SubType;
  constant.Scale = type.Scale;
}

}  // namespace

TExpTokenPtr FoldConstantOperand(const TExpToken& typeToken, const TExpToken& operand,
                                 const TEvaluationContext& context) {
  auto constant = std::make_unique<TExpToken>();
  constant->Kind = tk::ConstantValue;
  constant->Line = operand.Line;
  constant->Column = operand.Column;
  {
    // Evaluated on a copy: the input tree keeps its values.
    TExpTokenPtr work = CopyExpression(&operand);
    EvaluateExpression(*work, context);
    constant->AssignValue(*work);
  }
  ConvertConstant(*constant, ConstantTypeOf(typeToken));
  return constant;
}

void RefreshConstantOperand(TExpToken& constant, const TExpToken& operand, TExpTokenPtr& work,
                            const TEvaluationContext& context) {
  // The type is the constant's own, taken before its value is replaced.
  const TConstantType type = ConstantTypeOf(constant);
  // A single column or parameter is evaluated from its source every time;
  // a larger expression afresh from its copy.
  if (work == nullptr || !operand.IsLeaf()) work = CopyExpression(&operand);
  EvaluateExpression(*work, context);
  constant.AssignValue(*work);
  ConvertConstant(constant, type);
}

TExpTokenPtr PrepareExpression(const TExpToken& token, const TEvaluationContext& context,
                               const TPrepareOptions& options) {
  return TPreparation(token, context, options).Prepare(token);
}

bool IsTrailingWildcardPattern(std::string_view pattern, char wildcard, char escape) {
  if (pattern.empty()) return false;
  if (escape == wildcard) escape = 0;
  bool inRun = false;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const char c = pattern[i];
    if (escape != 0 && c == escape) {
      if (inRun || i + 1 >= pattern.size()) return false;
      ++i;
    } else if (c == wildcard) {
      inRun = true;
    } else if (inRun) {
      return false;
    }
  }
  return inRun;
}

void MirrorComparisonOperator(TExpToken& token) {
  switch (token.Opcode) {
    case op::Greater: token.Opcode = op::Less; token.Text = "<"; break;
    case op::Less: token.Opcode = op::Greater; token.Text = ">"; break;
    case op::GreaterOrEqual: token.Opcode = op::LessOrEqual; token.Text = "<="; break;
    case op::LessOrEqual: token.Opcode = op::GreaterOrEqual; token.Text = ">="; break;
    default: break;
  }
}

TExpToken& SwapOperands(TExpToken& token) {
  TExpTokenPtr left = token.TakeLeft();
  TExpTokenPtr right = token.TakeRight();
  token.SetLeft(std::move(right));
  token.SetRight(std::move(left));
  return token;
}

void TransposeComparison(TExpToken& token) {
  MirrorComparisonOperator(token);
  SwapOperands(token);
}

void ExchangeTokens(TExpToken& a, TExpToken& b) {
  TExpToken* parentA = a.Parent;
  TExpToken* parentB = b.Parent;
  if (&a == &b || parentA == nullptr || parentB == nullptr) return;
  if (IsAncestor(&a, &b) || IsAncestor(&b, &a)) return;
  const bool aLeft = parentA->Left() == &a;
  const bool bLeft = parentB->Left() == &b;
  if (!aLeft && parentA->Right() != &a) return;
  if (!bLeft && parentB->Right() != &b) return;
  if (parentA == parentB) {
    SwapOperands(*parentA);
    return;
  }
  TExpTokenPtr ownedA = aLeft ? parentA->TakeLeft() : parentA->TakeRight();
  TExpTokenPtr ownedB = bLeft ? parentB->TakeLeft() : parentB->TakeRight();
  if (aLeft) {
    parentA->SetLeft(std::move(ownedB));
  } else {
    parentA->SetRight(std::move(ownedB));
  }
  if (bLeft) {
    parentB->SetLeft(std::move(ownedA));
  } else {
    parentB->SetRight(std::move(ownedA));
  }
}

void AddAndCondition(TExpTokenPtr& condition, TExpTokenPtr newCondition) {
  if (!condition) {
    condition = std::move(newCondition);
    return;
  }
  auto conjunction = std::make_unique<TExpToken>();
  conjunction->Text = "AND";
  conjunction->Kind = tk::BinaryOperator;
  conjunction->Opcode = op::And;
  conjunction->DataType = dt::Boolean;
  conjunction->SetDataSize(2);
  conjunction->SetLeft(std::move(condition));
  conjunction->SetRight(std::move(newCondition));
  condition = std::move(conjunction);
}

bool ContainsNotOperator(const TExpToken* tree) {
  // A unary operator answers by itself: the operand of a sign is not searched.
  std::vector<const TExpToken*> pending{tree};
  while (!pending.empty()) {
    const TExpToken* token = pending.back();
    pending.pop_back();
    if (token == nullptr) continue;
    if (token->Kind == tk::UnaryOperator) {
      if (token->Opcode == op::Not) return true;
      continue;
    }
    ForEachSearchedOperand(*token, [&pending](const TExpToken* operand) { pending.push_back(operand); });
  }
  return false;
}

bool ContainsFieldReference(const TExpToken* tree) {
  return SearchTree(tree, [](const TExpToken& t) { return t.Kind == tk::ColumnName; });
}

bool ContainsNonAggregateField(const TExpToken* tree) {
  std::vector<const TExpToken*> pending{tree};
  while (!pending.empty()) {
    const TExpToken* token = pending.back();
    pending.pop_back();
    if (token == nullptr) continue;
    if (token->Kind == tk::ColumnName) return true;
    if (token->Kind == tk::FunctionName && token->Opcode >= op::Sum && token->Opcode <= op::StdDev) continue;
    ForEachSearchedOperand(*token, [&pending](const TExpToken* operand) { pending.push_back(operand); });
  }
  return false;
}

bool ContainsConstant(const TExpToken* tree) {
  return SearchTree(tree, [](const TExpToken& t) { return t.Kind == tk::ConstantValue; });
}

bool ContainsTextSearch(const TExpToken* tree) {
  return SearchTree(tree, [](const TExpToken& t) { return t.Kind == tk::FunctionName && t.Opcode == op::TextSearch; });
}

}  // namespace tarn

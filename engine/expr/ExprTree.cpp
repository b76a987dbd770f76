#include "engine/expr/ExprTree.h"

#include <utility>
#include <vector>

#include "engine/expr/ExprText.h"

namespace tarn {

namespace {

// Every routine here walks trees with a list of pending tokens instead of
// calling itself: a chain such as a OR b OR c ... is a tree as deep as it is
// long, and its length is bounded only by the parser's token limit.

bool IsOperatorWithOperands(const TExpToken& token) {
  return token.Kind == tk::BinaryOperator || token.Kind == tk::CompareOperator;
}

}  // namespace

TExpTokenPtr CopyToken(const TExpToken& token) {
  auto copy = std::make_unique<TExpToken>();
  copy->Assign(token);
  copy->Line = token.Line;
  copy->Column = token.Column;
  copy->BoundExpression = token.BoundExpression;
  return copy;
}

std::size_t CountTokens(const TExpToken* tree) {
  std::size_t count = 0;
  std::vector<const TExpToken*> pending{tree};
  while (!pending.empty()) {
    const TExpToken* token = pending.back();
    pending.pop_back();
    if (token == nullptr) continue;
    ++count;
    pending.push_back(token->Left());
    pending.push_back(token->Right());
    for (std::size_t i = 0; i < token->ArgumentCount(); ++i) pending.push_back(token->GetArgument(i));
  }
  return count;
}

TExpTokenPtr CopyExpression(const TExpToken* tree) {
  if (tree == nullptr) return nullptr;
  TExpTokenPtr root = CopyToken(*tree);
  // Source tokens whose copies still lack their operands and arguments.
  std::vector<std::pair<const TExpToken*, TExpToken*>> pending{{tree, root.get()}};
  while (!pending.empty()) {
    const auto [source, copy] = pending.back();
    pending.pop_back();
    if (const TExpToken* left = source->Left()) {
      copy->SetLeft(CopyToken(*left));
      pending.emplace_back(left, copy->Left());
    }
    if (const TExpToken* right = source->Right()) {
      copy->SetRight(CopyToken(*right));
      pending.emplace_back(right, copy->Right());
    }
    for (std::size_t i = 0; i < source->ArgumentCount(); ++i) {
      const TExpToken* argument = source->GetArgument(i);
      copy->SetArgument(i, argument != nullptr ? CopyToken(*argument) : nullptr);
      if (argument != nullptr) pending.emplace_back(argument, copy->GetArgument(i));
    }
  }
  return root;
}

void FreeExpression(TExpTokenPtr& tree) { tree.reset(); }

bool SameExpression(const TExpToken* a, const TExpToken* b) {
  // Two trees are equal when every pair of tokens at the same place is: both
  // absent, or both present with equal tokens and as many arguments.
  std::vector<std::pair<const TExpToken*, const TExpToken*>> pending{{a, b}};
  while (!pending.empty()) {
    const auto [x, y] = pending.back();
    pending.pop_back();
    if (x == nullptr || y == nullptr) {
      if (x != y) return false;
      continue;
    }
    if (x->ArgumentCount() != y->ArgumentCount() || !x->SameToken(*y)) return false;
    pending.emplace_back(x->Left(), y->Left());
    pending.emplace_back(x->Right(), y->Right());
    for (std::size_t i = 0; i < x->ArgumentCount(); ++i) pending.emplace_back(x->GetArgument(i), y->GetArgument(i));
  }
  return true;
}

TExpToken* FindFieldToken(const TExpToken* tree) {
  // Depth first: an operand or argument is searched before the ones after it.
  std::vector<const TExpToken*> pending{tree};
  while (!pending.empty()) {
    const TExpToken* token = pending.back();
    pending.pop_back();
    if (token == nullptr) continue;
    switch (token->Kind) {
      case tk::ColumnName:
        return const_cast<TExpToken*>(token);
      case tk::UnaryOperator:
        pending.push_back(token->Left());
        break;
      case tk::BinaryOperator:
      case tk::CompareOperator:
        pending.push_back(token->Right());
        pending.push_back(token->Left());
        break;
      case tk::ExtendedOperator:
      case tk::FunctionName:
        for (std::size_t i = token->ArgumentCount(); i > 0; --i) pending.push_back(token->GetArgument(i - 1));
        break;
      default:
        break;
    }
  }
  return nullptr;
}

const TExpToken* FindLastToken(const TExpToken* tree) {
  if (tree == nullptr) return nullptr;
  switch (tree->Kind) {
    case tk::UnaryOperator:
      return tree->Left() != nullptr ? FindLastToken(tree->Left()) : tree;
    case tk::BinaryOperator:
    case tk::CompareOperator: {
      // Down the chain of left operands, then back up comparing each
      // answer with that of the right operand beside it.
      std::vector<const TExpToken*> chain{tree};
      while (chain.back()->Left() != nullptr && IsOperatorWithOperands(*chain.back()->Left())) {
        chain.push_back(chain.back()->Left());
      }
      const TExpToken* last = FindLastToken(chain.back()->Left());
      for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        const TExpToken* right = FindLastToken((*it)->Right());
        if (last == nullptr) {
          last = right != nullptr ? right : *it;
        } else if (right != nullptr) {
          const bool leftLater =
              last->Line > right->Line || (last->Line == right->Line && last->Column > right->Column);
          if (!leftLater) last = right;
        }
      }
      return last;
    }
    default:
      return tree;
  }
}

TOpcode AggregateOpcode(std::string_view name) {
  static constexpr struct {
    std::string_view Name;
    TOpcode Opcode;
  } kAggregates[] = {{"SUM", op::Sum}, {"RUNSUM", op::RunSum}, {"COUNT", op::Count}, {"MIN", op::Min},
                     {"MAX", op::Max}, {"AVG", op::Avg},       {"STDDEV", op::StdDev}};
  for (const auto& aggregate : kAggregates) {
    if (SameTextIgnoringCase(name, aggregate.Name)) return aggregate.Opcode;
  }
  return op::None;
}

bool IsAggregateCall(const TExpToken& token) {
  return token.Kind == tk::FunctionName && token.Opcode >= op::Sum && token.Opcode <= op::StdDev;
}

bool ContainsAggregate(const TExpToken* tree) {
  std::vector<const TExpToken*> pending{tree};
  while (!pending.empty()) {
    const TExpToken* token = pending.back();
    pending.pop_back();
    if (token == nullptr) continue;
    if (IsAggregateCall(*token)) return true;
    pending.push_back(token->Left());
    pending.push_back(token->Right());
    for (std::size_t i = 0; i < token->ArgumentCount(); ++i) pending.push_back(token->GetArgument(i));
  }
  return false;
}

}  // namespace tarn

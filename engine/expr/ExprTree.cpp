#include "engine/expr/ExprTree.h"

#include "engine/expr/ExprText.h"

namespace tarn {

TExpTokenPtr CopyExpression(const TExpToken* tree) {
  if (tree == nullptr) return nullptr;
  auto copy = std::make_unique<TExpToken>();
  copy->Assign(*tree);
  copy->Line = tree->Line;
  copy->Column = tree->Column;
  copy->BoundExpression = tree->BoundExpression;
  copy->SetLeft(CopyExpression(tree->Left()));
  copy->SetRight(CopyExpression(tree->Right()));
  for (std::size_t i = 0; i < tree->ArgumentCount(); ++i) {
    copy->SetArgument(i, CopyExpression(tree->GetArgument(i)));
  }
  return copy;
}

void FreeExpression(TExpTokenPtr& tree) { tree.reset(); }

bool SameExpression(const TExpToken* a, const TExpToken* b) {
  if (a == nullptr || b == nullptr) return a == b;
  if (!SameExpression(a->Left(), b->Left())) return false;
  if (!SameExpression(a->Right(), b->Right())) return false;
  if (a->ArgumentCount() != b->ArgumentCount()) return false;
  if (a->ArgumentCount() == 0) return a->SameToken(*b);
  for (std::size_t i = 0; i < a->ArgumentCount(); ++i) {
    if (!SameExpression(a->GetArgument(i), b->GetArgument(i))) return false;
    if (!a->SameToken(*b)) return false;
  }
  return true;
}

TExpToken* FindFieldToken(const TExpToken* tree) {
  if (tree == nullptr) return nullptr;
  switch (tree->Kind) {
    case tk::ColumnName:
      return const_cast<TExpToken*>(tree);
    case tk::UnaryOperator:
      return FindFieldToken(tree->Left());
    case tk::BinaryOperator:
    case tk::CompareOperator:
      if (TExpToken* found = FindFieldToken(tree->Left())) return found;
      return FindFieldToken(tree->Right());
    case tk::ExtendedOperator:
    case tk::FunctionName:
      for (std::size_t i = 0; i < tree->ArgumentCount(); ++i) {
        if (TExpToken* found = FindFieldToken(tree->GetArgument(i))) return found;
      }
      return nullptr;
    default:
      return nullptr;
  }
}

const TExpToken* FindLastToken(const TExpToken* tree) {
  if (tree == nullptr) return nullptr;
  switch (tree->Kind) {
    case tk::UnaryOperator:
      return tree->Left() != nullptr ? FindLastToken(tree->Left()) : tree;
    case tk::BinaryOperator:
    case tk::CompareOperator: {
      const TExpToken* left = FindLastToken(tree->Left());
      const TExpToken* right = FindLastToken(tree->Right());
      if (left == nullptr) return right != nullptr ? right : tree;
      if (right == nullptr) return left;
      const bool leftLater = left->Line > right->Line || (left->Line == right->Line && left->Column > right->Column);
      return leftLater ? left : right;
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

bool ContainsAggregate(const TExpToken* tree) {
  if (tree == nullptr) return false;
  if (tree->Kind == tk::FunctionName && tree->Opcode >= op::Sum && tree->Opcode <= op::StdDev) return true;
  if (ContainsAggregate(tree->Left()) || ContainsAggregate(tree->Right())) return true;
  for (std::size_t i = 0; i < tree->ArgumentCount(); ++i) {
    if (ContainsAggregate(tree->GetArgument(i))) return true;
  }
  return false;
}

}  // namespace tarn

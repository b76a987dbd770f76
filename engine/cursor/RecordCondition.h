// TRecordCondition: a prepared condition tested on record images of one
// table, one call per record. The links of its AND chain that compare a
// text, integer, date or time column of the table with a constant of their
// kind are decided straight from the record's bytes, integers, dates and
// times as whole numbers and texts by their bytes where the locale has no
// collation of its own; every other link is evaluated as the evaluator
// evaluates it, in the evaluator's order (an AND reads its right operand
// first and stops at a false one), so that the outcome, and any error a
// link raises, stay what a walk of the whole tree gives.
//
//   TRecordCondition condition(cursor, tree, context.Locale, ownsColumn);
//   if (condition.Compiled()) passes = condition.Holds(record, context);
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/expr/Evaluator.h"
#include "engine/expr/ExpToken.h"
#include "engine/storage/FieldDescriptor.h"

namespace tarn {

class TDataCursor;

// The links of the AND chain a tree is, left to right (the tree itself when
// it is none).
void CollectConjuncts(TExpToken& token, std::vector<TExpToken*>& links);

class TRecordCondition {
 public:
  // Whether a column token reads the record images the condition is
  // tested on (a block's source table may stand beside others).
  using TColumnTest = std::function<bool(const TExpToken& column)>;

  // Tree: the prepared condition, which outlives this object and keeps its
  // shape; locale: the locale its texts compare in.
  TRecordCondition(const TDataCursor& cursor, TExpToken& tree, TLocaleId locale, const TColumnTest& ownsColumn = {});
  ~TRecordCondition();
  TRecordCondition(const TRecordCondition&) = delete;
  TRecordCondition& operator=(const TRecordCondition&) = delete;

  // Some link is decided from the record's bytes; otherwise the tree is
  // better evaluated as it is.
  bool Compiled() const { return FCompiled; }
  // Whether the tree holds on record (an image of the cursor's table);
  // context evaluates the other links on the same image.
  bool Holds(std::span<const std::uint8_t> record, const TEvaluationContext& context);

 private:
  enum class TLinkKind : std::uint8_t { Evaluated, Text, Integer };
  struct TLink {
    TLinkKind Kind = TLinkKind::Evaluated;
    TExpToken* Token = nullptr;
    TOpcode Opcode = 0;
    // A compare-operator link: equality over a partial length, or without
    // regard to case.
    bool Partial = false;
    std::int32_t CompareLength = 0;
    bool IgnoreCase = false;
    TFieldDescriptor Field;
    // The column read into for an integer link, of the column's type.
    std::unique_ptr<TExpToken> Column;
    std::string Constant;
    std::int64_t Integer = 0;
  };

  void AddLink(TExpToken& token, const TColumnTest& ownsColumn);
  bool LinkHolds(TLink& link, std::span<const std::uint8_t> record, const TEvaluationContext& context);
  bool TextHolds(const TLink& link, std::span<const std::uint8_t> record);
  bool IntegerHolds(TLink& link, std::span<const std::uint8_t> record);
  // -1, 0 or 1: the text against the link's constant as the evaluator
  // compares texts.
  int CompareText(const TLink& link, const std::uint8_t* text, std::size_t length, bool ignoreCase,
                  std::int32_t limit);

  const TDataCursor& FCursor;
  TExpToken& FTree;
  TLocaleId FLocale;
  // The locale compares texts by their bytes (no collation of its own).
  bool FByteOrder = false;
  bool FCompiled = false;
  // The AND chain's links, left to right.
  std::vector<TLink> FLinks;
  std::string FScratch;
};

}  // namespace tarn

// Flat operator chains as long as the token limit allows (a OR b OR c ...,
// a + b + c ..., texts joined by ||) are no nesting: they parse, type-check,
// prepare, evaluate, copy, compare, turn back into text and are freed on a
// thread with a small stack, so no routine may recurse once per link.
#include <pthread.h>

#include <exception>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "EvalTestSupport.h"
#include "ParserTestSupport.h"
#include "engine/expr/ExprText.h"
#include "engine/expr/ExprTree.h"
#include "engine/expr/ExpressionToText.h"
#include "engine/expr/ExpressionVerifier.h"
#include "engine/expr/FilterPreparation.h"

namespace tarn::testing {
namespace {
namespace BELVANE_UNITY_ID {

// Far below the 8 MiB of the main thread: a walk that recursed once per
// link of a 25,000-link chain would overflow it, sanitizer build or not.
constexpr std::size_t kSmallStack = 256 * 1024;

// Runs Body on a thread with a small stack and passes its exception on.
void RunOnSmallStack(const std::function<void()>& body) {
  struct TCall {
    const std::function<void()>* Body;
    std::exception_ptr Error;
  } call{&body, nullptr};
  pthread_attr_t attributes;
  ASSERT_EQ(pthread_attr_init(&attributes), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attributes, kSmallStack), 0);
  pthread_t thread;
  const int created = pthread_create(
      &thread, &attributes,
      [](void* argument) -> void* {
        auto* running = static_cast<TCall*>(argument);
        try {
          (*running->Body)();
        } catch (...) {
          running->Error = std::current_exception();
        }
        return nullptr;
      },
      &call);
  pthread_attr_destroy(&attributes);
  ASSERT_EQ(created, 0);
  ASSERT_EQ(pthread_join(thread, nullptr), 0);
  if (call.Error) std::rethrow_exception(call.Error);
}

bool ResolveColumn(const TExprOwner&, TExpToken& column) {
  if (SameTextIgnoringCase(column.Name, "Name")) {
    column.DataType = dt::String;
    column.SetDataSize(31);
  } else if (SameTextIgnoringCase(column.Name, "Amount")) {
    column.DataType = dt::Integer;
    column.SetDataSize(4);
  } else {
    return false;
  }
  column.FieldNumber = column.Name == "Name" ? 1 : 2;
  return true;
}

void Verify(TExpToken& tree) {
  TExpressionVerifier verifier;
  verifier.ErrorCode = err::FilterError;
  verifier.TableName = "customer";
  verifier.ContextText = "filter expression";
  verifier.SetFieldCallback({}, ResolveColumn);
  verifier.Verify(tree, {.ConvertConditions = true, .AllowNull = true});
}

TTestRecord Record(std::int32_t amount, const std::string& name) {
  TTestRecord record;
  record.Set("Amount", IntC(amount)).Set("Name", StrC(name));
  return record;
}

// The terms of a chain joined by Link.
std::string Join(int count, const std::string& link, const std::function<std::string(int)>& term) {
  std::string text = term(0);
  for (int i = 1; i < count; ++i) text += link + term(i);
  return text;
}

struct TChain {
  const char* Name;
  std::string Text;
  // Records with the outcome the condition gives for each.
  std::vector<std::pair<TTestRecord, bool>> Records;
  // Whether the prepared tree writes back as the text (no constant in it is
  // rewritten).
  bool PreparedTextUnchanged;
};

std::vector<TChain> Chains() {
  std::vector<TChain> chains;
  // 24,999 comparisons, the only true one (for Amount 0) innermost.
  chains.push_back({"OR chain",
                    Join(24999, " OR ", [](int i) { return "Amount = " + std::to_string(i); }),
                    {},
                    true});
  chains.back().Records.emplace_back(Record(0, "a"), true);
  chains.back().Records.emplace_back(Record(24998, "a"), true);
  chains.back().Records.emplace_back(Record(-1, "a"), false);
  chains.push_back({"AND chain",
                    Join(24999, " AND ", [](int i) { return "Amount <> " + std::to_string(i); }),
                    {},
                    true});
  chains.back().Records.emplace_back(Record(-1, "a"), true);
  chains.back().Records.emplace_back(Record(0, "a"), false);
  // Left associative: Amount - 1 + 2 adds 1, Amount - (1 + 2) would take 3.
  chains.push_back({"+ chain",
                    "Amount" + Join(24998, "", [](int) { return std::string(" - 1 + 2"); }) + " = 25001",
                    {},
                    true});
  chains.back().Records.emplace_back(Record(3, "a"), true);
  chains.back().Records.emplace_back(Record(4, "a"), false);
  // Empty literals are NULL texts, which join as nothing. Every + token
  // holds the text joined up to it, so mostly empty terms keep the chain's
  // memory small.
  chains.push_back({"concatenation",
                    "Name" + Join(49996, "", [](int i) { return std::string(i % 10000 == 9999 ? " || 'x'" : " || ''"); }) +
                        " = 'Smithxxxx'",
                    {},
                    false});
  chains.back().Records.emplace_back(Record(0, "Smith"), true);
  chains.back().Records.emplace_back(Record(0, "Smit"), false);
  chains.push_back({"comparison mix",
                    Join(2400, " OR ",
                         [](int i) {
                           const std::string k = std::to_string(i);
                           return "Amount BETWEEN " + k + " + 1 AND " + k + " - 1 OR Name LIKE 'q%' OR NOT Name <> 'w'" +
                                  " OR Amount = " + k + " OR Amount > " + k + " AND Name <> 'z' OR Amount * 2 - " + k +
                                  " <= 0 - " + k;
                         }),
                    {},
                    false});
  chains.back().Records.emplace_back(Record(7, "z"), true);
  chains.back().Records.emplace_back(Record(1000000, "z"), false);
  chains.back().Records.emplace_back(Record(1000000, "qa"), true);
  chains.back().Records.emplace_back(Record(1000000, "w"), true);
  return chains;
}

TEST(LongChains, RunThroughEveryRoutineWithoutDeepRecursion) {
  for (TChain& chain : Chains()) {
    SCOPED_TRACE(chain.Name);
    RunOnSmallStack([&] {
      TExpTokenPtr tree = ParseFilter(chain.Text);
      const std::size_t tokens = CountTokens(tree.get());
      EXPECT_GT(tokens, 95000u);
      EXPECT_LE(tokens, TExpressionParser::MaxExpressionTokens);
      EXPECT_EQ(ExpressionToText(tree.get()), chain.Text);
      {
        TExpTokenPtr copy = CopyExpression(tree.get());
        EXPECT_TRUE(SameExpression(tree.get(), copy.get()));
        copy->Left()->Left()->Opcode = op::Divide;
        EXPECT_FALSE(SameExpression(tree.get(), copy.get()));
      }
      EXPECT_EQ(FindFieldToken(tree.get())->Column, 1);
      const TExpToken* last = FindLastToken(tree.get());
      EXPECT_EQ(last->Column + static_cast<std::int32_t>(last->Text.size()) - 1,
                static_cast<std::int32_t>(chain.Text.size()));
      EXPECT_FALSE(ContainsAggregate(tree.get()));
      EXPECT_TRUE(ContainsNonAggregateField(tree.get()));
      EXPECT_TRUE(ContainsConstant(tree.get()));
      EXPECT_FALSE(ContainsTextSearch(tree.get()));
      EXPECT_EQ(ContainsNotOperator(tree.get()), chain.Text.find("NOT") != std::string::npos);

      Verify(*tree);
      EXPECT_EQ(tree->DataType, dt::Boolean);
      TRecordReader reader;
      TExpTokenPtr prepared = PrepareExpression(*tree, ContextFor(nullptr, reader), {.NoPartialCompare = true});
      for (const auto& [record, holds] : chain.Records) {
        EXPECT_EQ(EvalBool(*tree, &record), holds);
        EXPECT_EQ(EvalBool(*prepared, &record), holds);
      }
      if (chain.PreparedTextUnchanged) {
        EXPECT_EQ(ExpressionToText(prepared.get()), chain.Text);
      }
    });
  }
}

TEST(LongChains, ErrorsInsideALongChainFreeThePartTree) {
  RunOnSmallStack([] {
    // One term past the token limit: the parse fails with 100,000 tokens made.
    const std::string tooLong = Join(25001, " OR ", [](int i) { return "Amount = " + std::to_string(i); });
    TRaised raised = FilterError(tooLong);
    EXPECT_EQ(raised.Message, "Expression too large in filter expression");

    // The type checker reports the first fault in the text, however deep
    // the chain holds it.
    std::string text = "Name = 5";
    for (int i = 0; i < 20000; ++i) text += " OR Amount = " + std::to_string(i);
    text += " OR Name = 6";
    TExpTokenPtr tree = ParseFilter(text);
    raised = Capture([&] { Verify(*tree); });
    EXPECT_EQ(raised.Column, 8);
    EXPECT_EQ(raised.Message,
              "Expected NULL, FixedChar, GUID, String, Memo, or BLOB expression but instead found 5 in filter "
              "expression");
  });
}

TEST(LongChains, ConditionsJoinedOneByOneFormALeftDeepChain) {
  RunOnSmallStack([] {
    TExpTokenPtr condition;
    for (int i = 0; i < 30000; ++i) {
      AddAndCondition(condition, Compare(op::NotEqual, Col("Amount", dt::Integer), IntC(i)));
    }
    TTestRecord record = Record(-1, "a");
    EXPECT_TRUE(EvalBool(*condition, &record));
    record = Record(0, "a");
    EXPECT_FALSE(EvalBool(*condition, &record));
    FreeExpression(condition);
    EXPECT_EQ(condition, nullptr);
  });
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn::testing

// Helpers shared by the expression parser and type checker tests.
#pragma once

#include <string>

#include <gtest/gtest.h>

#include "engine/base/EngineError.h"
#include "engine/expr/ExpressionParser.h"

namespace tarn::testing {

// A parser set up as a cursor sets it up for a filter on the table customer.
inline void SetUpFilterParser(TExpressionParser& parser) {
  parser.ErrorCode = err::FilterError;
  parser.TableName = "customer";
  parser.ContextText = "filter expression";
}

// Parses the whole text; anything left after the expression fails the test.
inline TExpTokenPtr ParseText(TExpressionParser& parser, const std::string& text, std::uint8_t flags) {
  parser.SetText(text, 1, 1);
  parser.NextToken();
  TExpTokenPtr tree = parser.ParseExpression(flags);
  EXPECT_TRUE(parser.IsTokenType(tt::EndOfText)) << "left over: " << parser.GetTokenText();
  return tree;
}

inline TExpTokenPtr ParseFilter(const std::string& text, std::uint8_t flags = pf::Predicates) {
  TExpressionParser parser;
  SetUpFilterParser(parser);
  return ParseText(parser, text, flags);
}

struct TRaised {
  int Code = 0;
  std::string Message;
  int Line = 0;
  int Column = 0;
  std::string What;
};

template <typename F>
TRaised Capture(F&& action) {
  try {
    action();
  } catch (const ETarnEngineError& e) {
    return {e.ErrorCode, e.ErrorDetail, e.ErrorLine, e.ErrorColumn, e.what()};
  }
  ADD_FAILURE() << "no engine error raised";
  return {};
}

inline TRaised FilterError(const std::string& text, std::uint8_t flags = pf::Predicates) {
  return Capture([&] { ParseFilter(text, flags); });
}

// A tree in prefix form: operators and functions by their text with their
// operands in brackets, columns by their qualified name, constants by text.
inline std::string Dump(const TExpToken* token) {
  if (token == nullptr) return "nil";
  std::string out;
  switch (token->Kind) {
    case tk::ColumnName:
      return (token->TableName.empty() ? "" : token->TableName + ".") + token->Name;
    case tk::ConstantValue:
      return token->IsNull ? "NULL" : token->Text;
    default:
      break;
  }
  out = token->Kind == tk::FunctionName && token->Opcode == op::CaseWhenList   ? "WHEN"
        : token->Kind == tk::FunctionName && token->Opcode == op::CaseThenList ? "THEN"
                                                                                : token->Text;
  out += "(";
  bool first = true;
  auto add = [&](const TExpToken* child) {
    if (!first) out += ",";
    first = false;
    out += Dump(child);
  };
  if (token->Left() != nullptr) add(token->Left());
  if (token->Right() != nullptr) add(token->Right());
  for (std::size_t i = 0; i < token->ArgumentCount(); ++i) add(token->GetArgument(i));
  return out + ")";
}

}  // namespace tarn::testing

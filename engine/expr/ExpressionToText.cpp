/*
 * Writes a TExpToken tree back as expression text, putting parentheses around operands that bind
 * less strongly than their place demands. Write picks a method by token kind; that method writes
 * the keywords and symbols itself and hands most operands to WriteAtLeast, which compares LevelOf
 * with the required level and goes back into Write. Left-leaning operator chains are walked in a
 * loop, while other nesting recurses. Constants without source text get a literal built from their
 * value. Everything is appended to one string that the caller owns, so the order of the calls is
 * the order of the text.
 */
#include "engine/expr/ExpressionToText.h"

#include <string_view>
#include <utility>
#include <vector>

#include "engine/base/CanonicalText.h"
#include "engine/base/DateTime.h"
#include "engine/expr/ExprText.h"
#include "engine/expr/SQLNames.h"
#include "engine/expr/TokenValues.h"

namespace tarn {

namespace {

// Binding strength of what a token writes, weakest first; the parser reads
// the operands of each level from the next stronger one.
enum TLevel : int {
  LevelOr = 1,
  LevelAnd = 2,
  LevelNot = 3,
  LevelComparison = 4,
  LevelAdditive = 5,
  LevelMultiplicative = 6,
  LevelSign = 7,
  LevelPrimary = 8,
};

// A missing token ranks as primary and so never asks for parentheses. The level depends on the
// opcode as well as the kind: a unary NOT binds at 3, a unary sign at 7.
int LevelOf(const TExpToken* token) {
  if (token == nullptr) return LevelPrimary;
  switch (token->Kind) {
    case tk::UnaryOperator: return token->Opcode == op::Not ? LevelNot : LevelSign;
    case tk::BinaryOperator:
      switch (token->Opcode) {
        case op::Or: return LevelOr;
        case op::And: return LevelAnd;
        case op::Add:
        case op::Subtract: return LevelAdditive;
        case op::Multiply:
        case op::Divide:
        case op::Mod: return LevelMultiplicative;
        // A binary operator with any other opcode, such as Equal, ranks as a comparison, just like
        // the CompareOperator kind.
        default: return LevelComparison;
      }
    case tk::CompareOperator:
    case tk::ExtendedOperator: return LevelComparison;
    default: return LevelPrimary;
  }
}

const char* OperatorText(const TExpToken& token) {
  switch (token.Opcode) {
    case op::Equal: return "=";
    case op::NotEqual: return "<>";
    case op::Greater: return ">";
    case op::Less: return "<";
    case op::GreaterOrEqual: return ">=";
    case op::LessOrEqual: return "<=";
    case op::And: return "AND";
    case op::Or: return "OR";
    // Addition and concatenation share one opcode, so the source text tells them apart; a single
    // bar is written as the double one.
    case op::Add: return token.Text == "|" || token.Text == "||" ? "||" : "+";
    case op::Subtract: return "-";
    case op::Multiply: return "*";
    case op::Divide: return "/";
    case op::Mod: return "MOD";
    default: return "";
  }
}

// Doubles each apostrophe, the form that the lexer's GetTokenValue undoes: it's becomes 'it''s'.
std::string Quoted(std::string_view text) {
  std::string result = "'";
  for (const char c : text) {
    result += c;
    if (c == '\'') result += '\'';
  }
  result += '\'';
  return result;
}

// The literal of a constant that has no source text.
std::string LiteralOf(const TExpToken& token) {
  // Comes before the type switch, so a null of a known type is written as NULL and its value is
  // not read.
  if (token.IsNull) return "NULL";
  switch (token.DataType) {
    case dt::String:
    case dt::Blob: return Quoted(TokenText(token));
    case dt::Boolean: return TokenTruth(token) ? "TRUE" : "FALSE";
    case dt::SmallInt:
    case dt::Integer:
    case dt::Word:
    case dt::LargeInt: return std::to_string(TokenIntegerValue(token));
    case dt::Float: {
      std::string text = FloatToSQLText(ReadTokenDouble(token));
      if (text.find_first_of(".EeNI") == std::string::npos) text += ".0";
      return text;
    }
    case dt::BCD: return CurrToSQLText(ReadTokenCurrency(token));
    case dt::Date: return Quoted(DateToSQLText(static_cast<TDateTime>(ReadTokenInt32(token)) - DateDelta));
    case dt::Time:
      // The token holds milliseconds since midnight, and the division turns them into a fraction
      // of a day: 43200000 becomes 0.5, which is noon.
      return Quoted(TimeToSQLText(true, static_cast<TDateTime>(ReadTokenInt32(token)) / MSecsPerDay));
    case dt::Timestamp: {
      TDateTime value = 0;
      // A timestamp that cannot be converted is written as NULL instead of raising an error.
      if (!TryTimeStampMsToDateTime(ReadTokenDouble(token), value)) return "NULL";
      return Quoted(DateTimeToSQLText(true, value));
    }
    default: return "NULL";
  }
}

// The SQL name of a type without its size, for a CAST that carries its size
// as arguments (a tree the type checker has not sized yet).
std::string TypeWord(const TExpToken& token) {
  switch (token.DataType) {
    case dt::String:
      switch (token.SubType) {
        case st::FixedChar: return "CHAR";
        case st::WideString: return "WIDECHAR";
        case st::Guid: return "GUID";
        default: return "VARCHAR";
      }
    case dt::Date: return "DATE";
    case dt::Blob: return token.SubType == st::Memo ? "MEMO" : token.SubType == st::Graphic ? "GRAPHIC" : "BLOB";
    case dt::Boolean: return "BOOLEAN";
    case dt::SmallInt: return "SMALLINT";
    case dt::Integer: return token.SubType == st::AutoInc ? "AUTOINC" : "INTEGER";
    case dt::Float: return token.SubType == st::Money ? "MONEY" : "FLOAT";
    case dt::BCD: return "DECIMAL";
    case dt::Bytes: return "BYTES";
    case dt::Time: return "TIME";
    case dt::Timestamp: return "TIMESTAMP";
    case dt::Word: return "WORD";
    case dt::VarBytes: return "VARBYTES";
    case dt::LargeInt: return "LARGEINT";
    default: return "";
  }
}

class TTextWriter {
 public:
  explicit TTextWriter(std::string& text) : FText(text) {}

  void Write(const TExpToken* token) {
    if (token == nullptr) return;
    switch (token->Kind) {
      case tk::UnaryOperator: WriteUnary(*token); break;
      case tk::BinaryOperator:
      case tk::CompareOperator: WriteBinary(*token); break;
      case tk::ExtendedOperator: WriteExtended(*token); break;
      case tk::FunctionName: WriteFunction(*token); break;
      case tk::ConstantValue:
      // Source text wins over the value, so a literal keeps the spelling it was written with.
      case tk::Unnamed: FText += token->Text.empty() ? LiteralOf(*token) : token->Text; break;
      default: FText += token->Text; break;
    }
  }

 private:
  // Writes Operand, in parentheses when it binds less strongly than Level.
  void WriteAtLeast(const TExpToken* operand, int level) {
    if (operand != nullptr && LevelOf(operand) < level) {
      FText += '(';
      Write(operand);
      FText += ')';
    } else {
      Write(operand);
    }
  }

  void WriteUnary(const TExpToken& token) {
    if (token.Opcode == op::Not) {
      FText += "NOT ";
      // Parentheses appear for AND, OR and a nested NOT, but not for a comparison: NOT a = b
      // already negates the whole comparison.
      WriteAtLeast(token.Left(), LevelComparison);
      return;
    }
    FText += token.Opcode == op::Negate ? "-" : "+";
    // Requiring a primary puts a nested sign in parentheses. Without them a double negation would
    // come out as --x, which the lexer skips as a line comment.
    WriteAtLeast(token.Left(), LevelPrimary);
  }

  static bool IsUntypedNull(const TExpToken* token) {
    return token != nullptr && token->Kind == tk::ConstantValue && token->IsNull && token->DataType == dt::Unknown;
  }

  // Equality with an untyped null on the right stands for IS NULL. A null constant that has a data
  // type does not qualify and is written as an ordinary operand.
  static bool IsNullTest(const TExpToken& token) {
    return LevelOf(&token) == LevelComparison && (token.Opcode == op::Equal || token.Opcode == op::NotEqual) &&
           IsUntypedNull(token.Right());
  }

  // The level an operator's left operand must bind at: operators of one
  // level associate to the left; comparisons do not chain.
  static int LeftOperandLevel(const TExpToken& token) {
    // In (a = b) = c the left side has level 4 but needs 5, so it keeps its parentheses; in a - b
    // - c it has 5 and needs 5, so it gets none.
    const int level = LevelOf(&token);
    return level == LevelComparison ? LevelAdditive : level;
  }

  // These are the kinds that Write hands to WriteBinary. Any other left operand ends the chain and
  // is written through WriteAtLeast.
  static bool IsOperatorWithOperands(const TExpToken* token) {
    return token != nullptr && (token->Kind == tk::BinaryOperator || token->Kind == tk::CompareOperator);
  }

  // A chain such as a OR b OR c ... is as deep as it is long, so its left
  // operands are walked in a loop: the opening brackets the chain needs are
  // written on the way down, then the innermost left operand, then on the
  // way up each operator with its right operand and closing bracket.
  void WriteBinary(const TExpToken& top) {
    // Each entry pairs an operator with whether a bracket was opened for it. For (a + b) * c, the
    // way down writes the bracket and stores + as bracketed; then come a, + b, the closing bracket
    // and * c.
    std::vector<std::pair<const TExpToken*, bool>> chain{{&top, false}};
    for (;;) {
      const TExpToken& token = *chain.back().first;
      const TExpToken* left = token.Left();
      if (!IsOperatorWithOperands(left)) break;
      const bool bracketed = LevelOf(left) < LeftOperandLevel(token);
      if (bracketed) FText += '(';
      chain.emplace_back(left, bracketed);
    }
    const TExpToken& innermost = *chain.back().first;
    WriteAtLeast(innermost.Left(), LeftOperandLevel(innermost));
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
      WriteOperatorAndRight(*it->first);
      if (it->second) FText += ')';
    }
  }

  void WriteOperatorAndRight(const TExpToken& token) {
    // Must come first, since a null test is written as a suffix and its right operand is left out.
    if (IsNullTest(token)) {
      FText += token.Opcode == op::Equal ? " IS NULL" : " IS NOT NULL";
      return;
    }
    const int level = LevelOf(&token);
    // The blanks also keep two minus signs apart: a - -b stays a subtraction and does not turn
    // into a comment.
    FText += ' ';
    FText += OperatorText(token);
    FText += ' ';
    // The right side must bind one level stronger because operators group to the left. In a - (b -
    // c) the right side has level 5 and needs 6; without parentheses it would read as (a - b) - c.
    WriteAtLeast(token.Right(), level == LevelComparison ? LevelAdditive : level + 1);
  }

  void WriteExtended(const TExpToken& token) {
    WriteAtLeast(token.GetArgument(0), LevelAdditive);
    switch (token.Opcode) {
      case op::Like:
      case op::NotLike:
        FText += token.Opcode == op::Like ? " LIKE " : " NOT LIKE ";
        WriteAtLeast(token.GetArgument(1), LevelAdditive);
        if (token.GetArgument(2) != nullptr) {
          FText += " ESCAPE ";
          WriteAtLeast(token.GetArgument(2), LevelPrimary);
        }
        break;
      case op::InSubQuery:
      case op::NotInSubQuery:
        FText += token.Opcode == op::InSubQuery ? " IN (" : " NOT IN (";
        // The sub-query is not rebuilt from a tree; the holder token carries its text, which is
        // copied unchanged.
        if (const TExpToken* holder = token.GetArgument(1)) FText += holder->Text;
        FText += ')';
        break;
      case op::InList:
      case op::NotInList:
        FText += token.Opcode == op::InList ? " IN (" : " NOT IN (";
        // Argument 0 is the tested value, already written above, so the list starts at 1.
        for (std::size_t i = 1; i < token.ArgumentCount(); ++i) {
          if (i > 1) FText += " , ";
          WriteAtLeast(token.GetArgument(i), LevelAdditive);
        }
        FText += ')';
        break;
      case op::Between:
      case op::NotBetween:
        FText += token.Opcode == op::Between ? " BETWEEN " : " NOT BETWEEN ";
        // Bounds below additive level get parentheses, so an AND inside a bound cannot be mistaken
        // for the AND that separates the two bounds.
        WriteAtLeast(token.GetArgument(1), LevelAdditive);
        FText += " AND ";
        WriteAtLeast(token.GetArgument(2), LevelAdditive);
        break;
      default: break;
    }
  }

  void WriteArguments(const TExpToken& token, std::size_t count, int level) {
    for (std::size_t i = 0; i < count; ++i) {
      if (i > 0) FText += ',';
      WriteAtLeast(token.GetArgument(i), level);
    }
  }

  // Argument 0 holds the conditions and argument 1 the results, paired by index. A result beyond
  // the last condition is the ELSE value: with two WHEN branches it sits at index 2. The keywords
  // delimit the parts, so none needs parentheses.
  void WriteCase(const TExpToken& token) {
    const TExpToken* whens = token.GetArgument(0);
    const TExpToken* thens = token.GetArgument(1);
    FText += "CASE";
    const std::size_t count = whens != nullptr ? whens->ArgumentCount() : 0;
    for (std::size_t i = 0; i < count; ++i) {
      FText += " WHEN ";
      Write(whens->GetArgument(i));
      FText += " THEN ";
      if (thens != nullptr) Write(thens->GetArgument(i));
    }
    if (thens != nullptr && thens->GetArgument(count) != nullptr) {
      FText += " ELSE ";
      Write(thens->GetArgument(count));
    }
    FText += " END";
  }

  void WriteFunction(const TExpToken& token) {
    if (token.Opcode == op::Case) {
      WriteCase(token);
      return;
    }
    FText += token.Text;
    switch (token.Opcode) {
      // These are written as a bare name, so they return before the closing bracket at the end.
      case op::CurrentDate:
      case op::CurrentTime:
      case op::CurrentTimestamp:
      case op::CurrentGuid:
        return;
      case op::TrimLeading:
      case op::TrimTrailing:
      case op::TrimBoth:
        FText += '(';
        // The three trim opcodes can also come under other function names. Just TRIM itself writes
        // the side keyword and argument 0, as in TRIM(LEADING 'x',a); the others write argument 1
        // alone.
        if (SameTextIgnoringCase(token.Text, "TRIM")) {
          FText += token.Opcode == op::TrimLeading ? "LEADING" : token.Opcode == op::TrimTrailing ? "TRAILING" : "BOTH";
          FText += ' ';
          WriteAtLeast(token.GetArgument(0), LevelPrimary);
          FText += ',';
        }
        WriteAtLeast(token.GetArgument(1), LevelAdditive);
        break;
      case op::Cast:
        FText += '(';
        Write(token.GetArgument(0));
        FText += ',';
        // A size given as an argument is written from the tree, as in CAST(a,DECIMAL(10,2)).
        // Otherwise the size and scale stored in the token go into the type name.
        if (token.GetArgument(1) != nullptr) {
          FText += TypeWord(token);
          FText += '(';
          Write(token.GetArgument(1));
          if (token.GetArgument(2) != nullptr) {
            FText += ',';
            Write(token.GetArgument(2));
          }
          FText += ')';
        } else {
          FText += DataTypeToSQLName(token.DataType, token.SubType, token.Size(), token.Scale);
        }
        break;
      case op::ExtractYear:
      case op::ExtractMonth:
      case op::ExtractWeek:
      case op::ExtractDay:
      case op::ExtractDayOfWeek:
      case op::ExtractDayOfYear:
      case op::ExtractHour:
      case op::ExtractMinute:
      case op::ExtractSecond:
      case op::ExtractMSecond: {
        // Indexed by the distance from ExtractYear, so the ten opcodes must be consecutive and in
        // the same order as these names.
        static constexpr const char* kParts[] = {"YEAR",      "MONTH", "WEEK",   "DAY",    "DAYOFWEEK",
                                                 "DAYOFYEAR", "HOUR",  "MINUTE", "SECOND", "MSECOND"};
        FText += '(';
        FText += kParts[token.Opcode - op::ExtractYear];
        FText += ',';
        WriteAtLeast(token.GetArgument(0), LevelAdditive);
        break;
      }
      case op::If:
      case op::IfNull:
      case op::Coalesce:
        FText += '(';
        // OR is the weakest level, so no argument here gets parentheses, not even a whole
        // condition. The default case demands additive level and puts a comparison in parentheses.
        WriteArguments(token, token.ArgumentCount(), LevelOr);
        break;
      case op::NullIf:
        // Argument 2 is the comparison's work token, not written.
        FText += '(';
        WriteArguments(token, std::min<std::size_t>(token.ArgumentCount(), 2), LevelOr);
        break;
      case op::TextSearch:
      case op::TextOccurs:
        FText += '(';
        WriteAtLeast(token.GetArgument(0), LevelAdditive);
        FText += ',';
        WriteAtLeast(token.GetArgument(1), LevelPrimary);
        break;
      case op::LastAutoInc:
      case op::IdentCurrent:
        FText += '(';
        WriteAtLeast(token.GetArgument(0), LevelPrimary);
        break;
      case op::Round:
      case op::Truncate:
        FText += '(';
        WriteAtLeast(token.GetArgument(0), LevelAdditive);
        if (token.GetArgument(1) != nullptr) {
          FText += ',';
          WriteAtLeast(token.GetArgument(1), LevelPrimary);
        }
        break;
      default:
        FText += '(';
        WriteArguments(token, token.ArgumentCount(), LevelAdditive);
        break;
    }
    // Closes the bracket that each case above opened; a new case must either open one or return by
    // itself.
    FText += ')';
  }

  std::string& FText;
};

}  // namespace

// Replaces the previous content of the string instead of adding to it. A null token leaves it
// empty.
void ExpressionToText(const TExpToken* token, std::string& text) {
  text.clear();
  TTextWriter writer(text);
  writer.Write(token);
}

std::string ExpressionToText(const TExpToken* token) {
  std::string text;
  ExpressionToText(token, text);
  return text;
}

}  // namespace tarn

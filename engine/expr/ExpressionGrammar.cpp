// The recursive descent grammar of TExpressionParser: precedence, operators,
// predicates, literals, column references, functions and SQL type names.
#include <charconv>
#include <cstring>
#include <string>
#include <system_error>
#include <vector>

#include "engine/expr/ExprText.h"
#include "engine/expr/ExprTree.h"
#include "engine/expr/ExpressionParser.h"
#include "engine/storage/DataTypes.h"

namespace tarn {

namespace {

// The star flag travels only down the leftmost path of an expression. Every later operand is
// parsed without it, so a star is accepted just as the first primary, and CheckNotStar refuses it
// once an operator follows.
constexpr std::uint8_t WithoutStar(std::uint8_t flags) { return static_cast<std::uint8_t>(flags & ~pf::Star); }

// Strips blanks and control characters at both ends. The unsigned cast keeps characters from 128
// up from looking negative and being stripped; a name made of blanks only becomes empty.
std::string TrimName(const std::string& name) {
  std::size_t first = 0;
  std::size_t last = name.size();
  while (first < last && static_cast<unsigned char>(name[first]) <= 32) ++first;
  while (last > first && static_cast<unsigned char>(name[last - 1]) <= 32) --last;
  return name.substr(first, last - first);
}

// Column and table names are short strings.
constexpr std::size_t kMaxNameLength = 255;

std::string ShortName(std::string name) {
  if (name.size() > kMaxNameLength) name.resize(kMaxNameLength);
  return name;
}

// A size of 0 on a new token leaves its initial buffer in place and its size at 0, which is how
// the string functions below start out.
void SetTyped(TExpToken& token, TEngineDataType type, std::int32_t size) {
  token.DataType = type;
  token.SetDataSize(size);
}

}  // namespace

// Counts one level of real nesting while a construct is parsed: a primary
// (a bracket or a function call nests through it), a unary operator or an
// IN sub-query. The links of an operator chain (a OR b OR c ...) are parsed
// in a loop and count nothing: a chain costs no stack, in the parser or in
// any later walk of its tree.
class TExpressionParser::TNestingGuard {
 public:
  explicit TNestingGuard(TExpressionParser& parser) : FParser(parser) {
    // The check precedes the increment, and a constructor left by an exception runs no destructor,
    // so the count stays balanced when the limit is hit.
    if (FParser.FNesting >= MaxNestingDepth) {
      FParser.RaiseParseError("Expression nested too deeply in " + FParser.ContextText, FParser.GetLine(),
                              FParser.GetColumn());
    }
    ++FParser.FNesting;
  }
  ~TNestingGuard() { --FParser.FNesting; }
  TNestingGuard(const TNestingGuard&) = delete;
  TNestingGuard& operator=(const TNestingGuard&) = delete;

 private:
  TExpressionParser& FParser;
};

// Each public entry starts a new expression unless it is called from inside
// one (a sub-query's own expressions count with the expression holding them).
class TExpressionParser::TEntryGuard {
 public:
  explicit TEntryGuard(TExpressionParser& parser) : FParser(parser) {
    // The depth before the increment is tested. The outermost entry sees 0 and clears the token
    // count; one made while a sub-query is parsed sees at least 1 and goes on adding to the same
    // total.
    if (FParser.FEntryDepth++ == 0) FParser.FTokenCount = 0;
  }
  ~TEntryGuard() { --FParser.FEntryDepth; }
  TEntryGuard(const TEntryGuard&) = delete;
  TEntryGuard& operator=(const TEntryGuard&) = delete;

 private:
  TExpressionParser& FParser;
};

// The public entries only add the guard. Inside the grammar the levels call each other directly,
// from loosest to tightest: OR, AND, NOT, comparison, additive, multiplicative, sign, primary.
// Each level returns with the first token it could not use as the current one.
TExpTokenPtr TExpressionParser::ParseExpression(std::uint8_t flags) {
  TEntryGuard entry(*this);
  return ParseOr(flags);
}

TExpTokenPtr TExpressionParser::ParseAdditive(std::uint8_t flags) {
  TEntryGuard entry(*this);
  return AdditiveLevel(flags);
}

TExpTokenPtr TExpressionParser::ParsePrimary(std::uint8_t flags) {
  TEntryGuard entry(*this);
  return PrimaryLevel(flags);
}

bool TExpressionParser::ParseDataType(TExpToken& target, std::uint8_t flags, TDataTypeName requirement) {
  TEntryGuard entry(*this);
  return DataTypeName(target, flags, requirement);
}

// Tokens built here with make_unique, such as implied null constants and copied CASE operands, are
// announced through this call. It runs before they are built, so the limit stops a large copy
// before memory is spent on it.
void TExpressionParser::NoteTokens(std::size_t count) {
  FTokenCount += count;
  if (FTokenCount > MaxExpressionTokens) RaiseParseError("Expression too large in " + ContextText, GetLine(), GetColumn());
}

// Catches both "*" and "t.*", since each is a column token named "*". COUNT(*) + 1 passes, because
// the left operand there is the function token.
void TExpressionParser::CheckNotStar(const TExpToken& token) {
  if (token.Kind == tk::ColumnName && token.Name == "*") RaiseInvalidExpression(true);
}

// Runs while the operator is still the current token, so the mark falls on it; the caller sets the
// type and then steps past it. The left operand must not be null, as it is dereferenced at once.
TExpTokenPtr TExpressionParser::MakeBinary(TExpTokenPtr left, TTokenKind kind, TOpcode opcode) {
  CheckNotStar(*left);
  MarkToken();
  TExpTokenPtr token = CreateToken();
  token->Kind = kind;
  token->Opcode = opcode;
  token->SetLeft(std::move(left));
  return token;
}

// The loop makes the operator left associative: a OR b OR c becomes (a OR b) OR c, with each
// finished token turned into the left operand of the next.
TExpTokenPtr TExpressionParser::ParseOr(std::uint8_t flags) {
  TExpTokenPtr left = ParseAnd(flags);
  while (IsKeyword("OR")) {
    TExpTokenPtr token = MakeBinary(std::move(left), tk::BinaryOperator, op::Or);
    token->DataType = dt::Boolean;
    NextToken();
    token->SetRight(ParseAnd(WithoutStar(flags)));
    left = std::move(token);
  }
  return left;
}

// Sits below ParseOr, so AND binds tighter: a OR b AND c becomes a OR (b AND c).
TExpTokenPtr TExpressionParser::ParseAnd(std::uint8_t flags) {
  TExpTokenPtr left = ParseNot(flags);
  while (IsKeyword("AND")) {
    TExpTokenPtr token = MakeBinary(std::move(left), tk::BinaryOperator, op::And);
    token->DataType = dt::Boolean;
    NextToken();
    token->SetRight(ParseNot(WithoutStar(flags)));
    left = std::move(token);
  }
  return left;
}

TExpTokenPtr TExpressionParser::ParseNot(std::uint8_t flags) {
  if (!IsKeyword("NOT")) return ParseComparison(flags);
  TNestingGuard guard(*this);
  MarkToken();
  TExpTokenPtr token = CreateToken();
  token->Kind = tk::UnaryOperator;
  token->Opcode = op::Not;
  token->DataType = dt::Boolean;
  NextToken();
  // The operand is a whole comparison and nothing looser, so NOT a = b AND c is read as (NOT (a =
  // b)) AND c.
  token->SetLeft(ParseComparison(WithoutStar(flags)));
  return token;
}

// Reads at most one comparison or predicate, as there is no loop: in a = b = c the second equals
// sign stays the current token for the caller. An operand followed by no such operator is returned
// as it came, which may be a bare star.
TExpTokenPtr TExpressionParser::ParseComparison(std::uint8_t flags) {
  TExpTokenPtr left = AdditiveLevel(flags);
  const std::uint8_t rightFlags = WithoutStar(flags);
  if (IsTokenType('=')) {
    TExpTokenPtr token = MakeBinary(std::move(left), tk::BinaryOperator, op::Equal);
    token->DataType = dt::Boolean;
    NextToken();
    token->SetRight(AdditiveLevel(rightFlags));
    return token;
  }
  if (IsTokenType('<') || IsTokenType('>')) {
    const bool less = IsTokenType('<');
    // Starts with the one-character meaning and corrects it after looking at the next token,
    // because the two characters of an operator arrive separately.
    TExpTokenPtr token = MakeBinary(std::move(left), tk::BinaryOperator, less ? op::Less : op::Greater);
    token->DataType = dt::Boolean;
    NextToken();
    // Both "<>" and "><" mean not equal.
    if (IsTokenType(less ? '>' : '<')) {
      token->Opcode = op::NotEqual;
    } else if (IsTokenType('=')) {
      token->Opcode = less ? op::LessOrEqual : op::GreaterOrEqual;
    }
    // A changed opcode tells that a second character was used. For ">=" the opcode went from
    // Greater to GreaterOrEqual, so the text is taken again from the mark and the "=" is skipped;
    // for plain ">" the current token already begins the right operand.
    if (token->Opcode != (less ? op::Less : op::Greater)) {
      token->Text = GetMarkedTokenText();
      NextToken();
    }
    token->SetRight(AdditiveLevel(rightFlags));
    return token;
  }
  // This NOT follows an operand, as in x NOT LIKE y, unlike the leading NOT that ParseNot handles.
  // The operand becomes argument 0, and ParsePredicateTail rejects whatever is not BETWEEN, LIKE
  // or IN.
  if (IsKeyword("NOT")) {
    CheckNotStar(*left);
    MarkToken();
    TExpTokenPtr token = CreateToken();
    token->Kind = tk::ExtendedOperator;
    token->DataType = dt::Boolean;
    token->AddArgument(std::move(left));
    NextToken();
    if ((flags & pf::Predicates) == 0) RaiseInvalidExpression(true);
    // Taken while the word after NOT is current, before the tail steps past it.
    token->Text = GetMarkedTokenText();
    ParsePredicateTail(*token, flags, true);
    return token;
  }
  if (IsKeyword("LIKE") || IsKeyword("BETWEEN") || IsKeyword("IN")) {
    CheckNotStar(*left);
    MarkToken();
    if ((flags & pf::Predicates) == 0) RaiseInvalidExpression(true);
    TExpTokenPtr token = CreateToken();
    token->Kind = tk::ExtendedOperator;
    token->DataType = dt::Boolean;
    token->AddArgument(std::move(left));
    // The keyword is deliberately not skipped: ParsePredicateTail needs it to choose the opcode.
    ParsePredicateTail(*token, flags, false);
    return token;
  }
  // IS NULL becomes an ordinary Equal with a null constant on the right, and IS NOT NULL a
  // NotEqual, so both have the shape of x = NULL and x <> NULL. No separate opcode exists for
  // them.
  if (IsKeyword("IS")) {
    CheckNotStar(*left);
    MarkToken();
    TExpTokenPtr token = CreateToken();
    token->Kind = tk::BinaryOperator;
    token->DataType = dt::Boolean;
    token->SetLeft(std::move(left));
    NextToken();
    if (IsKeyword("NULL")) {
      token->Opcode = op::Equal;
    } else if (IsKeyword("NOT")) {
      NextToken();
      if (!IsKeyword("NULL")) RaiseExpected("NULL", false);
      token->Opcode = op::NotEqual;
    } else {
      RaiseExpected("NULL or NOT", false);
    }
    if ((flags & pf::Predicates) == 0) RaiseInvalidExpression(true);
    token->Text = GetMarkedTokenText();
    NextToken();
    NoteTokens(1);
    auto nullConstant = std::make_unique<TExpToken>();
    nullConstant->Kind = tk::ConstantValue;
    nullConstant->IsNull = true;
    nullConstant->Owner = CurrentQuery;
    // The constant takes the operator's position because FindLastToken compares the positions of
    // both operands.
    nullConstant->Line = token->Line;
    nullConstant->Column = token->Column;
    token->SetRight(std::move(nullConstant));
    return token;
  }
  return left;
}

// Expects the tested value as argument 0 already. BETWEEN adds its low bound as 1 and high bound
// as 2, LIKE its pattern as 1 and an optional escape as 2, an IN list its items from 1 on, and a
// sub-query its holder as 1.
void TExpressionParser::ParsePredicateTail(TExpToken& token, std::uint8_t flags, bool negated) {
  const std::uint8_t argumentFlags = WithoutStar(flags);
  if (IsKeyword("BETWEEN")) {
    token.Opcode = negated ? op::NotBetween : op::Between;
    NextToken();
    // Bounds are read at the additive level, which leaves AND alone. In x BETWEEN 1 AND 5 AND y
    // the first AND separates the bounds, and the second is left for ParseAnd.
    token.AddArgument(AdditiveLevel(argumentFlags));
    if (!IsKeyword("AND")) RaiseExpected("AND", false);
    NextToken();
    token.AddArgument(AdditiveLevel(argumentFlags));
  } else if (IsKeyword("LIKE")) {
    token.Opcode = negated ? op::NotLike : op::Like;
    NextToken();
    token.AddArgument(AdditiveLevel(argumentFlags));
    if (IsKeyword("ESCAPE")) {
      NextToken();
      token.AddArgument(PrimaryLevel(argumentFlags));
    }
  } else if (IsKeyword("IN")) {
    NextToken();
    ExpectTokenType('(');
    // The token after the bracket alone decides between a sub-query and a list of values.
    if (IsKeyword("SELECT")) {
      ParseSubQuery(token, flags, negated);
    } else {
      ParseInList(token, flags, negated);
    }
  } else {
    RaiseExpected("expression", false);
  }
}

// At least one item is required, since the first pass parses an operand before it looks for a
// comma. x IN (1, 2) ends with three arguments: x, 1 and 2.
void TExpressionParser::ParseInList(TExpToken& token, std::uint8_t flags, bool negated) {
  token.Opcode = negated ? op::NotInList : op::InList;
  for (;;) {
    token.AddArgument(AdditiveLevel(WithoutStar(flags)));
    if (!SkipTokenType(',')) break;
  }
  ExpectTokenType(')');
}

void TExpressionParser::ParseSubQuery(TExpToken& token, std::uint8_t flags, bool negated) {
  // Sub-queries nest through the SQL engine's own parse and back into this one.
  TNestingGuard guard(*this);
  MarkToken();
  // A sub-query needs the caller's permission, a statement that can create query blocks and an
  // enclosing block to own the new one. A parser working for a cursor has no enclosing block and
  // stops here.
  if ((flags & pf::SubQueries) == 0) RaiseInvalidExpression(true);
  IExprStatement* const* statement = std::get_if<IExprStatement*>(&Owner);
  IExprQuery* outer = OwnerQuery(CurrentQuery);
  if (statement == nullptr || *statement == nullptr || outer == nullptr) RaiseInvalidExpression(true);
  token.Opcode = negated ? op::NotInSubQuery : op::InSubQuery;
  // Created while SELECT is still the current token. The holder is a column token that stands for
  // the sub-query; its Owner and Text are filled in once the block has been parsed.
  TExpTokenPtr holder = CreateToken();
  holder->Kind = tk::ColumnName;
  std::unique_ptr<IExprQuery> created = (*statement)->CreateQuery();
  IExprQuery* subQuery = created.get();
  // Ownership passes to the outer block before parsing starts, so a failed parse leaves the block
  // with an owner. The raw pointer stays good for as long as the outer block lives.
  outer->AddSubQuery(std::move(created));
  subQuery->SetRequestLive(true);
  subQuery->SetSubQueryRole(2);
  {
    // The destructor puts the outer query back even when Parse leaves by an exception. Without it,
    // tokens after the closing bracket would be tied to the inner block.
    struct TRestoreQuery {
      TExpressionParser& Parser;
      TExprOwner Saved;
      ~TRestoreQuery() { Parser.CurrentQuery = Saved; }
    } restore{*this, CurrentQuery};
    CurrentQuery = subQuery;
    // The inner block reads from this same parser, so on return the current token should be the
    // closing bracket checked below.
    subQuery->Parse(*this, outer);
  }
  holder->Owner = subQuery;
  holder->Text = subQuery->GetSQLText();
  token.SetArgument(1, std::move(holder));
  ExpectTokenType(')');
}

// Left associative like the levels above: 10 - 3 - 2 becomes (10 - 3) - 2.
TExpTokenPtr TExpressionParser::AdditiveLevel(std::uint8_t flags) {
  TExpTokenPtr left = ParseMultiplicative(flags);
  for (;;) {
    TOpcode opcode;
    if (IsTokenType('+')) {
      opcode = op::Add;
    } else if (IsTokenType('-')) {
      opcode = op::Subtract;
    } else if (IsTokenType('|')) {
      // Concatenation shares the opcode of "+", so later code cannot tell a || b from a + b by
      // opcode.
      opcode = op::Add;
    } else {
      break;
    }
    // Remembered now, because NextToken below replaces the current token.
    const bool bar = IsTokenType('|');
    TExpTokenPtr token = MakeBinary(std::move(left), tk::BinaryOperator, opcode);
    // Only the left operand's type is used, before the right one is parsed: 1 + 2.5 leaves this
    // method marked as Integer.
    token->DataType = token->Left()->DataType;
    NextToken();
    // FMark still holds the position of the first bar, set in MakeBinary; the second must start
    // exactly one character later, so a blank between them is refused.
    if (bar) {
      // The concatenation operator is two bars written together.
      if (!IsTokenType('|') || FTokenStart != FMark + 1) RaiseExpectedChar('|');
      NextToken();
    }
    token->SetRight(ParseMultiplicative(WithoutStar(flags)));
    left = std::move(token);
  }
  return left;
}

// MOD between operands gives a binary operator with Left and Right. Written as MOD(a, b) it is a
// function token with the same opcode but two arguments, so code handling op::Mod must look at
// Kind too.
TExpTokenPtr TExpressionParser::ParseMultiplicative(std::uint8_t flags) {
  TExpTokenPtr left = ParseSign(flags);
  for (;;) {
    TOpcode opcode;
    if (IsTokenType('*')) {
      opcode = op::Multiply;
    } else if (IsTokenType('/')) {
      opcode = op::Divide;
    } else if (IsKeyword("MOD")) {
      opcode = op::Mod;
    } else {
      break;
    }
    TExpTokenPtr token = MakeBinary(std::move(left), tk::BinaryOperator, opcode);
    token->DataType = token->Left()->DataType;
    NextToken();
    token->SetRight(ParseSign(WithoutStar(flags)));
    left = std::move(token);
  }
  return left;
}

// A sign binds tighter than multiplication: -a * b is (-a) * b. One sign is taken per operand, so
// a - -1 parses, while a doubled leading sign needs brackets, as in -(-1).
TExpTokenPtr TExpressionParser::ParseSign(std::uint8_t flags) {
  if (!IsTokenType('+') && !IsTokenType('-')) return PrimaryLevel(flags);
  TNestingGuard guard(*this);
  MarkToken();
  TExpTokenPtr token = CreateToken();
  token->Kind = tk::UnaryOperator;
  token->Opcode = IsTokenType('+') ? op::UnaryPlus : op::Negate;
  NextToken();
  TExpTokenPtr operand = PrimaryLevel(WithoutStar(flags));
  token->DataType = operand->DataType;
  // The sign and its operand are not folded into one constant: -5 stays a Negate over 5, with only
  // the texts joined.
  token->Text += operand->Text;
  token->SetLeft(std::move(operand));
  return token;
}

// Leaves the literal as the current token, so the caller can still read its text before stepping
// on.
TExpTokenPtr TExpressionParser::MakeConstant() {
  MarkToken();
  TExpTokenPtr token = CreateToken();
  token->Kind = tk::ConstantValue;
  return token;
}

// Parses the smallest complete operand and steps past it. Brackets, function arguments and
// sub-expressions all come back through here, which makes this the place where nesting is counted.
TExpTokenPtr TExpressionParser::PrimaryLevel(std::uint8_t flags) {
  TNestingGuard guard(*this);
  switch (FTokenType) {
    case '(': {
      NextToken();
      // Brackets leave no token behind; grouping survives only as tree shape. (a + b) * c becomes
      // a Multiply whose left operand is the Add.
      TExpTokenPtr inner = ParseOr(WithoutStar(flags));
      ExpectTokenType(')');
      return inner;
    }
    case tt::StringLiteral: {
      TExpTokenPtr token = MakeConstant();
      token->DataType = dt::String;
      const std::string value = GetTokenValue();
      token->SetStringValue(value);
      // An empty literal counts as null yet keeps its String type and a size of 1 for the zero
      // byte.
      if (value.empty()) token->IsNull = true;
      NextToken();
      return token;
    }
    case tt::IntegerNumber: {
      TExpTokenPtr token = MakeConstant();
      const std::string text = GetTokenText();
      const char* first = text.data();
      const char* last = text.data() + text.size();
      std::int32_t i32 = 0;
      std::int64_t i64 = 0;
      double f = 0;
      // The narrowest type that holds the number wins, and the whole text must be used up:
      // 2147483647 is Integer, 2147483648 is LargeInt and 9223372036854775808 becomes Float. The
      // sign is parsed apart, so -2147483648 is a Negate over a LargeInt.
      if (auto r = std::from_chars(first, last, i32); r.ec == std::errc() && r.ptr == last) {
        token->DataType = dt::Integer;
        token->SetInt32Value(i32);
      } else if (auto r64 = std::from_chars(first, last, i64); r64.ec == std::errc() && r64.ptr == last) {
        token->DataType = dt::LargeInt;
        token->SetInt64Value(i64);
      } else if (auto rf = std::from_chars(first, last, f); rf.ec == std::errc() && rf.ptr == last) {
        token->DataType = dt::Float;
        token->SetFloatValue(f);
      } else {
        RaiseExpected("numeric expression", true);
      }
      NextToken();
      return token;
    }
    case tt::FloatNumber: {
      TExpTokenPtr token = MakeConstant();
      const std::string text = GetTokenText();
      double f = 0;
      auto r = std::from_chars(text.data(), text.data() + text.size(), f);
      // Trailing characters and values outside the range of a double, such as 1e999, are both
      // refused.
      if (r.ec != std::errc() || r.ptr != text.data() + text.size()) RaiseExpected("numeric expression", true);
      token->DataType = dt::Float;
      token->SetFloatValue(f);
      NextToken();
      return token;
    }
    case tt::CharacterCode: {
      TExpTokenPtr token = MakeConstant();
      const std::string text = GetTokenText();
      unsigned code = 0;
      // The number starts after a one-character prefix and must fit a single byte.
      auto r = std::from_chars(text.data() + 1, text.data() + text.size(), code);
      if (text.size() < 2 || r.ec != std::errc() || r.ptr != text.data() + text.size() || code > 255) {
        RaiseExpected("character constant", true);
      }
      token->DataType = dt::String;
      // One character plus its zero. Code 0 gives a string that GetStringValue reads as empty but,
      // unlike an empty literal, is not null.
      token->SetDataSize(2);
      token->Value()[0] = static_cast<std::uint8_t>(code);
      token->Value()[1] = 0;
      NextToken();
      return token;
    }
    case '*': {
      MarkToken();
      if ((flags & pf::Star) == 0) RaiseInvalidExpression(false);
      TExpTokenPtr token = CreateToken();
      token->Kind = tk::ColumnName;
      token->Name = "*";
      NextToken();
      return token;
    }
    case '?': {
      // A star becomes a column token with the name "*", the form that CheckNotStar looks for.
      MarkToken();
      if ((flags & pf::Parameters) == 0) RaiseInvalidExpression(false);
      TExpTokenPtr token = CreateToken();
      token->Kind = tk::ConstantValue;
      // A marker is a null constant of unknown type.
      token->IsNull = true;
      // The statement gets a plain pointer. It stays right while the tree is built, since moving
      // the owning pointer does not move the token; a copy of the token would be a different,
      // unregistered one. Without a statement the marker is accepted but listed nowhere.
      if (auto* const* statement = std::get_if<IExprStatement*>(&Owner); statement != nullptr && *statement != nullptr) {
        (*statement)->AddParameterToken(token.get());
      }
      NextToken();
      return token;
    }
    case tt::BracketedName:
    case tt::QuotedName:
      // Delimited names skip the function and keyword lookup, so a delimited LEFT is a column, not
      // the function.
      return ParseColumnReference(flags);
    case tt::Identifier:
      return ParseIdentifier(flags);
    default:
      RaiseExpected("expression", false);
  }
}

// Reduces a table qualifier to its bare name: blanks go first, then everything up to the last
// slash, backslash or colon, then the table extension in upper or lower case. With the extension
// ".dat", "C:\data\Orders.DAT" gives "Orders".
std::string TExpressionParser::ReduceTableName(const std::string& qualifier) const {
  std::string name = TrimName(qualifier);
  const std::size_t slash = name.find_last_of("/\\:");
  if (slash != std::string::npos) name.erase(0, slash + 1);
  if (!TableExtension.empty() && name.size() >= TableExtension.size() &&
      SameTextIgnoringCase(std::string_view(name).substr(name.size() - TableExtension.size()), TableExtension)) {
    name.erase(name.size() - TableExtension.size());
  }
  return name;
}

// The first name is a column unless a dot follows, in which case it turns out to be the table.
// That is why it is stored as Name at once and replaced further down.
TExpTokenPtr TExpressionParser::ParseColumnReference(std::uint8_t flags) {
  MarkToken();
  TExpTokenPtr token = CreateToken();
  token->Kind = tk::ColumnName;
  const std::string first = TrimName(GetTokenValue());
  token->Name = ShortName(first);
  NextToken();
  if (!IsTokenType('.')) return token;
  if ((flags & pf::QualifiedNames) == 0) RaiseInvalidExpression(false);
  NextToken();
  std::string column;
  if (IsTokenType('*')) {
    if ((flags & pf::Star) == 0) RaiseInvalidExpression(false);
    column = "*";
  } else if (IsNameToken()) {
    column = TrimName(GetTokenValue());
  } else {
    RaiseExpected("identifier", false);
  }
  // The full qualifier is reduced before it is cut to 255 characters, so a long directory path
  // cannot push the table name out.
  token->TableName = ShortName(ReduceTableName(first));
  token->Name = ShortName(column);
  // Read while the column part is still current, so the text runs from the qualifier to the
  // column.
  token->Text = GetMarkedTokenText();
  NextToken();
  return token;
}

// Lets a function be written in keyword or comma form: SUBSTRING(s FROM 2) and SUBSTRING(s, 2)
// build the same tree.
void TExpressionParser::ExpectSeparator(std::string_view keyword, const std::string& what) {
  if (!IsKeyword(keyword) && !IsTokenType(',')) RaiseExpected(what, false);
  NextToken();
}

// Tries the word as an aggregate, then a built-in function or literal, then a custom function, and
// last as a column. Built-in names therefore hide custom functions and bare columns of the same
// name: a column called LENGTH has to be delimited, because the bare word demands an opening
// bracket.
TExpTokenPtr TExpressionParser::ParseIdentifier(std::uint8_t flags) {
  MarkToken();
  // Copied, since the lookups go on using it after NextToken has moved on.
  const std::string word = GetTokenText();
  auto is = [&word](std::string_view keyword) { return SameTextIgnoringCase(word, keyword); };
  const std::uint8_t a = WithoutStar(flags);

  // Creates the token while the function name is current, then steps to what should be its opening
  // bracket.
  auto function = [this](TOpcode opcode) {
    TExpTokenPtr token = CreateToken();
    token->Kind = tk::FunctionName;
    token->Opcode = opcode;
    NextToken();
    return token;
  };
  auto open = [this] { ExpectTokenType('('); };
  auto close = [this] { ExpectTokenType(')'); };
  auto optionalEmptyBrackets = [this] {
    if (SkipTokenType('(')) ExpectTokenType(')');
  };

  if (TOpcode aggregate = AggregateOpcode(word); aggregate != op::None) {
    if ((flags & pf::Aggregates) == 0) RaiseInvalidExpression(true);
    TExpTokenPtr token = function(aggregate);
    open();
    // COUNT gets the star flag back for its own argument, so COUNT(*) parses while SUM(*) is
    // refused.
    token->AddArgument(AdditiveLevel(aggregate == op::Count ? static_cast<std::uint8_t>(a | pf::Star) : a));
    close();
    return token;
  }
  // A row with type Unknown, such as ABS, leaves the function untyped here, because its result
  // follows the argument.
  struct TOneArgument {
    std::string_view Word;
    TOpcode Opcode;
    TEngineDataType Type;
    std::int32_t Size;
  };
  static constexpr TOneArgument kOneArgument[] = {
      {"LOWER", op::Lower, dt::String, 0},
      {"LCASE", op::Lower, dt::String, 0},
      {"UPPER", op::Upper, dt::String, 0},
      {"UCASE", op::Upper, dt::String, 0},
      {"LENGTH", op::Length, dt::Integer, 4},
      {"YEARSFROMMSECS", op::YearsFromMSecs, dt::Integer, 4},
      {"DAYSFROMMSECS", op::DaysFromMSecs, dt::Integer, 4},
      {"HOURSFROMMSECS", op::HoursFromMSecs, dt::Integer, 4},
      {"MINSFROMMSECS", op::MinsFromMSecs, dt::Integer, 4},
      {"SECSFROMMSECS", op::SecsFromMSecs, dt::Integer, 4},
      {"MSECSFROMMSECS", op::MSecsFromMSecs, dt::Integer, 4},
      {"ABS", op::Abs, dt::Unknown, 0},
      {"ACOS", op::ACos, dt::Float, 8},
      {"ASIN", op::ASin, dt::Float, 8},
      {"ATAN", op::ATan, dt::Float, 8},
      {"CEILING", op::Ceiling, dt::LargeInt, 8},
      {"CEIL", op::Ceiling, dt::LargeInt, 8},
      {"COS", op::Cos, dt::Float, 8},
      {"COT", op::Cot, dt::Float, 8},
      {"DEGREES", op::Degrees, dt::Float, 8},
      {"EXP", op::Exp, dt::Float, 8},
      {"FLOOR", op::Floor, dt::LargeInt, 8},
      {"LOG", op::Log, dt::Float, 8},
      {"LOG10", op::Log10, dt::Float, 8},
      {"RADIANS", op::Radians, dt::Float, 8},
      {"SIGN", op::Sign, dt::Integer, 4},
      {"SIN", op::Sin, dt::Float, 8},
      {"SQRT", op::Sqrt, dt::Float, 8},
      {"TAN", op::Tan, dt::Float, 8},
  };
  for (const TOneArgument& entry : kOneArgument) {
    if (!is(entry.Word)) continue;
    TExpTokenPtr token = function(entry.Opcode);
    if (entry.Type != dt::Unknown) SetTyped(*token, entry.Type, entry.Size);
    open();
    token->AddArgument(AdditiveLevel(a));
    close();
    return token;
  }
  // Describes functions that also accept a word between their arguments, as in LEFT(s FOR 3) next
  // to LEFT(s, 3).
  struct TTwoArguments {
    std::string_view Word;
    TOpcode Opcode;
    std::string_view Separator;  // empty: only a comma
    TEngineDataType Type;
    std::int32_t Size;
  };
  static constexpr TTwoArguments kTwoArguments[] = {
      {"LEFT", op::Left, "FOR", dt::String, 0},
      {"RIGHT", op::Right, "FOR", dt::String, 0},
      {"REPEAT", op::Repeat, "FOR", dt::String, 0},
      {"CONCAT", op::Concat, "WITH", dt::String, 0},
      {"POS", op::Pos, "IN", dt::Integer, 4},
      {"POSITION", op::Pos, "IN", dt::Integer, 4},
      {"OCCURS", op::Occurs, "IN", dt::Integer, 4},
      {"MOD", op::Mod, "", dt::Unknown, 0},
      {"ATAN2", op::ATan2, "", dt::Float, 8},
      {"POWER", op::Power, "TO", dt::Float, 8},
  };
  for (const TTwoArguments& entry : kTwoArguments) {
    if (!is(entry.Word)) continue;
    TExpTokenPtr token = function(entry.Opcode);
    if (entry.Type != dt::Unknown) SetTyped(*token, entry.Type, entry.Size);
    open();
    // The additive level matters here: in POS('x' IN s) a comparison would take IN as a predicate,
    // while this level leaves it as the separator.
    token->AddArgument(AdditiveLevel(a));
    if (entry.Separator.empty()) {
      ExpectTokenType(',');
    } else {
      ExpectSeparator(entry.Separator, std::string(entry.Separator) + " or ,");
    }
    token->AddArgument(AdditiveLevel(a));
    close();
    return token;
  }
  if (is("SUBSTRING")) {
    TExpTokenPtr token = function(op::Substring);
    token->DataType = dt::String;
    open();
    token->AddArgument(AdditiveLevel(a));
    ExpectSeparator("FROM", "FROM or ,");
    token->AddArgument(AdditiveLevel(a));
    // The third argument is optional, so code using this token must check for two or three
    // arguments.
    if (IsKeyword("FOR") || IsTokenType(',')) {
      NextToken();
      token->AddArgument(AdditiveLevel(a));
    }
    close();
    return token;
  }
  // The arguments keep their written order: REPLACE(a WITH b IN c) stores a, b and c as 0, 1 and
  // 2.
  if (is("REPLACE")) {
    TExpTokenPtr token = function(op::Replace);
    token->DataType = dt::String;
    open();
    token->AddArgument(AdditiveLevel(a));
    ExpectSeparator("WITH", "WITH or ,");
    token->AddArgument(AdditiveLevel(a));
    ExpectSeparator("IN", "IN or ,");
    token->AddArgument(AdditiveLevel(a));
    close();
    return token;
  }
  if (is("CAST")) {
    TExpTokenPtr token = function(op::Cast);
    open();
    // The value takes index 0, and DataTypeName puts length and scale behind it: CAST(x AS
    // DECIMAL(10,2)) ends with the arguments x, 10 and 2.
    token->AddArgument(ParseOr(a));
    ExpectSeparator("AS", "AS or ,");
    DataTypeName(*token, a, TDataTypeName::Required);
    close();
    return token;
  }
  if (is("TRIM")) {
    // TrimBoth is the starting value, so the BOTH keyword needs no branch of its own. One of the
    // three words must be present; the text to strip becomes argument 0 and the string argument 1.
    TExpTokenPtr token = function(op::TrimBoth);
    token->DataType = dt::String;
    open();
    if (IsKeyword("LEADING")) {
      token->Opcode = op::TrimLeading;
    } else if (IsKeyword("TRAILING")) {
      token->Opcode = op::TrimTrailing;
    } else if (!IsKeyword("BOTH")) {
      RaiseExpected("LEADING, TRAILING, or BOTH", false);
    }
    NextToken();
    token->AddArgument(PrimaryLevel(a));
    ExpectSeparator("FROM", "FROM or ,");
    token->AddArgument(AdditiveLevel(a));
    close();
    return token;
  }
  // Builds the tree that TRIM would: LTRIM(s) equals TRIM(LEADING ' ' FROM s). The later stages
  // then need only one form.
  if (is("ALLTRIM") || is("LTRIM") || is("RTRIM")) {
    TExpTokenPtr token = function(is("ALLTRIM") ? op::TrimBoth : is("LTRIM") ? op::TrimLeading : op::TrimTrailing);
    token->DataType = dt::String;
    NoteTokens(1);
    auto blank = std::make_unique<TExpToken>();
    blank->Kind = tk::ConstantValue;
    blank->DataType = dt::String;
    blank->Text = " ";
    blank->SetStringValue(" ");
    blank->Owner = CurrentQuery;
    blank->Line = token->Line;
    blank->Column = token->Column;
    // Added before the brackets are read, so the blank gets index 0 and the string index 1, as
    // TRIM stores them.
    token->AddArgument(std::move(blank));
    open();
    token->AddArgument(AdditiveLevel(a));
    close();
    return token;
  }
  if (is("EXTRACT")) {
    TExpTokenPtr token = function(op::ExtractYear);
    SetTyped(*token, dt::Integer, 4);
    open();
    static constexpr std::string_view kParts[] = {"YEAR",      "MONTH", "WEEK",   "DAY",    "DAYOFWEEK",
                                                  "DAYOFYEAR", "HOUR",  "MINUTE", "SECOND", "MSECOND"};
    bool found = false;
    for (std::size_t i = 0; i < std::size(kParts) && !found; ++i) {
      if (IsKeyword(kParts[i])) {
        // The opcode is computed from the table position, so kParts must keep the order of the
        // Extract opcodes: DAYOFWEEK at index 4 gives 51 + 4 = 55, ExtractDayOfWeek. A part
        // inserted in one list alone would shift those after it.
        token->Opcode = static_cast<TOpcode>(op::ExtractYear + i);
        found = true;
      }
    }
    if (!found) {
      RaiseExpected("YEAR, MONTH, WEEK, DAY, DAYOFWEEK, DAYOFYEAR, HOUR, MINUTE, SECOND, or MSECOND", false);
    }
    NextToken();
    ExpectSeparator("FROM", "FROM or ,");
    token->AddArgument(AdditiveLevel(a));
    close();
    return token;
  }
  if (is("ROUND") || is("TRUNCATE") || is("TRUNC")) {
    TExpTokenPtr token = function(is("ROUND") ? op::Round : op::Truncate);
    open();
    token->AddArgument(AdditiveLevel(a));
    // The second argument may be missing, leaving one argument in the list. The result type is not
    // set here.
    if (IsKeyword("TO") || IsTokenType(',')) {
      NextToken();
      token->AddArgument(PrimaryLevel(a));
    }
    close();
    return token;
  }
  if (is("PI")) {
    TExpTokenPtr token = function(op::Pi);
    SetTyped(*token, dt::Float, 8);
    optionalEmptyBrackets();
    return token;
  }
  if (is("RAND")) {
    TExpTokenPtr token = function(op::Rand);
    SetTyped(*token, dt::Float, 8);
    // RAND, RAND(), RAND(10) and RAND(RANGE 10) are all accepted; the first two leave no argument,
    // the others exactly one.
    if (SkipTokenType('(')) {
      if (IsKeyword("RANGE")) {
        NextToken();
        token->AddArgument(AdditiveLevel(a));
      } else if (!IsTokenType(')')) {
        token->AddArgument(AdditiveLevel(a));
      }
      close();
    }
    return token;
  }
  if (is("IF") || is("IFNULL")) {
    const bool isIf = is("IF");
    TExpTokenPtr token = function(isIf ? op::If : op::IfNull);
    // IF turns predicates on for its parts even where the caller's flags lack them, so IF(x LIKE
    // 'a%' THEN 1 ELSE 2) works in such places; IFNULL keeps the caller's setting.
    const std::uint8_t partFlags = isIf ? static_cast<std::uint8_t>(flags | pf::Predicates) : a;
    open();
    token->AddArgument(ParseOr(partFlags));
    ExpectSeparator("THEN", "THEN or ,");
    token->AddArgument(ParseOr(partFlags));
    ExpectSeparator("ELSE", "ELSE or ,");
    token->AddArgument(ParseOr(partFlags));
    close();
    return token;
  }
  if (is("NULLIF")) {
    TExpTokenPtr token = function(op::NullIf);
    open();
    token->AddArgument(ParseOr(a));
    // NULLIF has no keyword form; only a comma separates its arguments.
    if (!IsTokenType(',')) RaiseExpected(",", false);
    NextToken();
    token->AddArgument(ParseOr(a));
    close();
    return token;
  }
  if (is("CASE")) return ParseCase(flags);
  if (is("COALESCE")) {
    TExpTokenPtr token = function(op::Coalesce);
    open();
    // One argument is enough, and each further comma adds one more.
    token->AddArgument(ParseOr(a));
    while (SkipTokenType(',')) token->AddArgument(ParseOr(a));
    close();
    return token;
  }
  if (is("TEXTSEARCH") || is("TEXTOCCURS")) {
    const bool search = is("TEXTSEARCH");
    TExpTokenPtr token = function(search ? op::TextSearch : op::TextOccurs);
    SetTyped(*token, search ? dt::Boolean : dt::Word, 2);
    open();
    token->AddArgument(AdditiveLevel(a));
    ExpectSeparator("IN", "IN or ,");
    token->AddArgument(PrimaryLevel(a));
    close();
    return token;
  }
  if (is("LASTAUTOINC") || is("IDENT_CURRENT")) {
    TExpTokenPtr token = function(is("LASTAUTOINC") ? op::LastAutoInc : op::IdentCurrent);
    SetTyped(*token, dt::Integer, 4);
    open();
    token->AddArgument(PrimaryLevel(a));
    close();
    return token;
  }
  // These functions may be written with or without an empty pair of brackets. A string size
  // includes the zero, so 39 leaves room for 38 characters.
  struct TNoArgument {
    std::string_view Word;
    TOpcode Opcode;
    TEngineDataType Type;
    std::int32_t Size;
  };
  static constexpr TNoArgument kNoArgument[] = {
      {"CURRENT_DATE", op::CurrentDate, dt::Date, 4},
      {"CURRENT_TIME", op::CurrentTime, dt::Time, 4},
      {"CURRENT_TIMESTAMP", op::CurrentTimestamp, dt::Timestamp, 8},
      {"CURRENT_GUID", op::CurrentGuid, dt::String, 39},
  };
  for (const TNoArgument& entry : kNoArgument) {
    if (!is(entry.Word)) continue;
    TExpTokenPtr token = function(entry.Opcode);
    SetTyped(*token, entry.Type, entry.Size);
    optionalEmptyBrackets();
    return token;
  }
  if (is("TRUE") || is("FALSE")) {
    // The literals are created directly, as the word was already marked at the top of the method.
    TExpTokenPtr token = CreateToken();
    token->Kind = tk::ConstantValue;
    token->DataType = dt::Boolean;
    token->SetBooleanValue(is("TRUE"));
    NextToken();
    return token;
  }
  if (is("NULL")) {
    // The constant keeps the type Unknown, since NULL alone does not say what it is compared with.
    TExpTokenPtr token = CreateToken();
    token->Kind = tk::ConstantValue;
    token->IsNull = true;
    NextToken();
    return token;
  }
  // A parser without a catalog goes straight on to columns.
  if (CustomFunctions != nullptr) {
    if (const TCustomFunctionDecl* declaration = CustomFunctions->FindCustomFunction(word)) {
      return ParseCustomFunction(*declaration, flags);
    }
  }
  return ParseColumnReference(flags);
}

// Takes exactly as many arguments as the declaration has parameters. The brackets are required
// even for none: a function F without parameters is written F().
TExpTokenPtr TExpressionParser::ParseCustomFunction(const TCustomFunctionDecl& declaration, std::uint8_t flags) {
  TExpTokenPtr token = CreateToken();
  token->Kind = tk::FunctionName;
  token->Opcode = op::CustomFunction;
  token->DataType = declaration.ResultType;
  token->SubType = declaration.ResultSubType;
  // Sized from the declared result type, before any argument is read.
  token->SetDataSize(static_cast<std::int32_t>(GetMaxValueSize(declaration.ResultType, declaration.ResultSubType)));
  NextToken();
  ExpectTokenType('(');
  for (std::size_t i = 0; i < declaration.ParamCount; ++i) {
    if (i > 0) ExpectTokenType(',');
    token->AddArgument(ParseOr(WithoutStar(flags)));
  }
  ExpectTokenType(')');
  return token;
}

// Builds a token with two arguments, a list of conditions and a list of results, where the result
// list ends with the ELSE value. CASE x WHEN 1 THEN 'a' WHEN 2 THEN 'b' END gives the conditions x
// = 1 and x = 2 and the results 'a', 'b' and NULL. Entry i of one list belongs to entry i of the
// other.
TExpTokenPtr TExpressionParser::ParseCase(std::uint8_t flags) {
  const std::uint8_t a = WithoutStar(flags);
  TExpTokenPtr token = CreateToken();
  token->Kind = tk::FunctionName;
  token->Opcode = op::Case;
  auto whenList = CreateToken();
  whenList->Kind = tk::FunctionName;
  whenList->Opcode = op::CaseWhenList;
  auto thenList = CreateToken();
  thenList->Kind = tk::FunctionName;
  thenList->Opcode = op::CaseThenList;
  // Taken before the lists are moved into the token; the tokens stay at the same address under
  // their new owner.
  TExpToken* whens = whenList.get();
  TExpToken* thens = thenList.get();
  token->AddArgument(std::move(whenList));
  token->AddArgument(std::move(thenList));
  NextToken();
  TExpTokenPtr caseOperand;
  // Anything between CASE and the first WHEN is a value to compare with each branch. Without it,
  // each WHEN holds a full condition.
  if (!IsKeyword("WHEN")) caseOperand = ParseOr(a);
  if (!IsKeyword("WHEN")) RaiseExpected("WHEN", false);
  while (IsKeyword("WHEN")) {
    MarkToken();
    // Saved before NextToken, so that the implied comparison below is placed at its WHEN.
    const std::int32_t line = GetLine();
    const std::int32_t column = GetMarkColumn();
    NextToken();
    TExpTokenPtr condition = ParseOr(a);
    if (caseOperand) {
      // Each branch copies the operand, so the tree grows with their product: an operand of 1000
      // tokens and 100 branches add 100 * 1001 = 100100 tokens. Counting first stops this before
      // the copy is made.
      NoteTokens(1 + CountTokens(caseOperand.get()));
      auto equal = std::make_unique<TExpToken>();
      equal->Kind = tk::BinaryOperator;
      equal->Opcode = op::Equal;
      equal->Text = "=";
      equal->DataType = dt::Boolean;
      equal->Owner = CurrentQuery;
      equal->Line = line;
      equal->Column = column;
      // A token has one owner and one Parent, so branches cannot share the operand. The original
      // is only a pattern and is freed on return.
      equal->SetLeft(CopyExpression(caseOperand.get()));
      equal->SetRight(std::move(condition));
      condition = std::move(equal);
    }
    whens->AddArgument(std::move(condition));
    if (!IsKeyword("THEN")) RaiseExpected("THEN", false);
    NextToken();
    thens->AddArgument(ParseOr(a));
  }
  if (IsKeyword("ELSE")) {
    NextToken();
    thens->AddArgument(ParseOr(a));
  } else {
    // A missing ELSE becomes an explicit null, which keeps the result list one longer than the
    // condition list in both cases.
    NoteTokens(1);
    auto nullConstant = std::make_unique<TExpToken>();
    nullConstant->Kind = tk::ConstantValue;
    nullConstant->Text = "NULL";
    nullConstant->IsNull = true;
    nullConstant->Owner = CurrentQuery;
    nullConstant->Line = GetLine();
    nullConstant->Column = GetColumn();
    thens->AddArgument(std::move(nullConstant));
  }
  if (!IsKeyword("END")) RaiseExpected("END", false);
  NextToken();
  return token;
}

// Sets type and subtype on the target but no size. Length or precision goes to argument 1 and
// scale to argument 2, leaving 0 for the value of a CAST; on a target without arguments,
// VARCHAR(20) yields a null entry and then 20. When no type name matches, an optional request
// returns false with target and current token untouched.
bool TExpressionParser::DataTypeName(TExpToken& target, std::uint8_t flags, TDataTypeName requirement) {
  const std::uint8_t p = WithoutStar(flags);
  enum class TArgs { None, OptionalPair, RequiredOne };
  struct TTypeName {
    std::string_view Word;
    TEngineDataType Type;
    TEngineSubType SubType;
    TArgs Args;
  };
  static constexpr TTypeName kTypeNames[] = {
      {"SMALLINT", dt::SmallInt, st::None, TArgs::None},
      {"WORD", dt::Word, st::None, TArgs::None},
      {"INTEGER", dt::Integer, st::None, TArgs::None},
      {"INT", dt::Integer, st::None, TArgs::None},
      {"LARGEINT", dt::LargeInt, st::None, TArgs::None},
      {"AUTOINC", dt::Integer, st::AutoInc, TArgs::None},
      {"DECIMAL", dt::BCD, st::None, TArgs::OptionalPair},
      {"NUMERIC", dt::BCD, st::None, TArgs::OptionalPair},
      {"FLOAT", dt::Float, st::None, TArgs::OptionalPair},
      {"MONEY", dt::Float, st::Money, TArgs::None},
      {"CHARACTER", dt::String, st::FixedChar, TArgs::RequiredOne},
      {"CHAR", dt::String, st::FixedChar, TArgs::RequiredOne},
      {"VARCHAR", dt::String, st::None, TArgs::RequiredOne},
      {"WIDECHAR", dt::String, st::WideString, TArgs::RequiredOne},
      {"GUID", dt::String, st::Guid, TArgs::None},
      {"BYTES", dt::Bytes, st::None, TArgs::RequiredOne},
      {"BINARY", dt::Bytes, st::None, TArgs::RequiredOne},
      {"VARBYTES", dt::VarBytes, st::None, TArgs::RequiredOne},
      {"VARBINARY", dt::VarBytes, st::None, TArgs::RequiredOne},
      {"DATE", dt::Date, st::None, TArgs::None},
      {"TIME", dt::Time, st::None, TArgs::None},
      {"TIMESTAMP", dt::Timestamp, st::None, TArgs::None},
      {"BOOLEAN", dt::Boolean, st::None, TArgs::None},
      {"BOOL", dt::Boolean, st::None, TArgs::None},
      {"BIT", dt::Boolean, st::None, TArgs::None},
      {"BLOB", dt::Blob, st::None, TArgs::None},
      {"LONGVARBINARY", dt::Blob, st::None, TArgs::None},
      {"LONGVARCHAR", dt::Blob, st::Memo, TArgs::None},
      {"MEMO", dt::Blob, st::Memo, TArgs::None},
      {"GRAPHIC", dt::Blob, st::Graphic, TArgs::None},
  };
  for (const TTypeName& entry : kTypeNames) {
    if (!IsKeyword(entry.Word)) continue;
    target.DataType = entry.Type;
    target.SubType = entry.SubType;
    NextToken();
    // Makes INTEGER IDENTITY and INT IDENTITY the same as AUTOINC. The AUTOINC row itself is kept
    // out by the subtype test.
    if (entry.Type == dt::Integer && entry.SubType == st::None && IsKeyword("IDENTITY")) {
      target.SubType = st::AutoInc;
      NextToken();
    }
    if (entry.Args == TArgs::OptionalPair) {
      // DECIMAL, DECIMAL(10) and DECIMAL(10,2) are all valid, so code reading the target must
      // check which arguments exist.
      if (SkipTokenType('(')) {
        target.SetArgument(1, PrimaryLevel(p));
        if (SkipTokenType(',')) target.SetArgument(2, PrimaryLevel(p));
        ExpectTokenType(')');
      }
    } else if (entry.Args == TArgs::RequiredOne) {
      // Types such as CHAR and VARCHAR have no default length, so a missing bracket is an error.
      ExpectTokenType('(');
      target.SetArgument(1, PrimaryLevel(p));
      ExpectTokenType(')');
    }
    return true;
  }
  if (requirement == TDataTypeName::Optional) return false;
  RaiseExpected("SQL data type", false);
}

}  // namespace tarn

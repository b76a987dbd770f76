/*
 * Turns the table part of a statement into source tables and join expressions appended to the
 * query. A table list is read one reference at a time; each reference counts its leading
 * parentheses, creates its table, takes the correlation name and EXCLUSIVE, then hands the count
 * to the JOIN loop, which builds joined tables from the same pieces. The methods share the
 * parser's current token, so each must leave it on the first token it does not own.
 */
#include "engine/sql/FromListParser.h"

#include <array>
#include <memory>

#include "engine/expr/ExpressionParser.h"
#include "engine/sql/DataQuery.h"
#include "engine/sql/SqlConstants.h"
#include "engine/sql/StatementParser.h"

namespace tarn {

namespace {

constexpr std::array<std::string_view, 17> kSelectWords{
    "EXCLUSIVE", "LEFT",  "RIGHT",     "INNER",  "JOIN",           "WHERE", "ORDER",     "GROUP", "HAVING",
    "TOP",       "RANGE", "ENCRYPTED", "LOCALE", "NOJOINOPTIMIZE", "UNION", "INTERSECT", "EXCEPT"};
constexpr std::array<std::string_view, 18> kInsertSourceWords{
    "EXCLUSIVE", "LEFT",  "RIGHT",     "INNER",  "JOIN",           "WHERE", "ORDER",     "GROUP",  "HAVING",
    "TOP",       "RANGE", "ENCRYPTED", "LOCALE", "NOJOINOPTIMIZE", "UNION", "INTERSECT", "EXCEPT", "COMMIT"};
// ORDER and GROUP are absent here, so without AS either one is not held back from being a
// correlation name.
constexpr std::array<std::string_view, 8> kChangeWords{"EXCLUSIVE", "LEFT",  "RIGHT",  "INNER",
                                                       "JOIN",      "WHERE", "COMMIT", "NOJOINOPTIMIZE"};
// ON must follow a joined table, so words such as LEFT or WHERE need not be held back here.
constexpr std::array<std::string_view, 2> kJoinWords{"EXCLUSIVE", "ON"};

}  // namespace

// The spans only view the arrays above, which therefore need static storage.
const TFromListParser::TStopWords TFromListParser::SelectWords{kSelectWords};
const TFromListParser::TStopWords TFromListParser::InsertSourceWords{kInsertSourceWords};
const TFromListParser::TStopWords TFromListParser::ChangeWords{kChangeWords};
const TFromListParser::TStopWords TFromListParser::JoinWords{kJoinWords};

TFromListParser::TFromListParser(TStatementParser& toolkit)
    : FToolkit(toolkit), FQuery(toolkit.Query()), FParser(toolkit.Parser()) {}

void TFromListParser::ParseTableList(TStopWords stops, TExclusiveAfterAs exclusive) {
  ParseTableReference(stops, exclusive);
  while (FParser.SkipTokenType(',')) {
    FQuery.HasJoins = true;
    ParseTableReference(stops, exclusive);
  }
}

TSourceTable& TFromListParser::ParseTableReference(TStopWords stops, TExclusiveAfterAs exclusive) {
  // Counted before the table name is read. For "((a JOIN b ON x) JOIN c ON y)" the count is 2, and
  // each JOIN clause then closes one.
  const std::int32_t openParentheses = FToolkit.CountOpenParentheses();
  TSourceTable& table = ParseSourceTable();
  ParseCorrelationAndExclusive(table, stops, exclusive);
  FQuery.CheckDuplicateCorrelationName(table.CorrelationName, table);
  ParseFromJoins(openParentheses);
  return table;
}

TSourceTable& TFromListParser::ParseSourceTable() {
  auto created = std::make_unique<TSourceTable>(FQuery);
  // The position is taken before the name is parsed, while the current token is still the start of
  // the reference.
  created->Line = FParser.GetLine();
  created->Column = FParser.GetColumn();
  // Taken before the table is added, so the first table gets 1.
  created->Ordinal = static_cast<std::uint16_t>(FQuery.SourceTables.size() + 1);
  FQuery.SourceTables.push_back(std::move(created));
  // Refers to the table itself, not to the vector's slot, so it stays valid when joined tables
  // make the vector grow.
  TSourceTable& table = *FQuery.SourceTables.back();
  table.SetTableName(FToolkit.ParseTableName());
  return table;
}

TFromListParser::TCorrelation TFromListParser::ParseCorrelationName(TStopWords stops) {
  TCorrelation correlation;
  if (FParser.IsKeyword("AS")) {
    FParser.NextToken();
    // After AS the stop words are not consulted: whatever counts as a name token is accepted.
    if (!FParser.IsNameToken()) FParser.RaiseExpected("table correlation name", false);
    correlation.WithAs = true;
  } else if (!FParser.IsNameToken() || IsStopWord(stops)) {
    return correlation;
  }
  correlation.Given = true;
  // Everything about the name is copied before NextToken moves the parser past it.
  correlation.Name = FParser.GetTokenValue();
  correlation.Text = FParser.GetTokenText();
  correlation.Line = FParser.GetLine();
  correlation.Column = FParser.GetColumn();
  FParser.NextToken();
  return correlation;
}

void TFromListParser::ParseCorrelationAndExclusive(TSourceTable& table, TStopWords stops, TExclusiveAfterAs exclusive) {
  const TCorrelation correlation = ParseCorrelationName(stops);
  if (correlation.Given) table.SetCorrelationName(correlation.Name);
  // EXCLUSIVE is left unread here, so the caller meets it as the next token.
  if (correlation.WithAs && exclusive == TExclusiveAfterAs::Refused) return;
  if (ParseExclusive()) table.Exclusive = true;
}

bool TFromListParser::ParseExclusive() {
  if (!FParser.IsKeyword("EXCLUSIVE")) return false;
  FParser.NextToken();
  return true;
}

// A ")" beyond the count passed in is not consumed; it is left for the enclosing syntax.
void TFromListParser::ParseFromJoins(std::int32_t openParentheses) {
  for (;;) {
    const std::uint8_t joinType = ParseJoinType();
    // Cartesian serves as the end mark: no clause starts here and no token was consumed.
    if (joinType == jt::Cartesian) break;
    FQuery.HasJoins = true;
    TSourceTable& table = ParseSourceTable();
    ParseCorrelationAndExclusive(table, JoinWords, TExclusiveAfterAs::Accepted);
    FQuery.CheckDuplicateCorrelationName(table.CorrelationName, table);
    FParser.CheckKeyword("ON");
    FParser.NextToken();
    TExpTokenPtr condition = ParseJoinCondition();
    FQuery.JoinExpressions.push_back(std::make_unique<TJoinExpression>(FQuery, table, std::move(condition), joinType));
    while (openParentheses > 0 && FParser.SkipTokenType(')')) --openParentheses;
  }
  // No FULL OUTER join exists; after a table name FULL is a correlation name.
  if (FParser.IsKeyword("FULL")) FParser.RaiseInvalidExpression(false);
  if (openParentheses > 0) FParser.RaiseExpected(")", false);
}

TExpTokenPtr TFromListParser::ParseJoinCondition() { return FParser.ParseExpression(pp::On); }

std::uint8_t TFromListParser::ParseJoinType() {
  std::uint8_t joinType;
  if (FParser.IsKeyword("JOIN")) {
    FParser.NextToken();
    return jt::Inner;
  }
  if (FParser.IsKeyword("INNER")) {
    joinType = jt::Inner;
    FParser.NextToken();
  } else if (FParser.IsKeyword("LEFT") || FParser.IsKeyword("RIGHT")) {
    joinType = FParser.IsKeyword("LEFT") ? jt::LeftOuter : jt::RightOuter;
    FParser.NextToken();
    // OUTER is optional and accepted only after LEFT or RIGHT; after INNER the JOIN check below
    // meets it instead.
    if (FParser.IsKeyword("OUTER")) FParser.NextToken();
  } else {
    return jt::Cartesian;
  }
  FParser.CheckKeyword("JOIN");
  FParser.NextToken();
  return joinType;
}

bool TFromListParser::IsStopWord(TStopWords stops) const {
  for (std::string_view word : stops)
    if (FParser.IsKeyword(word)) return true;
  return false;
}

}  // namespace tarn

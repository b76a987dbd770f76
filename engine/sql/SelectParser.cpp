/*
 * Parses the text of a SELECT into its query block, clause by clause in the fixed order of the
 * grammar. Each clause method looks at the current word and returns without consuming anything
 * when its clause is absent, so ParseSelect can call them one after another. Nested blocks come
 * through ParseNestedSelect, which makes the inner block the parser's current one while it is
 * read. Members of a set operation leave ORDER BY and further set operations to the block that
 * owns them. Columns, positions and aggregates are only recorded here, to be resolved against the
 * tables later.
 */
#include "engine/sql/SelectParser.h"

#include <limits>
#include <memory>

#include "engine/expr/ExprTree.h"
#include "engine/expr/ExpressionParser.h"
#include "engine/expr/ExpressionVerifier.h"
#include "engine/sql/DataQuery.h"
#include "engine/sql/FromListParser.h"
#include "engine/sql/QueryStatement.h"
#include "engine/sql/SqlConstants.h"
#include "engine/sql/StatementParser.h"

namespace tarn {

namespace {

// Makes a block the parser's current block (the one new tokens and IN
// sub-queries belong to) and gives the previous one back when it goes.
class TCurrentQueryGuard {
 public:
  TCurrentQueryGuard(TExpressionParser& parser, TDataQuery& block) : FParser(parser), FSaved(parser.CurrentQuery) {
    FParser.CurrentQuery = static_cast<IExprQuery*>(&block);
  }
  // Restoring in the destructor covers a parse error thrown inside the nested block as well as a
  // normal return.
  ~TCurrentQueryGuard() { FParser.CurrentQuery = FSaved; }
  // A copy would put the saved block back a second time, at the wrong moment.
  TCurrentQueryGuard(const TCurrentQueryGuard&) = delete;
  TCurrentQueryGuard& operator=(const TCurrentQueryGuard&) = delete;

 private:
  TExpressionParser& FParser;
  TExprOwner FSaved;
};

// The set operation of the word at the parser (consumed with its ALL or
// DISTINCT); setop::None when no set operation starts here.
std::uint8_t ParseSetOperationWord(TExpressionParser& parser) {
  std::uint8_t operation;
  if (parser.IsKeyword("UNION")) {
    operation = setop::Union;
  } else if (parser.IsKeyword("INTERSECT")) {
    operation = setop::Intersect;
  } else if (parser.IsKeyword("EXCEPT")) {
    operation = setop::Except;
  } else {
    return setop::None;
  }
  parser.NextToken();
  if (parser.IsKeyword("ALL")) {
    ++operation;  // each ALL form follows its plain form
    parser.NextToken();
  } else if (parser.IsKeyword("DISTINCT")) {
    // DISTINCT is consumed but changes nothing, as the plain form already stands for it.
    parser.NextToken();
  }
  return operation;
}

}  // namespace

TSelectParser::TSelectParser(TStatementParser& toolkit)
    : FToolkit(toolkit), FQuery(toolkit.Query()), FParser(toolkit.Parser()) {}

// Parses a SELECT inside another block. A block that has already been executed is left alone and
// no token is consumed. The flag tells that the caller has read the "(", and Parenthesized then
// makes ParseSelect demand the matching ")".
void TSelectParser::ParseNestedSelect(TDataQuery& block, TDataQuery& parent, bool openParenthesisRead) {
  if (block.Executed) return;
  TExpressionParser& parser = *block.GetStatement().Parser;
  TCurrentQueryGuard current(parser, block);
  if (openParenthesisRead) {
    block.Parenthesized = true;
    parser.CheckKeyword("SELECT");
  } else if (!parser.IsTokenType('(')) {
    // After "(" the dispatcher itself requires SELECT.
    parser.CheckKeyword("SELECT");
  }
  TStatementParser(block).Parse(&parent);
}

void TSelectParser::ParseSelect() {
  if (ParseSelectIdentity()) return;
  if (FParser.IsKeyword("ALL")) FParser.NextToken();
  if (FParser.IsKeyword("DISTINCT")) {
    FQuery.Distinct = true;
    FParser.NextToken();
  }
  do {
    ParseSelectItem();
  } while (FParser.SkipTokenType(','));
  ParseInto();
  FParser.CheckKeyword("FROM");
  FParser.NextToken();
  TFromListParser(FToolkit).ParseTableList(
      FQuery.SubQueryRole == role::InsertSource ? TFromListParser::InsertSourceWords : TFromListParser::SelectWords,
      TFromListParser::TExclusiveAfterAs::Refused);
  ParseWhere();
  ParseGroupBy();
  ParseHaving();
  // A member stops after its own options. In "A UNION B UNION C" the block A therefore reads both
  // operations, and B and C become its members in a flat list instead of B owning C.
  const bool member = IsSetOperationMember();
  if (!member) ParseOrderBy();
  FToolkit.ParseSelectOptions();
  if (FQuery.Parenthesized) FParser.ExpectTokenType(')');
  if (member) return;
  // An ORDER BY already read closes the block, so set operations are looked for only without one.
  // ParseSetOperations may itself read an ORDER BY, which is why the flag is tested again below.
  if (!FQuery.HasOrderBy) ParseSetOperations();
  if (FQuery.SubQueryRole == role::InSubQuery && !FQuery.HasOrderBy) AddImpliedOrderBy();
  // Only the outermost block must reach the end of the statement. For a nested one the text goes
  // on with the enclosing block.
  if (FQuery.SubQueryRole == role::Statement) FToolkit.ParseEndOfStatement();
}

// Reads @@IDENTITY, where the two signs arrive as separate tokens. This form has no FROM or other
// clauses, so the statement must end here and ParseSelect returns at once.
bool TSelectParser::ParseSelectIdentity() {
  if (!FParser.IsTokenType('@')) return false;
  FParser.NextToken();
  FParser.ExpectTokenType('@');
  FParser.CheckKeyword("IDENTITY");
  FParser.NextToken();
  FQuery.SelectIdentity = true;
  FToolkit.ParseEndOfStatement();
  return true;
}

void TSelectParser::ParseInto() {
  if (!FParser.IsKeyword("INTO")) return;
  // Only the statement's own block may write its result into a table.
  if (FQuery.ParentQuery != nullptr) FParser.RaiseInvalidExpression(false);
  FParser.NextToken();
  FQuery.TargetTable = FToolkit.ParseTableName();
  // Rows written into a target table have to be copied, which a live result does not do.
  FQuery.RequestLive = false;
}

void TSelectParser::ParseWhere() {
  if (!FParser.IsKeyword("WHERE")) return;
  FParser.NextToken();
  FQuery.HasWhere = true;
  FQuery.WhereCondition = ParseWhereCondition();
}

void TSelectParser::ParseGroupBy() {
  if (!FParser.IsKeyword("GROUP")) return;
  FParser.NextToken();
  FParser.CheckKeyword("BY");
  FParser.NextToken();
  FQuery.HasGroupBy = true;
  do {
    ParseGroupByItem();
  } while (FParser.SkipTokenType(','));
}

void TSelectParser::ParseHaving() {
  if (!FParser.IsKeyword("HAVING")) return;
  FParser.NextToken();
  FQuery.HasHaving = true;
  FQuery.HavingClause = true;
  FQuery.HavingCondition = ParseHavingCondition();
}

void TSelectParser::ParseOrderBy() {
  if (!FParser.IsKeyword("ORDER")) return;
  FParser.NextToken();
  FParser.CheckKeyword("BY");
  FParser.NextToken();
  FQuery.HasOrderBy = true;
  do {
    ParseOrderByItem();
  } while (FParser.SkipTokenType(','));
  if (FParser.IsKeyword("NOCASE")) {
    FQuery.OrderByNoCase = true;
    FParser.NextToken();
  }
}

void TSelectParser::ParseSetOperations() {
  bool anyMember = false;
  for (;;) {
    const std::uint8_t operation = ParseSetOperationWord(FParser);
    if (operation == setop::None) break;
    anyMember = true;
    std::unique_ptr<TDataQuery> created = FQuery.GetStatement().CreateDataQuery();
    created->RequestLive = true;
    // Set before the member is parsed, because its own ParseSelect reads the operation to know
    // that it is a member.
    created->SetOperation = operation;
    // Ownership passes to this block, and the returned reference is used for the parsing.
    TDataQuery& member = FQuery.AddSetQuery(std::move(created));
    ParseNestedSelect(member, FQuery);
  }
  // Without a member, ParseSelect has already looked for an ORDER BY and the options. After
  // members, those that follow belong to the merged result.
  if (!anyMember) return;
  ParseOrderBy();
  FToolkit.ParseSelectOptions();
}

// Parses one item and sorts it into one of four cases: a plain column, a bare aggregate call, an
// expression holding aggregates, or any other expression.
void TSelectParser::ParseSelectItem() {
  FParser.MarkTextStart();
  auto column = std::make_unique<TResultColumn>(FQuery);
  column->Expression = FParser.ParseExpression(pp::SelectItem);
  // Taken before the alias is read, so the text holds the expression alone.
  column->Text = FParser.GetMarkedText();
  TExpTokenPtr alias = ParseAlias();
  TExpToken& expression = *column->Expression;
  if (expression.Kind == tk::ColumnName) {
    column->TableCorrelationName = expression.TableName;
    column->SetColumnName(expression.Name);
  } else if (IsAggregateCall(expression)) {
    AddAggregateItem(*column, true);
  } else if (ContainsAggregate(&expression)) {
    AddAggregateItem(*column, false);
  } else {
    column->IsExpression = true;
    FQuery.HasExpressions = true;
  }
  if (alias) {
    // A first value only. The select-list check later replaces it with a name that is unique in
    // the list.
    column->ResultName = alias->Name;
    column->AliasToken = std::move(alias);
  }
  FQuery.ResultFields.push_back(std::move(column));
}

// AS is optional. Without it a name counts as an alias unless it is INTO or FROM, so in "SELECT a
// FROM t" the word FROM ends the item.
TExpTokenPtr TSelectParser::ParseAlias() {
  if (FParser.IsKeyword("AS")) {
    FParser.NextToken();
  } else if (!FParser.IsNameToken() || FParser.IsKeyword("INTO") || FParser.IsKeyword("FROM")) {
    return nullptr;
  }
  TExpTokenPtr alias = FParser.ParsePrimary(pp::GroupOrder);
  FToolkit.Verifier().CheckColumnName(*alias);
  return alias;
}

void TSelectParser::AddAggregateItem(TResultColumn& column, bool aggregateCall) {
  // Only marked here: the select-list check works out an aggregate call's
  // kind and the hidden columns of the aggregates inside an expression.
  if (aggregateCall) return;
  // An expression around aggregates is marked here, and ContainsAggregates later makes the
  // select-list check replace the calls inside it.
  column.IsExpression = true;
  column.ContainsAggregates = true;
  FQuery.HasExpressions = true;
  FQuery.HasAggregates = true;
}

void TSelectParser::ParseGroupByItem() {
  auto item = std::make_unique<TGroupByField>(FQuery);
  ParseClauseItem(*item);
  FQuery.GroupByFields.push_back(std::move(item));
}

void TSelectParser::ParseOrderByItem() {
  auto item = std::make_unique<TOrderByField>(FQuery);
  ParseClauseItem(*item);
  if (FParser.IsKeyword("ASC") || FParser.IsKeyword("ASCENDING")) {
    FParser.NextToken();
  } else if (FParser.IsKeyword("DESC") || FParser.IsKeyword("DESCENDING")) {
    item->Descending = true;
    FParser.NextToken();
  }
  FQuery.OrderByFields.push_back(std::move(item));
}

// Serves GROUP BY and ORDER BY alike. An item is either a column name or an integer constant
// giving a position in the select list; anything else is refused by the verifier.
template <typename TItem>
void TSelectParser::ParseClauseItem(TItem& item) {
  FParser.MarkTextStart();
  item.Expression = FParser.ParsePrimary(pp::GroupOrder);
  item.Text = FParser.GetMarkedText();
  const TExpToken& expression = *item.Expression;
  TExpressionVerifier& verifier = FToolkit.Verifier();
  verifier.CheckColumnOrConstant(expression);
  if (expression.Kind == tk::ColumnName) {
    item.TableCorrelationName = expression.TableName;
    item.ColumnName = expression.Name;
    return;
  }
  verifier.CheckIntegerType(expression, false);
  // A position past the 16-bit field stays in the expression alone, where
  // preparation refuses it against the select list.
  const std::int64_t position = expression.GetIntegerValue();
  // ORDER BY 3 sets Position to 3. Values such as 0, -1 or 70000 fall outside 1 through 65535 and
  // leave the field untouched, where a plain cast would turn 70000 into 4464.
  if (position >= 1 && position <= std::numeric_limits<std::uint16_t>::max())
    item.Position = static_cast<std::uint16_t>(position);
}

TExpTokenPtr TSelectParser::ParseWhereCondition() { return FParser.ParseExpression(pp::Where); }

TExpTokenPtr TSelectParser::ParseHavingCondition() { return FParser.ParseExpression(pp::Having); }

// Gives an IN sub-query without an ORDER BY the same item that "ORDER BY 1" would produce, so its
// result is ordered by its first column. ImpliedOrderBy records that the text did not ask for it.
void TSelectParser::AddImpliedOrderBy() {
  auto item = std::make_unique<TOrderByField>(FQuery);
  item->Text = "1";
  item->Position = 1;
  item->Expression = std::make_unique<TExpToken>();
  TExpToken& one = *item->Expression;
  one.Kind = tk::ConstantValue;
  one.DataType = dt::Integer;
  one.Text = "1";
  // The token is built by hand and not by the parser, so its owner must be set here.
  one.Owner = static_cast<IExprQuery*>(&FQuery);
  one.SetInt32Value(1);
  FQuery.OrderByFields.push_back(std::move(item));
  FQuery.HasOrderBy = true;
  FQuery.ImpliedOrderBy = true;
  FQuery.OrderByNoCase = false;
}

// True once ParseSetOperations has given the block an operation. The first block of a chain keeps
// None and acts as the owner.
bool TSelectParser::IsSetOperationMember() const { return FQuery.SetOperation != setop::None; }

}  // namespace tarn

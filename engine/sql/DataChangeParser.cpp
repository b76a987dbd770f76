/*
 * Reads the text of INSERT, UPDATE and DELETE into the block without running anything: columns go
 * to UpdateFields, values to UpdateValues, and the options to plain members of the block. The
 * helper parsers made on the spot for the FROM list and the WHERE clause share this object's
 * toolkit and so its token stream, so each step starts on the token where the one before it
 * stopped. The changed table has to be read first, because UPDATE's FROM list is checked against
 * the block's first source table.
 */
#include "engine/sql/DataChangeParser.h"

#include <array>
#include <memory>
#include <string_view>

#include "engine/base/LocaleText.h"
#include "engine/base/PathNames.h"
#include "engine/expr/ExpressionParser.h"
#include "engine/expr/ExpressionVerifier.h"
#include "engine/sql/DataQuery.h"
#include "engine/sql/FromListParser.h"
#include "engine/sql/QueryStatement.h"
#include "engine/sql/SelectParser.h"
#include "engine/sql/SqlConstants.h"
#include "engine/sql/StatementParser.h"
#include "engine/storage/DataDirectory.h"
#include "engine/storage/DataEngine.h"

namespace tarn {

namespace {

// Words that end the changed table's reference of INSERT and of UPDATE.
constexpr std::array<std::string_view, 3> kInsertTableWords{"EXCLUSIVE", "VALUES", "SELECT"};
// Without these, a word standing right after the table name would pass for a correlation name: in
// "UPDATE t SET a = 1", SET would name t.
constexpr std::array<std::string_view, 2> kUpdateTableWords{"EXCLUSIVE", "SET"};

}  // namespace

TDataChangeParser::TDataChangeParser(TStatementParser& toolkit)
    : FToolkit(toolkit), FQuery(toolkit.Query()), FParser(toolkit.Parser()) {}

void TDataChangeParser::ParseInsert() {
  // The statement changes its table directly.
  FQuery.RequestLive = true;
  FParser.CheckKeyword("INTO");
  FParser.NextToken();
  ParseTargetTable(true);
  // "(" SELECT starts the source, not a column list: all columns are meant.
  bool sourceParenthesisRead = false;
  // The parenthesis is consumed before it is known what it opens, so the flag has to remember it
  // for ParseInsertSource, which then reads on from SELECT. A column list leaves the flag false.
  if (FParser.SkipTokenType('(')) {
    if (FParser.IsKeyword("SELECT")) {
      sourceParenthesisRead = true;
      AddAllColumnsItem();
    } else {
      do {
        ParseUpdateColumn();
      } while (FParser.SkipTokenType(','));
      FParser.ExpectTokenType(')');
    }
  } else {
    AddAllColumnsItem();
  }
  // After a column list a second parenthesis may open the source, as in "INSERT INTO t (a, b)
  // (SELECT ...". That one is only looked at here, not consumed, so ParseInsertSource is told
  // false and reads it itself.
  if (!sourceParenthesisRead && FParser.IsKeyword("VALUES")) {
    FParser.NextToken();
    FParser.ExpectTokenType('(');
    // Nothing here compares the number of values with the number of columns; the two lists are
    // just filled in text order.
    do {
      ParseUpdateValue(pp::InsertValue);
    } while (FParser.SkipTokenType(','));
    FParser.ExpectTokenType(')');
  } else if (sourceParenthesisRead || FParser.IsKeyword("SELECT") || FParser.IsTokenType('(')) {
    ParseInsertSource(sourceParenthesisRead);
  } else {
    FParser.RaiseExpected("VALUES or SELECT", false);
  }
  ParseInsertOptions();
  FToolkit.ParseEndOfStatement();
}

void TDataChangeParser::ParseUpdate() {
  FQuery.RequestLive = true;
  ParseTargetTable(false);
  FParser.CheckKeyword("SET");
  FParser.NextToken();
  // Each round appends one column and one value, so entry i of UpdateFields belongs to entry i of
  // UpdateValues.
  do {
    ParseUpdateColumn();
    FParser.ExpectTokenType('=');
    ParseUpdateValue(pp::UpdateValue);
  } while (FParser.SkipTokenType(','));
  if (FParser.IsKeyword("FROM")) {
    FParser.NextToken();
    ParseUpdateFromList();
  }
  TSelectParser(FToolkit).ParseWhere();
  ParseUpdateOptions();
  FToolkit.ParseEndOfStatement();
}

void TDataChangeParser::ParseDelete() {
  FQuery.RequestLive = true;
  FParser.CheckKeyword("FROM");
  FParser.NextToken();
  TFromListParser(FToolkit).ParseTableList(TFromListParser::ChangeWords, TFromListParser::TExclusiveAfterAs::Accepted);
  TSelectParser(FToolkit).ParseWhere();
  ParseDeleteOptions();
  FToolkit.ParseEndOfStatement();
}

// "COMMIT INTERVAL 100 FLUSH" sets all three members, "COMMIT INTERVAL 100" returns before the
// flush is set, and "COMMIT FLUSH" leaves CommitInterval at 0 with CommitIntervalGiven false,
// which tells it apart from a written INTERVAL 0. COMMIT followed by neither word is an error.
void TDataChangeParser::ParseCommitClause() {
  if (!FParser.IsKeyword("COMMIT")) return;
  FParser.NextToken();
  if (FParser.IsKeyword("INTERVAL")) {
    FParser.NextToken();
    FQuery.CommitInterval = FToolkit.ParseIntegerOf<std::int32_t>();
    FQuery.CommitIntervalGiven = true;
    if (!FParser.IsKeyword("FLUSH")) return;
  } else if (!FParser.IsKeyword("FLUSH")) {
    FParser.RaiseExpected("INTERVAL and/or FLUSH", false);
  }
  FQuery.CommitFlush = true;
  FParser.NextToken();
}

void TDataChangeParser::ParseInsertOptions() { ParseCommitClause(); }

void TDataChangeParser::ParseUpdateOptions() {
  ParseCommitClause();
  FToolkit.ParseJoinOptimizeOptions();
}

void TDataChangeParser::ParseDeleteOptions() {
  ParseCommitClause();
  FToolkit.ParseJoinOptimizeOptions();
}

// The text mark is set before the first token is parsed and read right after the last, so Text
// holds just this item as written. The item joins the list at the end, so an error on the way
// leaves the list as it was.
void TDataChangeParser::ParseUpdateColumn() {
  FParser.MarkTextStart();
  auto item = std::make_unique<TUpdateField>(FQuery);
  item->Expression = FParser.ParsePrimary(pf::QualifiedNames);
  item->Text = FParser.GetMarkedText();
  FToolkit.Verifier().CheckColumnName(*item->Expression);
  item->TableCorrelationName = item->Expression->TableName;
  item->ColumnName = item->Expression->Name;
  FQuery.UpdateFields.push_back(std::move(item));
}

void TDataChangeParser::ParseUpdateValue(std::uint8_t flags) {
  FParser.MarkTextStart();
  auto item = std::make_unique<TUpdateValue>(FQuery);
  item->Expression = FParser.ParseExpression(flags);
  item->Text = FParser.GetMarkedText();
  FQuery.UpdateValues.push_back(std::move(item));
}

void TDataChangeParser::ParseTargetTable(bool insert) {
  TFromListParser tables(FToolkit);
  TSourceTable& table = tables.ParseSourceTable();
  // The two arrays differ in length and therefore in type, so each is converted to TStopWords to
  // give the conditional one common type.
  const TFromListParser::TStopWords stops =
      insert ? TFromListParser::TStopWords(kInsertTableWords) : TFromListParser::TStopWords(kUpdateTableWords);
  tables.ParseCorrelationAndExclusive(table, stops, TFromListParser::TExclusiveAfterAs::Accepted);
}

// The item carries no Expression, unlike those of ParseUpdateColumn, so code walking UpdateFields
// must recognise "*" before it uses that member.
void TDataChangeParser::AddAllColumnsItem() {
  auto item = std::make_unique<TUpdateField>(FQuery);
  item->ColumnName = "*";
  item->Text = "*";
  FQuery.UpdateFields.push_back(std::move(item));
}

void TDataChangeParser::ParseInsertSource(bool openParenthesisRead) {
  std::unique_ptr<TDataQuery> created = FQuery.GetStatement().CreateDataQuery();
  created->RequestLive = true;
  created->SubQueryRole = role::InsertSource;
  // The block is handed to its owner before it is parsed, so a syntax error in the SELECT leaves
  // it owned by the outer block. The reference stays good because the block itself lives on the
  // heap.
  TDataQuery& source = FQuery.AddSubQuery(std::move(created));
  TSelectParser::ParseNestedSelect(source, FQuery, openParenthesisRead);
}

void TDataChangeParser::ParseUpdateFromList() {
  TFromListParser tables(FToolkit);
  // ParseUpdate has read the changed table by now; on a block without tables this pointer would be
  // null.
  TSourceTable& target = *FQuery.GetFirstSourceTable();
  // The list starts with the UPDATE table itself, named again: its bare
  // name and any correlation name written here must be the UPDATE table's.
  const std::int32_t openParentheses = FToolkit.CountOpenParentheses();
  // The position and the token are kept before ParseTableName moves past them, so that the error
  // points at the table name and quotes it as written.
  const std::int32_t line = FParser.GetLine();
  const std::int32_t column = FParser.GetColumn();
  const std::string written = FParser.GetTokenText();
  const std::string name = FToolkit.ParseTableName();
  const std::string& extension = FQuery.GetDirectory().Engine.Settings().TableDataExtension;
  if (CompareShortText(ExtractBareFileName(name, extension), target.TableName) != 0)
    FToolkit.Verifier().RaiseErrorAt(line, column, "Expected UPDATE table name but instead found " + written);
  // The correlation name may be left out: after "UPDATE orders o", both "FROM orders" and "FROM
  // orders o" pass, while "FROM orders x" fails. No second source table is made for this mention.
  const TFromListParser::TCorrelation correlation = tables.ParseCorrelationName(TFromListParser::ChangeWords);
  if (correlation.Given && CompareShortText(correlation.Name, target.CorrelationName) != 0) {
    FToolkit.Verifier().RaiseErrorAt(correlation.Line, correlation.Column,
                                     "Expected UPDATE table correlation name but instead found " + correlation.Text);
  }
  // EXCLUSIVE can be written at either mention of the table; this one only switches it on and does
  // not undo the first.
  if (tables.ParseExclusive()) target.Exclusive = true;
  FQuery.CheckDuplicateCorrelationName(target.CorrelationName, target);
  tables.ParseFromJoins(openParentheses);
  while (FParser.SkipTokenType(',')) {
    FQuery.HasJoins = true;
    tables.ParseTableReference(TFromListParser::ChangeWords, TFromListParser::TExclusiveAfterAs::Accepted);
  }
}

}  // namespace tarn

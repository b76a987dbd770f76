/*
 * Reads the words after a statement's leading keywords and writes what they say into the fields of
 * one query block; nothing is carried out here. Its methods share the token position of one
 * expression parser and the one block, both reached through FStatement, so calls have to follow
 * the order of the words in the text. A method that tests for an optional clause leaves the token
 * in place when the clause is missing, and the next method starts from there. Columns and keys
 * become TCreateField and TCreateIndex items in the block's lists, filled by a
 * TTableDefinitionParser made for the statement.
 */
#include "engine/sql/TableStatementParser.h"

#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <string_view>
#include <vector>

#include "engine/base/PathNames.h"
#include "engine/expr/ExpressionParser.h"
#include "engine/sql/DataQuery.h"
#include "engine/sql/DefinitionItems.h"
#include "engine/sql/StatementParser.h"
#include "engine/sql/TableDefinitionParser.h"

namespace tarn {

namespace {

// The words before which CREATE TABLE's column list stops: a key
// constraint or a table option follows the last column without a comma.
constexpr std::array<std::string_view, 10> kColumnListEnds{
    "CONSTRAINT", "PRIMARY", "UNIQUE", "NOCASE", "TEXT", "DESCRIPTION", "BLOB", "LOCALE", "ENCRYPTED", "USER"};

// The words that start a key constraint.
constexpr std::array<std::string_view, 4> kKeyConstraintStarts{"CONSTRAINT", "PRIMARY", "UNIQUE", "NOCASE"};

// The words after REDEFINE's column that start its position, its options
// or the table options, instead of a new name.
constexpr std::array<std::string_view, 22> kRedefineEnds{
    "AT",    "DESCRIPTION", "NOT",    "NULLABLE", "DEFAULT", "MIN",    "MINIMUM",   "MAX",
    "MAXIMUM", "CHARCASE",  "COMPRESS", "TEXT",   "STOP",    "SPACE",  "INCLUDE",   "INDEX",
    "BLOB",  "LOCALE",      "ENCRYPTED", "USER",  "LAST",    "NOBACKUP"};

// N is deduced from the array, so keyword lists of different lengths share this test. It looks at
// the current token and consumes nothing, which lets the caller hand the same word to the grammar
// that reads it.
template <std::size_t N>
bool AtAnyKeyword(const TExpressionParser& parser, const std::array<std::string_view, N>& words) {
  for (std::string_view word : words) {
    if (parser.IsKeyword(word)) return true;
  }
  return false;
}

}  // namespace

// Only a reference is kept, so the statement parser has to outlive this object.
TTableStatementParser::TTableStatementParser(TStatementParser& statement) : FStatement(statement) {}

// Shared by the statements that act on an existing table. CREATE TABLE and CREATE INDEX read their
// names themselves, because they take IF NOT EXISTS instead and CREATE INDEX names the index
// before the table.
void TTableStatementParser::ParseTarget() {
  TDataQuery& query = FStatement.Query();
  query.IfExists = FStatement.ParseIfExists();
  query.TargetTable = FStatement.ParseTableName();
}

// The word is left unread, since ParseKeyConstraint expects to start on it.
bool TTableStatementParser::AtKeyConstraint() const { return AtAnyKeyword(FStatement.Parser(), kKeyConstraintStarts); }

// The value is copied before NextToken, because afterwards the parser's token value belongs to the
// following token.
std::string TTableStatementParser::ParseIndexName() {
  TExpressionParser& parser = FStatement.Parser();
  if (!parser.IsNameToken()) parser.RaiseExpected("index name", false);
  std::string name = parser.GetTokenValue();
  parser.NextToken();
  return name;
}

// ---- Table definitions ------------------------------------------------------------------------------

void TTableStatementParser::ParseCreateTable() {
  TDataQuery& query = FStatement.Query();
  TExpressionParser& parser = FStatement.Parser();
  TTableDefinitionParser definitions(FStatement);
  query.IfNotExists = FStatement.ParseIfNotExists();
  query.TargetTable = FStatement.ParseTableName();
  parser.ExpectTokenType('(');
  // The list can end in two ways. With no comma after a column, the break at the bottom leaves the
  // loop; after a comma, this condition stops at ")" or at a listed word. So a key constraint is
  // reached both in "(Id INTEGER PRIMARY KEY ..." and in "(Id INTEGER, PRIMARY KEY ...". An empty
  // pair of parentheses passes the loop without adding a field.
  while (!parser.IsTokenType(')') && !AtAnyKeyword(parser, kColumnListEnds)) {
    // The item joins the block's list before it is parsed. The list holds pointers, so the
    // reference taken next stays good while the list grows.
    query.CreateFields.push_back(std::make_unique<TCreateField>(query));
    TCreateField& field = *query.CreateFields.back();
    definitions.ParseColumnDef(field, TDataTypeName::Required, false);
    // A comma directly after the type means that the column has no options.
    if (!parser.IsTokenType(',')) definitions.ParseColumnOptions(field);
    if (!parser.SkipTokenType(',')) break;
  }
  // One key constraint at most is read here, and it has to come before the table options.
  if (AtKeyConstraint()) definitions.ParseKeyConstraint();
  definitions.ParseTableOptions();
  parser.ExpectTokenType(')');
  FStatement.ParseEndOfStatement();
}

void TTableStatementParser::ParseAlterTable() {
  TExpressionParser& parser = FStatement.Parser();
  TTableDefinitionParser definitions(FStatement);
  ParseTarget();
  // The loop may run zero times, as a statement can consist of table options alone. In "ADD a
  // INTEGER, DROP b" the first pass stops at the comma, which is skipped below, and the second
  // starts at DROP and finds no comma, which ends the loop.
  while (parser.IsKeyword("ADD") || parser.IsKeyword("REDEFINE") || parser.IsKeyword("DROP")) {
    ParseAlteration(definitions);
    // A "," followed by any other word ends the alterations: options follow.
    if (!parser.SkipTokenType(',')) break;
  }
  definitions.ParseAlterTableOptions();
  FStatement.ParseEndOfStatement();
}

// Punctuation and the end of the text cover a REDEFINE with nothing more to say; the keyword list
// covers one that goes on with a position or options. Any other token is taken as the new name, so
// a word that may start an option has to be in kRedefineEnds or it would be read as a rename.
bool TTableStatementParser::EndsRedefinedColumn() const {
  const TExpressionParser& parser = FStatement.Parser();
  return parser.IsTokenType(';') || parser.IsTokenType(',') || parser.IsTokenType(tt::EndOfText) ||
         AtAnyKeyword(parser, kRedefineEnds);
}

void TTableStatementParser::ParseAlteration(TTableDefinitionParser& definitions) {
  TDataQuery& query = FStatement.Query();
  TExpressionParser& parser = FStatement.Parser();
  // The caller has checked that the current word is ADD, REDEFINE or DROP, so whatever is not one
  // of the first two is a DROP. The flags and the position are taken before NextToken moves past
  // that word.
  const bool add = parser.IsKeyword("ADD");
  const bool redefine = parser.IsKeyword("REDEFINE");
  const bool drop = !add && !redefine;
  const std::int32_t line = parser.GetLine();
  const std::int32_t column = parser.GetColumn();
  parser.NextToken();
  if (!drop && AtKeyConstraint()) {
    // The item is already complete and in reach by reference; only the kind of alteration is added
    // to it.
    TCreateIndex& index = definitions.ParseKeyConstraint();
    index.IsAdd = add;
    index.IsRedefine = redefine;
    return;
  }
  // Among the constraint words, DROP takes just the two that lead to a primary key. After DROP,
  // UNIQUE or NOCASE goes on to the column branch below.
  if (drop && (parser.IsKeyword("CONSTRAINT") || parser.IsKeyword("PRIMARY"))) {
    if (parser.IsKeyword("CONSTRAINT")) {
      // The constraint's name is not kept.
      parser.NextToken();
      parser.NextToken();
    }
    parser.CheckKeyword("PRIMARY");
    parser.NextToken();
    parser.CheckKeyword("KEY");
    parser.NextToken();
    // A dropped primary key is described by its flags alone, without a name or columns. Its
    // position is that of the word DROP, for errors raised later.
    auto index = std::make_unique<TCreateIndex>(query);
    index->IsDrop = true;
    index->IsPrimaryKey = true;
    index->Line = line;
    index->Column = column;
    query.CreateIndexes.push_back(std::move(index));
    return;
  }
  // COLUMN is optional and leaves no trace: "ADD COLUMN a" and "ADD a" give the same item.
  if (parser.IsKeyword("COLUMN")) parser.NextToken();
  query.CreateFields.push_back(std::make_unique<TCreateField>(query));
  TCreateField& field = *query.CreateFields.back();
  field.IsAdd = add;
  field.IsRedefine = redefine;
  field.IsDrop = drop;
  // A new column cannot do without a type, while REDEFINE may keep the old one and DROP needs
  // none. The existence test differs too: ADD is guarded against a column that is there, the
  // others against one that is not.
  if (add) {
    field.IfNotExists = FStatement.ParseIfNotExists();
    definitions.ParseColumnDef(field, TDataTypeName::Required, false);
  } else {
    field.IfExists = FStatement.ParseIfExists();
    definitions.ParseColumnDef(field, TDataTypeName::Optional, false);
  }
  // The second pass works on the same item, and its last argument marks the name it reads as the
  // new one. In "REDEFINE a b" the first call reads a and this one b; in "REDEFINE a AT 2" the
  // word AT keeps this call from running.
  if (redefine && !EndsRedefinedColumn()) definitions.ParseColumnDef(field, TDataTypeName::Optional, true);
  // The comma is not consumed here, because ParseAlterTable uses it to decide whether another
  // alteration follows.
  if (drop || parser.IsTokenType(',')) return;
  // AT has to stand before the column options. Without it Position is not touched.
  if (parser.IsKeyword("AT")) {
    parser.NextToken();
    // 1-based: 0 would read as "not moved".
    field.Position = static_cast<std::uint16_t>(FStatement.ParseInteger(1, std::numeric_limits<std::uint16_t>::max()));
  }
  definitions.ParseColumnOptions(field);
}

void TTableStatementParser::ParseCreateIndex() {
  TDataQuery& query = FStatement.Query();
  TExpressionParser& parser = FStatement.Parser();
  TTableDefinitionParser definitions(FStatement);
  auto index = std::make_unique<TCreateIndex>(query);
  // UNIQUE and NOCASE may have been read before this grammar began, in which case the block holds
  // them. They are copied first, and ParseIndexFlags then deals with those still ahead.
  index->Unique = query.IndexUnique;
  index->NoCase = query.IndexNoCase;
  index->Line = parser.GetLine();
  index->Column = parser.GetColumn();
  definitions.ParseIndexFlags(*index);
  // With neither flag set, INDEX has been consumed already and the current token is IF or the
  // index name. With either one set, INDEX is still to come.
  if (index->Unique || index->NoCase) {
    parser.CheckKeyword("INDEX");
    parser.NextToken();
  }
  query.IfNotExists = FStatement.ParseIfNotExists();
  index->IndexName = ParseIndexName();
  parser.CheckKeyword("ON");
  parser.NextToken();
  query.TargetTable = FStatement.ParseTableName();
  definitions.ParseIndexColumns(*index);
  definitions.ParseIndexCompression(*index);
  // The index joins the block only when its columns and compression have been read, so an error
  // raised on the way leaves CreateIndexes unchanged.
  query.CreateIndexes.push_back(std::move(index));
  FStatement.ParseEndOfStatement();
}

// ---- Other table statements -------------------------------------------------------------------------

void TTableStatementParser::ParseEmptyTable() {
  ParseTarget();
  FStatement.ParseEndOfStatement();
}

void TTableStatementParser::ParseVerifyTable() {
  ParseTarget();
  FStatement.ParseEndOfStatement();
}

void TTableStatementParser::ParseUpgradeTable() {
  ParseTarget();
  FStatement.ParseEndOfStatement();
}

void TTableStatementParser::ParseDropTable() {
  ParseTarget();
  FStatement.ParseEndOfStatement();
}

void TTableStatementParser::ParseOptimizeTable() {
  TDataQuery& query = FStatement.Query();
  TExpressionParser& parser = FStatement.Parser();
  ParseTarget();
  // ON comes before NOBACKUP; in the other order ON is left over and meets the end-of-statement
  // check. Without ON, IndexName is not touched.
  if (parser.IsKeyword("ON")) {
    parser.NextToken();
    query.IndexName = ParseIndexName();
  }
  if (parser.IsKeyword("NOBACKUP")) {
    query.NoBackup = true;
    parser.NextToken();
  }
  FStatement.ParseEndOfStatement();
}

void TTableStatementParser::ParseRepairTable() {
  TExpressionParser& parser = FStatement.Parser();
  ParseTarget();
  if (parser.IsKeyword("FORCEINDEXREBUILD")) {
    FStatement.Query().ForceIndexRebuild = true;
    parser.NextToken();
  }
  FStatement.ParseEndOfStatement();
}

void TTableStatementParser::ParseRenameTable() {
  TExpressionParser& parser = FStatement.Parser();
  ParseTarget();
  // IF EXISTS in front applies to the table being renamed; the new name takes no such test.
  parser.CheckKeyword("TO");
  parser.NextToken();
  FStatement.Query().NewTableName = FStatement.ParseTableName();
  FStatement.ParseEndOfStatement();
}

void TTableStatementParser::ParseDropIndex() {
  TExpressionParser& parser = FStatement.Parser();
  ParseTarget();
  // ParseTableName has to stop before the dot, which separates the two names: "Orders.ByDate"
  // gives TargetTable Orders and IndexName ByDate.
  if (!parser.IsTokenType('.')) parser.RaiseExpected("index name", false);
  parser.NextToken();
  FStatement.Query().IndexName = ParseIndexName();
  FStatement.ParseEndOfStatement();
}

void TTableStatementParser::ParseExportTable() { ParseTransfer("TO"); }

void TTableStatementParser::ParseImportTable() { ParseTransfer("FROM"); }

// EXPORT and IMPORT differ in this one word, so both share the rest of the grammar and the same
// block fields.
void TTableStatementParser::ParseTransfer(const char* fileWord) {
  TDataQuery& query = FStatement.Query();
  TExpressionParser& parser = FStatement.Parser();
  ParseTarget();
  if (parser.IsKeyword("EXCLUSIVE")) {
    query.TransferExclusive = true;
    parser.NextToken();
  }
  parser.CheckKeyword(fileWord);
  parser.NextToken();
  // A name token (identifier, [bracketed] or "quoted"); a string is not one.
  if (!parser.IsNameToken()) parser.RaiseExpected("file name", false);
  // Paths are read with "/" as the table names are.
  query.TransferFileName = NormalizePathDelimiters(parser.GetTokenValue());
  parser.NextToken();
  ParseTransferOptions();
  FStatement.ParseEndOfStatement();
}

// Each clause is tested once, in this order. A clause written too early or twice is not consumed
// by the later tests and stops at the end-of-statement check in ParseTransfer.
void TTableStatementParser::ParseTransferOptions() {
  ParseDelimiter();
  ParseWithHeaders();
  ParseColumnList();
  ParseFormats();
}

void TTableStatementParser::ParseDelimiter() {
  TDataQuery& query = FStatement.Query();
  TExpressionParser& parser = FStatement.Parser();
  // The default is set before the test, so a transfer has a delimiter in the block even when the
  // clause is missing.
  query.Delimiter = ',';
  if (!parser.IsKeyword("DELIMITER")) return;
  parser.NextToken();
  query.Delimiter = FStatement.ParseCharValue();
}

void TTableStatementParser::ParseWithHeaders() {
  TExpressionParser& parser = FStatement.Parser();
  if (!parser.IsKeyword("WITH")) return;
  parser.NextToken();
  parser.CheckKeyword("HEADERS");
  parser.NextToken();
  FStatement.Query().WithHeaders = true;
}

void TTableStatementParser::ParseColumnList() {
  TExpressionParser& parser = FStatement.Parser();
  if (!parser.IsKeyword("COLUMNS")) return;
  parser.NextToken();
  parser.ExpectTokenType('(');
  // The emplace makes the optional list present, which sets a written COLUMNS clause apart from
  // none. The loop body runs at least once, so "COLUMNS ()" is an error and a list that parses
  // holds one name or more.
  std::vector<std::string>& columns = FStatement.Query().TransferColumns.emplace();
  do {
    if (!parser.IsNameToken()) parser.RaiseExpected("column name", false);
    columns.push_back(parser.GetTokenValue());
    parser.NextToken();
  } while (parser.SkipTokenType(','));
  parser.ExpectTokenType(')');
}

// The format texts are stored as written, without a check of their contents. DATE and TIME need a
// string token, while DECIMAL takes a single character value.
void TTableStatementParser::ParseFormats() {
  TDataQuery& query = FStatement.Query();
  TExpressionParser& parser = FStatement.Parser();
  if (parser.IsKeyword("DATE")) {
    parser.NextToken();
    if (!parser.IsStringToken()) parser.RaiseExpected("date format string", false);
    query.DateFormat = parser.GetTokenValue();
    parser.NextToken();
  }
  if (parser.IsKeyword("TIME")) {
    parser.NextToken();
    if (!parser.IsStringToken()) parser.RaiseExpected("time format string", false);
    query.TimeFormat = parser.GetTokenValue();
    parser.NextToken();
  }
  if (parser.IsKeyword("DECIMAL")) {
    parser.NextToken();
    query.DecimalSeparator = FStatement.ParseCharValue();
  }
}

// ---- Transactions -----------------------------------------------------------------------------------

void TTableStatementParser::ParseStartTransaction() {
  TDataQuery& query = FStatement.Query();
  TExpressionParser& parser = FStatement.Parser();
  if (parser.IsKeyword("WITH")) {
    parser.NextToken();
    // Names are appended below, so the list is emptied first to hold just the tables of this
    // statement.
    query.TransactionTables.clear();
    do {
      query.TransactionTables.push_back(FStatement.ParseTableName());
    } while (parser.SkipTokenType(','));
  }
  FStatement.ParseEndOfStatement();
}

void TTableStatementParser::ParseRollback() {
  TExpressionParser& parser = FStatement.Parser();
  // WORK is accepted and ignored.
  if (parser.IsKeyword("WORK")) parser.NextToken();
  FStatement.ParseEndOfStatement();
}

void TTableStatementParser::ParseCommit() {
  TExpressionParser& parser = FStatement.Parser();
  if (parser.IsKeyword("WORK")) parser.NextToken();
  // FLUSH is looked for after WORK, so "COMMIT FLUSH WORK" fails at the end-of-statement check.
  if (parser.IsKeyword("FLUSH")) {
    FStatement.Query().CommitFlush = true;
    parser.NextToken();
  }
  FStatement.ParseEndOfStatement();
}

}  // namespace tarn

/*
 * Turns the column, key, index and table option clauses of a table definition into fields and
 * flags of the statement's block. Each optional piece tests the current token for its first word
 * and returns without consuming anything when that word is absent, so the order of the calls is
 * the order of the grammar. Once the first word has matched, the words that belong to it are
 * demanded and their absence is an error. The column pieces fill the field handed in, so
 * ParseColumnDef has to run before ParseColumnOptions, which needs the column's name for a key.
 * Indexes are built apart and handed to the block when complete.
 */
#include "engine/sql/TableDefinitionParser.h"

#include <array>
#include <limits>
#include <memory>
#include <string_view>

#include "engine/base/CharSet.h"
#include "engine/base/TextHelpers.h"
#include "engine/expr/ExpToken.h"
#include "engine/expr/ExpressionVerifier.h"
#include "engine/sql/DataQuery.h"
#include "engine/sql/DefinitionItems.h"
#include "engine/sql/SqlConstants.h"
#include "engine/sql/StatementParser.h"

namespace tarn {

namespace {

// Character-case codes of a column.
namespace charcase {
constexpr std::uint8_t NoChange = 0;
constexpr std::uint8_t Lower = 1;
constexpr std::uint8_t Upper = 2;
}  // namespace charcase

// Pairs a word of the grammar with the code stored for it. The parsing loops take the first entry
// whose word matches.
struct TNamedCode {
  std::string_view Word;
  std::uint8_t Code;
};

// ParseCharCase spells out the same three words in its error text, so a change here needs one
// there too.
constexpr std::array<TNamedCode, 3> kCharCases{{
    {"UPPER", charcase::Upper},
    {"LOWER", charcase::Lower},
    {"NOCHANGE", charcase::NoChange},
}};

// Index compression codes.
constexpr std::array<TNamedCode, 4> kIndexCompressions{{
    {"FULL", 3},
    {"DUPBYTE", 1},
    {"TRAILBYTE", 2},
    {"NONE", 0},
}};

// The words a DEFAULT, MIN or MAX value may be, kept as written.
constexpr std::array<std::string_view, 6> kValueWords{
    "CURRENT_DATE", "CURRENT_TIME", "CURRENT_TIMESTAMP", "CURRENT_GUID", "TRUE", "FALSE"};

}  // namespace

TTableDefinitionParser::TTableDefinitionParser(TStatementParser& statement)
    : FStatement(statement), FParser(statement.Parser()) {}

// The check leaves the word as the current token, so the step past it is made here.
void TTableDefinitionParser::ExpectKeyword(const char* word) {
  FParser.CheckKeyword(word);
  FParser.NextToken();
}

// ---- Columns ------------------------------------------------------------------------------------

void TTableDefinitionParser::ParseColumnDef(TCreateField& field, TDataTypeName type, bool newName) {
  TExpressionVerifier& verifier = FStatement.Verifier();
  // The mark has to precede the name, because GetMarkedText below returns the source from here on.
  FParser.MarkTextStart();
  TExpTokenPtr name = FParser.ParsePrimary(pp::Ddl);
  verifier.CheckColumnName(*name);
  // The type is read into the name's own token, which is why size and scale are taken from name
  // below.
  if (FParser.ParseDataType(*name, pp::Ddl, type)) {
    verifier.SetTypeSize(*name);
    field.DataType = name->DataType;
    field.SubType = name->SubType;
    switch (name->DataType) {
      // A column declared with length 20 has a token size of 21, and 20 goes into the field.
      case dt::String:
        // The stored size holds the terminating zero.
        field.Size = static_cast<std::uint16_t>(name->Size() - 1);
        break;
      case dt::Bytes:
      case dt::VarBytes:
        field.Size = static_cast<std::uint16_t>(name->Size());
        break;
      case dt::BCD:
        field.Scale = name->Scale;
        break;
      default:
        break;
    }
  }
  // Taken before any option is parsed, so the text covers the name and type alone.
  field.Text = FParser.GetMarkedText();
  // In both branches the name is copied before the token is moved, since the move leaves the local
  // pointer empty.
  if (newName) {
    field.NewName = name->Name;
    field.NewNameToken = std::move(name);
  } else {
    field.ColumnName = name->Name;
    field.NameToken = std::move(name);
  }
}

// Options are tried once each in a fixed sequence. With DEFAULT 0 NOT NULL the nullability test
// sees DEFAULT and passes, the value 0 is taken, and NOT is left as the current token for the
// caller.
void TTableDefinitionParser::ParseColumnOptions(TCreateField& field) {
  if (FParser.IsKeyword("DESCRIPTION")) {
    FParser.NextToken();
    field.Description = FParser.GetTokenValue();
    field.DescriptionGiven = true;
    FParser.NextToken();
  }
  ParseNullability(field);
  ParseColumnKey(field);
  ParseValueOption(field.DefaultValue, field.DefaultValueGiven, {"DEFAULT"}, "default expression");
  ParseValueOption(field.MinValue, field.MinValueGiven, {"MIN", "MINIMUM"}, "minimum expression");
  ParseValueOption(field.MaxValue, field.MaxValueGiven, {"MAX", "MAXIMUM"}, "maximum expression");
  ParseCharCase(field);
  if (FParser.IsKeyword("COMPRESS")) {
    FParser.NextToken();
    field.Compression = FStatement.ParseIntegerOf<std::uint8_t>();
    field.CompressionGiven = true;
  }
}

// RequiredGiven is set on both branches, so an explicit NULLABLE can be told from a definition
// that does not mention the matter.
void TTableDefinitionParser::ParseNullability(TCreateField& field) {
  if (FParser.IsKeyword("NOT")) {
    FParser.NextToken();
    ExpectKeyword("NULL");
    field.IsRequired = true;
    field.RequiredGiven = true;
  } else if (FParser.IsKeyword("NULLABLE")) {
    FParser.NextToken();
    field.IsRequired = false;
    field.RequiredGiven = true;
  }
}

// Builds a one-column index from the column's own name, which ParseColumnDef must have stored
// already.
void TTableDefinitionParser::ParseColumnKey(TCreateField& field) {
  if (!FParser.IsKeyword("PRIMARY") && !FParser.IsKeyword("UNIQUE")) return;
  TDataQuery& query = FStatement.Query();
  // A column that REDEFINE renames is indexed under its new name.
  const std::string& name = field.NewName.empty() ? field.ColumnName : field.NewName;
  auto index = std::make_unique<TCreateIndex>(query);
  // Recorded before the keyword is consumed, so the index points at PRIMARY or UNIQUE.
  index->Line = FParser.GetLine();
  index->Column = FParser.GetColumn();
  if (FParser.IsKeyword("PRIMARY")) {
    FParser.NextToken();
    ExpectKeyword("KEY");
    index->IsPrimaryKey = true;
  } else {
    FParser.NextToken();
    index->Unique = true;
    // UNIQUE on a column Code gives an index named Code over Code; a primary key gets no name
    // here.
    index->IndexName = name;
  }
  auto column = std::make_unique<TCreateIndexField>(query);
  // Only name and text are filled in; a column read by ParseIndexColumn carries its Expression
  // token as well.
  column->ColumnName = name;
  column->Text = name;
  index->Columns.push_back(std::move(column));
  query.CreateIndexes.push_back(std::move(index));
}

// The words are alternative spellings and the first match ends the search. Without a match value
// and given stay untouched, and given is set only once the value has been parsed.
void TTableDefinitionParser::ParseValueOption(std::string& value, bool& given,
                                              std::initializer_list<std::string_view> words, const char* what) {
  for (std::string_view word : words) {
    if (!FParser.IsKeyword(word)) continue;
    FParser.NextToken();
    value = ParseConstraintValue(what);
    given = true;
    return;
  }
}

void TTableDefinitionParser::ParseCharCase(TCreateField& field) {
  if (!FParser.IsKeyword("CHARCASE")) return;
  FParser.NextToken();
  for (const TNamedCode& entry : kCharCases) {
    if (!FParser.IsKeyword(entry.Word)) continue;
    field.CharCase = entry.Code;
    field.CharCaseGiven = true;
    FParser.NextToken();
    return;
  }
  // CHARCASE is already consumed at this point, so the clause can no longer count as absent.
  FParser.RaiseExpected("UPPER, LOWER, or NOCHANGE", false);
}

// Tries the value words first, then a signed or unsigned number or a string. For -5 the sign "-"
// and the token value "5" are joined to "-5"; a sign before a string is refused.
std::string TTableDefinitionParser::ParseConstraintValue(const std::string& what) {
  for (std::string_view word : kValueWords) {
    if (!FParser.IsKeyword(word)) continue;
    std::string text = FParser.GetTokenText();
    FParser.NextToken();
    return text;
  }
  std::string sign;
  if (FParser.IsTokenType('-') || FParser.IsTokenType('+')) {
    sign = FParser.GetTokenText();
    FParser.NextToken();
    // A sign stands only before a number: "-abc" is no value of any column.
    if (!FParser.IsTokenType(tt::IntegerNumber) && !FParser.IsTokenType(tt::FloatNumber)) {
      FParser.RaiseExpected(what, false);
    }
  } else if (!FParser.IsStringToken() && !FParser.IsTokenType(tt::IntegerNumber) &&
             !FParser.IsTokenType(tt::FloatNumber)) {
    FParser.RaiseExpected(what, false);
  }
  // The sign is empty for strings and unsigned numbers, so their value passes through unchanged.
  std::string text = sign + FParser.GetTokenValue();
  FParser.NextToken();
  return text;
}

// ---- Indexes ------------------------------------------------------------------------------------

void TTableDefinitionParser::ParseIndexFlags(TCreateIndex& index) {
  // The order is fixed: NOCASE UNIQUE leaves UNIQUE as the current token, which ParseKeyConstraint
  // then refuses because it expects PRIMARY.
  if (FParser.IsKeyword("UNIQUE")) {
    index.Unique = true;
    FParser.NextToken();
  }
  if (FParser.IsKeyword("NOCASE")) {
    index.NoCase = true;
    FParser.NextToken();
  }
}

void TTableDefinitionParser::ParseIndexColumns(TCreateIndex& index) {
  FParser.ExpectTokenType('(');
  // Parsed without looking for the closing parenthesis first, so an index needs at least one
  // column.
  ParseIndexColumn(index);
  while (FParser.SkipTokenType(',')) ParseIndexColumn(index);
  FParser.ExpectTokenType(')');
}

void TTableDefinitionParser::ParseIndexColumn(TCreateIndex& index) {
  auto column = std::make_unique<TCreateIndexField>(FStatement.Query());
  FParser.MarkTextStart();
  column->Expression = FParser.ParsePrimary(pp::Ddl);
  // Taken before the direction word, so the text holds the column name alone.
  column->Text = FParser.GetMarkedText();
  if (FParser.IsKeyword("ASC") || FParser.IsKeyword("ASCENDING")) {
    // Descending is not touched, so ASC and no word at all give the same result.
    FParser.NextToken();
  } else if (FParser.IsKeyword("DESC") || FParser.IsKeyword("DESCENDING")) {
    column->Descending = true;
    FParser.NextToken();
  }
  FStatement.Verifier().CheckColumnName(*column->Expression);
  column->ColumnName = column->Expression->Name;
  index.Columns.push_back(std::move(column));
}

// Takes a word where the column option COMPRESS takes a number: COMPRESS FULL stores 3 and
// COMPRESS NONE stores 0. Without the clause the index keeps its initial compression.
void TTableDefinitionParser::ParseIndexCompression(TCreateIndex& index) {
  if (!FParser.IsKeyword("COMPRESS")) return;
  FParser.NextToken();
  for (const TNamedCode& entry : kIndexCompressions) {
    if (!FParser.IsKeyword(entry.Word)) continue;
    index.Compression = entry.Code;
    FParser.NextToken();
    return;
  }
  FParser.RaiseExpected("FULL, DUPBYTE, TRAILBYTE, or NONE", false);
}

// The returned reference is to an index the block owns. The list holds pointers, so the index
// stays in place when further ones are appended.
TCreateIndex& TTableDefinitionParser::ParseKeyConstraint() {
  TDataQuery& query = FStatement.Query();
  auto index = std::make_unique<TCreateIndex>(query);
  // Taken before CONSTRAINT is skipped, so the position is the start of the whole constraint.
  index->Line = FParser.GetLine();
  index->Column = FParser.GetColumn();
  index->IsPrimaryKey = true;
  if (FParser.IsKeyword("CONSTRAINT")) {
    // The constraint's name is not kept.
    FParser.NextToken();
    FParser.NextToken();
  }
  ParseIndexFlags(*index);
  ExpectKeyword("PRIMARY");
  ExpectKeyword("KEY");
  ParseIndexColumns(*index);
  ParseIndexCompression(*index);
  // Appended only after every part has been parsed, so a refusal leaves no half-built index in the
  // block.
  query.CreateIndexes.push_back(std::move(index));
  return *query.CreateIndexes.back();
}

// ---- Table options ------------------------------------------------------------------------------

void TTableDefinitionParser::ParseTableOptions() {
  ParseTextIndex();
  ParseDescription();
  ParseIndexPageSize();
  ParseBlobBlockSize();
  FStatement.ParseLocale();
  FStatement.ParseEncryptedWith();
  // Both versions may be given, in either order.
  ParseUserVersion();
  // With USER MINOR VERSION 2 USER MAJOR VERSION 1 the first call stores the minor and this one
  // the major version. When only one is given, this call finds another word and returns.
  ParseUserVersion();
  ParseLastAutoInc();
}

void TTableDefinitionParser::ParseAlterTableOptions() {
  ParseTableOptions();
  ParseNoBackup();
}

void TTableDefinitionParser::ParseTextIndex() {
  if (!FParser.IsKeyword("TEXT")) return;
  TDataQuery& query = FStatement.Query();
  FParser.NextToken();
  ExpectKeyword("INDEX");
  auto index = std::make_unique<TCreateIndex>(query);
  // Here the position is that of the opening parenthesis, since TEXT and INDEX are already
  // consumed.
  index->Line = FParser.GetLine();
  index->Column = FParser.GetColumn();
  // Unlike a key, the text index may name no column at all.
  FParser.ExpectTokenType('(');
  if (!FParser.IsTokenType(')')) {
    ParseIndexColumn(*index);
    while (FParser.SkipTokenType(',')) ParseIndexColumn(*index);
  }
  FParser.ExpectTokenType(')');
  // TEXT INDEX () still sets an index, with no columns, which keeps it distinct from a statement
  // without the clause.
  query.TextIndex = std::move(index);
  ParseTextIndexWords();
}

void TTableDefinitionParser::ParseTextIndexWords() {
  TDataQuery& query = FStatement.Query();
  if (FParser.IsKeyword("STOP")) {
    FParser.NextToken();
    ExpectKeyword("WORDS");
    SplitTextIntoList(FStatement.ParseStringValue(), " ", query.StopWords);
    // Blanks written together separate two words, not an empty one.
    std::erase(query.StopWords, std::string());
    // Set even when the string held no words, so an empty list that was asked for differs from one
    // that was not mentioned.
    query.StopWordsGiven = true;
  }
  ParseCharsOption("SPACE", query.SpaceChars, query.SpaceCharsGiven);
  ParseCharsOption("INCLUDE", query.IncludeChars, query.IncludeCharsGiven);
}

// The characters replace the whole set instead of adding to it.
void TTableDefinitionParser::ParseCharsOption(const char* word, TCharSet& chars, bool& given) {
  if (!FParser.IsKeyword(word)) return;
  FParser.NextToken();
  ExpectKeyword("CHARS");
  chars = StrToCharSet(FStatement.ParseStringValue());
  given = true;
}

void TTableDefinitionParser::ParseDescription() {
  if (!FParser.IsKeyword("DESCRIPTION")) return;
  TDataQuery& query = FStatement.Query();
  FParser.NextToken();
  query.Description = FParser.GetTokenValue();
  query.DescriptionGiven = true;
  FParser.NextToken();
}

void TTableDefinitionParser::ParseIndexPageSize() {
  if (!FParser.IsKeyword("INDEX")) return;
  TDataQuery& query = FStatement.Query();
  FParser.NextToken();
  ExpectKeyword("PAGE");
  ExpectKeyword("SIZE");
  query.IndexPageSize = FStatement.ParseIntegerOf<std::int32_t>();
  query.IndexPageSizeGiven = true;
}

void TTableDefinitionParser::ParseBlobBlockSize() {
  if (!FParser.IsKeyword("BLOB")) return;
  TDataQuery& query = FStatement.Query();
  FParser.NextToken();
  ExpectKeyword("BLOCK");
  ExpectKeyword("SIZE");
  query.BlobBlockSize = FStatement.ParseIntegerOf<std::int32_t>();
  query.BlobBlockSizeGiven = true;
}

void TTableDefinitionParser::ParseUserVersion() {
  if (!FParser.IsKeyword("USER")) return;
  TDataQuery& query = FStatement.Query();
  FParser.NextToken();
  // Remembered before the token is passed, because the number that belongs to it comes only after
  // VERSION.
  const bool major = FParser.IsKeyword("MAJOR");
  if (!major && !FParser.IsKeyword("MINOR")) FParser.RaiseExpected("MAJOR or MINOR", false);
  FParser.NextToken();
  ExpectKeyword("VERSION");
  const auto version = FStatement.ParseIntegerOf<std::uint16_t>();
  if (major) {
    query.UserMajorVersion = version;
    query.UserMajorVersionGiven = true;
  } else {
    query.UserMinorVersion = version;
    query.UserMinorVersionGiven = true;
  }
}

void TTableDefinitionParser::ParseLastAutoInc() {
  if (!FParser.IsKeyword("LAST")) return;
  TDataQuery& query = FStatement.Query();
  FParser.NextToken();
  ExpectKeyword("AUTOINC");
  query.LastAutoInc = FStatement.ParseIntegerOf<std::int32_t>();
  // This option has no given flag. It marks the change itself, because ExecuteAlterTable returns
  // at once when TableChanged is not set.
  query.TableChanged = true;
}

void TTableDefinitionParser::ParseNoBackup() {
  if (!FParser.IsKeyword("NOBACKUP")) return;
  // NOBACKUP affects how an alteration is carried out, not what it alters, so TableChanged is left
  // alone.
  FStatement.Query().NoBackup = true;
  FParser.NextToken();
}

}  // namespace tarn

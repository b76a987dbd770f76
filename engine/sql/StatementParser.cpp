/*
 * Turns SQL text into a filled TDataQuery block: it finds the statement kind from the leading
 * words and hands the rest to the grammar for that kind. ParseStatementText prepares the
 * statement's parser and verifier, loads the first token and runs Parse on the root block; nested
 * blocks go through Parse with a parent. All blocks of a statement share one parser and verifier,
 * so the current token and the error context are common state. The helpers further down read
 * names, values and options for the grammars, and leave the current token on the first one they
 * did not use.
 */
#include "engine/sql/StatementParser.h"

#include <array>
#include <charconv>
#include <optional>
#include <span>
#include <string_view>

#include "engine/base/EngineError.h"
#include "engine/base/LocaleText.h"
#include "engine/base/PathNames.h"
#include "engine/expr/Evaluator.h"
#include "engine/expr/TokenValues.h"
#include "engine/expr/ValueConversion.h"
#include "engine/sql/DataChangeParser.h"
#include "engine/sql/DataQuery.h"
#include "engine/sql/QueryStatement.h"
#include "engine/sql/SelectParser.h"
#include "engine/sql/SqlConstants.h"
#include "engine/sql/TableStatementParser.h"
#include "engine/storage/DataEngine.h"

namespace tarn {

namespace {

// ---- The leading-word table ---------------------------------------------------------------

enum class TIndexFlag : std::uint8_t { None, Unique, NoCase };

// A word that may follow a leading word, the kind the pair stands for, and the index option it
// switches on.
struct TSecondWord {
  std::string_view Word;
  std::uint8_t Kind;
  TIndexFlag Flag = TIndexFlag::None;
};

// A first word, and either its kind or the words that may follow it with
// what the Expected error names when none does.
struct TLeadingWord {
  std::string_view Word;
  std::uint8_t Kind;
  std::span<const TSecondWord> Next;
  // Stays empty for words that are a statement by themselves, since their empty Next list means it
  // is not read.
  const char* Expected = "";
};

// UNIQUE and NOCASE already settle the kind, so after CREATE UNIQUE the next word is still unread
// and is left to the CREATE INDEX grammar.
constexpr std::array<TSecondWord, 4> kAfterCreate{{{"TABLE", sk::CreateTable},
                                                   {"INDEX", sk::CreateIndex},
                                                   {"UNIQUE", sk::CreateIndex, TIndexFlag::Unique},
                                                   {"NOCASE", sk::CreateIndex, TIndexFlag::NoCase}}};
// The lists from here on are named constants because the table below keeps spans, which do not own
// their words; static storage keeps them alive as long as the table.
constexpr std::array<TSecondWord, 1> kAlterTable{{{"TABLE", sk::AlterTable}}};
constexpr std::array<TSecondWord, 1> kEmptyTable{{{"TABLE", sk::EmptyTable}}};
constexpr std::array<TSecondWord, 1> kOptimizeTable{{{"TABLE", sk::OptimizeTable}}};
constexpr std::array<TSecondWord, 1> kExportTable{{{"TABLE", sk::ExportTable}}};
constexpr std::array<TSecondWord, 1> kImportTable{{{"TABLE", sk::ImportTable}}};
constexpr std::array<TSecondWord, 1> kVerifyTable{{{"TABLE", sk::VerifyTable}}};
constexpr std::array<TSecondWord, 1> kRepairTable{{{"TABLE", sk::RepairTable}}};
constexpr std::array<TSecondWord, 1> kUpgradeTable{{{"TABLE", sk::UpgradeTable}}};
constexpr std::array<TSecondWord, 1> kRenameTable{{{"TABLE", sk::RenameTable}}};
constexpr std::array<TSecondWord, 2> kAfterDrop{{{"TABLE", sk::DropTable}, {"INDEX", sk::DropIndex}}};
constexpr std::array<TSecondWord, 1> kStartTransaction{{{"TRANSACTION", sk::StartTransaction}}};

// In the order the words are tried.
const std::array<TLeadingWord, 18> kLeadingWords{{
    {"SELECT", sk::Select, {}},
    {"INSERT", sk::Insert, {}},
    {"UPDATE", sk::Update, {}},
    {"DELETE", sk::Delete, {}},
    {"CREATE", sk::None, kAfterCreate, "TABLE, INDEX, UNIQUE, or NOCASE"},
    {"ALTER", sk::None, kAlterTable, "TABLE"},
    {"EMPTY", sk::None, kEmptyTable, "TABLE"},
    {"OPTIMIZE", sk::None, kOptimizeTable, "TABLE"},
    {"EXPORT", sk::None, kExportTable, "TABLE"},
    {"IMPORT", sk::None, kImportTable, "TABLE"},
    {"VERIFY", sk::None, kVerifyTable, "TABLE"},
    {"REPAIR", sk::None, kRepairTable, "TABLE"},
    {"UPGRADE", sk::None, kUpgradeTable, "TABLE"},
    {"RENAME", sk::None, kRenameTable, "TABLE"},
    {"DROP", sk::None, kAfterDrop, "TABLE or INDEX"},
    {"START", sk::None, kStartTransaction, "TRANSACTION"},
    {"ROLLBACK", sk::Rollback, {}},
    {"COMMIT", sk::Commit, {}},
}};

// A block parsed inside another one (a sub-query, an INSERT source, a set
// member) gives the outer statement its text start and its context back
// when it is done, also when it fails.
class TNestedStatementGuard {
 public:
  // Copies the outer values, so it must be built before the inner block marks its own start or
  // sets its context.
  TNestedStatementGuard(TExpressionParser& parser, TExpressionVerifier& verifier)
      : FParser(parser),
        FVerifier(verifier),
        FStatementStart(parser.GetStatementStart()),
        FParserContext(parser.ContextText),
        FVerifierContext(verifier.ContextText) {}
  // The token position is deliberately not among the things restored: the outer block reads on
  // from where the inner one stopped.
  ~TNestedStatementGuard() {
    FParser.SetStatementStart(FStatementStart);
    FParser.ContextText = FParserContext;
    FVerifier.ContextText = FVerifierContext;
  }
  TNestedStatementGuard(const TNestedStatementGuard&) = delete;
  TNestedStatementGuard& operator=(const TNestedStatementGuard&) = delete;

 private:
  TExpressionParser& FParser;
  TExpressionVerifier& FVerifier;
  std::size_t FStatementStart;
  std::string FParserContext;
  std::string FVerifierContext;
};

}  // namespace

// Takes references to the statement's parser and verifier, which therefore have to exist before
// this object and outlive it.
TStatementParser::TStatementParser(TDataQuery& query)
    : FQuery(query), FParser(*query.GetStatement().Parser), FVerifier(*query.GetStatement().Verifier) {}

void TStatementParser::ParseStatementText(TQueryStatement& statement, const std::string& text, std::int32_t line,
                                          std::int32_t column) {
  TExpressionParser& parser = *statement.Parser;
  TExpressionVerifier& verifier = *statement.Verifier;
  const std::string database = statement.GetDatabaseName();
  // The error code, names and context are set before the first token is read, so that an error in
  // reading it already carries them.
  parser.ErrorCode = err::SqlParseError;
  parser.DatabaseName = database;
  // Drops the table name a previous text may have left, which would otherwise stay in the error
  // details.
  parser.TableName.clear();
  parser.ContextText = "SQL statement";
  verifier.ErrorCode = err::SqlParseError;
  verifier.DatabaseName = database;
  verifier.ContextText = "SQL statement";
  TDataQuery& root = *statement.RootQuery;
  parser.CurrentQuery = static_cast<IExprQuery*>(&root);
  parser.SetText(text, line, column);
  // Parse expects the first token to be current already.
  parser.NextToken();
  statement.ClearParams();
  TStatementParser(root).Parse(nullptr);
  statement.StatementKind = root.StatementKind;
  // The kind is known only after the parse. Just a SELECT takes the caller's live request and row
  // limit; the other kinds get fixed values, whatever the caller has set.
  if (root.StatementKind == sk::Select) {
    root.RequestLive = statement.RequestLive;
    root.MaxRowCount = statement.GetMaxRowCount();
  } else {
    root.RequestLive = true;
    root.MaxRowCount = -1;
  }
}

// Parses one block, the root when parent is null. The order matters: the guard saves the outer
// state, then the start is marked, the leading words are read, the context is set for errors in
// the grammar, and the grammar runs.
void TStatementParser::Parse(TDataQuery* parent) {
  // A block marked as executed is left as it is, parent included; TStatementCache::CloseTables
  // clears that mark.
  if (FQuery.Executed) return;
  FQuery.ParentQuery = parent;
  // Declared at method level so that the outer state comes back when Parse ends, not at the end of
  // the if.
  std::optional<TNestedStatementGuard> nested;
  if (parent != nullptr) nested.emplace(FParser, FVerifier);
  std::string words;
  std::uint8_t kind = sk::None;
  if (FParser.IsTokenType('(')) {
    // The start is marked after the parenthesis, so the text of "(SELECT a FROM t)" begins at
    // SELECT. Only SELECT may stand here, and the closing parenthesis is left to code that looks
    // at Parenthesized.
    FParser.NextToken();
    FParser.MarkStatementStart();
    FParser.MarkToken();
    FQuery.Parenthesized = true;
    if (!FParser.IsKeyword("SELECT")) FParser.RaiseExpected("SELECT", false);
    words = FParser.GetTokenText();
    FParser.NextToken();
    kind = sk::Select;
  } else {
    FParser.MarkStatementStart();
    FParser.MarkToken();
    kind = ParseLeadingWords(words);
  }
  FQuery.StatementKind = kind;
  SetContextText(words);
  ParseKind(kind);
  // Taken while the start mark is still this block's own; the guard puts the outer mark back just
  // after.
  FQuery.StatementText = FParser.GetStatementText();
}

// Tries the table in order and returns the kind, with the words read so far in words. For "CREATE
// UNIQUE INDEX" it collects "CREATE UNIQUE", sets IndexUnique, returns CreateIndex and leaves
// INDEX as the current token.
std::uint8_t TStatementParser::ParseLeadingWords(std::string& words) {
  for (const TLeadingWord& rule : kLeadingWords) {
    if (!FParser.IsKeyword(rule.Word)) continue;
    words = FParser.GetTokenText();
    FParser.NextToken();
    if (rule.Next.empty()) return rule.Kind;
    for (const TSecondWord& next : rule.Next) {
      if (!FParser.IsKeyword(next.Word)) continue;
      words += " " + FParser.GetTokenText();
      FParser.NextToken();
      if (next.Flag == TIndexFlag::Unique) FQuery.IndexUnique = true;
      if (next.Flag == TIndexFlag::NoCase) FQuery.IndexNoCase = true;
      return next.Kind;
    }
    // Once the first word has matched there is no way back to the other rules: a wrong second word
    // is an error that names the words allowed after this one.
    FParser.RaiseExpected(rule.Expected, false);
  }
  // The method ends without a return value, so it depends on RaiseExpected not returning.
  FParser.RaiseExpected(LeadingWords, false);
}

// Each grammar object is a temporary built on this parser and gone after the call, so what it
// finds has to be stored in the block.
void TStatementParser::ParseKind(std::uint8_t kind) {
  // Each grammar wires its kinds here, one line per kind, as in
  //   case sk::Select: TSelectParser(*this).ParseSelect(); break;
  switch (kind) {
    // ---- SELECT, INSERT, UPDATE, DELETE ----
    case sk::Select: return TSelectParser(*this).ParseSelect();
    case sk::Insert: return TDataChangeParser(*this).ParseInsert();
    case sk::Update: return TDataChangeParser(*this).ParseUpdate();
    case sk::Delete: return TDataChangeParser(*this).ParseDelete();
    // ---- Table, index and transaction statements ----
    case sk::CreateTable: return TTableStatementParser(*this).ParseCreateTable();
    case sk::AlterTable: return TTableStatementParser(*this).ParseAlterTable();
    case sk::EmptyTable: return TTableStatementParser(*this).ParseEmptyTable();
    case sk::OptimizeTable: return TTableStatementParser(*this).ParseOptimizeTable();
    case sk::ExportTable: return TTableStatementParser(*this).ParseExportTable();
    case sk::ImportTable: return TTableStatementParser(*this).ParseImportTable();
    case sk::VerifyTable: return TTableStatementParser(*this).ParseVerifyTable();
    case sk::RepairTable: return TTableStatementParser(*this).ParseRepairTable();
    case sk::UpgradeTable: return TTableStatementParser(*this).ParseUpgradeTable();
    case sk::DropTable: return TTableStatementParser(*this).ParseDropTable();
    case sk::RenameTable: return TTableStatementParser(*this).ParseRenameTable();
    case sk::CreateIndex: return TTableStatementParser(*this).ParseCreateIndex();
    case sk::DropIndex: return TTableStatementParser(*this).ParseDropIndex();
    case sk::StartTransaction: return TTableStatementParser(*this).ParseStartTransaction();
    case sk::Rollback: return TTableStatementParser(*this).ParseRollback();
    case sk::Commit: return TTableStatementParser(*this).ParseCommit();
    default:
      // A kind whose grammar is not there is refused like an unknown word.
      FParser.RaiseExpected(LeadingWords, true);
  }
}

// Builds the statement's description for error messages, for example "CREATE TABLE SQL statement"
// from "create table". Line breaks are dropped so that the message stays on one line, and parser
// and verifier get the same text.
void TStatementParser::SetContextText(const std::string& leadingWords) {
  std::string context;
  for (char c : leadingWords) {
    if (c == '\r' || c == '\n') continue;
    context += AnsiUpperChar(c);
  }
  context += " SQL statement";
  FParser.ContextText = context;
  FVerifier.ContextText = context;
}

// Accepts a ";" or the end of the text. After a ";" the next token becomes current and is not
// tested here, so further text is for the caller to handle.
void TStatementParser::ParseEndOfStatement() {
  if (FParser.IsTokenType(';')) {
    FParser.NextToken();
    return;
  }
  if (!FParser.IsTokenType(tt::EndOfText)) FParser.RaiseExpected("end of statement", false);
}

// Reads a name, or two names joined by one backslash token: Sales\Orders comes back as
// "Sales/Orders", the form TSourceTable::SetTableName splits again. A second backslash token is
// not read here.
std::string TStatementParser::ParseTableName() {
  if (!FParser.IsNameToken()) FParser.RaiseExpected("table name", false);
  std::string name = FParser.GetTokenValue();
  FParser.NextToken();
  if (FParser.IsTokenType('\\')) {
    FParser.NextToken();
    if (!FParser.IsNameToken()) FParser.RaiseExpected("table name", false);
    name += "/" + FParser.GetTokenValue();
    FParser.NextToken();
  }
  // Paths use "/" inside the engine; "\" is read as one.
  return NormalizePathDelimiters(name);
}

// For "((a" it returns 2 and stops at a. The caller has to match the count with closing
// parentheses.
std::int32_t TStatementParser::CountOpenParentheses() {
  std::int32_t count = 0;
  while (FParser.IsTokenType('(')) {
    ++count;
    FParser.NextToken();
  }
  return count;
}

// False means nothing was read. Once IF is there the clause is binding, and a missing EXISTS is an
// error.
bool TStatementParser::ParseIfExists() {
  if (!FParser.IsKeyword("IF")) return false;
  FParser.NextToken();
  FParser.CheckKeyword("EXISTS");
  FParser.NextToken();
  return true;
}

// Works like ParseIfExists, with NOT required between the two words.
bool TStatementParser::ParseIfNotExists() {
  if (!FParser.IsKeyword("IF")) return false;
  FParser.NextToken();
  FParser.CheckKeyword("NOT");
  FParser.NextToken();
  FParser.CheckKeyword("EXISTS");
  FParser.NextToken();
  return true;
}

// Reads a whole additive expression and evaluates it at once, without any row. NULL comes back as
// an empty string, so the caller cannot tell the two apart.
std::string TStatementParser::ParseStringValue() {
  TExpTokenPtr value = FParser.ParseAdditive(pp::Ddl);
  // A value written here names no column.
  FVerifier.SetFieldCallback({}, [](const TExprOwner&, TExpToken&) { return false; });
  FVerifier.Verify(*value, {});
  EvaluateExpression(*value, {});
  if (value->IsNull) return {};
  // Text is returned at its full length; the size limit below applies only to values that have to
  // be converted.
  if (IsTextType(value->DataType)) return std::string(TokenText(*value));
  TExpToken text;
  text.DataType = dt::String;
  // The result token gets 255 + 1 = 256 bytes for the converted text.
  text.SetDataSize(static_cast<std::int32_t>(sqllimit::MaxShortText) + 1);
  CastTokenValue(text, *value);
  return text.IsNull ? std::string() : std::string(TokenText(text));
}

// Takes a constant String value and returns its first character: 'abc' gives a, and an empty text
// gives the zero character. Longer texts are not refused.
char TStatementParser::ParseCharValue() {
  TExpTokenPtr value = FParser.ParsePrimary(pp::Ddl);
  FVerifier.CheckType(*value, TTypeSet{dt::String}, TSubTypeSet{st::None}, false);
  FVerifier.CheckConstantValue(*value);
  const std::string_view text = TokenText(*value);
  return text.empty() ? '\0' : text.front();
}

// Both bounds are inclusive. With 1 and 10, the text 10 passes and 11 raises the same "Integer"
// error as a word would.
std::int64_t TStatementParser::ParseInteger(std::int64_t minimum, std::int64_t maximum) {
  if (!FParser.IsTokenType(tt::IntegerNumber)) FParser.RaiseExpected("Integer", false);
  const std::string digits = FParser.GetTokenText();
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // from_chars reports a number too large for 64 bits through its error code, and the test of end
  // refuses digits followed by anything else. The token is consumed only after these checks.
  if (error != std::errc() || end != digits.data() + digits.size() || value < minimum || value > maximum)
    FParser.RaiseExpected("Integer", false);
  FParser.NextToken();
  return value;
}

// Every option may be absent, but the order is fixed: in "LOCALE CODE 0 TOP 5" the TOP is not
// seen, because its turn has passed, and it stays as the current token.
void TStatementParser::ParseSelectOptions() {
  ParseTop();
  ParseLocale();
  ParseEncryptedWith();
  ParseJoinOptimizeOptions();
}

// Without TOP nothing is read and TopCount keeps the value it had.
void TStatementParser::ParseTop() {
  if (!FParser.IsKeyword("TOP")) return;
  FParser.NextToken();
  FQuery.TopCount = ParseIntegerOf<std::int32_t>();
}

// Accepts LOCALE CODE with a number, or LOCALE with a name the engine knows. CODE is tested first,
// so that word starts the numeric form.
void TStatementParser::ParseLocale() {
  if (!FParser.IsKeyword("LOCALE")) return;
  FParser.NextToken();
  const TDataEngine& engine = FQuery.GetDirectory().Engine;
  if (FParser.IsKeyword("CODE")) {
    FParser.NextToken();
    if (!FParser.IsTokenType(tt::IntegerNumber)) FParser.RaiseExpected("locale code", false);
    const std::string digits = FParser.GetTokenText();
    std::uint32_t id = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), id);
    // 0 is accepted without asking the engine, while any other code must be a valid locale. A
    // number above 4294967295 does not fit the 32-bit id and is refused by from_chars.
    if (error != std::errc() || end != digits.data() + digits.size() || (id != 0 && !TDataEngine::IsValidLocaleId(id)))
      FParser.RaiseExpected("locale code", false);
    FParser.NextToken();
    FQuery.LocaleId = id;
  } else {
    if (!FParser.IsNameToken() || !engine.IsValidLocaleName(FParser.GetTokenValue()))
      FParser.RaiseExpected("locale constant", false);
    FQuery.LocaleId = engine.GetLocaleIdByName(FParser.GetTokenValue());
    FParser.NextToken();
  }
  // Lets later code tell LOCALE CODE 0 from a statement without the clause, which LocaleId alone
  // might not show.
  FQuery.LocaleGiven = true;
}

void TStatementParser::ParseEncryptedWith() {
  if (!FParser.IsKeyword("ENCRYPTED")) return;
  FParser.NextToken();
  FParser.CheckKeyword("WITH");
  FParser.NextToken();
  if (!FParser.IsStringToken()) FParser.RaiseExpected("String", false);
  FQuery.Password = FParser.GetTokenValue();
  // An empty password switches encryption off, while EncryptedGiven still records that the clause
  // was written. So the two flags can differ.
  FQuery.Encrypted = !FQuery.Password.empty();
  FQuery.EncryptedGiven = true;
  FParser.NextToken();
}

// The two words are independent and may both be given, but in this order: NOJOINOPTIMIZE written
// second is left unread.
void TStatementParser::ParseJoinOptimizeOptions() {
  if (FParser.IsKeyword("NOJOINOPTIMIZE")) {
    FQuery.NoJoinOptimize = true;
    FParser.NextToken();
  }
  if (FParser.IsKeyword("JOINOPTIMIZECOSTS")) {
    FQuery.JoinOptimizeCosts = true;
    FParser.NextToken();
  }
}

}  // namespace tarn

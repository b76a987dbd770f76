// TStatementParser: turns the tokens of one statement into the model of a
// query block. The dispatcher recognises the statement kind from its
// leading words and hands the rest to the grammar of that kind; the readers
// every grammar shares (end of statement, table names, parentheses, IF
// [NOT] EXISTS, string, character and integer values, the SELECT options
// that table statements also take) live here too.
//
// Every reader works on the current token of the statement's shared parser
// and leaves the parser on the first token after what it consumed. Every
// refusal is the parser's engine error 11949 with line and column.
#pragma once

#include <cstdint>
#include <limits>
#include <string>

#include "engine/expr/ExpressionParser.h"
#include "engine/expr/ExpressionVerifier.h"

namespace tarn {

class TDataQuery;
class TQueryStatement;

class TStatementParser {
 public:
  // What the dispatcher expects of a text that starts with no known word.
  static constexpr const char* LeadingWords =
      "SELECT, INSERT, UPDATE, DELETE, CREATE, ALTER, DROP, RENAME, EMPTY, OPTIMIZE, EXPORT, IMPORT, VERIFY, "
      "REPAIR, UPGRADE, START, ROLLBACK, or COMMIT";

  // Works on the block's statement's parser and verifier.
  explicit TStatementParser(TDataQuery& query);

  // Loads the text into the statement's parser, counting lines and columns
  // from the given start, and parses it into the root block: the error
  // context of parser and verifier (11949, the statement's database,
  // "SQL statement"), the root block as the parser's current block, the
  // first token, the parameter list cleared, the root parsed, then its kind
  // copied into the statement and, for a SELECT, the statement's live
  // request and row limit copied into the root block (every other kind
  // runs live and without a limit).
  static void ParseStatementText(TQueryStatement& statement, const std::string& text, std::int32_t line,
                                 std::int32_t column);

  // ---- Dispatcher ------------------------------------------------------------------------------
  // Parses one statement into the block: records the parent, takes an
  // opening "(" (which only a SELECT may follow), recognises the kind,
  // sets the context text, calls the kind's grammar and stores the block's
  // text. Nothing for a block already executed.
  void Parse(TDataQuery* parent);

  // ---- Shared readers ---------------------------------------------------------------------------
  // The leading words upper-cased, followed by " SQL statement", as the
  // context of every parse error from here on (parser and verifier).
  void SetContextText(const std::string& leadingWords);
  // A ";" is consumed and the end of the text accepted; anything else is
  // the Expected error with "end of statement".
  void ParseEndOfStatement();
  // A name, or a database name "\" table name (read as a path with "/");
  // the Expected error with "table name" when no name stands here.
  std::string ParseTableName();
  // Consumes the "(" tokens that stand here and answers how many there were.
  std::int32_t CountOpenParentheses();
  // IF EXISTS or IF NOT EXISTS when the current token is IF (each word
  // required after IF); false, with nothing consumed, otherwise.
  bool ParseIfExists();
  bool ParseIfNotExists();
  // An additive expression without column references, evaluated at once;
  // its value as text ('abc' + 'def' or #13 may be written).
  std::string ParseStringValue();
  // A string constant; its first character (0 for an empty string).
  char ParseCharValue();
  // An integer token within [minimum, maximum]; anything else, a value out
  // of range included, is the Expected error with "Integer" at the token,
  // so no count wraps.
  std::int64_t ParseInteger(std::int64_t minimum, std::int64_t maximum);
  template <typename T>
  T ParseIntegerOf() {
    return static_cast<T>(ParseInteger(std::numeric_limits<T>::min(), std::numeric_limits<T>::max()));
  }
  // The SELECT options, each optional, in their fixed order: TOP, LOCALE,
  // ENCRYPTED WITH, NOJOINOPTIMIZE, JOINOPTIMIZECOSTS. Each is also
  // callable alone and does nothing unless its word stands here.
  void ParseSelectOptions();
  void ParseTop();
  void ParseLocale();
  void ParseEncryptedWith();
  void ParseJoinOptimizeOptions();

  TDataQuery& Query() const { return FQuery; }
  TExpressionParser& Parser() const { return FParser; }
  TExpressionVerifier& Verifier() const { return FVerifier; }

 private:
  // The kind of the leading words at the current token (advancing past
  // them) and the words as written; raises the Expected errors of the
  // leading-word table.
  std::uint8_t ParseLeadingWords(std::string& words);
  // Calls the grammar of a kind; a kind no grammar handles is refused as a
  // text without a known first word.
  void ParseKind(std::uint8_t kind);

  TDataQuery& FQuery;
  TExpressionParser& FParser;
  TExpressionVerifier& FVerifier;
};

}  // namespace tarn

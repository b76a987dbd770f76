// TTableDefinitionParser: the pieces that define a table in CREATE TABLE and
// ALTER TABLE: column definitions and their options, the values of DEFAULT,
// MIN and MAX, key constraints and the index pieces they share with CREATE
// INDEX, and the table options. It fills the block of the statement parser
// it is given.
//
// Every piece works on the current token of the statement's parser and
// leaves it on the first token after what it consumed; values written here
// are parsed with no clause permissions (no aggregates, markers, sub-queries
// or qualified names). Every refusal is the parser's engine error 11949.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "engine/expr/ExpressionParser.h"

namespace tarn {

class TCreateField;
struct TCharSet;
class TCreateIndex;
class TStatementParser;

class TTableDefinitionParser {
 public:
  explicit TTableDefinitionParser(TStatementParser& statement);

  // ---- Columns ----------------------------------------------------------------------------------
  // A column name and a data type (required or optional) into the field:
  // its name, or with newName (the second definition of REDEFINE) its new
  // name. A type read sets the field's type, subtype, and the declared
  // length of a string, the size of BYTES and VARBYTES or the scale of
  // DECIMAL and NUMERIC; without one the field keeps its type.
  void ParseColumnDef(TCreateField& field, TDataTypeName type, bool newName);
  // DESCRIPTION, NOT NULL or NULLABLE, PRIMARY KEY or UNIQUE, DEFAULT, MIN,
  // MAX, CHARCASE and COMPRESS, each optional, in that order. PRIMARY KEY
  // and UNIQUE append an index over this column to the block's indexes.
  void ParseColumnOptions(TCreateField& field);
  // The text of a DEFAULT, MIN or MAX value: one of the words CURRENT_DATE,
  // CURRENT_TIME, CURRENT_TIMESTAMP, CURRENT_GUID, TRUE and FALSE as
  // written, a string without its quotes, or a number with an optional
  // sign. Anything else is the Expected error naming what (e.g. "default
  // expression").
  std::string ParseConstraintValue(const std::string& what);

  // ---- Indexes ----------------------------------------------------------------------------------
  // Optional UNIQUE, then optional NOCASE.
  void ParseIndexFlags(TCreateIndex& index);
  // "(" one or more index columns separated by "," ")".
  void ParseIndexColumns(TCreateIndex& index);
  // A column name and an optional ASC, ASCENDING, DESC or DESCENDING.
  void ParseIndexColumn(TCreateIndex& index);
  // Optional COMPRESS and FULL, DUPBYTE, TRAILBYTE or NONE.
  void ParseIndexCompression(TCreateIndex& index);
  // [CONSTRAINT name] [UNIQUE] [NOCASE] PRIMARY KEY (columns) [COMPRESS ...],
  // appended to the block's indexes; the index remembers where it starts.
  TCreateIndex& ParseKeyConstraint();

  // ---- Table options ----------------------------------------------------------------------------
  // TEXT INDEX (with STOP WORDS, SPACE CHARS, INCLUDE CHARS), DESCRIPTION,
  // INDEX PAGE SIZE, BLOB BLOCK SIZE, LOCALE, ENCRYPTED WITH, USER MAJOR
  // and USER MINOR VERSION (either or both, in either order) and LAST
  // AUTOINC, each optional, in that order.
  void ParseTableOptions();
  // The same followed by NOBACKUP.
  void ParseAlterTableOptions();

 private:
  // The column option pieces, in their order.
  void ParseNullability(TCreateField& field);
  void ParseColumnKey(TCreateField& field);
  // One of the words, then a DEFAULT, MIN or MAX value with its given-flag.
  void ParseValueOption(std::string& value, bool& given, std::initializer_list<std::string_view> words,
                        const char* what);
  void ParseCharCase(TCreateField& field);
  // The table option pieces, in their order.
  void ParseTextIndex();
  // STOP WORDS, SPACE CHARS and INCLUDE CHARS, which only follow TEXT INDEX.
  void ParseTextIndexWords();
  // The word, CHARS and a string value whose characters form the set.
  void ParseCharsOption(const char* word, TCharSet& chars, bool& given);
  void ParseDescription();
  void ParseIndexPageSize();
  void ParseBlobBlockSize();
  void ParseUserVersion();
  void ParseLastAutoInc();
  void ParseNoBackup();
  // The word after a keyword that must follow it ("KEY" after PRIMARY).
  void ExpectKeyword(const char* word);

  TStatementParser& FStatement;
  TExpressionParser& FParser;
};

}  // namespace tarn

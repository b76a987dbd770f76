// TTableStatementParser: the grammar of the statements that create, change
// and maintain tables and indexes, move data in and out of tables, and
// control transactions. The dispatcher has consumed the leading words
// (CREATE TABLE, DROP INDEX, COMMIT ...); each grammar stores the table it
// works on in the block's TargetTable and ends with the end-of-statement
// check. Column and index pieces and table options are
// TTableDefinitionParser's.
#pragma once

#include <string>

namespace tarn {

class TStatementParser;
class TTableDefinitionParser;

class TTableStatementParser {
 public:
  explicit TTableStatementParser(TStatementParser& statement);

  // ---- Table definitions ------------------------------------------------------------------------
  // [IF NOT EXISTS] name ( column definitions [key constraint] [options] ).
  void ParseCreateTable();
  // [IF EXISTS] name [alterations separated by ","] [options] [NOBACKUP].
  void ParseAlterTable();
  // [UNIQUE] [NOCASE] INDEX [IF NOT EXISTS] index ON table (columns) [COMPRESS ...];
  // INDEX is required after UNIQUE or NOCASE, whether the dispatcher or this
  // grammar read them.
  void ParseCreateIndex();

  // ---- Other table statements: [IF EXISTS] table, then ... ---------------------------------------
  void ParseEmptyTable();
  void ParseVerifyTable();
  void ParseUpgradeTable();
  void ParseDropTable();
  // [ON index] [NOBACKUP].
  void ParseOptimizeTable();
  // [FORCEINDEXREBUILD].
  void ParseRepairTable();
  // TO new name.
  void ParseRenameTable();
  // "." index. The index name is required: an empty one would stand for
  // the primary index, which only its own name, PRIMARY, drops.
  void ParseDropIndex();
  // [EXCLUSIVE] TO file [transfer options].
  void ParseExportTable();
  // [EXCLUSIVE] FROM file [transfer options].
  void ParseImportTable();

  // ---- Transactions ---------------------------------------------------------------------------------
  // [WITH table, ...].
  void ParseStartTransaction();
  // [WORK].
  void ParseRollback();
  // [WORK] [FLUSH].
  void ParseCommit();

 private:
  // Optional IF EXISTS into the block, then the table name into TargetTable.
  void ParseTarget();
  // One ADD, REDEFINE or DROP of ALTER TABLE.
  void ParseAlteration(TTableDefinitionParser& definitions);
  // Whether a key constraint starts at the current token.
  bool AtKeyConstraint() const;
  // Whether the token after REDEFINE's column (and optional type) ends the
  // definition rather than giving the column a new name.
  bool EndsRedefinedColumn() const;
  // An index name; the Expected error with "index name" when none stands here.
  std::string ParseIndexName();
  // EXCLUSIVE, the word that introduces the file, the file name, the
  // transfer options and the end of the statement.
  void ParseTransfer(const char* fileWord);
  // DELIMITER, WITH HEADERS, COLUMNS, DATE, TIME and DECIMAL, each
  // optional, in that order.
  void ParseTransferOptions();
  void ParseDelimiter();
  void ParseWithHeaders();
  void ParseColumnList();
  void ParseFormats();

  TStatementParser& FStatement;
};

}  // namespace tarn

// The items of CREATE TABLE, ALTER TABLE and CREATE INDEX: a column
// definition with the options written for it (each with a flag telling
// whether it was written, so that ALTER TABLE keeps what was not), and an
// index definition with its columns.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/expr/ExpToken.h"
#include "engine/storage/DataTypes.h"

namespace tarn {

class TDataQuery;

class TCreateField {
 public:
  explicit TCreateField(TDataQuery& query) : Query(query) {}
  TCreateField(const TCreateField&) = delete;
  TCreateField& operator=(const TCreateField&) = delete;

  TDataQuery& Query;
  std::string ColumnName;
  // The new name of REDEFINE.
  std::string NewName;
  // Set by preparation.
  std::int16_t FieldNumber = 0;
  TEngineDataType DataType = dt::Unknown;
  TEngineSubType SubType = st::None;
  // The declared length of a string, the size of BYTES and VARBYTES.
  std::uint16_t Size = 0;
  std::uint8_t Scale = 0;
  std::string Description;
  bool DescriptionGiven = false;
  bool IsRequired = false;
  bool RequiredGiven = false;
  // 0 no change, 1 lower, 2 upper.
  std::uint8_t CharCase = 0;
  bool CharCaseGiven = false;
  std::uint8_t Compression = 0;
  bool CompressionGiven = false;
  // The value texts as written.
  std::string MinValue;
  bool MinValueGiven = false;
  std::string MaxValue;
  bool MaxValueGiven = false;
  std::string DefaultValue;
  bool DefaultValueGiven = false;
  bool IsAdd = false;
  bool IsRedefine = false;
  bool IsDrop = false;
  // AT n, 1-based; 0 when not given.
  std::uint16_t Position = 0;
  std::string Text;
  TExpTokenPtr NameToken;
  TExpTokenPtr NewNameToken;
  bool IfExists = false;
  bool IfNotExists = false;
};

class TCreateIndexField {
 public:
  explicit TCreateIndexField(TDataQuery& query) : Query(query) {}
  TCreateIndexField(const TCreateIndexField&) = delete;
  TCreateIndexField& operator=(const TCreateIndexField&) = delete;

  TDataQuery& Query;
  std::string ColumnName;
  bool Descending = false;
  std::string Text;
  TExpTokenPtr Expression;
};

// A primary key constraint, a column's PRIMARY KEY or UNIQUE, a CREATE
// INDEX, or the columns of TEXT INDEX.
class TCreateIndex {
 public:
  explicit TCreateIndex(TDataQuery& query) : Query(query) {}
  ~TCreateIndex() { ClearColumns(); }
  TCreateIndex(const TCreateIndex&) = delete;
  TCreateIndex& operator=(const TCreateIndex&) = delete;

  // Frees the index columns, last first.
  void ClearColumns();

  TDataQuery& Query;
  std::string IndexName;
  std::vector<std::unique_ptr<TCreateIndexField>> Columns;
  bool Unique = false;
  bool NoCase = false;
  // 0 NONE, 1 DUPBYTE, 2 TRAILBYTE, 3 FULL.
  std::uint8_t Compression = 0;
  // Written as PRIMARY KEY (a constraint or a column's clause): its index
  // stays unique wherever it lands among the table's indexes.
  bool IsPrimaryKey = false;
  bool IsAdd = false;
  bool IsRedefine = false;
  bool IsDrop = false;
  // Where the definition starts, for error messages.
  std::int32_t Line = 0;
  std::int32_t Column = 0;
};

}  // namespace tarn

// The services of the layers above that the expression parser and type
// checker call: the SQL engine's query blocks (IN sub-queries, the source
// tables of LASTAUTOINC and IDENT_CURRENT, parameter markers) and the engine's
// custom function declarations. The SQL engine and the engine object implement
// these interfaces; the expression engine only sees them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "engine/storage/DataTypes.h"
#include "engine/storage/EngineHooks.h"

namespace tarn {

class TDataCursor;    // the record cursor whose filter a token belongs to
class TSourceTable;   // a source table of a query (FROM item, LASTAUTOINC table)
class TResultColumn;  // a result column of a query
class TExpToken;
class TExpressionParser;

// One query block of an SQL statement.
class IExprQuery {
 public:
  virtual ~IExprQuery() = default;

  // Takes ownership of a sub-query block; it is freed with this query.
  virtual void AddSubQuery(std::unique_ptr<IExprQuery> subQuery) = 0;
  // Role 0 the statement's own query, 1 the source of INSERT ... SELECT,
  // 2 an expression sub-query.
  virtual void SetSubQueryRole(std::uint8_t role) = 0;
  virtual void SetRequestLive(bool live) = 0;
  // Parses one SELECT from the shared parser, starting at its current token
  // and stopping at the first token that does not belong to it.
  virtual void Parse(TExpressionParser& parser, IExprQuery* outerQuery) = 0;
  // The source text of the parsed SELECT, line breaks removed.
  virtual std::string GetSQLText() const = 0;
  // Creates a source-table entry owned by this query's list of function
  // tables and names it from the SQL text of a table name.
  virtual TSourceTable* AddFunctionTable(const std::string& tableNameText) = 0;
};

// The SQL statement that owns a parser.
class IExprStatement {
 public:
  virtual ~IExprStatement() = default;
  // A new, empty query block of this statement (role 0, empty lists).
  virtual std::unique_ptr<IExprQuery> CreateQuery() = 0;
  // Appends a "?" marker's token to the statement's parameters; the
  // statement does not own it.
  virtual void AddParameterToken(TExpToken* token) = 0;
};

// What a token (or a parser, or a verifier) belongs to: nothing, a query
// block of an SQL statement, or a cursor.
using TExprOwner = std::variant<std::monostate, IExprQuery*, TDataCursor*>;

// A column token's bound source: nothing, a source table, a cursor, or a
// result column.
using TTokenSource = std::variant<std::monostate, TSourceTable*, TDataCursor*, TResultColumn*>;

inline IExprQuery* OwnerQuery(const TExprOwner& owner) {
  const auto* query = std::get_if<IExprQuery*>(&owner);
  return query != nullptr ? *query : nullptr;
}

// The engine's table of custom function declarations.
class ICustomFunctionCatalog {
 public:
  virtual ~ICustomFunctionCatalog() = default;
  // The first declaration whose name equals the given one ignoring case.
  virtual const TCustomFunctionDecl* FindCustomFunction(const std::string& name) const = 0;
};

}  // namespace tarn

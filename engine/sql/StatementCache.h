// TStatementCache: a session's cache of prepared statements' parse and
// checks, so that a statement prepared again on the same text need not be
// parsed and checked again. The query component prepares again by creating
// a new statement; that statement takes the cached form and gives it back
// when it is destroyed.
//
// The rule, in one place:
// - A form is found only by its whole key: the database, the SQL text with
//   its starting line and column (they are in every error position), the
//   live request, the row limit and every setting read while preparing
//   (the table-file extension, the keep-tables-open setting of the
//   directory, the engine's custom function declarations).
// - A cached form holds no table open: its tables are closed when it is
//   given back, and opened again when it is taken.
// - At each open its tables are compared with the tables its checks were
//   made against: the field list (numbers, names, order, types, sub-types,
//   sizes, scales), the locale and every index definition. A change
//   counter would not do: it moves at every write. Any difference, or an
//   open that fails, drops the form and the statement is prepared afresh,
//   so its errors are those a fresh prepare gives.
// - The live result's field list is kept with the form and installed again
//   whole when every stored attribute of the table's fields (beyond the
//   shape: descriptions, checks, defaults) and the table's folder are those
//   it was made from; otherwise it is made and checked afresh.
// - Only forms whose preparation touches no table beyond opening them and
//   showing the first one live are kept (a live SELECT of one table); the
//   others are prepared afresh each time.
// - A form is taken by one statement at a time; while it is out, another
//   statement of the same key prepares afresh.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/LocaleText.h"
#include "engine/cursor/DataCursor.h"
#include "engine/storage/DataSession.h"
#include "engine/storage/IndexDescriptor.h"

namespace tarn {

class TDataQuery;
class TExpressionParser;
class TExpressionVerifier;
class TExpToken;

// What a cached form is found by.
struct TStatementKey {
  std::string Database;
  bool InMemory = false;
  bool KeepTablesOpen = false;
  std::string TableExtension;
  // The declarations' bytes: a declared name parses as a call, any other
  // as a column.
  std::string CustomFunctions;
  std::string Text;
  std::int32_t Line = 0;
  std::int32_t Column = 0;
  bool RequestLive = false;
  std::int32_t MaxRowCount = 0;

  bool operator==(const TStatementKey&) const = default;
};

// What a table's checks depend on: its fields, locale and indexes.
struct TTableShape {
  struct TField {
    std::int16_t Number = 0;
    std::string Name;
    std::uint8_t DataType = 0;
    std::uint8_t SubType = 0;
    std::uint16_t Size = 0;
    std::uint8_t Scale = 0;
    bool operator==(const TField&) const = default;
  };
  std::vector<TField> Fields;
  TLocaleId Locale = 0;
  // The primary index, the secondary indexes and the text index, each as
  // its stored descriptor bytes.
  std::vector<std::vector<std::uint8_t>> Indexes;

  // The shape of the table an open cursor shows.
  static TTableShape Of(TDataCursor& cursor);
  bool operator==(const TTableShape&) const = default;
};

// A parameter marker as preparation left it: a statement that takes the
// form starts with its markers so, not with the last run's values.
struct TMarkerState {
  std::uint8_t DataType = 0;
  std::uint8_t SubType = 0;
  bool IsNull = false;
  bool ConversionFailed = false;
  std::uint8_t Scale = 0;
  std::vector<std::uint8_t> Value;

  static TMarkerState Of(const TExpToken& token);
  void RestoreTo(TExpToken& token) const;
};

// One prepared statement's parse and checks, its tables closed.
struct TPreparedForm {
  TStatementKey Key;
  // One per source table of the root block, in its order.
  std::vector<TTableShape> Shapes;
  std::vector<TMarkerState> Markers;
  std::unique_ptr<TExpressionParser> Parser;
  std::unique_ptr<TExpressionVerifier> Verifier;
  std::unique_ptr<TDataQuery> RootQuery;
  std::vector<TExpToken*> Params;
  std::uint8_t StatementKind = 0;
  // The live result's field list as installed, its table's fields as they
  // were read when it was made, and the table's folder.
  TDataCursor::TOwnFieldList LiveFields;
  std::vector<TFieldDescriptor> LiveSource;
  std::string LivePath;
  // The cursor's own-list version right after the list was installed.
  std::uint32_t LiveFieldsVersion = 0;

  // Notes what the live result's field list, installed on the first
  // table's cursor, was made from.
  void NoteLiveFields(const TDataQuery& root);

  TPreparedForm();
  ~TPreparedForm();
  TPreparedForm(const TPreparedForm&) = delete;
  TPreparedForm& operator=(const TPreparedForm&) = delete;
};

class TStatementCache : public TSessionStatementCache {
 public:
  // Forms kept; the one given back longest ago goes first.
  static constexpr std::size_t Capacity = 64;

  // The session's cache, made on first use.
  static TStatementCache& Of(TDataSession& session);

  // The form of the key, taken out of the cache; nil when none is in.
  std::unique_ptr<TPreparedForm> Take(const TStatementKey& key);
  // Keeps a form whose tables are closed; a form of the same key already
  // in stays and this one goes.
  void Keep(std::unique_ptr<TPreparedForm> form);
  std::size_t Count() const { return FForms.size(); }

  // Whether a prepared root block is one the cache keeps.
  static bool CanKeep(const TDataQuery& root);
  // Closes the tables of a form's blocks and forgets its result and the
  // last run's state; the form can be reopened. The live result's field
  // list, when still the one installed, goes into the form.
  static void CloseTables(TPreparedForm& form, TDataQuery& root);
  // Opens the tables of a form taken from the cache: false when a table's
  // shape is not the one its checks were made against. Then shows the
  // first table live as preparation did, and sets the markers back as
  // preparation left them. An open that fails raises its error.
  static bool Reopen(TPreparedForm& form, TDataQuery& root, const std::vector<TExpToken*>& markers);

 private:
  std::vector<std::unique_ptr<TPreparedForm>> FForms;
};

}  // namespace tarn

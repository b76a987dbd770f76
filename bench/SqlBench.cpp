// The SQL engine against SQLite on the same seeded data, in the same run:
// each case runs on each side and reports both times and their ratio
// (ours / SQLite) as counters. Every statement is prepared, executed and
// every value of every row read, on both sides, each time.
//
// The data are the application's tables: 10,000 customers, 100,000
// invoices, 200 cities, 50 states and 500 zip codes with their fields,
// each keyed by its identifier and the invoices also indexed on their
// customer. Some customers have no city or one that is not in the city
// table, as the application's lists allow.
//
// The cases run as the program runs its statements: the session's forced
// flush and strict change detection on, as the program's main window sets
// them, and every table of the data set held open by a prepared statement
// of its own for the whole case, as the program's windows hold theirs
// (SQLite holds a prepared statement on each table likewise).
//
//   P6   Customer Totals: the application's report query, customers left
//        outer joined to city, state and zip, invoices joined in WHERE,
//        grouped by customer, ordered by the invoice total ("||" for "+"
//        in SQLite).
//   P9   1,000 point lookups of a random customer by its key, canned.
//   P9h  the same, SQLite making a result table as ours does: CREATE TEMP
//        TABLE r AS the SELECT, every row of r read, DROP TABLE r.
//   P10  the same lookups, live.
//   P11  customers, cities and invoices, inner joins, every row.
//   P11m the same join, SQLite through a result table as for P9h.
//
// For comparison with earlier runs the same cases also run as they were
// first measured: the engine's default session settings (no forced flush,
// no strict change detection) and no table held, so that each statement
// opens its tables afresh (P10d alone holds the customer table, as P10
// always did): P6d, P9d, P9m (SQLite through a result table), P10d, P11d
// and P11md.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <variant>
#include <vector>

#include "bench/BenchSupport.h"
#include "engine/base/LittleEndian.h"
#include "engine/cursor/DataCursor.h"
#include "engine/cursor/FieldAccess.h"
#include "engine/cursor/TableCreate.h"
#include "engine/sql/ParamBinding.h"
#include "engine/sql/QueryStatement.h"
#include "engine/storage/DataDirectory.h"
#include "engine/storage/DataEngine.h"
#include "engine/storage/DataSession.h"
#include "engine/storage/DataTypes.h"

namespace {

namespace fs = std::filesystem;
using namespace tarn;

using belvane::bench::Size;

const int kCustomers = Size("BENCH_SQL_CUSTOMERS", 10'000);
const int kInvoices = Size("BENCH_SQL_INVOICES", 100'000);
const int kCities = 200;
const int kStates = 50;
const int kZips = 500;
const int kLookups = Size("BENCH_SQL_LOOKUPS", 1'000);

fs::path g_root;

using belvane::bench::Timed;

// ---- The data set -----------------------------------------------------------------------

// A value of a generated row; monostate is null.
using TValue = std::variant<std::monostate, std::int32_t, double, std::string, bool>;

struct TColumn {
  const char* Name;
  TEngineDataType Type;
  TEngineSubType SubType = st::None;
  std::uint16_t Size = 0;
};

struct TTable {
  const char* Name;
  std::vector<TColumn> Columns;
  // Table field number of the non-unique secondary index, 0 for none.
  std::int16_t IndexedField = 0;
  std::vector<std::vector<TValue>> Rows;
};

TColumn Text(const char* name, std::uint16_t size) { return {name, dt::String, st::None, size}; }
TColumn Money(const char* name) { return {name, dt::Float, st::Money}; }

std::string Identifier(char kind, int number) {
  char text[16];
  std::snprintf(text, sizeof text, "%c%07d", kind, number);
  return text;
}

std::string Digits(std::mt19937& random, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += static_cast<char>('0' + random() % 10);
  return text;
}

// Cents, so that sums are the same in any order up to rounding.
double Amount(std::mt19937& random, int maximumCents) { return static_cast<double>(random() % maximumCents) / 100.0; }

std::vector<TTable> MakeDataSet(unsigned seed) {
  static const char* const firstNames[] = {"Mary", "Linda", "Susan", "Karen", "Donna", "Carol",
                                           "Sandra", "Sharon", "Laura", "Cynthia", "Amy", "Angela"};
  static const char* const lastNames[] = {"Smith", "Johnson", "Williams", "Brown", "Jones", "Miller",
                                          "Davis", "Wilson", "Anderson", "Taylor", "Thomas", "Moore"};
  static const char* const streets[] = {"Main Street", "Oak Avenue", "Maple Drive", "Cedar Lane"};
  std::mt19937 random(seed);

  TTable city{"city", {Text("CityID", 8), Text("City", 30)}};
  for (int i = 1; i <= kCities; ++i) city.Rows.push_back({Identifier('Y', i), "City " + std::to_string(i)});
  TTable state{"state", {Text("StateID", 8), Text("State", 2)}};
  for (int i = 1; i <= kStates; ++i)
    state.Rows.push_back({Identifier('S', i), std::string{static_cast<char>('A' + i % 26),
                                                          static_cast<char>('A' + i / 26)}});
  TTable zip{"zip", {Text("ZipID", 8), Text("Zip", 10)}};
  for (int i = 1; i <= kZips; ++i) zip.Rows.push_back({Identifier('Z', i), Digits(random, 5)});

  TTable customer{"customer",
                  {Text("CustomerID", 8), Text("TypeID", 8), Text("CityID", 8), Text("StateID", 8), Text("ZipID", 8),
                   Text("FirstName", 25), Text("LastName", 25), Text("Address", 50), Text("HomePhone", 13),
                   Text("WorkPhone", 13), Text("Extension", 5), Text("CellPhone", 13), Text("FaxPhone", 13),
                   {"Note", dt::Blob, st::Memo}, {"StartDate", dt::Date}, Text("Email", 50)}};
  for (int i = 1; i <= kCustomers; ++i) {
    // One customer in twenty has no city, one in fifty a city that is gone.
    const unsigned place = random() % 100;
    TValue cityID = TValue(Identifier('Y', 1 + static_cast<int>(random() % kCities)));
    if (place < 5) cityID = TValue();
    if (place >= 5 && place < 7) cityID = Identifier('Y', 9999);
    const std::string first = firstNames[random() % 12], last = lastNames[random() % 12];
    customer.Rows.push_back({Identifier('C', i), TValue(), cityID, Identifier('S', 1 + random() % kStates),
                             Identifier('Z', 1 + random() % kZips), first, last,
                             std::to_string(100 + random() % 9000) + " " + streets[random() % 4], Digits(random, 10),
                             Digits(random, 10), TValue(), Digits(random, 10), TValue(), TValue(),
                             static_cast<std::int32_t>(730'000 + random() % 3'000),
                             first + "." + last + "@example.com"});
  }

  TTable invoice{"invoice",
                 {Text("InvoiceID", 8), Text("CustomerID", 8), {"InvoiceNo", dt::Integer}, {"InvoiceDate", dt::Date},
                  Money("InvoiceTotal"), Money("InvoicePayments"), Money("InvoiceBalance"), {"InvoiceTax", dt::Float},
                  {"Note", dt::Blob, st::Memo}, {"TaxIncludesDiscount", dt::Boolean}},
                 2};
  for (int i = 1; i <= kInvoices; ++i) {
    const double total = Amount(random, 50'000);
    const double payments = random() % 4 == 0 ? Amount(random, static_cast<int>(total * 100) + 1) : total;
    invoice.Rows.push_back({Identifier('I', i), Identifier('C', 1 + random() % kCustomers), i,
                            static_cast<std::int32_t>(733'000 + random() % 1'000), total, payments, total - payments,
                            8.25, TValue(), random() % 2 == 0});
  }
  return {std::move(city), std::move(state), std::move(zip), std::move(customer), std::move(invoice)};
}

// What reading a result gave: its rows and its values that are not null,
// the same on both sides when they read the same rows.
struct TReadCount {
  std::int64_t Rows = 0;
  std::int64_t Values = 0;
  bool operator==(const TReadCount&) const = default;
  TReadCount& operator+=(const TReadCount& other) {
    Rows += other.Rows;
    Values += other.Values;
    return *this;
  }
};

// ---- Tarn ----------------------------------------------------------------------------

class TTarnSide {
 public:
  TTarnSide(const fs::path& folder, const std::vector<TTable>& tables) {
    fs::create_directories(folder / "private");
    FEngine.Start("tarn.lck");
    FSession = &FEngine.CreateSession();
    // Result tables go to a private folder of the run's own, as the
    // program's go to its program folder.
    FSession->SetPrivateDir((folder / "private").string());
    FDirectory = &FSession->OpenDataDirectory("Bench", folder.string(), false, false);
    for (const TTable& table : tables) Load(table);
  }
  ~TTarnSide() { FEngine.Stop(); }

  // The program's session settings (forced flush, strict change detection)
  // or the engine's defaults (both off).
  void UseProgramSettings(bool program) {
    FSession->SetForceBufferFlush(program);
    FSession->SetStrictChangeDetection(program);
  }

  // Prepares and runs the statement, with one string value for its marker
  // when given, and reads every value of its result.
  TReadCount Query(const std::string& sql, bool live, const std::string* value = nullptr) {
    TQueryStatement statement(*FDirectory);
    statement.SetMaxRowCount(-1);
    statement.RequestLive = live;
    statement.Prepare(sql, 1, 1);
    std::vector<std::uint8_t> buffer;
    TFieldDescriptor descriptor;
    TParamValues values;
    if (value != nullptr) {
      buffer.push_back(1);
      buffer.insert(buffer.end(), value->begin(), value->end());
      buffer.push_back(0);
      descriptor.DataType = dt::String;
      descriptor.PhysicalSize = static_cast<std::uint16_t>(value->size() + 1);
      values = {.Count = 1, .Descriptors = {&descriptor, 1}, .Buffer = buffer};
    }
    TDataCursor* result = statement.Execute(values, false).ResultCursor;
    if (result == nullptr) throw std::runtime_error("no result cursor");
    return ReadAll(*result);
  }

  // A statement prepared on the text and kept: its tables stay open.
  std::unique_ptr<TQueryStatement> Hold(const std::string& sql) {
    auto statement = std::make_unique<TQueryStatement>(*FDirectory);
    statement->SetMaxRowCount(-1);
    statement->RequestLive = true;
    statement->Prepare(sql, 1, 1);
    return statement;
  }

 private:
  static TFieldDescriptor Field(std::int16_t number, const TColumn& column) {
    TFieldDescriptor field;
    field.FieldNumber = number;
    field.FieldName = column.Name;
    field.DataType = column.Type;
    field.SubType = column.SubType;
    field.Size = column.Size;
    SetFieldPhysicalSize(field);
    return field;
  }

  static TIndexDescriptor Index(const std::string& name, std::int16_t field, bool unique) {
    TIndexDescriptor index;
    index.Name = name;
    index.Unique = unique;
    index.KeyFields[0] = field;
    return index;
  }

  void Load(const TTable& table) {
    TTableStructure structure;
    for (std::size_t c = 0; c < table.Columns.size(); ++c)
      structure.Fields.push_back(Field(static_cast<std::int16_t>(c + 1), table.Columns[c]));
    structure.Indexes = {Index("", 1, true)};
    if (table.IndexedField != 0)
      structure.Indexes.push_back(Index(table.Columns[table.IndexedField - 1].Name, table.IndexedField, false));
    CreateTableFiles(*FDirectory, table.Name, {}, structure, {}, {});
    TDataCursor cursor(*FDirectory);
    cursor.SetTableName(table.Name);
    cursor.Open();
    std::vector<std::uint8_t> record(cursor.GetRecordSize());
    FDirectory->StartTransaction({table.Name});
    for (const auto& row : table.Rows) {
      std::fill(record.begin(), record.end(), 0);
      for (std::size_t c = 0; c < row.size(); ++c) Store(cursor, static_cast<std::int32_t>(c + 1), record, row[c]);
      cursor.AppendRecord(record.data(), {.Reposition = false});
    }
    FDirectory->CommitTransaction(true);
  }

  static void Store(TDataCursor& cursor, std::int32_t field, std::vector<std::uint8_t>& record, const TValue& value) {
    std::uint8_t bytes[8];
    if (const auto* integer = std::get_if<std::int32_t>(&value)) {
      WriteI32LE(bytes, *integer);
      cursor.SetFieldValue(field, record, false, false, bytes);
    } else if (const auto* real = std::get_if<double>(&value)) {
      WriteF64LE(bytes, *real);
      cursor.SetFieldValue(field, record, false, false, bytes);
    } else if (const auto* text = std::get_if<std::string>(&value)) {
      cursor.SetFieldValue(field, record, false, false, reinterpret_cast<const std::uint8_t*>(text->c_str()));
    } else if (const auto* flag = std::get_if<bool>(&value)) {
      WriteU16LE(bytes, *flag ? 1 : 0);
      cursor.SetFieldValue(field, record, false, false, bytes);
    }
  }

  static TReadCount ReadAll(TDataCursor& result) {
    std::vector<std::uint8_t> record(result.GetRecordSize());
    std::vector<std::uint8_t> value;
    std::vector<std::int32_t> fields;
    for (std::int32_t f = 1; f <= result.GetFieldCount(); ++f) {
      const TFieldDescriptor& field = result.GetFieldDesc(f);
      if (field.Hidden) continue;
      fields.push_back(f);
      value.resize(std::max(value.size(), FieldValueSize(field)));
    }
    TReadCount count;
    result.SetToBegin();
    while (result.GetNextRecord(record.data()) == ReadOK) {
      ++count.Rows;
      for (std::int32_t f : fields)
        if (!result.GetFieldValue(f, record, value.data())) ++count.Values;
    }
    return count;
  }

  TDataEngine FEngine;
  TDataSession* FSession = nullptr;
  TDataDirectory* FDirectory = nullptr;
};

// ---- SQLite --------------------------------------------------------------------------

class TSqliteSide {
 public:
  TSqliteSide(const fs::path& file, const std::vector<TTable>& tables) {
    if (sqlite3_open(file.c_str(), &FDb) != SQLITE_OK) Fail();
    for (const TTable& table : tables) Load(table);
  }
  ~TSqliteSide() { sqlite3_close(FDb); }

  TReadCount Query(const std::string& sql, const std::string* value = nullptr) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(FDb, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) Fail();
    if (value != nullptr)
      sqlite3_bind_text(statement, 1, value->c_str(), static_cast<int>(value->size()), SQLITE_STATIC);
    TReadCount count;
    int step;
    while ((step = sqlite3_step(statement)) == SQLITE_ROW) {
      ++count.Rows;
      for (int c = 0; c < sqlite3_column_count(statement); ++c) {
        switch (sqlite3_column_type(statement, c)) {
          case SQLITE_NULL: continue;
          case SQLITE_INTEGER: benchmark::DoNotOptimize(sqlite3_column_int64(statement, c)); break;
          case SQLITE_FLOAT: benchmark::DoNotOptimize(sqlite3_column_double(statement, c)); break;
          default: benchmark::DoNotOptimize(sqlite3_column_text(statement, c)); break;
        }
        ++count.Values;
      }
    }
    sqlite3_finalize(statement);
    if (step != SQLITE_DONE) Fail();
    return count;
  }

  // The statement's rows made into a temporary table, as a canned result
  // is: the table created from the SELECT, every row of it read, dropped.
  TReadCount QueryThroughTable(const std::string& sql, const std::string* value = nullptr) {
    sqlite3_stmt* create = nullptr;
    if (sqlite3_prepare_v2(FDb, ("CREATE TEMP TABLE r AS " + sql).c_str(), -1, &create, nullptr) != SQLITE_OK) Fail();
    if (value != nullptr) sqlite3_bind_text(create, 1, value->c_str(), static_cast<int>(value->size()), SQLITE_STATIC);
    const int step = sqlite3_step(create);
    sqlite3_finalize(create);
    if (step != SQLITE_DONE) Fail();
    const TReadCount count = Query("SELECT * FROM r");
    Exec("DROP TABLE r");
    return count;
  }

  // A statement prepared on the text and kept until the holder goes.
  std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> Hold(const std::string& sql) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(FDb, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) Fail();
    return {statement, sqlite3_finalize};
  }

 private:
  [[noreturn]] void Fail() const {
    std::fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(FDb));
    std::abort();
  }

  void Exec(const std::string& sql) {
    if (sqlite3_exec(FDb, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) Fail();
  }

  void Load(const TTable& table) {
    std::string create = std::string("CREATE TABLE ") + table.Name + " (";
    std::string insert = std::string("INSERT INTO ") + table.Name + " VALUES (";
    for (std::size_t c = 0; c < table.Columns.size(); ++c) {
      create += std::string(c > 0 ? ", " : "") + table.Columns[c].Name + (c == 0 ? " TEXT PRIMARY KEY" : "");
      insert += c > 0 ? ", ?" : "?";
    }
    Exec(create + ")");
    if (table.IndexedField != 0) {
      const std::string column = table.Columns[table.IndexedField - 1].Name;
      Exec("CREATE INDEX " + std::string(table.Name) + "_" + column + " ON " + table.Name + " (" + column + ")");
    }
    Exec("BEGIN");
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(FDb, (insert + ")").c_str(), -1, &statement, nullptr) != SQLITE_OK) Fail();
    for (const auto& row : table.Rows) {
      for (std::size_t c = 0; c < row.size(); ++c) Bind(statement, static_cast<int>(c + 1), row[c]);
      if (sqlite3_step(statement) != SQLITE_DONE) Fail();
      sqlite3_reset(statement);
    }
    sqlite3_finalize(statement);
    Exec("COMMIT");
  }

  static void Bind(sqlite3_stmt* statement, int index, const TValue& value) {
    if (const auto* integer = std::get_if<std::int32_t>(&value)) {
      sqlite3_bind_int(statement, index, *integer);
    } else if (const auto* real = std::get_if<double>(&value)) {
      sqlite3_bind_double(statement, index, *real);
    } else if (const auto* text = std::get_if<std::string>(&value)) {
      sqlite3_bind_text(statement, index, text->c_str(), static_cast<int>(text->size()), SQLITE_TRANSIENT);
    } else if (const auto* flag = std::get_if<bool>(&value)) {
      sqlite3_bind_int(statement, index, *flag ? 1 : 0);
    } else {
      sqlite3_bind_null(statement, index);
    }
  }

  sqlite3* FDb = nullptr;
};

// ---- Cases ------------------------------------------------------------------------------

// Both sides, loaded once for every case.
struct TSides {
  TSides() {
    FTables = MakeDataSet(6103);
    Tarn = std::make_unique<TTarnSide>(g_root / "tarn", FTables);
    Sqlite = std::make_unique<TSqliteSide>(g_root / "sqlite.db", FTables);
  }
  std::vector<TTable> FTables;
  std::unique_ptr<TTarnSide> Tarn;
  std::unique_ptr<TSqliteSide> Sqlite;
};

std::unique_ptr<TSides> g_sides;

TSides& Sides() {
  if (!g_sides) g_sides = std::make_unique<TSides>();
  return *g_sides;
}

// How a case runs: as the program runs its statements, or as the cases
// were first measured.
enum class TRunAs { Program, EngineDefaults };

// For the life of a case: the session settings of how it runs, and the
// tables held open on both sides, every table as the program's windows
// hold them, or none (the customer table alone for the old P10).
class TCaseSetting {
 public:
  TCaseSetting(TSides& sides, TRunAs runAs, bool holdCustomers = false) : FSides(sides) {
    sides.Tarn->UseProgramSettings(runAs == TRunAs::Program);
    for (const TTable& table : sides.FTables) {
      const bool held = runAs == TRunAs::Program || (holdCustomers && std::string(table.Name) == "customer");
      if (!held) continue;
      const std::string sql = std::string("SELECT * FROM ") + table.Name;
      FOurs.push_back(sides.Tarn->Hold(sql));
      FTheirs.push_back(sides.Sqlite->Hold(sql));
    }
  }
  ~TCaseSetting() {
    FOurs.clear();
    FSides.Tarn->UseProgramSettings(false);
  }
  TCaseSetting(const TCaseSetting&) = delete;
  TCaseSetting& operator=(const TCaseSetting&) = delete;

 private:
  TSides& FSides;
  std::vector<std::unique_ptr<TQueryStatement>> FOurs;
  std::vector<std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)>> FTheirs;
};
// The application's Customer Totals query; the engines differ only in how
// they join texts.
std::string CustomerTotals(const std::string& concat) {
  return "SELECT C.CustomerID,C.FirstName, C.LastName, C.Address, C.LastName " + concat + " ', ' " + concat +
         " C.FirstName AS LFName, CI.City, "
         "Z.Zip, SUM(I.InvoiceTotal) AS ItemTotal, \n"
         "SUM(I.InvoicePayments) AS PaymentTotal\n"
         "FROM \"CUSTOMER\" C LEFT OUTER JOIN \"CITY\" CI ON (C.CityID = CI.CityID)\n"
         "LEFT OUTER JOIN \"STATE\" S ON (C.StateID = S.StateID)\n"
         "LEFT OUTER JOIN \"ZIP\" Z ON (C.ZipID = Z.ZipID),\n"
         "\"INVOICE\" I\n"
         "WHERE I.CustomerID = C.CustomerID\n"
         "GROUP BY C.CustomerID\n"
         "ORDER BY ItemTotal";
}

const std::string kCustomerTotals = CustomerTotals("+");
const std::string kCustomerTotalsSqlite = CustomerTotals("||");

const std::string kPointLookup = "SELECT * FROM CUSTOMER C WHERE C.CustomerID = ?";

const std::string kThreeTables =
    "SELECT C.CustomerID, C.LastName, CI.City, I.InvoiceID, I.InvoiceDate, I.InvoiceTotal FROM customer C "
    "INNER JOIN city CI ON C.CityID = CI.CityID INNER JOIN invoice I ON I.CustomerID = C.CustomerID";

void Report(benchmark::State& state, double ours, double theirs, const TReadCount& mine, const TReadCount& other) {
  state.counters["ours_s"] = benchmark::Counter(ours, benchmark::Counter::kAvgIterations);
  state.counters["sqlite_s"] = benchmark::Counter(theirs, benchmark::Counter::kAvgIterations);
  state.counters["rows"] = static_cast<double>(mine.Rows);
  state.counters["ratio"] = ours / theirs;
  if (!(mine == other) || mine.Rows == 0) state.SkipWithError("the two sides read different rows");
}

// Times ours and theirs once per iteration (the iteration's time is ours),
// then reports both and whether they read the same rows.
void Compare(benchmark::State& state, const std::function<TReadCount()>& ours,
             const std::function<TReadCount()>& theirs) {
  double oursSeconds = 0, theirSeconds = 0;
  TReadCount mine, other;
  try {
    for (auto _ : state) {
      const double seconds = Timed([&] { mine = ours(); });
      theirSeconds += Timed([&] { other = theirs(); });
      state.SetIterationTime(seconds);
      oursSeconds += seconds;
    }
  } catch (const std::exception& error) {
    state.SkipWithError(error.what());
    return;
  }
  Report(state, oursSeconds, theirSeconds, mine, other);
}

// How SQLite gives a statement's rows: straight from the statement, or
// through a temporary table as our canned result.
enum class TPeerResult { Direct, Table };

TReadCount PeerQuery(TSqliteSide& sqlite, TPeerResult peer, const std::string& sql, const std::string* value) {
  return peer == TPeerResult::Table ? sqlite.QueryThroughTable(sql, value) : sqlite.Query(sql, value);
}

// One statement each time on each side.
void RunQuery(benchmark::State& state, TRunAs runAs, const std::string& ours, const std::string& theirs,
              TPeerResult peer) {
  TSides& sides = Sides();
  const TCaseSetting setting(sides, runAs);
  Compare(
      state, [&] { return sides.Tarn->Query(ours, false); },
      [&] { return PeerQuery(*sides.Sqlite, peer, theirs, nullptr); });
}

// kLookups statements each time on each side, each for a random customer.
void RunLookups(benchmark::State& state, TRunAs runAs, bool live, TPeerResult peer) {
  TSides& sides = Sides();
  // The old live case held the customer table, as the program does.
  const TCaseSetting setting(sides, runAs, live);
  std::mt19937 random(live ? 10 : 9);
  std::vector<std::string> keys;
  for (int i = 0; i < kLookups; ++i) keys.push_back(Identifier('C', 1 + static_cast<int>(random() % kCustomers)));
  Compare(
      state,
      [&] {
        TReadCount count;
        for (const std::string& key : keys) count += sides.Tarn->Query(kPointLookup, live, &key);
        return count;
      },
      [&] {
        TReadCount count;
        for (const std::string& key : keys) count += PeerQuery(*sides.Sqlite, peer, kPointLookup, &key);
        return count;
      });
}

void BM_P6_CustomerTotals(benchmark::State& state) {
  RunQuery(state, TRunAs::Program, kCustomerTotals, kCustomerTotalsSqlite, TPeerResult::Direct);
}
void BM_P9_PointLookupCanned(benchmark::State& state) {
  RunLookups(state, TRunAs::Program, false, TPeerResult::Direct);
}
void BM_P9h_PointLookupCannedHeld(benchmark::State& state) {
  RunLookups(state, TRunAs::Program, false, TPeerResult::Table);
}
void BM_P10_PointLookupLive(benchmark::State& state) { RunLookups(state, TRunAs::Program, true, TPeerResult::Direct); }
void BM_P11_ThreeTableJoin(benchmark::State& state) {
  RunQuery(state, TRunAs::Program, kThreeTables, kThreeTables, TPeerResult::Direct);
}
void BM_P11m_ThreeTableJoinTable(benchmark::State& state) {
  RunQuery(state, TRunAs::Program, kThreeTables, kThreeTables, TPeerResult::Table);
}

// As first measured.
void BM_P6d_CustomerTotalsDefaults(benchmark::State& state) {
  RunQuery(state, TRunAs::EngineDefaults, kCustomerTotals, kCustomerTotalsSqlite, TPeerResult::Direct);
}
void BM_P9d_PointLookupCannedDefaults(benchmark::State& state) {
  RunLookups(state, TRunAs::EngineDefaults, false, TPeerResult::Direct);
}
void BM_P9m_PointLookupCannedTable(benchmark::State& state) {
  RunLookups(state, TRunAs::EngineDefaults, false, TPeerResult::Table);
}
void BM_P10d_PointLookupLiveDefaults(benchmark::State& state) {
  RunLookups(state, TRunAs::EngineDefaults, true, TPeerResult::Direct);
}
void BM_P11d_ThreeTableJoinDefaults(benchmark::State& state) {
  RunQuery(state, TRunAs::EngineDefaults, kThreeTables, kThreeTables, TPeerResult::Direct);
}
void BM_P11md_ThreeTableJoinTableDefaults(benchmark::State& state) {
  RunQuery(state, TRunAs::EngineDefaults, kThreeTables, kThreeTables, TPeerResult::Table);
}

#define SQL_CASE(name) BENCHMARK(name)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond)
SQL_CASE(BM_P6_CustomerTotals);
SQL_CASE(BM_P9_PointLookupCanned);
SQL_CASE(BM_P9h_PointLookupCannedHeld);
SQL_CASE(BM_P10_PointLookupLive);
SQL_CASE(BM_P11_ThreeTableJoin);
SQL_CASE(BM_P11m_ThreeTableJoinTable);
SQL_CASE(BM_P6d_CustomerTotalsDefaults);
SQL_CASE(BM_P9d_PointLookupCannedDefaults);
SQL_CASE(BM_P9m_PointLookupCannedTable);
SQL_CASE(BM_P10d_PointLookupLiveDefaults);
SQL_CASE(BM_P11d_ThreeTableJoinDefaults);
SQL_CASE(BM_P11md_ThreeTableJoinTableDefaults);

}  // namespace

int main(int argc, char** argv) {
  return belvane::bench::RunInScratchFolder(argc, argv, "belvane-sql-bench", g_root, [] { g_sides.reset(); });
}

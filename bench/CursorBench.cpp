// The record cursor against SQLite on the same rows, in the same run: each
// workload runs once on each side and reports both times and their ratio
// (ours / SQLite) as counters.
//
// Both tables hold the same rows (an integer key, two strings of 20-40
// characters, a float and a date) under three indexes: the primary key on
// the integer, a non-unique index on the first string and one on the date.
// SQLite's INTEGER PRIMARY KEY is its table's own B-tree, as the primary
// index is ours.
//
//   P1  100,000 appends in one transaction; three runs of each side,
//       alternating which side goes first.
//   P2  1,000 appends, each its own commit, with every commit forced to disk
//       (ForceBufferFlush, table opened shared; synchronous=FULL with the
//       default rollback journal).
//   P3  100,000 point lookups by primary key, reading the row.
//   P4  a scan of 1,000,000 rows in the order of the string index, reading
//       every field.
//   P5  a filter that no index serves over 1,000,000 rows (Amount > 500 AND
//       FirstName LIKE 'F1%', the rows with a sixth column FirstName),
//       activated and counted, against SELECT COUNT(*) with that condition.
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
#include <vector>

#include "bench/BenchSupport.h"
#include "engine/base/LittleEndian.h"
#include "engine/cursor/DataCursor.h"
#include "engine/cursor/TableCreate.h"
#include "engine/expr/ExpToken.h"
#include "engine/expr/FilterPreparation.h"
#include "engine/expr/TokenValues.h"
#include "engine/storage/DataDirectory.h"
#include "engine/storage/DataEngine.h"
#include "engine/storage/DataSession.h"
#include "engine/storage/DataTypes.h"

namespace {

namespace fs = std::filesystem;
using namespace tarn;

using belvane::bench::Size;

// Loads the same generated rows into a tarn table and an SQLite table and times the same work on
// both. TTarnSide and TSqliteSide offer matching operations, so each workload makes its rows with
// MakeRows, builds a pair of sides in new folders below g_root, times one call on each and passes
// both totals to Report. Lookups and scans add up a checksum of the fields read, and the filter
// returns a count; the workloads compare these so that a side that read other rows is noticed. The
// row counts are read from the environment at start-up, before main.
const int kBulkRows = Size("BENCH_BULK_ROWS", 100'000);
const int kCommitRows = Size("BENCH_COMMIT_ROWS", 1'000);
// Serves as both the number of rows in P3's table and the number of lookups made in it.
const int kLookups = Size("BENCH_LOOKUPS", 100'000);
const int kScanRows = Size("BENCH_SCAN_ROWS", 1'000'000);
const int kFilterRows = Size("BENCH_FILTER_ROWS", 1'000'000);
// Bounds the two string columns, the cut in MakeRows and the value buffer in ReadFields, so these
// change together.
constexpr std::uint16_t kTextSize = 40;
constexpr std::uint16_t kFirstNameSize = 20;

// Set by RunInScratchFolder before the benchmarks run; Fresh builds every path from it.
fs::path g_root;

// Ends the program, because a scan that stopped early would otherwise show up as a fast one.
[[noreturn]] void Mismatch(const char* side, int rows, int expected) {
  std::fprintf(stderr, "%s scanned %d rows of %d\n", side, rows, expected);
  std::abort();
}

using belvane::bench::Seconds;

using belvane::bench::Timed;

// One generated row; both sides store exactly these values.
struct TRow {
  std::int32_t Id = 0;
  std::string Name;
  std::string City;
  double Amount = 0;
  std::int32_t Born = 0;
  // Stored only by the sides made with a FirstName column.
  std::string FirstName;
};

// Rows with ids 1 .. count in a shuffled order, so that every index sees
// inserts all over its key range.
std::vector<TRow> MakeRows(int count, unsigned seed) {
  static const char* const first[] = {"Mary", "Linda", "Susan", "Karen", "Donna", "Carol",
                                      "Sandra", "Sharon", "Laura", "Cynthia", "Amy", "Angela"};
  static const char* const last[] = {"Smith", "Johnson", "Williams", "Brown", "Jones", "Miller",
                                     "Davis", "Wilson", "Anderson", "Taylor", "Thomas", "Moore"};
  static const char* const streets[] = {"Main Street", "Oak Avenue", "Maple Drive", "Cedar Lane",
                                        "Elm Street", "Pine Road", "Lake View Boulevard", "Hill Court"};
  static const char* const cities[] = {"Springfield", "Riverside", "Franklin", "Greenville",
                                       "Bristol", "Clinton", "Fairview", "Salem"};
  std::mt19937 random(seed);
  std::mt19937 names(seed + 7919);
  std::vector<std::int32_t> ids(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) ids[static_cast<std::size_t>(i)] = i + 1;
  // Only the order changes: each id from 1 to count still occurs exactly once, which the unique
  // primary key needs.
  std::shuffle(ids.begin(), ids.end(), random);
  std::vector<TRow> rows(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    TRow& row = rows[static_cast<std::size_t>(i)];
    row.Id = ids[static_cast<std::size_t>(i)];
    // Names run from 17 characters (5 + 2 + 3 + 1 + 6) to 24 (8 + 2 + 7 + 1 + 6). Two rows may
    // draw the same name, which the non-unique index allows.
    row.Name = std::string(last[random() % 12]) + ", " + first[random() % 12] + " " +
               std::to_string(100000 + random() % 900000);
    // The longest value, a four-digit number with Lake View Boulevard and Springfield, has 4 + 1 +
    // 19 + 2 + 11 = 37 characters.
    row.City = std::to_string(random() % 9000 + 100) + " " + streets[random() % 8] + ", " + cities[random() % 8];
    // With the present word lists nothing is cut; the limit matters once longer words are added.
    // The minimum is needed because a plain resize to 40 would pad shorter texts with zero
    // characters.
    row.Name.resize(std::min<std::size_t>(row.Name.size(), kTextSize));
    row.City.resize(std::min<std::size_t>(row.City.size(), kTextSize));
    // From 0.00 to 99,999.99 in steps of a cent.
    row.Amount = static_cast<double>(random() % 10'000'000) / 100.0;
    row.Born = static_cast<std::int32_t>(700'000 + random() % 30'000);
    // From a generator of its own, so that the other columns stay as they were.
    row.FirstName = "F" + std::to_string(names() % 100'000);
  }
  return rows;
}

// ---- Tarn ----------------------------------------------------------------------------

TFieldDescriptor Field(std::int16_t number, const std::string& name, TEngineDataType type, std::uint16_t size) {
  TFieldDescriptor field;
  field.FieldNumber = number;
  field.FieldName = name;
  field.DataType = type;
  field.Size = size;
  // Comes last because it works on the descriptor, whose type and size must be set by then.
  SetFieldPhysicalSize(field);
  return field;
}

TIndexDescriptor Index(const std::string& name, std::int16_t field, bool unique) {
  TIndexDescriptor index;
  index.Name = name;
  index.Unique = unique;
  // Only the first key field is set, so every index made here has a single column.
  index.KeyFields[0] = field;
  return index;
}

// An engine with one folder and one table t, opened through a cursor.
class TTarnSide {
 public:
  TTarnSide(const fs::path& folder, bool forceFlush, bool withFirstName = false) : FWithFirstName(withFirstName) {
    fs::create_directories(folder);
    // Each side starts an engine of its own, and the session, the folder and the cursor below are
    // each obtained from the step before, so the order is fixed.
    FEngine.Start("tarn.lck");
    FSession = &FEngine.CreateSession();
    FSession->SetForceBufferFlush(forceFlush);
    FFolder = &FSession->OpenDataDirectory("Bench", folder.string(), false, false);
    TTableStructure structure;
    structure.Fields = {Field(1, "Id", dt::Integer, 0), Field(2, "Name", dt::String, kTextSize),
                        Field(3, "City", dt::String, kTextSize), Field(4, "Amount", dt::Float, 0),
                        Field(5, "Born", dt::Date, 0)};
    if (withFirstName) structure.Fields.push_back(Field(6, "FirstName", dt::String, kFirstNameSize));
    // Key fields are given by number: 1 is Id, 2 is Name and 5 is Born. Only the index on Id is
    // unique.
    structure.Indexes = {Index("", 1, true), Index("ByName", 2, false), Index("ByBorn", 5, false)};
    // The table's files must exist before the cursor can open t.
    CreateTableFiles(*FFolder, "t", {}, structure, {}, {});
    FCursor = std::make_unique<TDataCursor>(*FFolder);
    FCursor->SetTableName("t");
    FCursor->Open();
    // The record size is asked for once the cursor is open; from then on this one buffer serves
    // appends, search keys and rows read.
    FRecord.assign(FCursor->GetRecordSize(), 0);
  }
  ~TTarnSide() {
    // The cursor works on a folder of the engine, so it has to go before the engine stops. Left to
    // the member destructors, it would be destroyed only after Stop.
    FCursor.reset();
    FEngine.Stop();
  }

  TDataCursor& Cursor() { return *FCursor; }
  TDataDirectory& Folder() { return *FFolder; }

  void Append(const TRow& row) {
    Fill(row);
    FCursor->AppendRecord(FRecord.data(), {.Reposition = false});
  }

  // Appends rows in one transaction, its commit forced to disk as SQLite's
  // is by default.
  void AppendAll(const std::vector<TRow>& rows) {
    FFolder->StartTransaction({"t"});
    for (const TRow& row : rows) Append(row);
    FFolder->CommitTransaction(true);
  }

  // Finds the row with id and reads its fields; a checksum of what was read.
  std::int64_t Lookup(std::int32_t id) {
    // Clears what the previous row left behind, so that the buffer holds nothing but the key.
    std::fill(FRecord.begin(), FRecord.end(), 0);
    FCursor->SetFieldValue(1, FRecord, false, false, Int(id));
    // The same buffer is the search key and the result: the row found replaces the key, and
    // ReadFields then reads it. P3 asks only for ids it has stored, so a miss ends the program.
    if (!FCursor->FindRecordByKey(FRecord.data(), FRecord.data())) std::abort();
    return ReadFields();
  }

  // Amount > minimum AND FirstName LIKE pattern as a filter of the cursor:
  // the records it lets through, counted once it is active.
  std::int32_t CountFiltered(double minimum, const std::string& pattern) {
    // release together with OwnsExpression hands the tree over to the filter; the two belong
    // together, or the tree would be freed twice or not at all. Building the tree is part of the
    // timed work, as preparing the statement is on the SQLite side.
    TFilter& filter = FCursor->AddFilter(
        {.Expression = AmountAndFirstName(minimum, pattern).release(), .OwnsExpression = true});
    FCursor->ActivateFilter(&filter);
    const std::int32_t count = FCursor->GetRecordCount();
    // Removes the filter again, so the next iteration starts from an unfiltered cursor and pays
    // for activation anew.
    FCursor->DropFilter(&filter);
    return count;
  }

  // Walks the whole table in the order of index, reading every field.
  std::int64_t Scan(const std::string& index, int expected) {
    FCursor->SetIndexName(index);
    // Needed on every call, since the previous scan left the cursor at the end of the table.
    FCursor->SetToBegin();
    std::int64_t sum = 0;
    int rows = 0;
    // From BOF the next record is the first.
    while (FCursor->GetNextRecord(FRecord.data()) == ReadOK) {
      sum += ReadFields();
      ++rows;
    }
    if (rows != expected) Mismatch("Belvane", rows, expected);
    return sum;
  }

 private:
  static TExpTokenPtr Token(TTokenKind kind, TOpcode opcode, TEngineDataType type) {
    auto token = std::make_unique<TExpToken>();
    token->Kind = kind;
    token->Opcode = opcode;
    token->DataType = type;
    return token;
  }
  static TExpTokenPtr Column(const std::string& name, std::int16_t number, TEngineDataType type,
                             std::int32_t size) {
    auto token = Token(tk::ColumnName, 0, type);
    token->Name = name;
    token->Text = name;
    token->FieldNumber = number;
    // Callers pass the size of the value in bytes: 8 for the float, and for a string one more than
    // its declared length.
    token->SetDataSize(size);
    return token;
  }

  // The tree a verified filter text of that condition gives, prepared as
  // the cursor's filters are.
  TExpTokenPtr AmountAndFirstName(double minimum, const std::string& pattern) {
    // Builds (Amount > minimum) And (FirstName Like pattern) from the leaves up. The comparison
    // and And take a left and a right operand, whereas Like takes its operands as arguments in
    // order, column first and pattern second. Each move gives a node to its parent, so both ends
    // up owning the whole tree.
    auto amount = Token(tk::ConstantValue, 0, dt::Float);
    WriteTokenDouble(*amount, minimum);
    auto above = Token(tk::BinaryOperator, op::Greater, dt::Boolean);
    above->SetLeft(Column("Amount", 4, dt::Float, 8));
    above->SetRight(std::move(amount));
    auto text = Token(tk::ConstantValue, 0, dt::String);
    SetTokenText(*text, pattern);
    auto like = Token(tk::ExtendedOperator, op::Like, dt::Boolean);
    like->AddArgument(Column("FirstName", 6, dt::String, kFirstNameSize + 1));
    like->AddArgument(std::move(text));
    auto both = Token(tk::BinaryOperator, op::And, dt::Boolean);
    both->SetLeft(std::move(above));
    both->SetRight(std::move(like));
    // The tree built above is freed when this method returns; the filter gets the one
    // PrepareExpression returns.
    return PrepareExpression(*both, FCursor->FilterEvaluationContext(nullptr), {});
  }

  // Returns a pointer to the shared FValue, which the next call overwrites, so the result has to
  // be used before Int is called again.
  const std::uint8_t* Int(std::int32_t value) {
    WriteI32LE(FValue, value);
    return FValue;
  }

  void Fill(const TRow& row) {
    // Starts from an all-zero record so that nothing from the last row remains, whatever the
    // lengths of its strings.
    std::fill(FRecord.begin(), FRecord.end(), 0);
    // Passes the string's own buffer, closing zero included; it stays valid because row outlives
    // the calls below.
    const auto text = [](const std::string& value) { return reinterpret_cast<const std::uint8_t*>(value.c_str()); };
    std::uint8_t amount[8];
    // The float is handed over as its eight bytes in the machine's own order, while integers go
    // through WriteI32LE.
    std::memcpy(amount, &row.Amount, 8);
    FCursor->SetFieldValue(1, FRecord, false, false, Int(row.Id));
    FCursor->SetFieldValue(2, FRecord, false, false, text(row.Name));
    FCursor->SetFieldValue(3, FRecord, false, false, text(row.City));
    FCursor->SetFieldValue(4, FRecord, false, false, amount);
    FCursor->SetFieldValue(5, FRecord, false, false, Int(row.Born));
    // Field 6 exists only in tables created with withFirstName.
    if (FWithFirstName) FCursor->SetFieldValue(6, FRecord, false, false, text(row.FirstName));
  }

  // Adds up the integers, the string lengths and the whole part of the amount, exactly as
  // ReadColumns does for SQLite; a change to one needs the same change in the other. Id 7, texts
  // of 20 and 30 characters, amount 123.45 and date 700,010 give 7 + 20 + 30 + 123 + 700,010 =
  // 700,190. FirstName is left out on both sides.
  std::int64_t ReadFields() {
    // Room for the longest string, 40 characters, and its closing zero; the numbers need at most 8
    // bytes.
    std::uint8_t value[kTextSize + 1];
    std::int64_t sum = 0;
    FCursor->GetFieldValue(1, FRecord, value);
    sum += ReadI32LE(value);
    FCursor->GetFieldValue(2, FRecord, value);
    sum += static_cast<std::int64_t>(std::strlen(reinterpret_cast<const char*>(value)));
    FCursor->GetFieldValue(3, FRecord, value);
    sum += static_cast<std::int64_t>(std::strlen(reinterpret_cast<const char*>(value)));
    double amount = 0;
    FCursor->GetFieldValue(4, FRecord, value);
    std::memcpy(&amount, value, 8);
    sum += static_cast<std::int64_t>(amount);
    FCursor->GetFieldValue(5, FRecord, value);
    sum += ReadI32LE(value);
    return sum;
  }

  bool FWithFirstName;
  TDataEngine FEngine;
  TDataSession* FSession = nullptr;
  TDataDirectory* FFolder = nullptr;
  std::unique_ptr<TDataCursor> FCursor;
  std::vector<std::uint8_t> FRecord;
  std::uint8_t FValue[8] = {};
};

// ---- SQLite --------------------------------------------------------------------------

class TStatement {
 public:
  TStatement(sqlite3* db, const char* sql) {
    if (sqlite3_prepare_v2(db, sql, -1, &FStatement, nullptr) != SQLITE_OK) Fail(db);
  }
  ~TStatement() { sqlite3_finalize(FStatement); }
  // A copy would hold the same handle and finalize it a second time.
  TStatement(const TStatement&) = delete;
  TStatement& operator=(const TStatement&) = delete;
  // Callers that keep the statement in a unique_ptr write two stars: the first reaches the
  // TStatement, the second its handle.
  sqlite3_stmt* operator*() const { return FStatement; }

  [[noreturn]] static void Fail(sqlite3* db) {
    std::fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(db));
    std::abort();
  }

 private:
  sqlite3_stmt* FStatement = nullptr;
};

// The SQLite counterpart of TTarnSide: the same operations on a database file of its own, with the
// two statements that run once per row prepared in advance. Every SQLite error ends the program
// through TStatement::Fail, so no workload reports a time for work that failed.
class TSqliteSide {
 public:
  explicit TSqliteSide(const fs::path& file, bool withFirstName = false) {
    fs::create_directories(file.parent_path());
    if (sqlite3_open(file.c_str(), &FDb) != SQLITE_OK) TStatement::Fail(FDb);
    // FULL is the default with the rollback journal; P2 relies on it.
    Exec("PRAGMA synchronous=FULL");
    Exec(withFirstName
             ? "CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT, city TEXT, amount REAL, born INTEGER, firstname TEXT)"
             : "CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT, city TEXT, amount REAL, born INTEGER)");
    Exec("CREATE INDEX byname ON t(name)");
    Exec("CREATE INDEX byborn ON t(born)");
    // Prepared after the table exists, because SQLite checks the statement against the schema. The
    // number of placeholders has to match the number of columns.
    FInsert = std::make_unique<TStatement>(
        FDb, withFirstName ? "INSERT INTO t VALUES(?, ?, ?, ?, ?, ?)" : "INSERT INTO t VALUES(?, ?, ?, ?, ?)");
    FWithFirstName = withFirstName;
    FSelect = std::make_unique<TStatement>(FDb, "SELECT id, name, city, amount, born FROM t WHERE id = ?");
  }
  ~TSqliteSide() {
    // Statements have to be finalized before the connection closes; with one still open,
    // sqlite3_close refuses and the connection stays open. The members would be destroyed only
    // after this body.
    FInsert.reset();
    FSelect.reset();
    sqlite3_close(FDb);
  }

  void Exec(const char* sql) {
    if (sqlite3_exec(FDb, sql, nullptr, nullptr, nullptr) != SQLITE_OK) TStatement::Fail(FDb);
  }

  // Outside a BEGIN each call is a transaction of its own, which P2 measures; AppendAll wraps the
  // same call in a single transaction.
  void Append(const TRow& row) {
    sqlite3_stmt* insert = **FInsert;
    sqlite3_bind_int(insert, 1, row.Id);
    // SQLITE_STATIC makes SQLite use the string in place without copying it, so row must stay
    // unchanged until the step below is done.
    sqlite3_bind_text(insert, 2, row.Name.c_str(), static_cast<int>(row.Name.size()), SQLITE_STATIC);
    sqlite3_bind_text(insert, 3, row.City.c_str(), static_cast<int>(row.City.size()), SQLITE_STATIC);
    sqlite3_bind_double(insert, 4, row.Amount);
    sqlite3_bind_int(insert, 5, row.Born);
    if (FWithFirstName) {
      sqlite3_bind_text(insert, 6, row.FirstName.c_str(), static_cast<int>(row.FirstName.size()), SQLITE_STATIC);
    }
    if (sqlite3_step(insert) != SQLITE_DONE) TStatement::Fail(FDb);
    // A statement that has been stepped must be reset before new values can be bound to it.
    sqlite3_reset(insert);
  }

  void AppendAll(const std::vector<TRow>& rows) {
    Exec("BEGIN");
    for (const TRow& row : rows) Append(row);
    Exec("COMMIT");
  }

  std::int64_t Lookup(std::int32_t id) {
    sqlite3_stmt* select = **FSelect;
    sqlite3_bind_int(select, 1, id);
    if (sqlite3_step(select) != SQLITE_ROW) TStatement::Fail(FDb);
    // Read before the reset, which ends access to the row's columns.
    const std::int64_t sum = ReadColumns(select);
    sqlite3_reset(select);
    return sum;
  }

  std::int32_t CountFiltered(double minimum, const std::string& pattern) {
    // Prepared on each call, so parsing and planning count in the time, as building the filter
    // does on the other side.
    TStatement count(FDb, "SELECT COUNT(*) FROM t WHERE amount > ? AND firstname LIKE ?");
    sqlite3_bind_double(*count, 1, minimum);
    sqlite3_bind_text(*count, 2, pattern.c_str(), static_cast<int>(pattern.size()), SQLITE_STATIC);
    if (sqlite3_step(*count) != SQLITE_ROW) TStatement::Fail(FDb);
    return sqlite3_column_int(*count, 0);
  }

  std::int64_t Scan(int expected) {
    // INDEXED BY makes the statement fail if byname cannot be used, so the planner cannot quietly
    // replace the index walk with a table scan and a sort.
    TStatement scan(FDb, "SELECT id, name, city, amount, born FROM t INDEXED BY byname ORDER BY name");
    std::int64_t sum = 0;
    int rows = 0;
    while (sqlite3_step(*scan) == SQLITE_ROW) {
      sum += ReadColumns(*scan);
      ++rows;
    }
    if (rows != expected) Mismatch("SQLite", rows, expected);
    return sum;
  }

 private:
  static std::int64_t ReadColumns(sqlite3_stmt* row) {
    std::int64_t sum = sqlite3_column_int(row, 0);
    // sqlite3_column_text returns null for a NULL value, which strlen could not take; Append binds
    // a text to both columns in every row.
    sum += static_cast<std::int64_t>(std::strlen(reinterpret_cast<const char*>(sqlite3_column_text(row, 1))));
    sum += static_cast<std::int64_t>(std::strlen(reinterpret_cast<const char*>(sqlite3_column_text(row, 2))));
    sum += static_cast<std::int64_t>(sqlite3_column_double(row, 3));
    sum += sqlite3_column_int(row, 4);
    return sum;
  }

  sqlite3* FDb = nullptr;
  bool FWithFirstName = false;
  std::unique_ptr<TStatement> FInsert;
  std::unique_ptr<TStatement> FSelect;
};

// ---- Workloads -------------------------------------------------------------------------

int g_run = 0;

// The counter is shared by all workloads and never goes back, so no two sides get the same folder.
// If P1 runs first, its first iteration uses p1-tarn-1 and p1-sqlite-2. Only the path is made
// here; the sides create the folder.
fs::path Fresh(const char* name) { return g_root / (std::string(name) + "-" + std::to_string(++g_run)); }

// Takes totals over all iterations and shows their averages. The ratio needs no division by the
// count, since it would cancel out: 3 s against 4 s gives 0.75.
void Report(benchmark::State& state, double ours, double theirs) {
  state.counters["ours_s"] = benchmark::Counter(ours, benchmark::Counter::kAvgIterations);
  state.counters["sqlite_s"] = benchmark::Counter(theirs, benchmark::Counter::kAvgIterations);
  state.counters["ratio"] = ours / theirs;
}

void BM_P1_BulkAppend(benchmark::State& state) {
  const std::vector<TRow> rows = MakeRows(kBulkRows, 1);
  double ours = 0, theirs = 0;
  bool oursFirst = true;
  for (auto _ : state) {
    // New tables for every iteration, because appending the same ids again would break the unique
    // primary key. Creating them lies outside the timed calls.
    TTarnSide tarn(Fresh("p1-tarn"), false);
    TSqliteSide sqlite(Fresh("p1-sqlite") / "t.db");
    // The side that runs first changes each time: neither always meets the
    // file system's cache as the other left it.
    double mine = 0;
    // Our time is assigned rather than added, because the iteration time needs it separately; it
    // joins the total at the end of the loop.
    const auto runOurs = [&] { mine = Timed([&] { tarn.AppendAll(rows); }); };
    const auto runTheirs = [&] { theirs += Timed([&] { sqlite.AppendAll(rows); }); };
    if (oursFirst) {
      runOurs();
      runTheirs();
    } else {
      runTheirs();
      runOurs();
    }
    // Over three iterations the order is ours, SQLite, ours.
    oursFirst = !oursFirst;
    state.SetIterationTime(mine);
    ours += mine;
  }
  Report(state, ours, theirs);
}

void BM_P2_CommittedAppend(benchmark::State& state) {
  const std::vector<TRow> rows = MakeRows(kCommitRows, 2);
  double ours = 0, theirs = 0;
  for (auto _ : state) {
    TTarnSide tarn(Fresh("p2-tarn"), true);
    TSqliteSide sqlite(Fresh("p2-sqlite") / "t.db");
    const double mine = Timed([&] {
      // Append without a transaction around it, so every row is committed by itself.
      for (const TRow& row : rows) tarn.Append(row);
    });
    theirs += Timed([&] {
      for (const TRow& row : rows) sqlite.Append(row);
    });
    state.SetIterationTime(mine);
    ours += mine;
  }
  Report(state, ours, theirs);
}

void BM_P3_PointLookup(benchmark::State& state) {
  const std::vector<TRow> rows = MakeRows(kLookups, 3);
  std::vector<std::int32_t> keys;
  keys.reserve(rows.size());
  std::mt19937 random(33);
  // Keys lie between 1 and kLookups, which are exactly the ids stored, so every lookup finds a
  // row. Some keys repeat and others never come up.
  for (int i = 0; i < kLookups; ++i) keys.push_back(static_cast<std::int32_t>(random() % kLookups) + 1);
  TTarnSide tarn(Fresh("p3-tarn"), false);
  TSqliteSide sqlite(Fresh("p3-sqlite") / "t.db");
  // Loading is done once and not timed; the iterations only read.
  tarn.AppendAll(rows);
  sqlite.AppendAll(rows);
  double ours = 0, theirs = 0;
  std::int64_t checkOurs = 0, checkTheirs = 0;
  for (auto _ : state) {
    const double mine = Timed([&] {
      for (std::int32_t key : keys) checkOurs += tarn.Lookup(key);
    });
    theirs += Timed([&] {
      for (std::int32_t key : keys) checkTheirs += sqlite.Lookup(key);
    });
    state.SetIterationTime(mine);
    ours += mine;
  }
  // Both sums run over every iteration and the same keys, so they are equal when both sides read
  // the same values.
  if (checkOurs != checkTheirs) state.SkipWithError("the two sides read different rows");
  Report(state, ours, theirs);
}

void BM_P4_IndexScan(benchmark::State& state) {
  const std::vector<TRow> rows = MakeRows(kScanRows, 4);
  TTarnSide tarn(Fresh("p4-tarn"), false);
  TSqliteSide sqlite(Fresh("p4-sqlite") / "t.db");
  tarn.AppendAll(rows);
  sqlite.AppendAll(rows);
  double ours = 0, theirs = 0;
  std::int64_t checkOurs = 0, checkTheirs = 0;
  for (auto _ : state) {
    const double mine = Timed([&] { checkOurs += tarn.Scan("ByName", kScanRows); });
    theirs += Timed([&] { checkTheirs += sqlite.Scan(kScanRows); });
    state.SetIterationTime(mine);
    ours += mine;
  }
  if (checkOurs != checkTheirs) state.SkipWithError("the two sides read different rows");
  Report(state, ours, theirs);
}

void BM_P5_UnindexedFilter(benchmark::State& state) {
  const std::vector<TRow> rows = MakeRows(kFilterRows, 5);
  TTarnSide tarn(Fresh("p5-tarn"), false, true);
  TSqliteSide sqlite(Fresh("p5-sqlite") / "t.db", true);
  tarn.AppendAll(rows);
  sqlite.AppendAll(rows);
  double ours = 0, theirs = 0;
  std::int32_t countOurs = 0, countTheirs = 0;
  for (auto _ : state) {
    // A number below 100,000 starts with 1 in 11,111 cases (1 + 10 + 100 + 1,000 + 10,000), about
    // 11.1%, and 99.5% of the amounts exceed 500. Of 1,000,000 rows some 110,600 are therefore
    // expected to pass.
    const double mine = Timed([&] { countOurs = tarn.CountFiltered(500.0, "F1%"); });
    theirs += Timed([&] { countTheirs = sqlite.CountFiltered(500.0, "F1%"); });
    state.SetIterationTime(mine);
    ours += mine;
  }
  state.counters["rows"] = countOurs;
  // Zero is refused as well, since two sides that both matched nothing would agree without having
  // shown anything.
  if (countOurs != countTheirs || countOurs == 0) state.SkipWithError("the two sides counted different rows");
  Report(state, ours, theirs);
}

// The counts are fixed, so the library does not choose its own; the alternating order in P1 needs
// more than one iteration to have an effect.
BENCHMARK(BM_P1_BulkAppend)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_P2_CommittedAppend)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_P3_PointLookup)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_P4_IndexScan)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_P5_UnindexedFilter)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // No release function is passed: the sides are locals of the benchmark functions and have closed
  // their files before the folder is removed.
  return belvane::bench::RunInScratchFolder(argc, argv, "belvane-cursor-bench", g_root);
}

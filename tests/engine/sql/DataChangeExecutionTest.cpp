// INSERT, UPDATE and DELETE run through TQueryStatement: the records they
// leave (read back field by field as the SQL runner prints them), rows
// affected, values converted into their columns, BLOB values, the
// statement's own transaction with its commits at intervals, rollback on
// an error and on an abort through the progress callback.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/base/EngineError.h"
#include "engine/cursor/DataCursor.h"
#include "engine/sql/OwnTransaction.h"
#include "engine/sql/tools/ValuePrinter.h"
#include "support/EngineErrorCode.h"
#include "tests/engine/sql/ParamBuffer.h"
#include "tests/engine/sql/SqlTestDatabase.h"

namespace tarn::testing {
namespace {
namespace BELVANE_UNITY_ID {

class DataChangeTest : public ::testing::Test {
 protected:
  DataChangeTest() { SetUpPeople(); }

  void SetUpPeople() {
    // people: ID auto-increment, Code Integer (unique index), Name
    // String(20), Amount Float, Born Date, Notes memo, Photo BLOB, Small
    // SmallInt.
    Db.CreateTable("people",
                   {MakeField(0, "ID", dt::Integer, 0, 0, st::AutoInc), MakeField(0, "Code", dt::Integer, 0, 0),
                    MakeField(0, "Name", dt::String, 20, 0), MakeField(0, "Amount", dt::Float, 0, 0),
                    MakeField(0, "Born", dt::Date, 0, 0), MakeField(0, "Notes", dt::Blob, 0, 0, st::Memo),
                    MakeField(0, "Photo", dt::Blob, 0, 0), MakeField(0, "Small", dt::SmallInt, 0, 0)},
                   {MakeIndex("ByCode", {2}, true)});
  }

  std::unique_ptr<TQueryStatement> Prepared(const std::string& text) {
    auto statement = Db.NewStatement();
    statement->Prepare(text, 1, 1);
    return statement;
  }

  // Prepares and executes; the rows affected.
  std::int32_t Run(const std::string& text) {
    auto statement = Prepared(text);
    statement->Execute({}, false);
    return statement->RowsAffected;
  }

  // people with Code 1 .. smalls.size(), Name "p" + Code and the given
  // Small values.
  void FillPeople(const std::vector<std::int32_t>& smalls) {
    for (std::size_t i = 0; i < smalls.size(); ++i) {
      const std::string code = std::to_string(i + 1);
      ASSERT_EQ(Run("INSERT INTO people (Code, Name, Small) VALUES (" + code + ", 'p" + code + "', " +
                    std::to_string(smalls[i]) + ")"),
                1);
    }
  }

  // One field of every record, by the column's place.
  std::vector<std::string> Column(const std::string& table, std::size_t place) {
    std::vector<std::string> values;
    for (const std::string& row : Rows(table)) {
      std::size_t start = 0;
      for (std::size_t i = 1; i < place; ++i) start = row.find('|', start) + 1;
      values.push_back(row.substr(start, row.find('|', start) - start));
    }
    return values;
  }

  // Every record of the table in natural order, its fields as the SQL
  // runner prints them, separated by "|".
  std::vector<std::string> Rows(const std::string& table) {
    TDataCursor cursor(*Db.Directory);
    cursor.SetTableName(table);
    cursor.Open({.NaturalOrderOnOpen = true});
    const TValuePrinter printer(cursor.GetLocaleID());
    std::vector<std::string> rows;
    std::vector<std::uint8_t> record(cursor.GetRecordSize());
    cursor.SetToBegin();
    while (cursor.GetNextRecord(record.data()) == ReadOK) {
      std::string row;
      for (std::int32_t n = 1; n <= cursor.GetFieldCount(); ++n) {
        const TFieldDescriptor& field = cursor.GetFieldDesc(n);
        std::vector<std::uint8_t> value(1024, 0);
        bool isNull = false;
        if (field.DataType == dt::Blob) {
          isNull = !cursor.ReadStoredBlob(field, record, value);
        } else {
          isNull = cursor.GetFieldValue(n, record, value.data());
        }
        row += (n == 1 ? "" : "|") + printer.FormatValue(field, isNull, value);
      }
      rows.push_back(row);
    }
    return rows;
  }

  TSqlTestDatabase Db;
};

// ---- INSERT ... VALUES ------------------------------------------------------------------------

TEST_F(DataChangeTest, InsertValuesAppendsOneConvertedRecord) {
  EXPECT_EQ(Run("INSERT INTO people (Code, Name, Amount, Born, Notes, Small) "
                "VALUES (7, 'Ann', 3, '2026-12-13', 'a memo', 12)"),
            1);
  EXPECT_EQ(Run("INSERT INTO people (Name, Code) VALUES ('Bob', 8)"), 1);
  EXPECT_EQ(Rows("people"), (std::vector<std::string>{"1|7|Ann|3|2026-12-13|a memo|\\N|12",
                                                       "2|8|Bob|\\N|\\N|\\N|\\N|\\N"}));
}

TEST_F(DataChangeTest, InsertValuesTakesNullsAndCutsLongText) {
  EXPECT_EQ(Run("INSERT INTO people VALUES (NULL, 1, 'abcdefghijklmnopqrstuvwxyz', NULL, NULL, NULL, NULL, NULL)"),
            1);
  EXPECT_EQ(Run("INSERT INTO people (Code, Notes) VALUES (2, '')"), 1);
  const std::vector<std::string> rows = Rows("people");
  ASSERT_EQ(rows.size(), 2u);
  // The auto-increment value is the table's own, whatever the list gave.
  EXPECT_EQ(rows[0], "1|1|abcdefghijklmnopqrst|\\N|\\N|\\N|\\N|\\N");
  EXPECT_EQ(rows[1], "2|2|\\N|\\N|\\N|\\N|\\N|\\N");
}

// A value the conversion cannot bring into its column fails the statement,
// naming the column and the value as written; nothing changes.
TEST_F(DataChangeTest, AValueItsColumnCannotHoldIsRefused) {
  FillPeople({1});
  struct TCase {
    const char* Text;
    const char* Message;
  };
  const TCase cases[] = {
      {"INSERT INTO people (Code, Small) VALUES (2, 1e300)",
       "type mismatch between column Small and constant value 1e300 in INSERT statement"},
      {"UPDATE people SET Name = 'changed', Small = Code * 1e300",
       "type mismatch between column Small and constant value Code * 1e300 in UPDATE statement"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    auto statement = Prepared(c.Text);
    const auto run = [&] { statement->Execute({}, false); };
    EXPECT_EQ(ErrorCodeOf(run), err::SqlExecutionError);
    EXPECT_NE(MessageOf(run).find(std::string("SQL execution error - Internal error: ") + c.Message),
              std::string::npos)
        << MessageOf(run);
    EXPECT_EQ(Rows("people"), (std::vector<std::string>{"1|1|p1|\\N|\\N|\\N|\\N|1"}));
  }
}

// A column given twice is refused while the statement is prepared, before
// any row changes, naming the column: neither of its values is taken.
TEST_F(DataChangeTest, AColumnGivenTwiceIsRefusedBeforeAnyRowChanges) {
  FillPeople({1, 2});
  struct TCase {
    const char* Text;
    const char* Message;
  };
  const TCase cases[] = {
      {"INSERT INTO people (Code, code) VALUES (50, 51)",
       "Duplicate Code column not allowed in INSERT SQL statement at line 1, column 27"},
      {"UPDATE people SET Small = 1, Name = 'x', Small = 2",
       "Duplicate Small column not allowed in UPDATE SQL statement at line 1, column 42"},
  };
  const std::vector<std::string> before = Rows("people");
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    const auto run = [&] { Run(c.Text); };
    EXPECT_EQ(ErrorCodeOf(run), err::SqlParseError);
    EXPECT_EQ(MessageOf(run), std::string("Tarn Engine Error # 11949 SQL parsing error - ") + c.Message);
    EXPECT_EQ(Rows("people"), before);
  }
}

// Integer columns narrower than 64 bits take only the values they hold
// whole: a number that would keep just its low bits is refused like a value
// that does not convert, by INSERT ... VALUES, INSERT ... SELECT and UPDATE;
// nothing changes. The values at the ends of each range store.
TEST_F(DataChangeTest, IntegerColumnsRefuseValuesOutsideTheirRange) {
  // nums: S SmallInt, W Word, I Integer. wide: L LargeInt, F Float, B BCD.
  Db.CreateTable("nums", {MakeField(0, "S", dt::SmallInt, 0, 0), MakeField(0, "W", dt::Word, 0, 0),
                          MakeField(0, "I", dt::Integer, 0, 0)});
  TFieldDescriptor amount = MakeField(0, "B", dt::BCD, 20, 0);
  amount.Scale = 2;
  SetFieldPhysicalScale(amount);
  Db.CreateTable("wide", {MakeField(0, "L", dt::LargeInt, 0, 0), MakeField(0, "F", dt::Float, 0, 0), amount});
  ASSERT_EQ(Run("INSERT INTO nums VALUES (-32768, 0, -2147483648)"), 1);
  ASSERT_EQ(Run("INSERT INTO nums VALUES (32767, 65535, 2147483647)"), 1);
  // Floats and BCD amounts are truncated toward zero before the check.
  ASSERT_EQ(Run("INSERT INTO nums VALUES (-32768.9, 65535.9, 2147483647.9)"), 1);
  ASSERT_EQ(Run("INSERT INTO wide VALUES (5000000000, 1e10, 32767.75)"), 1);
  ASSERT_EQ(Run("INSERT INTO nums (S) SELECT B FROM wide"), 1);
  ASSERT_EQ(Run("INSERT INTO wide VALUES (-32768, -1, 3000000000.5)"), 1);
  const std::vector<std::string> before{"-32768|0|-2147483648", "32767|65535|2147483647",
                                        "-32768|65535|2147483647", "32767|\\N|\\N"};
  ASSERT_EQ(Rows("nums"), before);

  struct TCase {
    const char* Text;
    const char* Message;
  };
  const TCase cases[] = {
      {"INSERT INTO nums (S) VALUES (70000)", "column S and constant value 70000 in INSERT"},
      {"INSERT INTO nums (S) VALUES (-32769)", "column S and constant value -32769 in INSERT"},
      {"INSERT INTO nums (W) VALUES (-1)", "column W and constant value -1 in INSERT"},
      {"INSERT INTO nums (W) VALUES (65536)", "column W and constant value 65536 in INSERT"},
      {"INSERT INTO nums (I) VALUES (5000000000)", "column I and constant value 5000000000 in INSERT"},
      {"INSERT INTO nums (I) VALUES (-2147483649)", "column I and constant value -2147483649 in INSERT"},
      {"INSERT INTO nums (I) VALUES (1e10)", "column I and constant value 1e10 in INSERT"},
      // The second row of wide fails after the first went in: the statement
      // takes the first back.
      {"INSERT INTO nums (I) SELECT B FROM wide", "column I and constant value B in INSERT"},
      {"INSERT INTO nums (S) SELECT L FROM wide", "column S and constant value L in INSERT"},
      {"INSERT INTO nums (W) SELECT F FROM wide", "column W and constant value F in INSERT"},
      {"UPDATE nums SET S = 70000", "column S and constant value 70000 in UPDATE"},
      // The first record takes 1; the second's 65536 is refused and the
      // first change is taken back.
      {"UPDATE nums SET W = W + 1", "column W and constant value W + 1 in UPDATE"},
      {"UPDATE nums SET I = 1e10", "column I and constant value 1e10 in UPDATE"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    auto statement = Prepared(c.Text);
    const auto run = [&] { statement->Execute({}, false); };
    EXPECT_EQ(ErrorCodeOf(run), err::SqlExecutionError);
    EXPECT_NE(MessageOf(run).find(std::string("SQL execution error - Internal error: type mismatch between ") +
                                  c.Message),
              std::string::npos)
        << MessageOf(run);
    EXPECT_EQ(Rows("nums"), before);
  }
}

// A wide-text column stores the value's text (of the table's code page)
// as UTF-16.
TEST_F(DataChangeTest, WideTextColumnsTakeTextValues) {
  Db.CreateTable("labels", {MakeField(0, "Label", dt::String, 10, 0, st::WideString)});
  EXPECT_EQ(Run("INSERT INTO labels VALUES ('caf\xE9')"), 1);
  EXPECT_EQ(Rows("labels"), (std::vector<std::string>{"caf\xC3\xA9"}));
  EXPECT_EQ(Run("UPDATE labels SET Label = 'na\xEFve and long'"), 1);
  // Cut to its ten units; the blank that then ends it is not kept.
  EXPECT_EQ(Rows("labels"), (std::vector<std::string>{"na\xC3\xAFve and"}));
}

TEST_F(DataChangeTest, ADuplicateKeyInsertsNothingAndLeavesNoBlobOpen) {
  ASSERT_EQ(Run("INSERT INTO people (Code, Notes) VALUES (7, 'first')"), 1);
  auto statement = Prepared("INSERT INTO people (Code, Notes) VALUES (7, 'second')");
  EXPECT_EQ(ErrorCodeOf([&] { statement->Execute({}, false); }), err::DuplicateKey);
  EXPECT_EQ(statement->RootQuery->GetFirstSourceTable()->Cursor->OpenBlobCount(), 0u);
  EXPECT_EQ(Rows("people"), (std::vector<std::string>{"1|7|\\N|\\N|\\N|first|\\N|\\N"}));
}




// BLOB values come as parameters: a memo is stored as its text, any other
// BLOB as its bytes; an UPDATE replaces the whole value.
TEST_F(DataChangeTest, BlobParametersAreStoredWhole) {
  TParamBuffer values;
  values.AddBlob(st::Memo, 5, values.AddBlobValue("hello"));
  values.AddBlob(st::Graphic, 4, values.AddBlobValue(std::string("\x01\x00\x02\xFF", 4)));
  auto insert = Prepared("INSERT INTO people (Code, Notes, Photo) VALUES (1, ?, ?)");
  insert->Execute(values.Values(), false);
  EXPECT_EQ(insert->RowsAffected, 1);
  EXPECT_EQ(Rows("people"), (std::vector<std::string>{"1|1|\\N|\\N|\\N|hello|0x010002ff|\\N"}));

  TParamBuffer shorter;
  shorter.AddBlob(st::Graphic, 1, shorter.AddBlobValue(std::string("\x07", 1)));
  auto update = Prepared("UPDATE people SET Photo = ? WHERE Code = 1");
  update->Execute(shorter.Values(), false);
  EXPECT_EQ(update->RowsAffected, 1);
  EXPECT_EQ(Rows("people"), (std::vector<std::string>{"1|1|\\N|\\N|\\N|hello|0x07|\\N"}));
}


// ---- INSERT ... SELECT --------------------------------------------------------------------------

class InsertSelectTest : public DataChangeTest {
 protected:
  // source: n Integer, 1 .. rows; wide: n Integer and Filler String(165),
  // a record of 200 bytes, so that the statement's own transaction commits
  // every 2 x 32768 div 200 = 327 rows.
  void CreateTables(std::int32_t rows) {
    Db.CreateTable("source", {MakeField(0, "n", dt::Integer, 0, 0)});
    Db.CreateTable("wide", {MakeField(0, "n", dt::Integer, 0, 0), MakeField(0, "Filler", dt::String, 165, 0)});
    TDataCursor cursor(*Db.Directory);
    cursor.SetTableName("source");
    cursor.Open();
    std::vector<std::uint8_t> record(cursor.GetRecordSize());
    for (std::int32_t n = 1; n <= rows; ++n) {
      cursor.InitRecord(record);
      cursor.SetFieldValue(1, record, false, false, ValueBytes(n).data());
      cursor.AppendRecord(record.data(), {.Reposition = false});
    }
    TDataCursor wide(*Db.Directory);
    wide.SetTableName("wide");
    wide.Open();
    ASSERT_EQ(wide.GetRecordSize(), 200);
  }

  std::int32_t WideCount() {
    TDataCursor cursor(*Db.Directory);
    cursor.SetTableName("wide");
    cursor.Open({.NaturalOrderOnOpen = true});
    return cursor.GetRecordCount();
  }
};

TEST_F(InsertSelectTest, InsertsEveryRowAndCommitsEvery327) {
  CreateTables(10000);
  struct TCase {
    const char* Text;
    // The callback stops the statement at the first report of this percent
    // or more from the INSERT (0: never). A canned source reports its own
    // rows first, up to 100; the INSERT's reports start again below.
    std::uint16_t AbortAt;
    bool CannedSource;
    std::int32_t Rows;
  };
  const TCase cases[] = {
      {"INSERT INTO wide (n, Filler) SELECT n, 'x' FROM source", 0, false, 10000},
      // The abort comes as the 5,000th row is read, before it is inserted:
      // 4,999 rows were written, 15 x 327 of them committed.
      {"INSERT INTO wide (n) SELECT n FROM source", 50, false, 4905},
      // The source's rows sorted in a result table of their own.
      {"INSERT INTO wide (n) SELECT n FROM source ORDER BY n DESC", 50, true, 4905},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    if (WideCount() > 0) Run("EMPTY TABLE wide");
    auto statement = Prepared(c.Text);
    bool sourceDone = !c.CannedSource;
    statement->SetQueryProgressCallback(nullptr, [&](void*, std::uint16_t percent, bool& abort) {
      if (!sourceDone) {
        sourceDone = percent == 100;
        return;
      }
      if (c.AbortAt != 0 && percent >= c.AbortAt) abort = true;
    });
    ASSERT_EQ(statement->RootQuery->SubQueries.size(), 1u);
    EXPECT_EQ(statement->RootQuery->SubQueries[0]->ResultIsLive, !c.CannedSource);
    statement->Execute({}, false);
    EXPECT_TRUE(sourceDone);
    EXPECT_EQ(statement->RowsAffected, c.Rows);
    EXPECT_EQ(WideCount(), c.Rows);
    EXPECT_FALSE(Db.Directory->InTransaction());
  }
}

TEST_F(InsertSelectTest, InsideStartTransactionTheCommitIntervalAloneCommits) {
  CreateTables(250);
  struct TCase {
    const char* Clause;
    std::int32_t Kept;
  };
  for (const TCase& c : {TCase{"", 0}, TCase{" COMMIT INTERVAL 100", 200}}) {
    SCOPED_TRACE(c.Clause);
    Run("START TRANSACTION");
    EXPECT_EQ(Run(std::string("INSERT INTO wide (n) SELECT n FROM source") + c.Clause), 250);
    Run("ROLLBACK");
    EXPECT_EQ(WideCount(), c.Kept);
    if (c.Kept > 0) Run("EMPTY TABLE wide");
  }
}

TEST_F(InsertSelectTest, ValuesAreConvertedFromTheSelectedColumns) {
  CreateTables(3);
  EXPECT_EQ(Run("INSERT INTO people (Code, Name, Amount) SELECT n + 10, 'n' + CAST(n AS VARCHAR(5)), n FROM source "
                "WHERE n > 1"),
            2);
  EXPECT_EQ(Rows("people"), (std::vector<std::string>{"1|12|n2|2|\\N|\\N|\\N|\\N",
                                                       "2|13|n3|3|\\N|\\N|\\N|\\N"}));
  // A grouped source: its values come from its one result row.
  EXPECT_EQ(Run("INSERT INTO people (Code, Amount) SELECT COUNT(*), SUM(n) FROM source"), 1);
  EXPECT_EQ(Rows("people").back(), "3|3|\\N|6|\\N|\\N|\\N|\\N");
}

// ---- UPDATE ---------------------------------------------------------------------------------

TEST_F(DataChangeTest, UpdateChangesQualifyingRowsWithValuesReadBeforeAnyIsAssigned) {
  FillPeople({10, 20, 30, 40});
  // Both values read the record as it was: Code and Small trade places.
  EXPECT_EQ(Run("UPDATE people SET Code = Small, Small = Code, Name = Name + '!' WHERE Small > 15"), 3);
  EXPECT_EQ(Rows("people"), (std::vector<std::string>{
                                "1|1|p1|\\N|\\N|\\N|\\N|10", "2|20|p2!|\\N|\\N|\\N|\\N|2",
                                "3|30|p3!|\\N|\\N|\\N|\\N|3", "4|40|p4!|\\N|\\N|\\N|\\N|4"}));
  EXPECT_EQ(Run("UPDATE people SET Amount = 1.5 WHERE Name = 'nobody'"), 0);
  EXPECT_EQ(Run("UPDATE people SET Amount = 1.5 WHERE 1 = 0"), 0);
  // A prepared statement runs again over the rows as the first run left them.
  auto twice = Prepared("UPDATE people SET Amount = Code * 10 + 1 WHERE Code > 20");
  for (std::int32_t run = 0; run < 2; ++run) {
    twice->Execute({}, false);
    EXPECT_EQ(twice->RowsAffected, 2);
  }
  EXPECT_EQ(Column("people", 4), (std::vector<std::string>{"\\N", "\\N", "301", "401"}));
}

// The WHERE reads the indexed column the update moves: every record is
// changed once, whether the rows are walked in record order or in the
// order of that index.
TEST_F(DataChangeTest, UpdateOfTheIndexedColumnItsWhereReadsChangesEachRecordOnce) {
  FillPeople({0, 0, 0, 0, 0});
  EXPECT_EQ(Run("UPDATE people SET Code = Code + 10 WHERE Code >= 2"), 4);
  EXPECT_EQ(Column("people", 2), (std::vector<std::string>{"1", "12", "13", "14", "15"}));
  EXPECT_EQ(Run("UPDATE people SET Code = Code + 100 WHERE Code > 0 AND Small = 0"), 5);
  EXPECT_EQ(Column("people", 2), (std::vector<std::string>{"101", "112", "113", "114", "115"}));
  // Changed records leave the rows the WHERE selects.
  EXPECT_EQ(Run("UPDATE people SET Code = 0 - Code WHERE Code > 112"), 3);
  EXPECT_EQ(Column("people", 2), (std::vector<std::string>{"101", "112", "-113", "-114", "-115"}));
}

TEST_F(DataChangeTest, UpdateToNullEmptiesABlobAndANewValueReplacesItWhole) {
  FillPeople({1, 2});
  ASSERT_EQ(Run("UPDATE people SET Notes = 'a rather long first text'"), 2);
  ASSERT_EQ(Run("UPDATE people SET Notes = 'short' WHERE Code = 1"), 1);
  ASSERT_EQ(Run("UPDATE people SET Notes = NULL WHERE Code = 2"), 1);
  EXPECT_EQ(Column("people", 6), (std::vector<std::string>{"short", "\\N"}));
  TDataCursor cursor(*Db.Directory);
  cursor.SetTableName("people");
  cursor.Open({.NaturalOrderOnOpen = true});
  std::vector<std::uint8_t> record(cursor.GetRecordSize());
  cursor.SetToBegin();
  ASSERT_EQ(cursor.GetNextRecord(record.data()), ReadOK);
  ASSERT_EQ(cursor.GetNextRecord(record.data()), ReadOK);
  EXPECT_EQ(cursor.OpenBlob(6, record), 0u);
  cursor.FreeBlob(6, record);
}

// A duplicate key fails the row being changed; the statement's own
// transaction takes back the rows changed since its last commit.
TEST_F(DataChangeTest, ADuplicateKeyMidwayRollsBackToTheLastCommit) {
  struct TCase {
    const char* Clause;
    std::vector<std::string> Codes;
  };
  // The fourth record would take the Code the first was given.
  for (const TCase& c :
       {TCase{"", {"1", "2", "3", "4", "5"}}, TCase{" COMMIT INTERVAL 2", {"50", "60", "3", "4", "5"}}}) {
    SCOPED_TRACE(c.Clause);
    Db.Directory->DeleteTable("people");
    SetUpPeople();
    FillPeople({50, 60, 70, 50, 80});
    auto statement = Prepared(std::string("UPDATE people SET Code = Small") + c.Clause);
    EXPECT_EQ(ErrorCodeOf([&] { statement->Execute({}, false); }), err::DuplicateKey);
    EXPECT_FALSE(Db.Directory->InTransaction());
    EXPECT_EQ(Column("people", 2), c.Codes);
  }
}

// ---- DELETE ---------------------------------------------------------------------------------

TEST_F(DataChangeTest, DeleteRemovesConsecutiveQualifyingRecords) {
  struct TCase {
    const char* Where;
    std::int32_t Deleted;
    std::vector<std::string> Codes;
  };
  for (const TCase& c : {TCase{" WHERE Small = 1", 6, {"4", "7"}},
                         TCase{" WHERE Code >= 2 AND Code <= 5", 4, {"1", "6", "7", "8"}},
                         TCase{" WHERE Code > 2 AND Small = 1", 4, {"1", "2", "4", "7"}},
                         // A condition that reads no column is decided once.
                         TCase{" WHERE 1 = 0", 0, {"1", "2", "3", "4", "5", "6", "7", "8"}},
                         TCase{" WHERE FALSE OR Small = 7", 0, {"1", "2", "3", "4", "5", "6", "7", "8"}},
                         TCase{" WHERE 1 = 1 AND Small = 0", 2, {"1", "2", "3", "5", "6", "8"}}, TCase{"", 8, {}}}) {
    SCOPED_TRACE(c.Where);
    Db.Directory->DeleteTable("people");
    SetUpPeople();
    FillPeople({1, 1, 1, 0, 1, 1, 0, 1});
    EXPECT_EQ(Run(std::string("DELETE FROM people") + c.Where), c.Deleted);
    EXPECT_EQ(Column("people", 2), c.Codes);
  }
}



// Inside the caller's transaction a data change commits only at the
// interval it is given, and never ends that transaction: the caller's
// ROLLBACK takes back what was not committed.
TEST_F(DataChangeTest, InsideStartTransactionOnlyTheCommitIntervalCommits) {
  struct TCase {
    const char* Clause;
    std::int64_t Kept;
  };
  for (const TCase& c : {TCase{"", 0}, TCase{" COMMIT INTERVAL 100", 200}}) {
    SCOPED_TRACE(c.Clause);
    Db.Directory->DeleteTable("people");
    SetUpPeople();
    FillPeople(std::vector<std::int32_t>(250, 0));
    Run("START TRANSACTION");
    EXPECT_EQ(Run(std::string("UPDATE people SET Small = 1") + c.Clause), 250);
    EXPECT_TRUE(Db.Directory->InTransaction());
    Run("ROLLBACK");
    const std::vector<std::string> smalls = Column("people", 8);
    EXPECT_EQ(std::count(smalls.begin(), smalls.end(), "1"), c.Kept);
  }
}


// The sub-query reads the table the statement deletes from: it answers
// from the rows as they were before the first deletion, so deleting Code 2
// (whose Small names Code 3) does not spare Code 3.
TEST_F(DataChangeTest, DeleteWithASubQueryOverItsOwnTableSeesTheRowsAsTheyWere) {
  FillPeople({2, 3, 4, 0});
  EXPECT_EQ(Run("DELETE FROM people WHERE Code IN (SELECT Small FROM people WHERE Small > 0)"), 3);
  EXPECT_EQ(Column("people", 2), (std::vector<std::string>{"1"}));
}

// ---- Joined tables --------------------------------------------------------------------------

// With joins the target's record is changed once per qualifying
// combination of rows, and deleted at its first.
TEST_F(DataChangeTest, JoinedChangesActPerQualifyingCombination) {
  Db.CreateOrders();
  FillPeople({0, 0, 0});
  ASSERT_EQ(Run("UPDATE people SET Amount = 0"), 3);
  // Customer 1 has two orders, customer 3 one.
  for (const char* values : {"(1, 1, 10)", "(2, 1, 5)", "(3, 3, 7)"})
    ASSERT_EQ(Run(std::string("INSERT INTO orders VALUES ") + values), 1);
  EXPECT_EQ(Run("UPDATE people SET Amount = people.Amount + o.Amount FROM people JOIN orders o "
                "ON people.Code = o.CustomerID"),
            3);
  EXPECT_EQ(Column("people", 4), (std::vector<std::string>{"15", "0", "7"}));
  // A condition over both tables is tested on every combination, and the
  // plan says so.
  auto scan = Prepared("UPDATE people SET Small = 9 FROM people JOIN orders o ON people.Code = o.CustomerID "
                       "WHERE people.Amount = 15 OR o.Amount = 7");
  scan->Execute({}, true);
  EXPECT_EQ(scan->RowsAffected, 3);
  EXPECT_EQ(Column("people", 8), (std::vector<std::string>{"9", "0", "9"}));
  EXPECT_NE(scan->GetPlanText().find("Scan Expression Execution\r\n-------------------------\r\n\r\nThe "
                                     "expression:\r\n\r\npeople.Amount = 15 OR o.Amount = 7\r\n\r\nis "
                                     "UN-OPTIMIZED and will be applied to each candidate row in the result set as "
                                     "\r\nthe result set is generated\r\n\r\n"),
            std::string::npos)
      << scan->GetPlanText();
  EXPECT_EQ(Run("DELETE FROM people p INNER JOIN orders o ON p.Code = o.CustomerID WHERE o.Amount > 4"), 2);
  EXPECT_EQ(Column("people", 2), (std::vector<std::string>{"2"}));
}


// ---- Progress and abort -----------------------------------------------------------------------

// Progress in steps of the session's 5 percent over the records visited;
// an abort through the callback ends the statement without an error, its
// own transaction rolled back to the last commit.
TEST_F(DataChangeTest, ProgressIsReportedAndAnAbortKeepsWhatWasCommitted) {
  struct TCase {
    const char* Text;
    std::uint16_t AbortAt;  // 0: never
    std::int32_t RowsAffected;
  };
  const TCase cases[] = {
      {"UPDATE people SET Small = 1", 0, 200},
      // The abort comes at the 100th record, before it is changed.
      {"UPDATE people SET Small = 1 COMMIT INTERVAL 30", 50, 90},
      {"UPDATE people SET Small = 1 COMMIT INTERVAL 0", 50, 99},
      {"DELETE FROM people COMMIT INTERVAL 30", 50, 90},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    Db.Directory->DeleteTable("people");
    SetUpPeople();
    FillPeople(std::vector<std::int32_t>(200, 0));
    auto statement = Prepared(c.Text);
    std::vector<std::uint16_t> reports;
    statement->SetQueryProgressCallback(nullptr, [&](void*, std::uint16_t percent, bool& abort) {
      reports.push_back(percent);
      if (c.AbortAt != 0 && percent >= c.AbortAt) abort = true;
    });
    statement->Execute({}, false);
    std::vector<std::uint16_t> expected;
    for (std::uint16_t percent = 5; percent <= (c.AbortAt == 0 ? 100 : c.AbortAt); percent += 5)
      expected.push_back(percent);
    EXPECT_EQ(reports, expected);
    EXPECT_EQ(statement->RowsAffected, c.RowsAffected);
    EXPECT_FALSE(Db.Directory->InTransaction());
    const std::vector<std::string> smalls = Column("people", 8);
    if (c.Text[0] == 'D') {
      EXPECT_EQ(smalls.size(), 200u - c.RowsAffected);
    } else {
      EXPECT_EQ(std::count(smalls.begin(), smalls.end(), "1"), c.RowsAffected);
    }
  }
}

TEST_F(DataChangeTest, AnEmptyTableReportsNoProgress) {
  for (const char* text : {"UPDATE people SET Small = 1", "DELETE FROM people"}) {
    SCOPED_TRACE(text);
    auto statement = Prepared(text);
    std::int32_t reports = 0;
    statement->SetQueryProgressCallback(nullptr, [&](void*, std::uint16_t, bool&) { ++reports; });
    statement->Execute({}, false);
    EXPECT_EQ(reports, 0);
    EXPECT_EQ(statement->RowsAffected, 0);
  }
}



// ---- Plan ---------------------------------------------------------------------------------------

// INSERT ... VALUES reads no table; UPDATE and DELETE list their tables and
// their WHERE as a SELECT does. The clock reads the same twice: 0 seconds.
TEST_F(DataChangeTest, PlansListTablesAndConditionsBetweenHeaderAndFooter) {
  FillPeople({1, 2, 3});
  const std::string rule(80, '=');
  const std::string tables =
      "Tables Involved\r\n---------------\r\n\r\npeople (people) table opened shared, has 3 rows\r\n\r\n";
  struct TCase {
    const char* Text;
    std::string Body;
    std::int32_t Rows;
  };
  const TCase cases[] = {
      {"UPDATE people SET Small = 5 WHERE Small > 1 AND Name <> 'x'",
       tables +
           "WHERE Clause Execution\r\n----------------------\r\n\r\nThe expression:\r\n\r\nSmall > 1 AND "
           "Name <> 'x'\r\n\r\nis UN-OPTIMIZED and will be applied to each candidate row in the people table "
           "\r\n(people) as the result set is generated\r\n\r\n",
       2},
      {"DELETE FROM people", tables, 3},
      {"INSERT INTO people (Code) VALUES (4)", "", 1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    auto statement = Prepared(c.Text);
    statement->SetTickSource([] { return 5000u; });
    statement->Execute({}, true);
    EXPECT_EQ(statement->GetPlanText(), rule + "\r\nSQL statement (Executed with 4.24 Build 1)\r\n" + rule +
                                            "\r\n\r\n" + c.Text + "\r\n\r\n" + c.Body + rule + "\r\n>>>>> " +
                                            std::to_string(c.Rows) + " rows affected in 0 seconds\r\n" + rule);
  }
}

// ---- The statement's own transaction --------------------------------------------------------

TEST(OwnTransactionInterval, IsTwiceTheBufferPerRecordAtLeastOne) {
  struct TCase {
    std::int32_t RecordSize, BufferSize, BufferCount, Interval;
  };
  for (const TCase& c : {TCase{200, 32768, 8192, 327}, TCase{4, 32768, 8192, 8192}, TCase{65536, 8192, 16, 1},
                         TCase{16385, 8192, 8192, 1}, TCase{16384, 8192, 8192, 1}, TCase{0, 8192, 16, 1}}) {
    SCOPED_TRACE(std::to_string(c.RecordSize));
    EXPECT_EQ(TOwnTransaction::DefaultCommitInterval(c.RecordSize, c.BufferSize, c.BufferCount), c.Interval);
  }
}

// The transaction decided at the start of a statement over a table of 250
// new records, each counted as it is written: what its end leaves in the
// table once any transaction of the caller is rolled back, and the rows
// affected it records. A caller's transaction restricted to another table
// does not hold the target: the target joins it for the statement alone,
// all or nothing unless COMMIT INTERVAL says otherwise, and leaves it at
// the statement's end.
TEST_F(DataChangeTest, OwnTransactionCommitsAtIntervalsAndRollsBackTheRest) {
  enum class TEnd { Finish, Abort, Error };
  enum class TCallers { None, AllTables, OtherTable };
  struct TCase {
    const char* Name;
    TCallers Callers;
    const char* Clause;
    TEnd End;
    std::size_t RowsKept;
    std::int32_t RowsAffected;
  };
  const TCase cases[] = {
      // 2 x 32768 div the small record is far more than 250 rows.
      {"own, default interval, aborted", TCallers::None, "", TEnd::Abort, 0, 0},
      {"own, every 100, aborted", TCallers::None, " COMMIT INTERVAL 100", TEnd::Abort, 200, 200},
      {"own, every 100, failed", TCallers::None, " COMMIT INTERVAL 100", TEnd::Error, 200, 200},
      {"own, every 100, finished", TCallers::None, " COMMIT INTERVAL 100 FLUSH", TEnd::Finish, 250, 250},
      {"own, interval 0 commits every row", TCallers::None, " COMMIT INTERVAL 0", TEnd::Abort, 250, 250},
      {"caller's, no interval", TCallers::AllTables, "", TEnd::Finish, 0, 250},
      {"caller's, every 100", TCallers::AllTables, " COMMIT INTERVAL 100", TEnd::Finish, 200, 250},
      {"caller's, every 100, aborted", TCallers::AllTables, " COMMIT INTERVAL 100", TEnd::Abort, 200, 250},
      {"joined, finished", TCallers::OtherTable, "", TEnd::Finish, 250, 250},
      {"joined, failed", TCallers::OtherTable, "", TEnd::Error, 0, 0},
      {"joined, aborted", TCallers::OtherTable, "", TEnd::Abort, 0, 0},
      {"joined, every 100, failed", TCallers::OtherTable, " COMMIT INTERVAL 100", TEnd::Error, 200, 200},
  };
  Db.CreateTable("other", {MakeField(0, "n", dt::Integer, 0, 0)});
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    if (Db.Directory->TableExists("numbers", false, false)) Db.Directory->DeleteTable("numbers");
    Db.CreateTable("numbers", {MakeField(0, "n", dt::Integer, 0, 0)});
    auto statement = Prepared(std::string("DELETE FROM numbers") + c.Clause);
    TDataQuery& block = *statement->RootQuery;
    TSourceTable& target = *block.GetFirstSourceTable();
    if (c.Callers == TCallers::AllTables) Db.Directory->StartTransaction();
    if (c.Callers == TCallers::OtherTable) Db.Directory->StartTransaction({"other"});
    try {
      TOwnTransaction transaction(block, target);
      EXPECT_EQ(transaction.OwnsTransaction(), c.Callers != TCallers::AllTables);
      EXPECT_TRUE(target.Cursor->GetTable().InTransaction());
      if (c.Callers == TCallers::None) {
        // Restricted to the target alone.
        EXPECT_TRUE(Db.Directory->IsRestricted());
        ASSERT_EQ(Db.Directory->TransactionTables().size(), 1u);
        EXPECT_EQ(Db.Directory->TransactionTables()[0]->Name, "numbers");
      }
      std::vector<std::uint8_t> record(target.Cursor->GetRecordSize());
      for (std::int32_t n = 1; n <= 250; ++n) {
        target.Cursor->InitRecord(record);
        target.Cursor->SetFieldValue(1, record, false, false, ValueBytes(n).data());
        target.Cursor->AppendRecord(record.data());
        transaction.RowChanged(n);
      }
      if (c.End == TEnd::Error) throw std::runtime_error("a record failed");
      if (c.End == TEnd::Abort) transaction.Abort();
      if (c.End == TEnd::Finish) transaction.Finish(250);
    } catch (const std::runtime_error&) {
    }
    // The caller's transaction is never ended by the statement, and keeps
    // its own tables only.
    EXPECT_EQ(Db.Directory->InTransaction(), c.Callers != TCallers::None);
    if (c.Callers == TCallers::OtherTable) {
      EXPECT_FALSE(target.Cursor->GetTable().InTransaction());
      ASSERT_EQ(Db.Directory->TransactionTables().size(), 1u);
      EXPECT_EQ(Db.Directory->TransactionTables()[0]->Name, "other");
    }
    if (c.Callers != TCallers::None) Db.Directory->RollbackTransaction();
    EXPECT_EQ(block.RowsAffected, c.RowsAffected);
    EXPECT_EQ(Rows("numbers").size(), c.RowsKept);
  }
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn::testing

// INSERT, UPDATE and DELETE run through TQueryStatement: the records they
// leave (read back field by field as the SQL runner prints them), rows
// affected, values converted into their columns, BLOB values, the
// statement's own transaction with its commits at intervals, rollback on
// an error and on an abort through the progress callback.
#include <gtest/gtest.h>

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
#include "tests/engine/sql/SqlTestDatabase.h"

namespace tarn::testing {
namespace {

class DataChangeTest : public ::testing::Test {
 protected:
  DataChangeTest() {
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

TEST_F(DataChangeTest, InsertValuesRefusesAValueItsColumnCannotHold) {
  auto statement = Prepared("INSERT INTO people (Code, Small) VALUES (1, 1e300)");
  const auto run = [&] { statement->Execute({}, false); };
  EXPECT_EQ(ErrorCodeOf(run), err::SqlExecutionError);
  EXPECT_NE(MessageOf(run).find("SQL execution error - Internal error: type mismatch between column Small and "
                                "constant value 1e300 in INSERT statement"),
            std::string::npos)
      << MessageOf(run);
  EXPECT_TRUE(Rows("people").empty());
}

TEST_F(DataChangeTest, ADuplicateKeyInsertsNothingAndLeavesNoBlobOpen) {
  ASSERT_EQ(Run("INSERT INTO people (Code, Notes) VALUES (7, 'first')"), 1);
  auto statement = Prepared("INSERT INTO people (Code, Notes) VALUES (7, 'second')");
  EXPECT_EQ(ErrorCodeOf([&] { statement->Execute({}, false); }), err::DuplicateKey);
  EXPECT_EQ(statement->RootQuery->GetFirstSourceTable()->Cursor->OpenBlobCount(), 0u);
  EXPECT_EQ(Rows("people"), (std::vector<std::string>{"1|7|\\N|\\N|\\N|first|\\N|\\N"}));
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
// affected it records.
TEST_F(DataChangeTest, OwnTransactionCommitsAtIntervalsAndRollsBackTheRest) {
  enum class TEnd { Finish, Abort, Error };
  struct TCase {
    const char* Name;
    bool CallersTransaction;
    const char* Clause;
    TEnd End;
    std::size_t RowsKept;
    std::int32_t RowsAffected;
  };
  const TCase cases[] = {
      // 2 x 32768 div the small record is far more than 250 rows.
      {"own, default interval, aborted", false, "", TEnd::Abort, 0, 0},
      {"own, every 100, aborted", false, " COMMIT INTERVAL 100", TEnd::Abort, 200, 200},
      {"own, every 100, failed", false, " COMMIT INTERVAL 100", TEnd::Error, 200, 200},
      {"own, every 100, finished", false, " COMMIT INTERVAL 100 FLUSH", TEnd::Finish, 250, 250},
      {"own, interval 0 commits every row", false, " COMMIT INTERVAL 0", TEnd::Abort, 250, 250},
      {"caller's, no interval", true, "", TEnd::Finish, 0, 250},
      {"caller's, every 100", true, " COMMIT INTERVAL 100", TEnd::Finish, 200, 250},
      {"caller's, every 100, aborted", true, " COMMIT INTERVAL 100", TEnd::Abort, 200, 250},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    if (Db.Directory->TableExists("numbers", false, false)) Db.Directory->DeleteTable("numbers");
    Db.CreateTable("numbers", {MakeField(0, "n", dt::Integer, 0, 0)});
    auto statement = Prepared(std::string("DELETE FROM numbers") + c.Clause);
    TDataQuery& block = *statement->RootQuery;
    TSourceTable& target = *block.GetFirstSourceTable();
    if (c.CallersTransaction) Db.Directory->StartTransaction();
    try {
      TOwnTransaction transaction(block, target);
      EXPECT_EQ(transaction.OwnsTransaction(), !c.CallersTransaction);
      if (!c.CallersTransaction) {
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
    // The caller's transaction is never ended by the statement.
    EXPECT_EQ(Db.Directory->InTransaction(), c.CallersTransaction);
    if (c.CallersTransaction) Db.Directory->RollbackTransaction();
    EXPECT_EQ(block.RowsAffected, c.RowsAffected);
    EXPECT_EQ(Rows("numbers").size(), c.RowsKept);
  }
}

}  // namespace
}  // namespace tarn::testing

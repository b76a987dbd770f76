/*
 * Runs TDataFolderMaker on temporary folders and reads the outcome back through the engine, with
 * the folder's path as the database name. The tests start from an empty folder, from one already
 * made, or from one seeded by SQL, and compare both the returned TMakeResult and what is on disk,
 * so that a second run is seen to add only what is lacking. Where bytes are compared,
 * tarn::FreeEngineComponents has to run before the files are read, and reading rows has to wait
 * until after the comparison. The last test does the same for TAppDataFolder, the ready-made
 * folder other tests can fill with rows.
 */
#include "app/records/tables/DataFolderMaker.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/records/tables/AppTables.h"
#include "app/support/AppDataFolder.h"
#include "app/support/AppEnvironment.h"
#include "app/support/TableColumn.h"
#include "dataset/Field.h"
#include "engine/components/TarnEngine.h"
#include "engine/components/TarnQuery.h"
#include "engine/components/TarnTable.h"
#include "support/FileBytes.h"
#include "support/TempDir.h"

namespace belvane::testing {
namespace {
namespace BELVANE_UNITY_ID {

using dataset::TFieldType;
using dataset::TIndexOption;

// Holds one temporary folder per test. Tests seed it with Exec if they need older tables, call
// Make, then look at the result through Column or through a table of their own.
class DataFolderMakerTest : public ::testing::Test {
 protected:
  // A new maker is built on each call, so a second Make can know about the first only from what is
  // in the folder. Without an argument no seller is passed.
  TMakeResult Make(const std::optional<TSellerRow>& seller = std::nullopt) {
    return TDataFolderMaker(Folder.Path().string()).Make(seller);
  }

  // Runs one statement against the folder's database, which is how tests put a table in place
  // before the maker sees it.
  void Exec(const std::string& sql) {
    tarn::TTarnQuery query;
    query.SetDatabaseName(Check);
    query.SetSQL(sql);
    query.ExecuteSQL();
  }

  // The values of one field of every row, in the primary index's order.
  std::vector<std::string> Column(const std::string& tableName, const std::string& field) {
    return TableColumn(Check, tableName, field);
  }

  // Members are built in the order declared and destroyed in reverse, so the environment is there
  // before the folder and outlasts it.
  TAppEnvironment Environment;
  // Has to stay above Check, whose initializer reads its path.
  TempDir Folder;
  // What the maker made is read back through the folder's own database.
  const std::string Check = Folder.Path().string();
};

// The names of the files that differ between two snapshots of a folder, or
// are in only one: a byte dump of whole tables would bury the difference.
std::vector<std::string> ChangedFiles(const std::map<std::string, std::string>& before,
                                      const std::map<std::string, std::string>& after) {
  std::vector<std::string> changed;
  // This pass finds files that changed or vanished, the next one only files that are new, so no
  // name is listed twice. With a=1, b=2 before and b=3, c=4 after, the answer is a, b, c.
  for (const auto& [name, bytes] : before) {
    const auto found = after.find(name);
    if (found == after.end() || found->second != bytes) changed.push_back(name);
  }
  for (const auto& [name, bytes] : after)
    if (before.count(name) == 0) changed.push_back(name);
  return changed;
}

// Keeps the order of the definitions, and the comparison with CreatedTables counts that order too.
std::vector<std::string> TableNames() {
  std::vector<std::string> names;
  for (const TAppTableDef& table : AppTableDefs()) names.push_back(table.Name);
  return names;
}

TEST_F(DataFolderMakerTest, EmptyFolderGetsEveryTableWithTheDefinedFieldsAndIndexes) {
  const TMakeResult result = Make();
  EXPECT_EQ(result.CreatedTables, TableNames());
  EXPECT_TRUE(result.OtherShapeTables.empty());
  // Stops the test if the definitions are short or empty, since the loop below would then check
  // little or nothing. The file and table counts in later tests rest on the same 13.
  ASSERT_EQ(AppTableDefs().size(), 13u);

  for (const TAppTableDef& definition : AppTableDefs()) {
    SCOPED_TRACE(definition.Name);
    tarn::TTarnTable table;
    table.SetDatabaseName(Check);
    table.SetTableName(definition.Name);
    // Loads the field definitions from the table on disk; the table is not opened for this.
    table.InitFieldDefs();
    tarn::TTarnFieldDefs& fields = table.GetFieldDefs();
    // An ASSERT, not an EXPECT: the loop uses the same i for both lists, and a table with more
    // fields than its definition would read past the end.
    ASSERT_EQ(fields.GetCount(), definition.Fields.size());
    for (std::size_t i = 0; i < fields.GetCount(); ++i) {
      EXPECT_EQ(fields.GetItem(i).GetName(), definition.Fields[i].Name);
      EXPECT_EQ(fields.GetItem(i).GetDataType(), definition.Fields[i].Type) << definition.Fields[i].Name;
      EXPECT_EQ(fields.GetItem(i).GetSize(), definition.Fields[i].Size) << definition.Fields[i].Name;
      // No field may be required, as rows are stored with only some fields given: the
      // AppDataFolder test leaves out FirstName.
      EXPECT_FALSE(fields.GetItem(i).GetRequired()) << definition.Fields[i].Name;
    }

    table.UpdateIndexDefs();
    tarn::TTarnIndexDefs& indexes = table.GetIndexDefs();
    // report has only the engine's default primary index, over no field.
    const std::size_t expected = definition.Indexes.empty() ? 1 : definition.Indexes.size();
    // Guards GetItem(i) below. The loop then runs over the definition's indexes, so for a table
    // that defines none the engine's default index is counted but not looked at.
    ASSERT_EQ(indexes.GetCount(), expected);
    for (std::size_t i = 0; i < definition.Indexes.size(); ++i) {
      const TAppIndexDef& index = definition.Indexes[i];
      const tarn::TTarnIndexDef& read = indexes.GetItem(i);
      // Traces the fields and not the name, because the primary index has an empty name and would
      // leave the message blank.
      SCOPED_TRACE(index.Fields);
      EXPECT_EQ(read.GetName(), index.Name);
      EXPECT_EQ(read.GetFields(), index.Fields);
      EXPECT_EQ(read.GetOptions().Contains(TIndexOption::Primary), index.IsPrimary());
      EXPECT_EQ(read.GetOptions().Contains(TIndexOption::Unique), index.Unique);
      EXPECT_EQ(read.GetOptions().Contains(TIndexOption::CaseInsensitive), index.NoCase);
      EXPECT_EQ(read.GetCompression(),
                index.FullCompression ? tarn::TIndexCompression::icFull : tarn::TIndexCompression::icNone);
    }
  }
}

// The definitions are checked against the engine above; these are the
// choices the program relies on, written out so that a wrong definition
// cannot pass by agreeing with itself.
TEST_F(DataFolderMakerTest, TablesHoldTheProgramsKeyChoices) {
  Make();
  // An empty Index stands for the primary index, which the engine lists under the empty name.
  struct TIndexCase {
    const char* Table;
    const char* Index;
    const char* Fields;
    bool Unique;
    bool NoCase;
    tarn::TIndexCompression Compression;
  };
  const TIndexCase cases[] = {
      {"customer", "", "CustomerID", true, false, tarn::TIndexCompression::icFull},
      {"customer", "Name", "LastName;FirstName", false, true, tarn::TIndexCompression::icFull},
      {"invoice", "CustomerID", "CustomerID", false, false, tarn::TIndexCompression::icNone},
      {"product", "ProductNo", "ProductNo", false, false, tarn::TIndexCompression::icNone},
      {"category", "Category", "Category", false, true, tarn::TIndexCompression::icNone},
      {"city", "City", "City", false, true, tarn::TIndexCompression::icNone},
      {"state", "State", "State", false, true, tarn::TIndexCompression::icNone},
      {"zip", "Zip", "Zip", false, true, tarn::TIndexCompression::icNone},
      {"user", "", "UserID", true, false, tarn::TIndexCompression::icFull},
      {"emaillog", "", "EmailLogID", true, false, tarn::TIndexCompression::icFull},
  };
  for (const TIndexCase& c : cases) {
    SCOPED_TRACE(std::string(c.Table) + "." + c.Index);
    tarn::TTarnTable table;
    table.SetDatabaseName(Check);
    table.SetTableName(c.Table);
    table.UpdateIndexDefs();
    // IndexOf yields a negative number for a name it lacks. That has to end the test here, because
    // the cast on the next line but one would turn -1 into a huge position.
    const int at = table.GetIndexDefs().IndexOf(c.Index);
    ASSERT_GE(at, 0);
    const tarn::TTarnIndexDef& index = table.GetIndexDefs().GetItem(static_cast<std::size_t>(at));
    EXPECT_EQ(index.GetFields(), c.Fields);
    EXPECT_EQ(index.GetOptions().Contains(TIndexOption::Unique), c.Unique);
    EXPECT_EQ(index.GetOptions().Contains(TIndexOption::CaseInsensitive), c.NoCase);
    EXPECT_EQ(index.GetCompression(), c.Compression);
  }

  // Size is compared for each type listed, so a Memo, Date or Currency field has to report 0 just
  // as a String field has to report its length.
  struct TFieldCase {
    const char* Table;
    const char* Field;
    TFieldType Type;
    int Size;
  };
  const TFieldCase fields[] = {
      {"customer", "Note", TFieldType::Memo, 0},       {"customer", "StartDate", TFieldType::Date, 0},
      {"invoice", "InvoiceTotal", TFieldType::Currency, 0}, {"invoice", "InvoiceTax", TFieldType::Float, 0},
      {"invoice", "TaxIncludesDiscount", TFieldType::Boolean, 0}, {"user", "TaxRate", TFieldType::BCD, 4},
      {"user", "Logo", TFieldType::Blob, 0},           {"emaillog", "EmailTime", TFieldType::Time, 0},
      {"emaillog", "To", TFieldType::String, 512},     {"payment", "PaymentDescription", TFieldType::String, 200},
      {"state", "State", TFieldType::String, 2},
  };
  for (const TFieldCase& c : fields) {
    SCOPED_TRACE(std::string(c.Table) + "." + c.Field);
    tarn::TTarnTable table;
    table.SetDatabaseName(Check);
    table.SetTableName(c.Table);
    table.InitFieldDefs();
    const tarn::TTarnFieldDef& field = table.GetFieldDefs().Find(c.Field);
    EXPECT_EQ(field.GetDataType(), c.Type);
    EXPECT_EQ(field.GetSize(), c.Size);
  }
}

TEST_F(DataFolderMakerTest, ReportHoldsTheEightNamesInOrder) {
  Make();
  // The report table has no index over a field, so the rows come back as they were inserted, and
  // this checks the order of insertion as well as the names.
  EXPECT_EQ(Column("report", "ReportName"),
            (std::vector<std::string>{"Customer List Summary", "Invoice List Summary", "Customer Labels",
                                      "Personal Envelope", "#10 Envelope", "Customer Detail Report", "Customer Totals",
                                      "Customer Letter"}));
  // Make was called without a seller, so the user table exists but has no row.
  EXPECT_TRUE(Column("user", "UserID").empty());
}

TEST_F(DataFolderMakerTest, SecondRunChangesNoByteAndAddsNoFile) {
  // Each run as the tool makes it, the engine stopped afterwards. The
  // engine's lock file (tarn.lck) lists the tables it has seen and is no
  // table's: only its presence is compared.
  auto tableFiles = [&] {
    auto files = FolderFiles(Folder.Path());
    // erase answers how many entries it removed, so this line both requires the lock file and
    // takes it out of the comparison.
    EXPECT_EQ(files.erase("tarn.lck"), 1u);
    return files;
  };
  Make({{"DjaTb6Lm", "Ann Seller"}});
  // Stopped before the snapshot, so that the files are compared as a finished run leaves them.
  tarn::FreeEngineComponents();
  const auto before = tableFiles();
  // Every table has its data and index file; the five with a memo or BLOB
  // field a BLOB file too.
  EXPECT_EQ(before.size(), 13u * 2 + 5);

  // Another identifier and another name on purpose: if the second run wrote a seller, the result,
  // the bytes and the Name column would all show it.
  const TMakeResult again = Make({{"DjaTb6Ln", "Someone Else"}});
  tarn::FreeEngineComponents();
  EXPECT_TRUE(again.CreatedTables.empty());
  EXPECT_TRUE(again.AddedReportNames.empty());
  EXPECT_FALSE(again.SellerAdded);
  EXPECT_TRUE(again.OtherShapeTables.empty());
  // Comes before Column below, which starts the engine on the folder again.
  EXPECT_EQ(ChangedFiles(before, tableFiles()), std::vector<std::string>{});
  EXPECT_EQ(Column("user", "Name"), std::vector<std::string>{"Ann Seller"});
}

TEST_F(DataFolderMakerTest, MissingReportNamesAreAddedAfterTheOnesPresent) {
  // The field has the length the program defines. With another length the table would count as one
  // of another shape and get no names, as the VARCHAR(20) case in the next test shows.
  Exec("CREATE TABLE \"report\" (\"ReportName\" VARCHAR(50))");
  Exec("INSERT INTO \"report\" (\"ReportName\") VALUES ('My Own Report')");
  Exec("INSERT INTO \"report\" (\"ReportName\") VALUES ('Customer Labels')");
  const TMakeResult result = Make();
  // One of the eight names is already there, so seven are added, in their usual order with
  // Customer Labels left out.
  EXPECT_EQ(result.AddedReportNames,
            (std::vector<std::string>{"Customer List Summary", "Invoice List Summary", "Personal Envelope",
                                      "#10 Envelope", "Customer Detail Report", "Customer Totals", "Customer Letter"}));
  // Nine rows: the two present keep their places at the front, Customer Labels is not repeated,
  // and the seven new names follow.
  EXPECT_EQ(Column("report", "ReportName"),
            (std::vector<std::string>{"My Own Report", "Customer Labels", "Customer List Summary",
                                      "Invoice List Summary", "Personal Envelope", "#10 Envelope",
                                      "Customer Detail Report", "Customer Totals", "Customer Letter"}));
  // All of the 13 tables but report, which was already there.
  EXPECT_EQ(result.CreatedTables.size(), 12u);
}

// Tables of another shape may hold someone's records: neither altered nor
// given rows, whatever the difference.
TEST_F(DataFolderMakerTest, TablesOfAnotherShapeStayByteEqual) {
  // Each statement makes a table that departs from the definition in its own way, so that each
  // kind of difference is tried.
  struct TShape {
    const char* Table;
    const char* Sql;
  };
  const TShape shapes[] = {
      // a field too short
      {"report", "CREATE TABLE \"report\" (\"ReportName\" VARCHAR(20))"},
      // a field of another type
      {"user", "CREATE TABLE \"user\" (\"UserID\" VARCHAR(8), \"Name\" INTEGER, PRIMARY KEY (\"UserID\"))"},
      // the program's fields, but a primary key blind to case
      {"city", "CREATE TABLE \"city\" (\"CityID\" VARCHAR(8), \"City\" VARCHAR(30), NOCASE PRIMARY KEY "
               "(\"CityID\") COMPRESS FULL)"},
      // the program's fields and key, without the name-order index
      {"zip", "CREATE TABLE \"zip\" (\"ZipID\" VARCHAR(8), \"Zip\" VARCHAR(10), PRIMARY KEY (\"ZipID\") "
              "COMPRESS FULL)"},
      // a field more
      {"letter", "CREATE TABLE \"letter\" (\"LetterID\" VARCHAR(8), \"LetterDescription\" VARCHAR(100), "
                 "\"LetterMemo\" MEMO, \"Signature\" BLOB, PRIMARY KEY (\"LetterID\") COMPRESS FULL)"},
  };
  for (const TShape& shape : shapes) Exec(shape.Sql);
  // The seeded tables must be settled on disk before their bytes are taken as the state to keep.
  tarn::FreeEngineComponents();
  // Picks a table's files by its name and the dot after it, so city. takes in city.dat but no file
  // of a table whose name merely begins with city.
  auto filesOf = [&](const std::string& table) {
    std::map<std::string, std::string> files;
    for (const auto& [name, bytes] : FolderFiles(Folder.Path()))
      if (name.rfind(table + ".", 0) == 0) files[name] = bytes;
    return files;
  };
  std::map<std::string, std::map<std::string, std::string>> before;
  for (const TShape& shape : shapes) before[shape.Table] = filesOf(shape.Table);

  // A seller is passed although the user table has another shape: a table left alone must not get
  // the row either.
  const TMakeResult result = Make({{"DjaTb6Lm", "Ann Seller"}});
  // The tables are not reported in the order in which they were seeded above.
  EXPECT_EQ(result.OtherShapeTables, (std::vector<std::string>{"city", "zip", "user", "letter", "report"}));
  // The seeded report table is empty and lacks all eight names, yet none may be added.
  EXPECT_TRUE(result.AddedReportNames.empty());
  EXPECT_FALSE(result.SellerAdded);
  // 13 tables less the five already there.
  EXPECT_EQ(result.CreatedTables.size(), 8u);
  tarn::FreeEngineComponents();
  for (const TShape& shape : shapes) {
    SCOPED_TRACE(shape.Table);
    // Two empty snapshots would compare as equal, so the check below means something only if files
    // were found.
    EXPECT_FALSE(before[shape.Table].empty());
    EXPECT_EQ(ChangedFiles(before[shape.Table], filesOf(shape.Table)), std::vector<std::string>{});
  }
}

TEST_F(DataFolderMakerTest, SellerRowOnlyIntoAnEmptyUserTable) {
  // The maker takes the name in the tables' own bytes: \xE9 is one byte and is read back
  // unchanged.
  const TMakeResult first = Make({{"DjaTb6Lm", "Ann S\xE9ller"}});
  EXPECT_TRUE(first.SellerAdded);
  EXPECT_EQ(Column("user", "UserID"), std::vector<std::string>{"DjaTb6Lm"});
  EXPECT_EQ(Column("user", "Name"), std::vector<std::string>{"Ann S\xE9ller"});
  // The seller row leaves the password as empty text.
  EXPECT_EQ(Column("user", "Password"), std::vector<std::string>{""});

  // The new identifier is not in the table, so a clash of keys cannot be what stops this row: one
  // row of any kind is enough.
  const TMakeResult second = Make({{"DjaTb6Ln", "Bob"}});
  EXPECT_FALSE(second.SellerAdded);
  EXPECT_EQ(Column("user", "UserID"), std::vector<std::string>{"DjaTb6Lm"});
}

TEST_F(DataFolderMakerTest, MissingFolderIsMadeAndAnImpossibleOneRaises) {
  // Neither shop nor data exists, so the maker has to create both levels.
  const std::filesystem::path nested = Folder.Path() / "shop" / "data";
  TDataFolderMaker(nested.string()).Make();
  EXPECT_TRUE(std::filesystem::exists(nested / "customer.dat"));

  // A plain file stands where a folder would be needed, so nothing can be created below it.
  const std::filesystem::path file = Folder.Path() / "plain";
  { std::ofstream(file) << "x"; }
  try {
    TDataFolderMaker((file / "data").string()).Make();
    // Fails the test if Make returns. FAIL does not throw, so the handler below cannot catch it.
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    // rfind with position 0 tests the beginning only: the cause after the colon is left open.
    EXPECT_EQ(std::string(e.what()).rfind("Cannot create the folder " + (file / "data").string() + ": ", 0), 0u)
        << e.what();
  }
}

TEST(AppDataFolder, HoldsTheProgramsTablesAndTakesRows) {
  TAppEnvironment environment;
  TAppDataFolder folder;
  EXPECT_EQ(folder.Directory(), folder.Path().string() + "/");
  // Smith goes in before Jones, against the alphabet, so that the order read back below can come
  // only from the index.
  folder.AddRow("customer", {{"CustomerID", "Aa000001"}, {"LastName", "Smith"}, {"StartDate", "1/2/2024"}});
  folder.AddRow("customer", {{"CustomerID", "Aa000002"}, {"LastName", "Jones"}});

  tarn::TTarnTable table;
  table.SetDatabaseName(folder.Path().string());
  table.SetTableName("customer");
  // The Name index sorts by LastName, then FirstName, which puts Jones first.
  table.SetIndexName("Name");
  table.Open();
  std::vector<std::string> names;
  for (table.First(); !table.GetEof(); table.Next()) names.push_back(table.FieldByName("LastName")->GetAsString());
  EXPECT_EQ(names, (std::vector<std::string>{"Jones", "Smith"}));
  // The last row by name is Smith, the one stored with a StartDate and without a FirstName.
  table.Last();
  EXPECT_EQ(table.FieldByName("StartDate")->GetAsString(), "1/2/2024");
  EXPECT_TRUE(table.FieldByName("FirstName")->GetIsNull());
  table.Close();
  EXPECT_EQ(std::filesystem::exists(folder.Path() / "report.dat"), true);
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace belvane::testing
